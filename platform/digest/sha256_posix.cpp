// SHA-256 through libcrypto's EVP interface, the library loaded on first
// use: linked in, libcrypto's relocations would cost every start of tarvane
// about 3 ms of processor time (BENCHMARKS.md), and only a darwin/arm64
// launcher's check needs it. The algorithm is fetched once per object and a
// context reused for every digest.

#include <dlfcn.h>
#include <openssl/evp.h>

#include <mutex>
#include <string>

#include "platform/digest/sha256.h"

namespace tarvane::digest {

namespace {

// The functions of libcrypto used here, with the types its header declares.
struct Libcrypto {
  decltype(&EVP_MD_fetch) fetch = nullptr;
  decltype(&EVP_MD_free) freeAlgorithm = nullptr;
  decltype(&EVP_MD_CTX_new) newContext = nullptr;
  decltype(&EVP_MD_CTX_free) freeContext = nullptr;
  decltype(&EVP_DigestInit_ex) init = nullptr;
  decltype(&EVP_DigestUpdate) update = nullptr;
  decltype(&EVP_DigestFinal_ex) final = nullptr;
  std::string problem;  // why it could not be loaded; empty when it was
};

template <typename Function>
void bind(void* library, const char* name, Function& function, std::string& problem) {
  function = reinterpret_cast<Function>(dlsym(library, name));
  if (function == nullptr && problem.empty()) problem = std::string(TARVANE_LIBCRYPTO) + " has no " + name;
}

// libcrypto, loaded once for the life of the program.
const Libcrypto& libcrypto() {
  static Libcrypto loaded;
  static std::once_flag once;
  std::call_once(once, [] {
    void* library = dlopen(TARVANE_LIBCRYPTO, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
      const char* why = dlerror();
      loaded.problem = why != nullptr ? why : TARVANE_LIBCRYPTO " could not be loaded";
      return;
    }
    bind(library, "EVP_MD_fetch", loaded.fetch, loaded.problem);
    bind(library, "EVP_MD_free", loaded.freeAlgorithm, loaded.problem);
    bind(library, "EVP_MD_CTX_new", loaded.newContext, loaded.problem);
    bind(library, "EVP_MD_CTX_free", loaded.freeContext, loaded.problem);
    bind(library, "EVP_DigestInit_ex", loaded.init, loaded.problem);
    bind(library, "EVP_DigestUpdate", loaded.update, loaded.problem);
    bind(library, "EVP_DigestFinal_ex", loaded.final, loaded.problem);
  });
  return loaded;
}

}  // namespace

struct Sha256::State {
  const Libcrypto& library = libcrypto();
  EVP_MD* algorithm = nullptr;
  EVP_MD_CTX* context = nullptr;
};

Sha256::Sha256() : state_(new State) {
  if (!state_->library.problem.empty()) return;
  state_->algorithm = state_->library.fetch(nullptr, "SHA256", nullptr);
  state_->context = state_->library.newContext();
}

Sha256::~Sha256() {
  if (state_->context != nullptr) state_->library.freeContext(state_->context);
  if (state_->algorithm != nullptr) state_->library.freeAlgorithm(state_->algorithm);
  delete state_;
}

std::string Sha256::problem() const {
  if (!state_->library.problem.empty()) return state_->library.problem;
  if (state_->algorithm == nullptr || state_->context == nullptr) return "libcrypto gives no SHA-256";
  return "";
}

bool Sha256::digest(std::string_view bytes, Sha256Digest& digest) {
  const Libcrypto& library = state_->library;
  unsigned int length = 0;
  return state_->algorithm != nullptr && state_->context != nullptr &&
         library.init(state_->context, state_->algorithm, nullptr) == 1 &&
         library.update(state_->context, bytes.data(), bytes.size()) == 1 &&
         library.final(state_->context, digest.data(), &length) == 1 && length == digest.size();
}

Sha256Digest sha256(std::string_view bytes) {
  Sha256Digest digest{};
  if (!Sha256().digest(bytes, digest)) digest.fill(0);
  return digest;
}

}  // namespace tarvane::digest

// SHA-256 through libcrypto's EVP interface, the library loaded on first
// use: linked in, libcrypto's relocations would cost every start of tarvane
// about 3 ms of processor time (BENCHMARKS.md), and only the checks after a
// build need it. The algorithm is fetched once per object and a context
// reused for every digest.

#include <dlfcn.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include <cstdlib>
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
  // Why a fetch failed; optional, the message does without.
  decltype(&ERR_peek_last_error) lastError = nullptr;
  decltype(&ERR_error_string_n) errorText = nullptr;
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
    std::string optional;
    bind(library, "ERR_peek_last_error", loaded.lastError, optional);
    bind(library, "ERR_error_string_n", loaded.errorText, optional);
  });
  return loaded;
}

// Why libcrypto gave no SHA-256: its own last error and the configuration
// that chose its providers (one without the default provider has none).
std::string noSha256(const Libcrypto& library) {
  std::string why;
  if (library.lastError != nullptr && library.errorText != nullptr) {
    if (const unsigned long code = library.lastError(); code != 0) {
      char text[256] = {};
      library.errorText(code, text, sizeof text);
      why = text;
    }
  }
  if (const char* config = std::getenv("OPENSSL_CONF"); config != nullptr) {
    why += (why.empty() ? "" : "; ") + std::string("OPENSSL_CONF is ") + config;
  }
  return std::string(TARVANE_LIBCRYPTO) + " gives no SHA-256" + (why.empty() ? "" : ": " + why);
}

}  // namespace

struct Sha256::State {
  const Libcrypto& library = libcrypto();
  EVP_MD* algorithm = nullptr;
  EVP_MD_CTX* context = nullptr;
  std::string problem;
};

Sha256::Sha256() : state_(new State) {
  const Libcrypto& library = state_->library;
  if (!library.problem.empty()) {
    state_->problem = library.problem;
    return;
  }
  state_->algorithm = library.fetch(nullptr, "SHA256", nullptr);
  state_->context = library.newContext();
  if (state_->algorithm == nullptr || state_->context == nullptr) state_->problem = noSha256(library);
}

Sha256::~Sha256() {
  if (state_->context != nullptr) state_->library.freeContext(state_->context);
  if (state_->algorithm != nullptr) state_->library.freeAlgorithm(state_->algorithm);
  delete state_;
}

std::string Sha256::problem() const { return state_->problem; }

bool Sha256::begin() {
  return state_->problem.empty() && state_->library.init(state_->context, state_->algorithm, nullptr) == 1;
}

bool Sha256::update(std::string_view bytes) {
  return state_->problem.empty() && state_->library.update(state_->context, bytes.data(), bytes.size()) == 1;
}

bool Sha256::finish(Sha256Digest& digest) {
  unsigned int length = 0;
  return state_->problem.empty() && state_->library.final(state_->context, digest.data(), &length) == 1 &&
         length == digest.size();
}

}  // namespace tarvane::digest

// SHA-256 through the Windows CNG (BCrypt): the algorithm provider opened
// once, one reusable hash object for every digest (BCryptFinishHash readies
// it for the next).

#include <windows.h>
// After windows.h, which it needs.
#include <bcrypt.h>

#include <climits>

#include "platform/digest/sha256.h"

namespace tarvane::digest {

struct Sha256::State {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  bool started = false;  // bytes given since the last finish
};

Sha256::Sha256() : state_(new State) {
  if (BCryptOpenAlgorithmProvider(&state_->algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0) {
    state_->algorithm = nullptr;
    return;
  }
  if (BCryptCreateHash(state_->algorithm, &state_->hash, nullptr, 0, nullptr, 0, BCRYPT_HASH_REUSABLE_FLAG) != 0) {
    state_->hash = nullptr;
  }
}

Sha256::~Sha256() {
  if (state_->hash != nullptr) BCryptDestroyHash(state_->hash);
  if (state_->algorithm != nullptr) BCryptCloseAlgorithmProvider(state_->algorithm, 0);
  delete state_;
}

std::string Sha256::problem() const { return state_->hash != nullptr ? "" : "the system's BCrypt gives no SHA-256"; }

bool Sha256::begin() {
  if (state_->hash == nullptr) return false;
  if (!state_->started) return true;
  // A reusable hash object starts anew only once finished.
  Sha256Digest discarded{};
  return finish(discarded);
}

bool Sha256::update(std::string_view bytes) {
  if (state_->hash == nullptr) return false;
  state_->started = true;
  // BCryptHashData takes at most 4 GiB - 1 at a time.
  while (!bytes.empty()) {
    const ULONG part = bytes.size() > ULONG_MAX ? ULONG_MAX : static_cast<ULONG>(bytes.size());
    auto* data = reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data()));
    if (BCryptHashData(state_->hash, data, part, 0) != 0) return false;
    bytes.remove_prefix(part);
  }
  return true;
}

bool Sha256::finish(Sha256Digest& digest) {
  if (state_->hash == nullptr) return false;
  state_->started = false;
  return BCryptFinishHash(state_->hash, digest.data(), static_cast<ULONG>(digest.size()), 0) == 0;
}

}  // namespace tarvane::digest

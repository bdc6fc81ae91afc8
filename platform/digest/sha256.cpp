// What both halves share: a whole input hashed as one piece.

#include "platform/digest/sha256.h"

namespace tarvane::digest {

bool Sha256::digest(std::string_view bytes, Sha256Digest& digest) { return begin() && update(bytes) && finish(digest); }

Sha256Digest sha256(std::string_view bytes) {
  Sha256Digest digest{};
  if (!Sha256().digest(bytes, digest)) digest.fill(0);
  return digest;
}

}  // namespace tarvane::digest

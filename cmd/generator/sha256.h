#pragma once

// SHA-256 (FIPS 180-4), written out here so that checking the page hashes of
// a Mach-O code signature (cmd/generator/macho.h) needs no crypto library.

#include <array>
#include <string_view>

namespace tarvane {

using Sha256Digest = std::array<unsigned char, 32>;

// sha256 returns the digest of `bytes`.
Sha256Digest sha256(std::string_view bytes);

}  // namespace tarvane

#pragma once

// SHA-256 (FIPS 180-4) from the system's own implementation: libcrypto on
// POSIX (loaded on first use), the Windows CNG (BCrypt) on Windows. Both use
// the processor's SHA instructions where it has them; the checks after the
// build send whole launchers through it (a Go program's content ID,
// cmd/generator/formats/go_build_id.h, and the page hashes of a Mach-O code
// signature, code_signature.h).

#include <array>
#include <string>
#include <string_view>

namespace tarvane::digest {

using Sha256Digest = std::array<unsigned char, 32>;

// Sha256 hashes one input after another, keeping the set-up of the
// algorithm between them (a darwin/arm64 launcher has a hash for each of its
// hundreds of thousands of pages). An input is given whole (`digest`) or in
// pieces (`begin`, `update` as often as needed, `finish`), which is how a
// file of gigabytes is hashed in bounded memory. One thread at a time; one
// object for each thread.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  // The digest of `bytes` into `digest`; false when the system's
  // implementation failed (it cannot be loaded, say).
  [[nodiscard]] bool digest(std::string_view bytes, Sha256Digest& digest);

  // Starts an input anew, whatever came before; each false when the
  // system's implementation failed, after which `finish` fails too.
  [[nodiscard]] bool begin();
  [[nodiscard]] bool update(std::string_view bytes);
  // The digest of what `update` gave since `begin`.
  [[nodiscard]] bool finish(Sha256Digest& digest);

  // Why no digest can be had, such as "libcrypto.so.3: cannot open shared
  // object file: No such file or directory", or "libcrypto.so.3 gives no
  // SHA-256: error:0308010C:digital envelope routines::unsupported;
  // OPENSSL_CONF is /etc/x.cnf"; empty when one can.
  std::string problem() const;

 private:
  struct State;
  State* state_;
};

// The digest of `bytes`, once; all zeros when the system's implementation
// failed.
Sha256Digest sha256(std::string_view bytes);

}  // namespace tarvane::digest

// SHA-256, the one digest of the library: package signatures, SmartArt
// program digests, PDF file identifiers and the names of exported assets
// all take it from here. It keeps no state outside the hasher, so a render
// thread may hash while the process exits.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kavlo::base {

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest sha256(std::string_view bytes);
// The digest as 32 bytes in a string, as signature values and digests carry it.
std::string sha256_bytes(std::string_view bytes);
// The digest in lowercase hexadecimal, 64 characters.
std::string sha256_hex(std::string_view bytes);
std::string lower_hex(const Sha256Digest& digest);

// A running digest over several pieces.
class Sha256 {
 public:
  Sha256();
  void update(std::string_view bytes);
  // The digest of everything given so far; the hasher is spent afterwards.
  Sha256Digest finish();

 private:
  std::array<std::uint32_t, 8> state_;
  std::array<std::uint8_t, 64> block_{};
  std::size_t buffered_ = 0;
  std::uint64_t length_ = 0;
};

}  // namespace kavlo::base

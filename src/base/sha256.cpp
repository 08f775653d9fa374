/*
 * Hashes a byte stream in 64-byte blocks, each mixed into eight running words by compress. update
 * compresses full blocks straight from the caller's memory and keeps the remainder in block_, so
 * buffered_ stays below 64 between calls. finish relies on that room to append the padding and the
 * message length, then writes the words out as the digest. Because it pads in place and changes
 * the state, a hasher gives one digest only. The free functions each run a new hasher or reformat
 * a finished digest.
 */
#include "base/sha256.h"

#include <algorithm>
#include <cstring>

namespace kavlo::base {

// FIPS 180-4 SHA-256 over whole bytes. It is computed here rather than by
// OpenSSL: renders hash on their own threads, which may still run while the
// process exits, and OpenSSL frees its state at exit; a digest with no state
// outside the hasher stays usable to the last instruction. Signing and
// verification with RSA keys stay OpenSSL's.

namespace {

constexpr std::uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

// `n` must lie between 1 and 31, since a shift by 32 is undefined; the calls here use 2 to 25.
constexpr std::uint32_t rotate_right(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// Reads exactly 64 bytes from `block`, which may be the caller's memory at any alignment.
void compress(std::array<std::uint32_t, 8>& h, const std::uint8_t* block) {
  std::uint32_t w[64];
  // Words are assembled byte by byte, high byte first, so the result doesn't depend on the host's
  // byte order: 1, 2, 3, 4 gives 0x01020304.
  for (int i = 0; i < 16; ++i)
    w[i] = (std::uint32_t{block[4 * i]} << 24) | (std::uint32_t{block[4 * i + 1]} << 16) |
           (std::uint32_t{block[4 * i + 2]} << 8) | std::uint32_t{block[4 * i + 3]};
  for (int i = 16; i < 64; ++i) {
    const std::uint32_t s0 = rotate_right(w[i - 15], 7) ^ rotate_right(w[i - 15], 18) ^ (w[i - 15] >> 3);
    const std::uint32_t s1 = rotate_right(w[i - 2], 17) ^ rotate_right(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], k = h[7];
  for (int i = 0; i < 64; ++i) {
    const std::uint32_t s1 = rotate_right(e, 6) ^ rotate_right(e, 11) ^ rotate_right(e, 25);
    const std::uint32_t choice = (e & f) ^ (~e & g);
    const std::uint32_t t1 = k + s1 + choice + kRound[i] + w[i];
    const std::uint32_t s0 = rotate_right(a, 2) ^ rotate_right(a, 13) ^ rotate_right(a, 22);
    const std::uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
    const std::uint32_t t2 = s0 + majority;
    // The words shift from last to first so that each takes its neighbour's old value; `e` must
    // read `d` before `d` is overwritten.
    k = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  // Added to the previous state, not stored over it, which chains each block to those before it.
  // The sums wrap at 32 bits by design.
  h[0] += a;
  h[1] += b;
  h[2] += c;
  h[3] += d;
  h[4] += e;
  h[5] += f;
  h[6] += g;
  h[7] += k;
}

}  // namespace

Sha256::Sha256()
    : state_{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19} {}

void Sha256::update(std::string_view bytes) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  std::size_t size = bytes.size();
  length_ += size;
  // Earlier leftovers go first to keep the bytes in order: with 10 buffered and 100 arriving, 54
  // complete the block and 46 stay for later.
  if (buffered_ > 0) {
    const std::size_t take = std::min(size, block_.size() - buffered_);
    std::memcpy(block_.data() + buffered_, data, take);
    buffered_ += take;
    data += take;
    size -= take;
    // The block is still not full. Going on would reach the last line with size 0 and drop the
    // buffered bytes.
    if (buffered_ < block_.size()) return;
    compress(state_, block_.data());
    buffered_ = 0;
  }
  for (; size >= block_.size(); data += block_.size(), size -= block_.size()) compress(state_, data);
  // The buffer is empty at this point, so the tail of fewer than 64 bytes starts at its front.
  if (size > 0) std::memcpy(block_.data(), data, size);
  buffered_ = size;
}

Sha256Digest Sha256::finish() {
  // Taken from length_, which counts message bytes only and not the padding added below.
  const std::uint64_t bits = length_ * 8;
  block_[buffered_++] = 0x80;
  // The length needs the last 8 bytes of a block. A 55-byte message reaches 56 with its marker and
  // fits; a 56-byte one reaches 57 and needs a further block.
  if (buffered_ > 56) {
    std::memset(block_.data() + buffered_, 0, block_.size() - buffered_);
    compress(state_, block_.data());
    buffered_ = 0;
  }
  std::memset(block_.data() + buffered_, 0, 56 - buffered_);
  // High byte first: a 3-byte message has 24 bits, so the block ends in seven zero bytes and 24.
  for (int i = 0; i < 8; ++i) block_[56 + i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
  compress(state_, block_.data());
  Sha256Digest out{};
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 4; ++j) out[4 * i + j] = static_cast<std::uint8_t>(state_[i] >> (24 - 8 * j));
  return out;
}

Sha256Digest sha256(std::string_view bytes) {
  Sha256 hasher;
  hasher.update(bytes);
  return hasher.finish();
}

std::string sha256_bytes(std::string_view bytes) {
  const Sha256Digest digest = sha256(bytes);
  // The size is passed because a digest may contain zero bytes, which would end a C string early.
  return std::string(reinterpret_cast<const char*>(digest.data()), digest.size());
}

std::string lower_hex(const Sha256Digest& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(digest.size() * 2);
  for (const std::uint8_t byte : digest) {
    // The high half comes first and is written even when zero, so 0x0f gives "0f" and the length
    // stays at 64.
    out += kDigits[byte >> 4];
    out += kDigits[byte & 15];
  }
  return out;
}

std::string sha256_hex(std::string_view bytes) { return lower_hex(sha256(bytes)); }

}  // namespace kavlo::base

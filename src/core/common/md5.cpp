/*
 * Computes an MD5 digest and returns it as hexadecimal text. Whole 64-byte blocks are compressed
 * straight from the input; the remainder is padded in a local buffer and goes through the same
 * function. The four words of State carry the result from block to block, so blocks must be
 * processed in input order.
 */
#include "core/common/md5.hpp"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace brevitron {
namespace {

// Per-round shift amounts and the constants floor(2^32 * |sin(i + 1)|).
constexpr std::array<std::uint32_t, 64> kShift = {
    7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
    4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
constexpr std::array<std::uint32_t, 64> kSine = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

struct State {
  std::uint32_t a = 0x67452301;
  std::uint32_t b = 0xefcdab89;
  std::uint32_t c = 0x98badcfe;
  std::uint32_t d = 0x10325476;
};

// Assembles the word from single bytes, lowest first, so the result depends neither on the host's
// byte order nor on the pointer's alignment.
std::uint32_t load_le(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Mixes one block of exactly 64 readable bytes into the state. All additions rely on unsigned
// arithmetic wrapping modulo 2^32.
void compress_block(State& state, const unsigned char* block) {
  std::uint32_t m[16];
  for (std::size_t i = 0; i < 16; ++i) m[i] = load_le(block + 4 * i);
  std::uint32_t a = state.a;
  std::uint32_t b = state.b;
  std::uint32_t c = state.c;
  std::uint32_t d = state.d;
  for (std::uint32_t i = 0; i < 64; ++i) {
    std::uint32_t f = 0;
    std::uint32_t g = 0;
    if (i < 16) {
      f = (b & c) | (~b & d);
      g = i;
    } else if (i < 32) {
      f = (d & b) | (~d & c);
      // Each group of 16 rounds reads all 16 message words once, in a different order: here rounds
      // 16, 17, 18 take words 1, 6, 11.
      g = (5 * i + 1) % 16;
    } else if (i < 48) {
      f = b ^ c ^ d;
      g = (3 * i + 5) % 16;
    } else {
      f = c ^ (b | ~d);
      g = (7 * i) % 16;
    }
    // Must be computed before the shuffle below, which overwrites the values it reads.
    const std::uint32_t rotated = std::rotl(a + f + kSine[i] + m[g], static_cast<int>(kShift[i]));
    a = d;
    d = c;
    c = b;
    b += rotated;
  }
  // The block's result is added to the state it started from, not stored over it, which is why the
  // rounds work on copies.
  state.a += a;
  state.b += b;
  state.c += c;
  state.d += d;
}

}  // namespace

std::string md5_hex(std::string_view data) {
  State state;
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  // Rounds down to a multiple of 64: 130 bytes give 128, leaving a tail of 2.
  const std::size_t whole = data.size() / 64 * 64;
  for (std::size_t at = 0; at < whole; at += 64) compress_block(state, bytes + at);

  // The tail, the 0x80 marker, zeros, and the bit length in the last eight
  // bytes: one block when the tail leaves room for them, two otherwise.
  unsigned char last[128] = {};
  const std::size_t tail = data.size() - whole;
  if (tail != 0) std::memcpy(last, bytes + whole, tail);
  last[tail] = 0x80;
  // The marker takes one byte and the length eight: a tail of 55 puts the marker at 55 and the
  // length at 56 to 63, while a tail of 56 needs a second block.
  const std::size_t padded = tail < 56 ? 64 : 128;
  const std::uint64_t bits = static_cast<std::uint64_t>(data.size()) * 8;
  for (std::size_t i = 0; i < 8; ++i) last[padded - 8 + i] = static_cast<unsigned char>(bits >> (8 * i));
  for (std::size_t at = 0; at < padded; at += 64) compress_block(state, last + at);

  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(32);
  for (const std::uint32_t word : {state.a, state.b, state.c, state.d}) {
    // Digest bytes leave each word lowest first, so a word 0x67452301 would print as 01234567.
    for (int i = 0; i < 4; ++i) {
      const auto byte = static_cast<unsigned>((word >> (8 * i)) & 0xFF);
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0x0F]);
    }
  }
  return out;
}

}  // namespace brevitron

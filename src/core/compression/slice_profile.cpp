#include "core/compression/slice_profile.hpp"

#include <bit>
#include <cstring>

namespace brevitron {

SliceProfile::SliceProfile(std::string_view text) : text_(text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  if (n == 0) return;
  // Every slice the dispatcher sees passes here, so the pass does the least
  // per byte: it sets the bit of each pair as read, one two-byte load apiece.
  // Which bytes occur and the letters' other cases are worked out from the
  // 64K bits afterwards, a fixed cost far below a slice's bytes.
  const auto set = [this](unsigned index) { pairs_[index >> 6] |= std::uint64_t{1} << (index & 63); };
  std::size_t i = 1;
  if constexpr (std::endian::native == std::endian::little) {
    // Four pairs a round, each index one load of two bytes as they lie.
    const auto pair_at = [p](std::size_t at) {
      std::uint16_t two;
      std::memcpy(&two, p + at - 1, 2);
      return static_cast<unsigned>(two);
    };
    for (; i + 3 < n; i += 4) {
      set(pair_at(i));
      set(pair_at(i + 1));
      set(pair_at(i + 2));
      set(pair_at(i + 3));
    }
  }
  for (; i < n; ++i) set(p[i - 1] | (static_cast<unsigned>(p[i]) << 8));
  derive_bytes(p[0]);
  fold_pairs();
}

void SliceProfile::derive_bytes(unsigned char first) {
  // Every byte but the first is the second byte of a pair: its row is not empty.
  for (std::size_t c = 0; c < 256; ++c) {
    const std::uint64_t* row = &pairs_[4 * c];
    seen_[c] = (row[0] | row[1] | row[2] | row[3]) != 0 ? 1 : 0;
  }
  seen_[first] = 1;
}

void SliceProfile::fold_pairs() {
  // A pair's second byte is its row: an upper-case letter's row joins its
  // lower case's.
  for (unsigned c = 'A'; c <= 'Z'; ++c) {
    for (unsigned w = 0; w < 4; ++w) pairs_[4 * (c | 0x20) + w] |= pairs_[4 * c + w];
  }
  // A pair's first byte is its bit in the row: 'A'..'Z' are bits 1..26 of the
  // row's second word and 'a'..'z' the same bits 32 higher.
  constexpr std::uint64_t kUpperBits = std::uint64_t{0x7FFFFFE};
  for (unsigned c = 0; c < 256; ++c) pairs_[4 * c + 1] |= (pairs_[4 * c + 1] & kUpperBits) << 32;
}

bool SliceProfile::may_contain_short(std::string_view word) const {
  if (word.empty()) return true;
  const auto c = static_cast<unsigned char>(word[0]);
  const unsigned char lower = kFoldTable[c];
  const bool letter = lower >= 'a' && lower <= 'z';
  return seen_[c] != 0 || (letter && (seen_[lower] != 0 || seen_[lower & 0xDF] != 0));
}

}  // namespace brevitron

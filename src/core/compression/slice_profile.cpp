#include "core/compression/slice_profile.hpp"

namespace brevitron {
namespace {

constexpr unsigned char fold(unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c | 0x20) : c; }

constexpr std::array<std::uint8_t, 256> kFold = [] {
  std::array<std::uint8_t, 256> table{};
  for (unsigned c = 0; c < 256; ++c) table[c] = fold(static_cast<unsigned char>(c));
  return table;
}();

}  // namespace

SliceProfile::SliceProfile(std::string_view text) : text_(text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  if (n == 0) return;
  seen_[p[0]] = 1;
  unsigned prev = kFold[p[0]];
  for (std::size_t i = 1; i < n; ++i) {
    const unsigned char c = p[i];
    seen_[c] = 1;
    const unsigned folded = kFold[c];
    const unsigned index = (prev << 8) | folded;
    pairs_[index >> 6] |= std::uint64_t{1} << (index & 63);
    prev = folded;
  }
  // U+212A is E2 84 AA, U+017F is C5 BF, U+0130 is C4 B0.
  ascii_lowering_ = (has_folded_pair(0xE2, 0x84) && has_folded_pair(0x84, 0xAA)) || has_folded_pair(0xC5, 0xBF) ||
                    has_folded_pair(0xC4, 0xB0);
}

bool SliceProfile::may_contain(std::string_view word) const {
  if (word.empty()) return true;
  const auto* w = reinterpret_cast<const unsigned char*>(word.data());
  if (word.size() == 1) {
    const unsigned char c = w[0];
    const unsigned char lower = fold(c);
    const bool letter = lower >= 'a' && lower <= 'z';
    return seen_[c] != 0 || (letter && (seen_[lower] != 0 || seen_[lower & 0xDF] != 0));
  }
  for (std::size_t i = 1; i < word.size(); ++i) {
    if (!has_folded_pair(kFold[w[i - 1]], kFold[w[i]])) return false;
  }
  return true;
}

bool SliceProfile::may_contain_any(std::initializer_list<std::string_view> words) const {
  for (std::string_view word : words) {
    if (may_contain(word)) return true;
  }
  return false;
}

}  // namespace brevitron

#include "core/compression/slice_profile.hpp"

namespace brevitron {
namespace {

constexpr unsigned char fold(unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c | 0x20) : c; }

}  // namespace

SliceProfile::SliceProfile(std::string_view text) : text_(text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  if (n == 0) return;
  unsigned prev = fold(p[0]);
  bytes_[p[0] >> 6] |= std::uint64_t{1} << (p[0] & 63);
  for (std::size_t i = 1; i < n; ++i) {
    const unsigned char c = p[i];
    bytes_[c >> 6] |= std::uint64_t{1} << (c & 63);
    const unsigned folded = fold(c);
    const unsigned index = (prev << 8) | folded;
    pairs_[index >> 6] |= std::uint64_t{1} << (index & 63);
    prev = folded;
  }
  for (std::size_t w = 0; w < 4; ++w) folded_bytes_[w] = bytes_[w];
  // Upper-case ASCII letters count as their lower case.
  for (unsigned c = 'A'; c <= 'Z'; ++c) {
    if (has_byte(static_cast<unsigned char>(c))) {
      const unsigned lower = c | 0x20;
      folded_bytes_[lower >> 6] |= std::uint64_t{1} << (lower & 63);
    }
  }
  // U+212A is E2 84 AA, U+017F is C5 BF, U+0130 is C4 B0.
  ascii_lowering_ = (has_folded_pair(0xE2, 0x84) && has_folded_pair(0x84, 0xAA)) || has_folded_pair(0xC5, 0xBF) ||
                    has_folded_pair(0xC4, 0xB0);
}

bool SliceProfile::may_contain(std::string_view word) const {
  if (word.empty()) return true;
  const auto* w = reinterpret_cast<const unsigned char*>(word.data());
  if (word.size() == 1) {
    const unsigned char c = fold(w[0]);
    return (folded_bytes_[c >> 6] >> (c & 63)) & 1;
  }
  for (std::size_t i = 1; i < word.size(); ++i) {
    if (!has_folded_pair(fold(w[i - 1]), fold(w[i]))) return false;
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

#include "core/compression/slice_profile.hpp"

namespace brevitron {

SliceProfile::SliceProfile(std::string_view text) : text_(text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  if (n == 0) return;
  seen_[p[0]] = 1;
  unsigned prev = kFoldTable[p[0]];
  for (std::size_t i = 1; i < n; ++i) {
    const unsigned char c = p[i];
    seen_[c] = 1;
    const unsigned folded = kFoldTable[c];
    const unsigned index = (prev << 8) | folded;
    pairs_[index >> 6] |= std::uint64_t{1} << (index & 63);
    prev = folded;
  }
}

bool SliceProfile::may_contain_short(std::string_view word) const {
  if (word.empty()) return true;
  const auto c = static_cast<unsigned char>(word[0]);
  const unsigned char lower = kFoldTable[c];
  const bool letter = lower >= 'a' && lower <= 'z';
  return seen_[c] != 0 || (letter && (seen_[lower] != 0 || seen_[lower & 0xDF] != 0));
}

}  // namespace brevitron

#include "plugins/web_log_plugin/line_scan.hpp"

#include <cstdint>
#include <cstring>

namespace brevitron::web_log {

// Eight bytes at a time: every access line is checked whole before it is scanned.
bool is_plain_text(std::string_view s) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  std::uint64_t outside = 0;
  std::size_t pos = 0;
  for (; pos + 8 <= s.size(); pos += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, s.data() + pos, 8);
    // On each byte's low seven bits (at most 0x7F, so no sum carries into the
    // next byte), bit 7 of the sum is clear below the blank, and set on DEL.
    const std::uint64_t low = word & ~kHigh;
    outside |= word | ~(low + kOnes * (0x80 - ' ')) | (low + kOnes);
  }
  if ((outside & kHigh) != 0) return false;
  for (; pos < s.size(); ++pos) {
    if (static_cast<unsigned char>(static_cast<unsigned char>(s[pos]) - ' ') > '~' - ' ') return false;
  }
  return true;
}

}  // namespace brevitron::web_log

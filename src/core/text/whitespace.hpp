#pragma once
// Unicode white space: trimming, blank tests, and words split at white-space
// runs. ASCII bytes are decided on the byte, without decoding.

#include "core/text/ascii.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace brevitron::text {

namespace detail {
std::string_view trim_start_full(std::string_view text);
std::string_view trim_end_full(std::string_view text);
}  // namespace detail
// Trims Unicode white space at the start / at the end / at both ends. Views
// into `text`. Most texts begin and end with a plain ASCII byte: that answer
// is given here, without a call.
inline std::string_view trim_start(std::string_view text) {
  if (!text.empty()) {
    const auto first = static_cast<unsigned char>(text.front());
    if (first < 0x80 && !is_ascii_whitespace(first)) return text;
  }
  return detail::trim_start_full(text);
}
inline std::string_view trim_end(std::string_view text) {
  if (!text.empty()) {
    const auto last = static_cast<unsigned char>(text.back());
    if (last < 0x80 && !is_ascii_whitespace(last)) return text;
  }
  return detail::trim_end_full(text);
}
inline std::string_view trim(std::string_view text) { return trim_end(trim_start(text)); }
// True when the text is empty or white space only.
bool is_blank(std::string_view text);

// The pieces of `text` between runs of Unicode white space, no empty pieces. Views into `text`.
std::vector<std::string_view> split_whitespace(std::string_view text);
// Runs of Unicode white space made one blank; none at either end.
std::string collapse_whitespace(std::string_view text);

}  // namespace brevitron::text

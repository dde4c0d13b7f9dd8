/*
 * Picks a compact form or its input by two lengths: for input "abc\n\n" and compact "abcd" the
 * whole is shorter, the trimmed part longer, so the input wins.
 */
#include "core/utils/roi.hpp"

namespace brevitron {

std::string_view without_trailing_breaks(std::string_view s) {
  while (!s.empty() && s.back() == '\n') s.remove_suffix(1);
  while (!s.empty() && s.back() == '\r') s.remove_suffix(1);
  return s;
}

std::string prefer_non_expanding(std::string_view input, std::string compact) {
  if (without_trailing_breaks(compact).size() <= without_trailing_breaks(input).size() &&
      compact.size() <= input.size()) {
    return compact;
  }
  return std::string(input);
}

}  // namespace brevitron

#include "core/utils/roi.hpp"

namespace brevitron {
namespace {

// Trailing line feeds, then trailing carriage returns, do not count as content.
std::string_view trim_breaks(std::string_view s) {
  while (!s.empty() && s.back() == '\n') s.remove_suffix(1);
  while (!s.empty() && s.back() == '\r') s.remove_suffix(1);
  return s;
}

}  // namespace

std::string prefer_non_expanding(std::string_view input, std::string compact) {
  if (trim_breaks(compact).size() <= trim_breaks(input).size() && compact.size() <= input.size()) return compact;
  return std::string(input);
}

}  // namespace brevitron

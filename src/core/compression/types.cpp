/*
 * Converts marker kinds to names and back through one table indexed by the enum's value.
 */
#include "core/compression/types.hpp"

#include <array>

namespace brevitron {
namespace {
// Must keep MarkerKind's order: kLogLine is 1, so it reads "LogLine".
constexpr std::array<std::string_view, 5> kMarkerNames = {"StackFrame", "LogLine", "HtmlBlock", "CodeBlock",
                                                          "JsonBlock"};
}  // namespace

std::string_view marker_kind_name(MarkerKind kind) { return kMarkerNames[static_cast<std::size_t>(kind)]; }

std::optional<MarkerKind> marker_kind_from_name(std::string_view name) {
  for (std::size_t i = 0; i < kMarkerNames.size(); ++i) {
    if (kMarkerNames[i] == name) return static_cast<MarkerKind>(i);
  }
  // Matching is exact, so "logline" ends here.
  return std::nullopt;
}

}  // namespace brevitron

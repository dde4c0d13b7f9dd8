/*
 * Turns a style name into its RenderStyle by exact, case-sensitive match, so "ascii" gives
 * nullopt, not a default.
 */
#include "core/tree_restructure/config.hpp"

namespace brevitron::tree_restructure {

std::optional<RenderStyle> render_style_from_name(std::string_view name) {
  if (name == "Unicode") return RenderStyle::kUnicode;
  if (name == "Ascii") return RenderStyle::kAscii;
  if (name == "Indent") return RenderStyle::kIndent;
  return std::nullopt;
}

}  // namespace brevitron::tree_restructure

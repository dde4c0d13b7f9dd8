#pragma once
// Settings of one tree restructuring call and the glyph styles it can draw with.
// The defaults are the settings the version-control listings use.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace brevitron::tree_restructure {

enum class RenderStyle : std::uint8_t {
  kUnicode = 0,  // box-drawing glyphs
  kAscii = 1,    // "|-", "`-"
  kIndent = 2,   // plain two-space indentation
};

// A run of path characters, one slash or backslash, another run and an
// optional extension: group 1 is the path of a listing line.
inline constexpr std::string_view kPathListingPattern =
    R"(([a-zA-Z0-9_./\\-]+[/\\][a-zA-Z0-9_./\\-]+(?:\.[a-zA-Z0-9]+)?))";

struct TreeRestructureConfig {
  // Capture group 1 of this pattern is the path of a line.
  std::string path_pattern{kPathListingPattern};
  // Below this many path lines a tree saves nothing worth the change of shape.
  std::size_t min_entries = 4;
  // Leading components every path must share; with 1 the tree has one top node.
  std::size_t min_depth = 1;
  // Fold chains of single directories into one line.
  bool collapse = true;
  // Draw directories before files, each group in byte order of the names.
  bool sort = true;
  RenderStyle style = RenderStyle::kUnicode;
};

}  // namespace brevitron::tree_restructure

#pragma once
// Draws a path trie as indented lines with tree glyphs.

#include "core/tree_restructure/config.hpp"
#include "core/tree_restructure/trie.hpp"

#include <string>
#include <string_view>

namespace brevitron::tree_restructure::render {

// The drawing of everything below `root` (the root itself has no line). Every
// line, the last too, ends with a line feed.
[[nodiscard]] std::string render_tree(const TrieNode& root, RenderStyle style, bool sort);

}  // namespace brevitron::tree_restructure::render

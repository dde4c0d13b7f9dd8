#include "core/tree_restructure/render.hpp"

#include <gtest/gtest.h>

namespace brevitron::tree_restructure {
namespace {

TEST(RenderTest, NodeLineCarriesPrefixNameAndSuffix) {
  TrieNode root;
  trie::insert_path(root, {"lib", "a.c"}, "M", "");
  trie::insert_path(root, {"lib", "b.c"}, "", "(new)");
  trie::insert_path(root, {"lib", "c.c"}, "R", "-> d.c");
  EXPECT_EQ(render::render_tree(root, RenderStyle::kAscii, true),
            "`- lib\n"
            "   |- M a.c\n"
            "   |- b.c (new)\n"
            "   `- R c.c -> d.c\n");
}

// A node that is not the last of its parent's keeps the parent's rule running
// down beside its own children; the root itself has no line.
TEST(RenderTest, UnicodeRulesRunBesideChildrenOfAnEarlierSibling) {
  TrieNode root;
  root.name = "top";
  trie::insert_path(root, {"lib", "a.c"}, "", "");
  trie::insert_path(root, {"z.c"}, "", "");
  EXPECT_EQ(render::render_tree(root, RenderStyle::kUnicode, true),
            "\u251c\u2500 lib\n\u2502  \u2514\u2500 a.c\n\u2514\u2500 z.c\n");
}

TEST(RenderTest, SortPutsDirectoriesFirstThenBytewiseKeys) {
  TrieNode root;
  for (const char* key : {"b", "B", "ab", "a"}) trie::insert_path(root, {key}, "", "");
  trie::insert_path(root, {"zdir", "f"}, "", "");
  trie::insert_path(root, {"adir", "f"}, "", "");
  EXPECT_EQ(render::render_tree(root, RenderStyle::kIndent, true),
            "  adir\n    f\n  zdir\n    f\n  B\n  a\n  ab\n  b\n");
}

}  // namespace
}  // namespace brevitron::tree_restructure

/*
 * Builds tries from path components, folds single-child directory chains, and inspects the nodes
 * directly, without rendering. Insertion marks the last component as terminal and stores the
 * prefix and suffix there; folding then relies on that mark to tell where a chain must stop.
 */
#include "core/tree_restructure/trie.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brevitron::tree_restructure {
namespace {

// The map holds owning pointers and find returns a pointer to one, hence the double dereference.
// The reference lives only as long as the trie.
const TrieNode& child(const TrieNode& node, std::string_view key) {
  const std::unique_ptr<TrieNode>* found = node.children.find(key);
  EXPECT_NE(found, nullptr) << key;
  return **found;
}

TEST(TrieTest, InsertMarksTheLastComponentAndTheLastLineWins) {
  TrieNode root;
  trie::insert_path(root, {"src", "a.rs"}, "M", "");
  trie::insert_path(root, {"src", "a.rs"}, "A", "new");
  // An empty path changes nothing, not even the root's mark or prefix.
  trie::insert_path(root, {}, "X", "Y");
  ASSERT_EQ(root.children.size(), 1u);
  EXPECT_FALSE(root.is_terminal);
  EXPECT_TRUE(root.prefix.empty());
  const TrieNode& src = child(root, "src");
  EXPECT_FALSE(src.is_terminal);
  const TrieNode& file = child(src, "a.rs");
  EXPECT_TRUE(file.is_terminal);
  EXPECT_EQ(file.prefix, "A");
  EXPECT_EQ(file.suffix, "new");
}

TEST(TrieTest, CollapseFoldsDirectoryChainsButNeverAFileOrTheRoot) {
  TrieNode root;
  trie::insert_path(root, {"a", "b", "c", "x.rs"}, "", "");
  trie::insert_path(root, {"u", "only.rs"}, "", "");
  trie::insert_path(root, {"t", "v"}, "M", "");  // terminal directory with a child below
  trie::insert_path(root, {"t", "v", "w", "z.rs"}, "", "");
  // Folding needs a non-terminal node whose single child is non-terminal too: a, b and c join, but
  // c stops at x.rs.
  trie::collapse_single_child(root);

  EXPECT_EQ(root.name, "");
  ASSERT_EQ(root.children.size(), 3u);
  // The key stays the component the child was inserted under.
  const TrieNode& abc = child(root, "a");
  EXPECT_EQ(abc.name, "a/b/c");
  EXPECT_EQ(child(abc, "x.rs").name, "x.rs");
  const TrieNode& u = child(root, "u");
  EXPECT_EQ(u.name, "u");
  const TrieNode& t = child(root, "t");
  EXPECT_EQ(t.name, "t");  // its only child is terminal
  const TrieNode& v = child(t, "v");
  EXPECT_EQ(v.name, "v");  // terminal itself
  EXPECT_EQ(child(v, "w").name, "w");
}

TEST(TrieTest, DeepTrieFoldsAndDropsWithoutRecursion) {
  TrieNode root;
  std::vector<std::string> components(300000, "d");
  components.push_back("x.rs");
  trie::insert_path(root, components, "", "");
  trie::collapse_single_child(root);
  const TrieNode& top = child(root, "d");
  // 300000 one-letter names and 299999 slashes make 599999 characters.
  EXPECT_EQ(top.name.size(), 300000u * 2 - 1);
  EXPECT_TRUE(child(top, "x.rs").is_terminal);

  // Left unfolded so that destruction meets the full depth, where one stack frame per level could
  // overflow.
  TrieNode unfolded;
  trie::insert_path(unfolded, components, "", "");
}  // both tries are destroyed here

}  // namespace
}  // namespace brevitron::tree_restructure

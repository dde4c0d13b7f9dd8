#pragma once
// The path trie behind a tree drawing: one node per path component, built,
// folded and dropped within one call.

#include "core/common/ordered_map.hpp"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace brevitron::tree_restructure {

struct TrieNode {
  TrieNode() = default;
  explicit TrieNode(std::string node_name) : name(std::move(node_name)) {}
  // Tears the subtree down without recursion, so a path of any depth cannot
  // exhaust the stack when the trie is dropped.
  ~TrieNode();
  TrieNode(TrieNode&&) noexcept = default;
  TrieNode& operator=(TrieNode&&) noexcept = default;
  TrieNode(const TrieNode&) = delete;
  TrieNode& operator=(const TrieNode&) = delete;

  // One component, or several joined by "/" once a chain has been folded. Empty at the root.
  std::string name;
  // Trimmed text before and after the path of the (last) line that ended here.
  std::string prefix;
  std::string suffix;
  // Keyed by the component the child was inserted under, also after folding;
  // iterates in first-insertion order.
  OrderedMap<std::unique_ptr<TrieNode>> children;
  // Some line's path ends here; a terminal node may still have children.
  bool is_terminal = false;
};

namespace trie {

// Adds one path below `node`; the last component becomes terminal and takes
// `prefix` and `suffix`, replacing those of an earlier line with the same path.
void insert_path(TrieNode& node, const std::vector<std::string>& components, std::string_view prefix,
                 std::string_view suffix);

// Folds every chain of single, non-terminal directories below and at `node`
// into one node named "a/b/c". The root (empty name) and terminal nodes are
// never folded, and a directory is never folded with a file. Linear in the
// size of the trie.
void collapse_single_child(TrieNode& node);

}  // namespace trie
}  // namespace brevitron::tree_restructure

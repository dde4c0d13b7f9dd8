#include "core/tree_restructure/trie.hpp"

#include <utility>
#include <vector>

namespace brevitron::tree_restructure {

TrieNode::~TrieNode() {
  // Each map taken off the stack has its grandchildren moved out first, so
  // destroying it never recurses more than one level.
  std::vector<OrderedMap<std::unique_ptr<TrieNode>>> pending;
  pending.push_back(std::move(children));
  while (!pending.empty()) {
    OrderedMap<std::unique_ptr<TrieNode>> level = std::move(pending.back());
    pending.pop_back();
    for (const auto& [key, child] : level) {
      if (child && !child->children.empty()) pending.push_back(std::move(child->children));
    }
  }
}

namespace trie {

void insert_path(TrieNode& node, const std::vector<std::string>& components, std::string_view prefix,
                 std::string_view suffix) {
  TrieNode* current = &node;
  for (const std::string& component : components) {
    std::unique_ptr<TrieNode>* child = current->children.find(component);
    if (child == nullptr) {
      current->children.insert_or_assign(component, std::make_unique<TrieNode>(component));
      child = current->children.find(component);
    }
    current = child->get();
  }
  if (current == &node) return;
  current->is_terminal = true;
  current->prefix.assign(prefix);
  current->suffix.assign(suffix);
}

namespace {

void fold_chain(TrieNode& node) {
  if (node.name.empty() || node.is_terminal) return;
  while (node.children.size() == 1) {
    TrieNode* only = node.children.begin()->second.get();
    if (only->is_terminal) return;
    node.name.append("/").append(only->name);
    // Take the grandchildren out before the child itself is dropped with the old map.
    OrderedMap<std::unique_ptr<TrieNode>> grandchildren = std::move(only->children);
    node.children = std::move(grandchildren);
  }
}

}  // namespace

void collapse_single_child(TrieNode& node) {
  // Folding decides on a node's child count and the child's terminal flag,
  // which folding below never changes, so working top-down gives the same
  // tree as bottom-up while each fold appends one component only: a chain of
  // any length folds in linear time, and without recursion.
  std::vector<TrieNode*> pending{&node};
  while (!pending.empty()) {
    TrieNode* current = pending.back();
    pending.pop_back();
    fold_chain(*current);
    for (const auto& [key, child] : current->children) pending.push_back(child.get());
  }
}

}  // namespace trie
}  // namespace brevitron::tree_restructure

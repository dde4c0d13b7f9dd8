#include "core/tree_restructure/render.hpp"

#include <algorithm>
#include <utility>
#include <vector>

namespace brevitron::tree_restructure::render {
namespace {

struct Glyphs {
  std::string_view connector;
  std::string_view continuation;
};

Glyphs glyphs_for(RenderStyle style, bool is_last) {
  switch (style) {
    case RenderStyle::kAscii:
      return is_last ? Glyphs{"`- ", "   "} : Glyphs{"|- ", "|  "};
    case RenderStyle::kIndent:
      return Glyphs{"  ", "  "};
    case RenderStyle::kUnicode:
      break;
  }
  return is_last ? Glyphs{"\u2514\u2500 ", "   "} : Glyphs{"\u251c\u2500 ", "\u2502  "};
}

using Child = std::pair<std::string_view, const TrieNode*>;

// Children in drawing order: directories before files, each group by key in
// byte order, when sorting; otherwise the order they were first inserted in.
std::vector<Child> ordered_children(const TrieNode& node, bool sort) {
  std::vector<Child> kids;
  kids.reserve(node.children.size());
  for (const auto& [key, child] : node.children) kids.emplace_back(key, child.get());
  if (sort) {
    std::stable_sort(kids.begin(), kids.end(), [](const Child& a, const Child& b) {
      if (a.second->is_terminal != b.second->is_terminal) return !a.second->is_terminal;
      return a.first < b.first;
    });
  }
  return kids;
}

void append_line(const TrieNode& node, std::string_view indent, std::string_view connector, std::string& out) {
  out.append(indent).append(connector);
  if (!node.prefix.empty()) out.append(node.prefix).push_back(' ');
  out.append(node.name);
  if (!node.suffix.empty()) out.append(" ").append(node.suffix);
  out.push_back('\n');
}

}  // namespace

std::string render_tree(const TrieNode& root, RenderStyle style, bool sort) {
  // Depth-first with an explicit stack and one shared indentation buffer, so a
  // deep trie costs heap, not call stack.
  struct Frame {
    std::vector<Child> kids;
    std::size_t next;
    std::size_t indent_size;  // length of `buffer` that is this frame's children's indentation
  };
  std::string out;
  std::string buffer;
  std::vector<Frame> stack;
  stack.push_back({ordered_children(root, sort), 0, 0});
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next == top.kids.size()) {
      stack.pop_back();
      continue;
    }
    const TrieNode& child = *top.kids[top.next].second;
    const bool last = ++top.next == top.kids.size();
    buffer.resize(top.indent_size);
    const Glyphs g = glyphs_for(style, last);
    append_line(child, buffer, g.connector, out);
    buffer.append(g.continuation);
    const std::size_t child_indent = buffer.size();
    stack.push_back({ordered_children(child, sort), 0, child_indent});
  }
  return out;
}

}  // namespace brevitron::tree_restructure::render

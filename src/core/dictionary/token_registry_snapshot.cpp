// Turns the registry into the dictionary of a result. Directories under which
// many registered paths lie get a "$D" token of their own, and path values are
// rewritten over the longest such directory, so a long directory is stored once.
// A rewritten value always expands back to the registered path byte for byte.

#include "core/dictionary/token_registry.hpp"

#include "core/dictionary/dictionary_engine.hpp"
#include "core/text/ascii.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brevitron {
namespace {

// A node that at least this many paths pass through is "hot": a directory worth naming.
constexpr std::size_t kHotCount = 11;
// A token plus its separator costs about five bytes; shorter directories save too little.
constexpr std::size_t kMinDirectoryBytes = 16;

// Nodes live in one vector and refer to children by index, so neither building,
// walking nor freeing the trie recurses: a path of a million components is data,
// not stack depth.
struct TrieNode {
  std::map<std::string, std::size_t, std::less<>> children;  // component -> node index, by bytes
  std::size_t count = 0;
};

struct PathTrie {
  std::vector<TrieNode> nodes{TrieNode{}};  // nodes[0] is the root: the start of an absolute path

  void insert(std::string_view normalized) {
    std::size_t node = 0;
    std::size_t pos = 0;
    while (pos <= normalized.size()) {
      std::size_t slash = normalized.find('/', pos);
      if (slash == std::string_view::npos) slash = normalized.size();
      const std::string_view component = normalized.substr(pos, slash - pos);
      pos = slash + 1;
      if (component.empty()) continue;
      auto& children = nodes[node].children;
      auto it = children.find(component);
      if (it == children.end()) {
        it = children.emplace(std::string(component), nodes.size()).first;
        nodes.emplace_back();  // invalidates `children`, not `it`'s value
      }
      node = it->second;
      ++nodes[node].count;
    }
  }

  std::size_t hot_children(std::size_t node) const {
    std::size_t hot = 0;
    for (const auto& [name, child] : nodes[node].children) {
      if (nodes[child].count >= kHotCount) ++hot;
    }
    return hot;
  }
};

// Every backslash becomes "/" and every run of separators one "/".
std::string normalize_path_separators(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (char c : path) {
    if (c == '\\') c = '/';
    if (c == '/' && !out.empty() && out.back() == '/') continue;
    out.push_back(c);
  }
  return out;
}

bool is_absolute(std::string_view normalized) {
  if (normalized.starts_with('/')) return true;
  return normalized.size() > 2 && text::is_ascii_letter(normalized[0]) && normalized[1] == ':' &&
         (normalized[2] == '/' || normalized[2] == '\\');
}

// A first component such as "C:" makes a top-level directory absolute without a leading "/".
bool starts_with_drive(std::string_view relative) {
  const std::string_view first = relative.substr(0, relative.find('/'));
  return first.size() == 2 && text::is_ascii_letter(first[0]) && first[1] == ':';
}

// The depth-first walk that names directories. Directory values are absolute
// for the topmost directories and relative to the nearest named directory
// above otherwise ('$D1/lib/x86_64-linux-gnu'); a directory is named before
// those below it and before later siblings, so ids follow the trie's order.
// The walk keeps its own stack, and the relative paths of all open frames share
// one buffer, so memory stays linear in the depth of the trie.
void extract_directories(const PathTrie& trie, std::size_t& counter, StringMap& directories,
                         const std::function<bool(std::string_view)>& is_reserved) {
  struct Frame {
    std::size_t node;
    std::map<std::string, std::size_t, std::less<>>::const_iterator next;
    std::string parent;      // token of the nearest named directory above, or empty
    std::size_t rel_begin;   // this frame's relative path is relative[rel_begin, rel_end)
    std::size_t rel_end;
  };
  std::string relative;
  std::vector<Frame> stack;
  stack.push_back(Frame{0, trie.nodes[0].children.begin(), std::string(), 0, 0});
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next == trie.nodes[top.node].children.end()) {
      stack.pop_back();
      continue;
    }
    const auto& [name, child] = *top.next;
    ++top.next;
    relative.resize(top.rel_end);
    if (top.rel_end > top.rel_begin) relative.push_back('/');
    relative.append(name);
    const std::string_view child_relative = std::string_view(relative).substr(top.rel_begin);

    const TrieNode& node = trie.nodes[child];
    const bool candidate =
        trie.hot_children(child) >= 2 || (node.children.empty() && node.count >= kHotCount);
    if (candidate && child_relative.size() >= kMinDirectoryBytes) {
      std::string token = fmt::format("$D{}", counter++);
      while (is_reserved(token)) token = fmt::format("$D{}", counter++);
      std::string value;
      if (!top.parent.empty()) {
        value = fmt::format("{}/{}", top.parent, child_relative);
      } else if (starts_with_drive(child_relative)) {
        value = std::string(child_relative);
      } else {
        value = fmt::format("/{}", child_relative);
      }
      directories.insert_or_assign(token, std::move(value));
      stack.push_back(Frame{child, node.children.begin(), std::move(token), relative.size(), relative.size()});
    } else {
      std::string parent = top.parent;
      const std::size_t rel_begin = top.rel_begin;
      stack.push_back(Frame{child, node.children.begin(), std::move(parent), rel_begin, relative.size()});
    }
  }
}

struct RankedDirectory {
  std::string_view token;
  std::string expanded;
};

// Directory values with their parent token replaced once, longest first. A value
// whose parent is itself relative still starts with "$D" and so never matches.
std::vector<RankedDirectory> rank_directories(const StringMap& directories) {
  std::vector<RankedDirectory> ranked;
  ranked.reserve(directories.size());
  for (const auto& [token, value] : directories) {
    std::string expanded = value;
    if (value.size() >= 2 && value.starts_with("$D")) {
      const std::string_view parent = std::string_view(value).substr(0, value.find('/'));
      if (const std::string* parent_value = directories.find(parent)) {
        expanded.clear();
        std::size_t pos = 0;
        while (pos <= value.size()) {
          const std::size_t hit = value.find(parent, pos);
          if (hit == std::string::npos) {
            expanded.append(value, pos, std::string::npos);
            break;
          }
          expanded.append(value, pos, hit - pos).append(*parent_value);
          pos = hit + parent.size();
        }
      }
    }
    ranked.push_back(RankedDirectory{token, std::move(expanded)});
  }
  // Stable, so equal lengths keep id order and the output is deterministic.
  std::stable_sort(ranked.begin(), ranked.end(), [](const RankedDirectory& a, const RankedDirectory& b) {
    return a.expanded.size() > b.expanded.size();
  });
  return ranked;
}

// The value stored for a registered path: over the longest directory that is a
// whole-component prefix of it, or the path exactly as registered. A directory
// token followed by a letter would read back as another token ('$D1x/a.c'), so
// the prefix must end where the path continues with "/". Rewriting goes through
// the normalised form; a path whose separators normalisation changed, or whose
// rewritten form expands to anything but the registered bytes, stays as it is.
std::string rewrite_path(const std::string& path, const std::vector<RankedDirectory>& ranked,
                         const Dictionary& directory_table) {
  const std::string normalized = normalize_path_separators(path);
  if (normalized != path || !is_absolute(normalized)) return path;
  for (const RankedDirectory& dir : ranked) {
    if (!normalized.starts_with(dir.expanded)) continue;
    const std::string_view rest = std::string_view(normalized).substr(dir.expanded.size());
    if (!rest.empty() && rest.front() != '/') continue;
    std::string rewritten = fmt::format("{}{}", dir.token, rest);
    if (directory_table.resolve_recursive(rewritten) != path) return path;
    return rewritten;
  }
  return path;
}

void copy_entries(const DictionaryManager& manager, TokenCategory category, StringMap& into) {
  std::vector<std::pair<std::string, std::string>> entries = manager.entries(category);
  into.reserve(into.size() + entries.size());
  for (auto& [token, value] : entries) into.insert_or_assign(std::move(token), std::move(value));
}

}  // namespace

void add_directory_tokens(Dictionary& dictionary, const std::function<bool(std::string_view)>& taken) {
  PathTrie trie;
  for (const auto& [token, path] : dictionary.paths) {
    const std::string normalized = normalize_path_separators(path);
    if (is_absolute(normalized)) trie.insert(normalized);
  }

  std::size_t counter = 1;
  extract_directories(trie, counter, dictionary.directories, taken);
  if (dictionary.directories.empty()) return;

  // Only directory tokens are looked up while a rewrite is checked.
  Dictionary directory_table;
  directory_table.directories = dictionary.directories;
  const std::vector<RankedDirectory> ranked = rank_directories(directory_table.directories);
  StringMap rewritten;
  rewritten.reserve(dictionary.paths.size());
  for (const auto& [token, path] : dictionary.paths) {
    rewritten.insert_or_assign(token, rewrite_path(path, ranked, directory_table));
  }
  dictionary.paths = std::move(rewritten);
}

Dictionary DictionaryManager::snapshot() const {
  Dictionary dictionary;
  copy_entries(*this, TokenCategory::kPath, dictionary.paths);
  add_directory_tokens(dictionary, [this](std::string_view token) { return is_reserved(token); });
  copy_entries(*this, TokenCategory::kPackage, dictionary.packages);
  copy_entries(*this, TokenCategory::kMacro, dictionary.macros);
  copy_entries(*this, TokenCategory::kCommand, dictionary.flags);
  return dictionary;
}

}  // namespace brevitron

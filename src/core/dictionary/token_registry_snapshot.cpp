// Turns the registry into the dictionary of a result. Directories under which
// many registered paths lie get a "$D" token of their own, and path values are
// rewritten over the longest such directory, so a long directory is stored once.
// A rewritten value always expands back to the registered path byte for byte.

#include "core/dictionary/token_registry.hpp"

#include "core/dictionary/dictionary_engine.hpp"
#include "core/dictionary/directory_tokens.hpp"
#include "core/text/ascii.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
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

// A directory worth a token, found before it is named: its value is
// `suffix` under the directory `parent` (an index into the walk's list), or
// `suffix` alone, absolute, for a topmost one.
struct FoundDirectory {
  std::optional<std::size_t> parent;
  std::string suffix;  // "/usr/lib", "C:/tools" or, under a parent, "/lib/x86_64-linux-gnu"
};

// The depth-first walk that finds directories. Directory values are absolute
// for the topmost directories and relative to the nearest found directory
// above otherwise ('$D1/lib/x86_64-linux-gnu'); a directory is listed before
// those below it and before later siblings, in the trie's order.
// The walk keeps its own stack, and the relative paths of all open frames share
// one buffer, so memory stays linear in the depth of the trie.
std::vector<FoundDirectory> find_directories(const PathTrie& trie) {
  struct Frame {
    std::size_t node;
    std::map<std::string, std::size_t, std::less<>>::const_iterator next;
    std::optional<std::size_t> parent;  // the nearest found directory above
    std::size_t rel_begin;              // this frame's relative path is relative[rel_begin, rel_end)
    std::size_t rel_end;
  };
  std::vector<FoundDirectory> found;
  std::string relative;
  std::vector<Frame> stack;
  stack.push_back(Frame{0, trie.nodes[0].children.begin(), std::nullopt, 0, 0});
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
      FoundDirectory dir{top.parent, {}};
      if (top.parent || !starts_with_drive(child_relative)) dir.suffix.push_back('/');
      dir.suffix.append(child_relative);
      const std::size_t index = found.size();
      found.push_back(std::move(dir));
      stack.push_back(Frame{child, node.children.begin(), index, relative.size(), relative.size()});
    } else {
      const std::optional<std::size_t> parent = top.parent;
      const std::size_t rel_begin = top.rel_begin;
      stack.push_back(Frame{child, node.children.begin(), parent, rel_begin, relative.size()});
    }
  }
  return found;
}

// The absolute form of each directory a path may be rewritten over, longest
// first: the topmost ones and those right under them. A path is never
// written over a directory further down (a snapshot still lists those).
struct RankedDirectory {
  std::size_t index;
  std::string expanded;
};
std::vector<RankedDirectory> rank_directories(const std::vector<FoundDirectory>& found) {
  std::vector<RankedDirectory> ranked;
  ranked.reserve(found.size());
  for (std::size_t i = 0; i < found.size(); ++i) {
    const FoundDirectory& dir = found[i];
    if (!dir.parent) {
      ranked.push_back(RankedDirectory{i, dir.suffix});
    } else if (!found[*dir.parent].parent) {
      ranked.push_back(RankedDirectory{i, found[*dir.parent].suffix + dir.suffix});
    }
  }
  // Stable, so equal lengths keep the walk's order and the output is deterministic.
  std::stable_sort(ranked.begin(), ranked.end(), [](const RankedDirectory& a, const RankedDirectory& b) {
    return a.expanded.size() > b.expanded.size();
  });
  return ranked;
}

// The directory a registered path is rewritten over, with what follows it:
// the longest directory that is a whole-component prefix of it. A directory
// token followed by a letter would read back as another token ('$D1x/a.c'), so
// the prefix must end where the path continues with "/". Only a path that
// normalising leaves as it is, and that is absolute, is rewritten.
struct PathOverDirectory {
  std::size_t directory;
  std::string_view rest;
};
std::optional<PathOverDirectory> directory_of(std::string_view path, const std::vector<RankedDirectory>& ranked) {
  if (normalize_path_separators(path) != path || !is_absolute(path)) return std::nullopt;
  for (const RankedDirectory& dir : ranked) {
    if (!path.starts_with(dir.expanded)) continue;
    const std::string_view rest = path.substr(dir.expanded.size());
    if (!rest.empty() && rest.front() != '/') continue;
    return PathOverDirectory{dir.index, rest};
  }
  return std::nullopt;
}

void copy_entries(const DictionaryManager& manager, TokenCategory category, StringMap& into) {
  std::vector<std::pair<std::string, std::string>> entries = manager.entries(category);
  into.reserve(into.size() + entries.size());
  for (auto& [token, value] : entries) into.insert_or_assign(std::move(token), std::move(value));
}

}  // namespace

void add_directory_tokens(Dictionary& dictionary, const std::function<bool(std::string_view)>& taken,
                          DirectoryOrder order) {
  PathTrie trie;
  for (const auto& [token, path] : dictionary.paths) {
    const std::string normalized = normalize_path_separators(path);
    if (is_absolute(normalized)) trie.insert(normalized);
  }
  const std::vector<FoundDirectory> found = find_directories(trie);
  if (found.empty()) return;

  // The directory each path lies over, in the paths' order.
  const std::vector<RankedDirectory> ranked = rank_directories(found);
  std::vector<std::optional<PathOverDirectory>> over;
  over.reserve(dictionary.paths.size());
  for (const auto& [token, path] : dictionary.paths) over.push_back(directory_of(path, ranked));

  // The directories named, in the order their tokens get their numbers.
  std::vector<std::size_t> named;
  if (order == DirectoryOrder::kWalk) {
    named.resize(found.size());
    for (std::size_t i = 0; i < found.size(); ++i) named[i] = i;
  } else {
    std::vector<char> listed(found.size(), 0);
    const auto list = [&](std::size_t dir) {
      if (!listed[dir]) named.push_back(dir);
      listed[dir] = 1;
    };
    for (const auto& path : over) {
      if (path) list(path->directory);
    }
    for (std::size_t i = 0; i < named.size(); ++i) {
      if (found[named[i]].parent) list(*found[named[i]].parent);
    }
  }

  // Each directory's token: the numbers from 1 up that are not taken. A
  // parent is named before the directories under it in either order.
  std::vector<std::string> token(found.size());
  std::uint64_t number = 1;
  for (const std::size_t dir : named) {
    do {
      token[dir] = fmt::format("$D{}", number++);
    } while (taken(token[dir]));
  }
  StringMap directories;
  directories.reserve(named.size());
  for (const std::size_t dir : named) {
    const FoundDirectory& d = found[dir];
    directories.insert_or_assign(token[dir], d.parent ? token[*d.parent] + d.suffix : d.suffix);
  }

  // Only directory tokens are looked up while a rewrite is checked: a
  // rewritten value must expand to the registered path byte for byte, or the
  // path stays as it is.
  Dictionary directory_table;
  directory_table.directories = directories;
  StringMap rewritten;
  rewritten.reserve(dictionary.paths.size());
  std::size_t i = 0;
  for (const auto& [path_token, path] : dictionary.paths) {
    const std::optional<PathOverDirectory>& at = over[i++];
    std::string value = at ? token[at->directory] + std::string(at->rest) : path;
    if (at && directory_table.resolve_recursive(value) != path) value = path;
    rewritten.insert_or_assign(path_token, std::move(value));
  }
  dictionary.paths = std::move(rewritten);
  dictionary.directories = std::move(directories);
}

void add_directory_tokens(Dictionary& dictionary, const std::function<bool(std::string_view)>& taken) {
  add_directory_tokens(dictionary, taken, DirectoryOrder::kWalk);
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

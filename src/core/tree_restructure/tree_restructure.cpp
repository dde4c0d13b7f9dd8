/*
 * Draws the path lines of a listing as one tree while keeping the other non-blank lines around it.
 * restructure_as_tree compiles the pattern once per call, runs each line through parse_line and
 * collects the entries in input order. Two checks, on the number of entries and on their shared
 * leading components, can still hand back the original text. Only after both pass is the trie
 * filled, optionally folded, and rendered.
 */
#include "core/tree_restructure/tree_restructure.hpp"

#include "core/common/log.hpp"
#include "core/common/regex.hpp"
#include "core/text/lines.hpp"
#include "core/text/whitespace.hpp"
#include "core/tree_restructure/render.hpp"
#include "core/tree_restructure/trie.hpp"

#include <algorithm>

namespace brevitron::tree_restructure {
namespace {

// A word with an extension, standing alone between white space or line ends.
constexpr std::string_view kDefaultPathPattern = R"((?:^|\s)([a-zA-Z0-9_./\\-]+\.[a-zA-Z0-9]+)(?:\s|$))";

std::vector<std::string> split_components(std::string_view path) {
  std::vector<std::string> components;
  std::size_t start = 0;
  // Runs one step past the end so that the last component is cut like the others: "/src//a.cpp"
  // gives "src" and "a.cpp".
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/' || path[i] == '\\') {
      if (i > start) components.emplace_back(path.substr(start, i - start));
      start = i + 1;
    }
  }
  return components;
}

// Leading components every entry shares with the first one.
std::size_t common_depth(const std::vector<MatchedEntry>& entries) {
  if (entries.empty()) return 0;
  const std::vector<std::string>& first = entries.front().components;
  std::size_t depth = first.size();
  for (std::size_t i = 1; i < entries.size() && depth > 0; ++i) {
    const std::vector<std::string>& other = entries[i].components;
    // Keeps the index inside both lists. For src/a/x.cpp and then src/b.cpp the depth starts at 3,
    // the limit is 2 and one component agrees, leaving 1; depth can only shrink.
    const std::size_t limit = std::min(depth, other.size());
    std::size_t same = 0;
    while (same < limit && first[same] == other[same]) ++same;
    depth = same;
  }
  return depth;
}

// Compiled anew on every call: the configuration may carry any pattern.
Regex compile_path_pattern(const std::string& pattern) {
  Result<Regex> compiled = Regex::compile(pattern);
  if (compiled) return std::move(*compiled);
  log::warn("restructure_as_tree: path_pattern 编译失败，回退默认路径匹配正则");
  // Like any configured pattern, the fallback must hold the path in group 1, because parse_line
  // reads that group.
  return Regex(kDefaultPathPattern);
}

}  // namespace

std::optional<MatchedEntry> parse_line(std::string_view line, const Regex& pattern) {
  std::optional<Captures> caps = pattern.captures(line);
  if (!caps) return std::nullopt;
  std::optional<Match> path = caps->match(1);
  if (!path) return std::nullopt;
  std::vector<std::string> components = split_components(path->text);
  if (components.empty()) return std::nullopt;
  // For "M  src/a.cpp | 4 +-" with the listing pattern, the prefix is "M" and the suffix "| 4 +-".
  return MatchedEntry{
      .path = std::string(path->text),
      .components = std::move(components),
      .prefix = std::string(text::trim(line.substr(0, path->start))),
      .suffix = std::string(text::trim(line.substr(path->end))),
  };
}

std::string restructure_as_tree(std::string_view text, const TreeRestructureConfig& config) {
  const Regex pattern = compile_path_pattern(config.path_pattern);
  std::vector<MatchedEntry> entries;
  // Lines without a path (the branch, counts, a file without a directory)
  // stay in the listing: before the tree when they come before its first
  // path, after it otherwise.
  std::vector<std::string_view> before;
  std::vector<std::string_view> after;
  for (std::string_view line : text::lines(text, text::LineBreaks::kLf)) {
    if (std::optional<MatchedEntry> entry = parse_line(line, pattern)) {
      entries.push_back(std::move(*entry));
    } else if (!text::is_blank(line)) {
      (entries.empty() ? before : after).push_back(line);
    }
  }
  // Returns the input itself, not the collected lines, so blank lines and line ends survive when
  // no tree is drawn.
  if (entries.size() < config.min_entries) return std::string(text);
  if (common_depth(entries) < config.min_depth) return std::string(text);

  TrieNode root;
  for (const MatchedEntry& entry : entries) trie::insert_path(root, entry.components, entry.prefix, entry.suffix);
  // Must follow the last insert_path: a folded node keeps its old key but holds its grandchildren,
  // so a later path could no longer find the folded components. With src/core/a.cpp and
  // src/core/b.cpp, "src" becomes "src/core".
  if (config.collapse) trie::collapse_single_child(root);
  std::string out;
  for (std::string_view line : before) out.append(line).push_back('\n');
  out += render::render_tree(root, config.style, config.sort);
  for (std::string_view line : after) out.append(line).push_back('\n');
  return out;
}

}  // namespace brevitron::tree_restructure

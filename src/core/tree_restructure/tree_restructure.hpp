#pragma once
// Turns a listing with one file path per line (changed files of a status, the
// names of a diff) into an indented tree, when the listing is long enough and
// every path hangs under one common top component; otherwise the text comes
// back unchanged. A pure function of the text and the configuration.

#include "core/tree_restructure/config.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevitron {
class Regex;
}

namespace brevitron::tree_restructure {

// One path line of the listing.
struct MatchedEntry {
  std::string path;
  // The path cut at "/" and "\", empty pieces dropped; never empty.
  std::vector<std::string> components;
  // The line before and after the path, trimmed; either may be empty.
  std::string prefix;
  std::string suffix;

  friend bool operator==(const MatchedEntry&, const MatchedEntry&) = default;
};

// The entry of one line: the first match of `pattern`, its capture group 1 as
// the path. nullopt when nothing matches, group 1 did not take part, or the
// path holds nothing but separators.
[[nodiscard]] std::optional<MatchedEntry> parse_line(std::string_view line, const Regex& pattern);

// The text with its path lines drawn as one tree, or a copy of `text`. Lines
// without a path are kept, blank ones dropped: those before the first path
// line come before the tree, the others after it. A pattern that does not compile is reported as
// a warning and replaced by a default that takes a word with an extension.
[[nodiscard]] std::string restructure_as_tree(std::string_view text, const TreeRestructureConfig& config);

}  // namespace brevitron::tree_restructure

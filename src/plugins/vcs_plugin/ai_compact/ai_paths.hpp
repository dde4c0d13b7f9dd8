#pragma once
// The "[paths] " line of the version-control AI-compact mode: the paths of
// the path tokens that a block uses often are listed once after its command
// line, tokens used once are written back as their paths, and the block is
// given up for its fully expanded text when the line does not pay for itself.
// Pure apart from reading the run's dictionary; safe on any thread.

#include "core/path_optimizer/path_optimizer.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace brevitron {

class DictionaryManager;
class Regex;

namespace vcs {

// The head of the block's path line.
inline constexpr std::string_view kAiPathsPrefix = "[paths] ";

// Depot-style paths ("//depot/a/b.c") that a listed path may shorten.
const Regex& p4_depot_path_re();

// Depot paths in `text` equal to an entry's path, or extending it after a
// separator, are written through the entry's token; longer paths first. Lines
// of diff hunks are left as they are.
std::string apply_parent_prefix_aliases(std::string text, const std::vector<PathEntry>& entries);
// The same over text known to hold no code.
std::string apply_parent_prefix_aliases_in(std::string_view prose, const std::vector<PathEntry>& entries);

// The block with its path line, or with its tokens written back. `manager`
// may be null: then no token is known and the block comes back unchanged.
// Tokens are counted and written back only outside diff hunks.
std::string append_inline_path_dictionary(std::string text, DictionaryManager* manager);

}  // namespace vcs
}  // namespace brevitron

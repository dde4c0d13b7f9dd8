/*
 * Decides which kind of svn output a block holds. Most tests accept the block if its svn
 * subcommand is in their list, and otherwise if a single line has the typical shape. The tests do
 * not exclude one another, so the order in which a caller asks them matters.
 */
#include "plugins/vcs_svn_plugin/methods.hpp"

#include "core/utils/mod.hpp"
#include "plugins/vcs_plugin/command.hpp"

#include <algorithm>
#include <functional>
#include <vector>

namespace brevitron::vcs_svn {
namespace {

bool subcommand_is_one_of(std::string_view text, std::initializer_list<std::string_view> words) {
  return vcs::subcommand_in(text, "svn", words);
}

bool any_line(std::string_view text, const std::function<bool(std::string_view)>& test) {
  const auto lines = text::lines(text);
  return std::any_of(lines.begin(), lines.end(), test);
}

// An empty word is refused explicitly, because all_of is true for an empty range.
bool is_ascii_digits(std::string_view word) {
  return !word.empty() && std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::optional<std::string> svn_subcommand_from_raw(std::string_view text) { return vcs::subcommand_for_tool(text, "svn"); }

bool is_svn_log_block(std::string_view text) {
  if (subcommand_is_one_of(text, {"log", "merge", "commit", "switch", "import", "propset", "relocate"})) return true;
  // A log header such as "r42 | ann | 3 lines" is enough, wherever it stands in the block.
  return any_line(text, [](std::string_view line) {
    const std::string_view t = text::trim(line);
    return t.starts_with('r') && t.find(" | ") != std::string_view::npos;
  });
}

bool is_svn_info_block(std::string_view text) {
  if (subcommand_is_one_of(text, {"info"})) return true;
  return any_line(text, [](std::string_view line) {
    const std::string_view t = text::trim_start(line);
    return t.starts_with("Path: ") || t.starts_with("URL: ") || t.starts_with("Relative URL: ") ||
           t.starts_with("Repository Root: ");
  });
}

// Accepts a directory entry such as "src/" or a verbose row such as "42 ann 1024 Jan 05 10:30
// main.c", which has five or more words and starts with a number.
bool is_svn_list_block(std::string_view text) {
  if (subcommand_is_one_of(text, {"list"})) return true;
  return any_line(text, [](std::string_view line) {
    const std::string_view t = text::trim(line);
    if (t.empty()) return false;
    if (t.ends_with('/')) return true;
    const std::vector<std::string_view> words = text::split_whitespace(t);
    return words.size() >= 5 && is_ascii_digits(words[0]);
  });
}

bool is_svn_prop_block(std::string_view text) {
  if (subcommand_is_one_of(text, {"propget", "proplist"})) return true;
  return any_line(text, [](std::string_view line) { return text::trim_start(line).starts_with("Properties on "); });
}

bool is_svn_blame_block(std::string_view text) {
  if (subcommand_is_one_of(text, {"blame"})) return true;
  return any_line(text, [](std::string_view line) {
    // Trimmed at the front only, because white space behind the first word counts: "42 " passes,
    // "42" does not. A verbose list row passes as well.
    const std::string_view t = text::trim_start(line);
    const std::vector<std::string_view> words = text::split_whitespace(t);
    // The first word must be followed by white space, not end the line.
    if (words.empty() || t.size() == words[0].size()) return false;
    return words[0] == "-" || is_ascii_digits(words[0]);
  });
}

// Relies on the subcommand alone, with no fallback on line shapes. "switch" is also in the list of
// is_svn_log_block, so such a block passes both tests.
bool is_svn_status_block(std::string_view text) {
  return subcommand_is_one_of(text, {"st", "lock", "status", "update", "switch", "revert", "unlock", "export",
                                     "resolve", "cleanup"});
}

}  // namespace brevitron::vcs_svn

/*
 * Picks a way to shorten a block of git output and runs it. For commands outside the main kinds,
 * the words of the command line choose a row in a table of functions; most rows hand the text to
 * one parser. Status, diff, log and interactive rebase instead chain several steps, each working
 * on the text the step before it returned. Status weighs its candidate forms by token estimate,
 * while log and rebase compare the finished result with the input, so the order of the steps
 * decides what is compared. Functions share only one constant settings object.
 */
#include "plugins/vcs_git_plugin/git_compact.hpp"

#include <array>

#include "core/plugin_config_loader/plugin_config_loader.hpp"
#include "core/text/ascii.hpp"
#include "core/text/lines.hpp"
#include "core/text/whitespace.hpp"
#include "core/tree_restructure/tree_restructure.hpp"
#include "core/utils/model_tokens.hpp"
#include "core/utils/roi.hpp"
#include "plugins/vcs_git_plugin/digests.hpp"
#include "plugins/vcs_git_plugin/parser.hpp"
#include "plugins/vcs_parser_kit/status_groups.hpp"

namespace brevitron::vcs_git {
namespace {

// Changed-file listings of status and name-only diffs; the defaults are the listing settings.
const tree_restructure::TreeRestructureConfig& listing_tree_config() {
  // Allocated once and not freed, so the reference stays valid even for a call made while other
  // statics are being destroyed. The language makes the first initialisation thread-safe.
  static const auto& config = *new tree_restructure::TreeRestructureConfig();
  return config;
}

template <typename Parser>
std::string run(std::string_view text) {
  // A fresh parser is built for each call, so nothing one block leaves in a parser object can
  // reach the next.
  return process_parser(Parser{}, text);
}

// The text before its first line feed, trimmed and ASCII-lower-cased: the
// digests are chosen by the command's options, which stand on that line only.
std::string first_line_lower(std::string_view text) {
  // Without a line feed `find` gives npos and `substr` takes the whole text, so a lone command
  // line works too.
  return text::to_ascii_lower(text::trim(text.substr(0, text.find('\n'))));
}

// Looks at every line, not just the first, but the whole trimmed line must match: "git stash list
// --stat" does not count and goes to the stash parser.
bool is_git_stash_list(std::string_view text) {
  for (std::string_view line : text::lines(text, text::LineBreaks::kLf)) {
    if (text::to_ascii_lower(text::trim(line)) == "git stash list") return true;
  }
  return false;
}

// A line of the short status: "## <branch>" or "XY <path>" with two status
// columns.
bool is_short_status_line(std::string_view line) {
  static constexpr std::string_view kColumn = " MTADRCU?!";
  if (line.starts_with("## ")) return true;
  // More than three bytes means at least one byte of path. " M src/a.c" passes; two blank columns
  // are refused, or any text indented by three blanks would count as a path.
  return line.size() > 3 && line[2] == ' ' && kColumn.contains(line[0]) && kColumn.contains(line[1]) &&
         line.substr(0, 2) != "  ";
}

// Whether every line but a command line at the head is a short-status line.
bool is_short_status(std::string_view text) {
  bool head = true;
  bool any = false;
  for (std::string_view line : text::lines(text, text::LineBreaks::kLf)) {
    const std::string_view trimmed_end = text::trim_end(line);
    if (text::trim(trimmed_end).empty()) continue;
    // Only the first non-blank line may be a command, and the status test takes precedence: " M
    // git.txt" contains "git" but is still counted as a path row.
    const bool command = head && text::trim(trimmed_end).find("git") != std::string_view::npos &&
                         !is_short_status_line(trimmed_end);
    head = false;
    if (command) continue;
    if (!is_short_status_line(trimmed_end)) return false;
    any = true;
  }
  // False for a blank text or a lone command line, so the status compactor then keeps its own
  // result.
  return any;
}

std::size_t non_blank_lines(std::string_view text) {
  std::size_t count = 0;
  for (std::string_view line : text::lines(text, text::LineBreaks::kLf)) count += !text::trim(line).empty();
  return count;
}

// A table row: the subcommand as typed, and the function that takes the whole block, command line
// included.
struct Route {
  std::string_view word;
  std::string (*compact)(std::string_view);
};

// The words are distinct, so row order does not change the result. Keep the size equal to the
// number of rows: a missing row would be filled with an empty word and a null function. Checkout
// and show have compactors but no row, so the router returns their blocks unchanged.
constexpr std::array<Route, 18> kRouterTable = {{
    {"-h", compact_git_help_for_ai},
    {"--help", compact_git_help_for_ai},
    {"rm", compact_git_rm_for_ai},
    {"tag", compact_git_tag_for_ai},
    {"push", compact_git_push_for_ai},
    {"pull", compact_git_pull_for_ai},
    {"grep", compact_git_grep_for_ai},
    {"blame", compact_git_blame_for_ai},
    {"stash", compact_git_stash_for_ai},
    {"fetch", compact_git_fetch_for_ai},
    {"revert", compact_git_revert_for_ai},
    {"branch", compact_git_branch_for_ai},
    {"remote", compact_git_remote_for_ai},
    {"bisect", compact_git_bisect_for_ai},
    {"rebase", compact_git_rebase_for_ai},
    {"worktree", compact_git_worktree_for_ai},
    {"submodule", compact_git_submodule_for_ai},
    {"cherry-pick", compact_git_cherry_pick_for_ai},
}};

}  // namespace

std::string_view first_non_empty_line(std::string_view text) { return vcs_kit::header_line(text); }

// Help forms are tested on the lower-cased line before any routing, so "git help rebase" gets the
// help digest. "git rebase -h" goes to the rebase row, because only the first word after "git" is
// looked up.
std::string compact_git_other_for_ai(std::string_view text) {
  const std::string_view line = text::trim(first_non_empty_line(text));
  const std::string lower = text::to_ascii_lower(line);
  if (lower == "git" || lower == "git -h" || lower == "git --help" || lower.starts_with("git help")) {
    return compact_git_help_for_ai(text);
  }
  const auto words = parse_vcs_command_words_from_line(line);
  if (!words || words->first != "git") return std::string(text);
  // Must stay ahead of `front()`, which is undefined on an empty list.
  if (words->second.empty()) return compact_git_help_for_ai(text);
  const std::string& sub = words->second.front();
  for (const Route& route : kRouterTable) {
    if (route.word == sub) return route.compact(text);
  }
  return std::string(text);
}

std::string compact_git_status_for_ai(std::string_view text) {
  const std::string parsed = run<GitStatusParser>(text);
  std::string tree = tree_restructure::restructure_as_tree(parsed, listing_tree_config());
  // The parsed lines grouped by status and directory often cost less than the tree.
  std::string grouped = vcs_kit::group_status_lines(parsed);
  // Grouping wins only when it changed something and is strictly cheaper; on a tie the tree is
  // used.
  std::string out = grouped != parsed && estimated_model_tokens(grouped) < estimated_model_tokens(tree)
                        ? std::move(grouped)
                        : std::move(tree);
  // The short format is already one line per path: rewritten a line at a time
  // ("## main" -> "BR:main", " M" -> ".M") it reads no cheaper, and its branch
  // line costs a token more. Only a form that folds lines pays.
  if (is_short_status(text) && non_blank_lines(out) >= non_blank_lines(text)) return std::string(text);
  return out;
}

// The options are read from the raw text, so the choice of the tree does not depend on how the
// parser rewrote the header.
std::string compact_git_diff_for_ai(std::string_view text) {
  std::string parsed = run<GitDiffParser>(text);
  const std::string first = first_line_lower(text);
  if (first.find("--name-only") != std::string::npos || first.find("--name-status") != std::string::npos) {
    return tree_restructure::restructure_as_tree(parsed, listing_tree_config());
  }
  return parsed;
}

std::string compact_git_log_for_ai(std::string_view text) {
  std::string parsed = run<GitLogParser>(text);
  // A log the parser left alone skips the cleaning passes and the final trim, so it returns byte
  // for byte, "#" lines included.
  if (parsed == text) return parsed;
  // The innermost pass runs first. Selectors are numbered last, when the lines to be dropped no
  // longer stand between reflog rows that count up.
  const std::string cleaned = number_reflog_selectors_once(
      compact_redundant_git_tag_commands_for_ai(compact_git_rebase_todo_for_ai(parsed)));
  return std::string(text::trim(cleaned));
}

std::string compact_git_log_enhanced(std::string_view text) {
  const std::string first = first_line_lower(text);
  std::string result;
  if (first.find("--graph") != std::string::npos || opens_as_log_graph(text)) {
    // A kept lane drawing is final; the log compactor reads rows and would strip the columns.
    result = keeps_graph_lanes(text) ? compress_log_graph(text) : compact_git_log_for_ai(compress_log_graph(text));
  } else {
    result = compact_git_log_for_ai(text);
  }
  return prefer_non_expanding(text, std::move(result));
}

// The length check is made against the original text, not the digest's output. The router's
// "rebase" row calls the plain parser function and gets neither the digest nor this check.
std::string compact_git_rebase_enhanced(std::string_view text) {
  return prefer_non_expanding(text, compact_git_rebase_for_ai(compress_rebase_interactive(text)));
}

std::string compact_git_stash_for_ai(std::string_view text) {
  if (is_git_stash_list(text)) return compact_git_stash_list_for_ai(text);
  return run<GitStashParser>(text);
}

std::string compact_git_grep_for_ai(std::string_view text) {
  const std::string_view header = text::trim(first_non_empty_line(text));
  std::string out;
  if (!header.empty()) {
    out.append(header);
    out += '\n';
  }
  bool header_seen = false;
  bool wrote = !header.empty();
  for (std::string_view line : text::lines(text, text::LineBreaks::kLf)) {
    const std::string_view trimmed = text::trim(line);
    // Skips the header once, since it is already written; a later line with the same text is a
    // result and stays.
    if (!header_seen && trimmed == header) {
      header_seen = true;
      continue;
    }
    if (trimmed.empty()) continue;
    // The untrimmed line is written, so the indentation of matched source survives.
    out.append(line);
    out += '\n';
    wrote = true;
  }
  // Reached only when every line is blank; the input is then returned as it came.
  if (!wrote) return std::string(text);
  while (out.ends_with('\n')) out.pop_back();
  return out;
}

std::string compact_git_rm_for_ai(std::string_view text) { return run<GitRmParser>(text); }
std::string compact_git_tag_for_ai(std::string_view text) { return run<GitTagParser>(text); }
std::string compact_git_pull_for_ai(std::string_view text) { return run<GitPullParser>(text); }
std::string compact_git_push_for_ai(std::string_view text) { return run<GitPushParser>(text); }
std::string compact_git_fetch_for_ai(std::string_view text) { return run<GitFetchParser>(text); }
std::string compact_git_branch_for_ai(std::string_view text) { return run<GitBranchParser>(text); }
std::string compact_git_remote_for_ai(std::string_view text) { return run<GitRemoteParser>(text); }
// Also the second step of `compact_git_rebase_enhanced`, which passes it digested text.
std::string compact_git_rebase_for_ai(std::string_view text) { return run<GitRebaseParser>(text); }
std::string compact_git_checkout_for_ai(std::string_view text) { return run<GitCheckoutParser>(text); }
std::string compact_git_show_for_ai(std::string_view text) { return run<GitShowParser>(text); }
std::string compact_git_blame_for_ai(std::string_view text) { return run<GitBlameParser>(text); }
std::string compact_git_bisect_for_ai(std::string_view text) { return run<GitBisectParser>(text); }
std::string compact_git_revert_for_ai(std::string_view text) { return run<GitRevertParser>(text); }
std::string compact_git_submodule_for_ai(std::string_view text) { return run<GitSubmoduleParser>(text); }
std::string compact_git_cherry_pick_for_ai(std::string_view text) { return run<GitCherryPickParser>(text); }

}  // namespace brevitron::vcs_git

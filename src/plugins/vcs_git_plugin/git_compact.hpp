#pragma once
// Git compactors of the version-control AI-compact mode: one entry point per
// kind of block (status, diff, log, rebase, show, blame, checkout) and a router
// that picks the compactor of the remaining subcommands by the command line.
// Most run one parser of this module through `process_parser`; the log and
// rebase entry points first apply a digest and never return a longer text.
// Pure functions of the block text; safe on any thread. Not reversible.

#include <string>
#include <string_view>

namespace brevitron::vcs_git {

// The first line whose trimmed form is not empty, untrimmed and without its
// line end; empty when every line is blank. A view into `text`.
[[nodiscard]] std::string_view first_non_empty_line(std::string_view text);

// Subcommand router for the blocks of the kind "other": help pages, and the
// subcommands of its table by the command line's first word (exact case);
// every other block comes back unchanged.
[[nodiscard]] std::string compact_git_other_for_ai(std::string_view text);

// Status parser, then the path tree when four or more paths share a root.
[[nodiscard]] std::string compact_git_status_for_ai(std::string_view text);
// Diff parser, then the path tree for "--name-only" and "--name-status" listings.
[[nodiscard]] std::string compact_git_diff_for_ai(std::string_view text);
// Graph or reflog digest by the first line, then the log compactor; never longer than `text`.
[[nodiscard]] std::string compact_git_log_enhanced(std::string_view text);
// Log parser, then rebase-todo comments and echoed tag commands dropped; trimmed.
[[nodiscard]] std::string compact_git_log_for_ai(std::string_view text);
// Interactive-rebase digest, then the rebase parser; never longer than `text`.
[[nodiscard]] std::string compact_git_rebase_enhanced(std::string_view text);
// The stash-list digest when a line reads "git stash list", else the stash parser.
[[nodiscard]] std::string compact_git_stash_for_ai(std::string_view text);
// The command line first, then every non-blank line as it stands.
[[nodiscard]] std::string compact_git_grep_for_ai(std::string_view text);

// One parser each through `process_parser`; the text unchanged when it declines.
[[nodiscard]] std::string compact_git_rm_for_ai(std::string_view text);
[[nodiscard]] std::string compact_git_tag_for_ai(std::string_view text);
[[nodiscard]] std::string compact_git_pull_for_ai(std::string_view text);
[[nodiscard]] std::string compact_git_push_for_ai(std::string_view text);
[[nodiscard]] std::string compact_git_fetch_for_ai(std::string_view text);
[[nodiscard]] std::string compact_git_branch_for_ai(std::string_view text);
[[nodiscard]] std::string compact_git_remote_for_ai(std::string_view text);
[[nodiscard]] std::string compact_git_rebase_for_ai(std::string_view text);
[[nodiscard]] std::string compact_git_checkout_for_ai(std::string_view text);
[[nodiscard]] std::string compact_git_show_for_ai(std::string_view text);
[[nodiscard]] std::string compact_git_blame_for_ai(std::string_view text);
[[nodiscard]] std::string compact_git_bisect_for_ai(std::string_view text);
[[nodiscard]] std::string compact_git_revert_for_ai(std::string_view text);
[[nodiscard]] std::string compact_git_submodule_for_ai(std::string_view text);
[[nodiscard]] std::string compact_git_cherry_pick_for_ai(std::string_view text);

}  // namespace brevitron::vcs_git

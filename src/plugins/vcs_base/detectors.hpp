#pragma once
// What a version-control text looks like: pure tests of its phrases (a command
// such as "svn log" anywhere in it) and line shapes, per tool and kind. Use them
// to tell which tool and kind an input is: the plugin's detection and the
// lossless road's kind. Phrase tests ignore ASCII case; line tests are
// case-sensitive unless a name says otherwise.
// The tool modules' `is_<tool>_<kind>_block` tests answer another question,
// which subcommand a block is the output of (its command line first), and pick
// the module's parser on the AI-compact road; the two families give different
// answers on purpose.

#include "plugins/vcs_base/tool.hpp"

#include <optional>
#include <string_view>

namespace brevitron::vcs {

bool looks_like_git_log(std::string_view text);
bool looks_like_git_diff(std::string_view text);
bool looks_like_git_show(std::string_view text);
// Git's history as its head or any piece of it reads: a log or blame that
// opens the text, or a slice cut from a long log whose every line is one a
// log prints and which holds a commit's header ("commit <id>", then
// "Author:" or "Merge:").
bool reads_as_git_history(std::string_view text);
bool looks_like_git_status(std::string_view text);
// A long "git status" without its command line: the first non-blank line
// names the branch ("On branch x", "HEAD detached at x", "Not currently on any
// branch.") and the next one is git's own ("Your branch ...", a section header,
// "nothing to commit", a rebase or merge note).
bool opens_as_git_status(std::string_view text);
bool looks_like_git_status_fragment(std::string_view text);
bool looks_like_git_name_only_or_status(std::string_view text);

bool looks_like_svn_log(std::string_view text);
bool looks_like_svn_diff(std::string_view text);
bool looks_like_svn_info(std::string_view text);
bool looks_like_svn_list(std::string_view text);
bool looks_like_svn_prop(std::string_view text);
bool looks_like_svn_blame(std::string_view text);
bool looks_like_svn_status(std::string_view text);

bool looks_like_hg_log(std::string_view text);
bool looks_like_hg_diff(std::string_view text);
bool looks_like_hg_status(std::string_view text);

bool looks_like_p4_dirs(std::string_view text);
bool looks_like_p4_info(std::string_view text);
bool looks_like_p4_fstat(std::string_view text);
bool looks_like_p4_where(std::string_view text);
bool looks_like_p4_labels(std::string_view text);
bool looks_like_p4_opened(std::string_view text);
bool looks_like_p4_changes(std::string_view text);
bool looks_like_p4_describe(std::string_view text);

bool looks_like_cvs_log(std::string_view text);
bool looks_like_cvs_diff(std::string_view text);
bool looks_like_cvs_status(std::string_view text);

bool looks_like_bzr_log(std::string_view text);
bool looks_like_bzr_diff(std::string_view text);
bool looks_like_bzr_status(std::string_view text);

bool looks_like_fossil_log(std::string_view text);
bool looks_like_fossil_diff(std::string_view text);
bool looks_like_fossil_status(std::string_view text);

// One row of a line-by-line annotation (blame, annotate) as `tool` prints it:
// svn's right-aligned revision and author columns, hg's "[user] rev: ", bzr's
// "revno author | " (or its blank continuation), cvs's "1.4 (user dd-Mon-yy): ",
// darcs's "  12:   author   #3 | ", fossil's "hash day user: ".
// Every row ends in a line of the file as stored.
bool is_annotation_row(VcsTool tool, std::string_view line);
// The tool whose annotation opens `text`: its first filled lines (cvs's
// "Annotations for" banner skipped) are rows of that tool, two at least, or
// darcs's list of the patches it names ("1: patch <hash>", "Author: ...").
// Read from the head only, so a blame without its command line is known by
// its rows, whatever the code column says (a compiler's message, a stack
// frame).
std::optional<VcsTool> annotation_tool(std::string_view text);

bool looks_like_darcs_log(std::string_view text);
bool looks_like_darcs_diff(std::string_view text);
bool looks_like_darcs_status(std::string_view text);

}  // namespace brevitron::vcs

#pragma once
// Subversion module: block tests of svn output (the subcommand of the command
// line, read through a "vcs" route when one is installed, decides first) and
// the AI-compact compactors: parsers run through the module's driver with the
// command line kept on top, and digests of merge, annotate and commit output.
// Every compactor returns a text and never fails; what it cannot shorten comes
// back unchanged.

#include "plugins/vcs_svn_plugin/parser.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace brevitron::vcs_svn {

// The `is_svn_*_block` tests say which svn subcommand a block is the output of, its command
// line first: use them to pick this module's parser. To tell an input's tool and kind by
// its shape alone, use vcs::looks_like_svn_* (plugins/vcs_base/detectors.hpp).

std::optional<std::string> svn_subcommand_from_raw(std::string_view text);

bool is_svn_log_block(std::string_view text);
// svn log read without its command line: a header "rN | author | date (day)
// | N lines" that opens the text or follows the dashed separator.
bool begins_as_svn_log(std::string_view text);
bool is_svn_info_block(std::string_view text);
// svn info read without its command line: "Path: " opens the text, and "URL: "
// follows within the lines svn prints before it.
bool begins_as_svn_info(std::string_view text);
bool is_svn_list_block(std::string_view text);
bool is_svn_prop_block(std::string_view text);
bool is_svn_blame_block(std::string_view text);
// Only the subcommand tells: there is no content rule.
bool is_svn_status_block(std::string_view text);

// The records of `parser` one per line, trimmed, with no header line; `text`
// unchanged when the parser recognises nothing.
std::string process_parser(const VcsParser& parser, std::string_view text);
// Puts the block's command line (first non-blank line, trimmed) on top of
// `step`'s output unless the output already begins with it. An output equal to
// the block is kept as it is, so the command line never stands twice.
std::string anchor_guard(std::string_view text, const std::function<std::string(std::string_view)>& step);

std::string compact_svn_log_for_ai(std::string_view text);
std::string compact_svn_diff_for_ai(std::string_view text);
std::string compact_svn_info_for_ai(std::string_view text);
std::string compact_svn_list_for_ai(std::string_view text);
std::string compact_svn_prop_for_ai(std::string_view text);
std::string compact_svn_commit_for_ai(std::string_view text);
std::string compact_svn_blame_for_ai(std::string_view text);
std::string compact_svn_merge_enhanced(std::string_view text);

// "[MERGE] range: N updated, M conflicts" under the block's first line, with the conflict lines.
std::string compress_merge(std::string_view text);
// Blame output with "[ANNOTATE]" (lines and contributors) on top and each run of lines under
// one "rREV @AUTHOR:" label, every line's code kept; blocks of 20 annotated lines or fewer unchanged.
std::string compress_annotate(std::string_view text);

// The Subversion rows of the AI-compact routing, one per route; the diff route
// is `compact_svn_diff_for_ai`.
std::string compact_svn_status_route(std::string_view text);
std::string compact_svn_log_route(std::string_view text);
std::string compact_svn_other_route(std::string_view text);

}  // namespace brevitron::vcs_svn

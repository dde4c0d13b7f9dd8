#pragma once
// CVS module: block tests of cvs output, the per-subcommand digests that fold a
// cvs block into short status lines, and the entry points of the AI-compact mode.
// The block tests and the dispatcher read the subcommand of the command line
// through a "vcs" route; without one installed, blocks take the generic filter.
// Every entry point returns a text no longer than its input.

#include <optional>
#include <string>
#include <string_view>

namespace brevitron::vcs_cvs {

// The `is_cvs_*_block` tests say which cvs subcommand a block is the output of, its command
// line first: use them to pick this module's parser. To tell an input's tool and kind by
// its shape alone, use vcs::looks_like_cvs_* (plugins/vcs_base/detectors.hpp).

// log, commit, history, tag, annotate.
bool is_cvs_log_block(std::string_view text);
// cvs log read without its command line: a file's record opens with
// "RCS file: ...,v" or "Working file:", and its head revision follows.
bool begins_as_cvs_log(std::string_view text);
// status, update, edit.
bool is_cvs_status_block(std::string_view text);

// Line tests.
std::string collapse_ws(std::string_view line);
bool is_cvs_noise(std::string_view line);
std::optional<std::string> map_cvs_status(std::string_view line);
bool is_cvs_log_boilerplate(std::string_view line);

// Digests of single subcommands; lines joined by "\n", possibly empty.
std::string compact_cvs_tag(std::string_view text);
std::string compact_cvs_commit(std::string_view text);
std::string compact_cvs_status(std::string_view text);
std::string compact_cvs_unedit(std::string_view text);
std::string compact_cvs_log_cmd(std::string_view text);

// The digest the command words choose, or the generic line filter; short blocks come back unchanged.
std::string compact_cvs_dispatch(std::string_view text);

// Entry points of the AI-compact mode.
std::string compact_cvs_log_for_ai(std::string_view text);
std::string compact_cvs_status_for_ai(std::string_view text);
std::string compact_cvs_log_family_for_ai(std::string_view text);
std::string compact_cvs_other_for_ai(std::string_view text);
// Annotate output with each run of lines of one revision under one line of its
// columns ("1.4 (user 17-Dec-26):"), every line of the file kept as printed.
std::string compact_cvs_annotate_for_ai(std::string_view text);
std::string compact_cvs_diff_for_ai(std::string_view text);
// History output is left to the mode's own line passes.
std::string compact_cvs_history_lines(std::string_view text);

}  // namespace brevitron::vcs_cvs

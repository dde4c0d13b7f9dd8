#pragma once
// Bazaar module: block tests of bzr output, and the AI-compact entry points
// that shorten it line by line (status codes, one line per log entry, revision
// counts), never returning more than they were given.

#include "plugins/vcs_bzr_plugin/parser.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace brevitron::vcs_bzr {

// The `is_bzr_*_block` tests say which bzr subcommand a block is the output of, its command
// line first: use them to pick this module's parser. To tell an input's tool and kind by
// its shape alone, use vcs::looks_like_bzr_* (plugins/vcs_base/detectors.hpp).

// log, pull, push, merge, branch, commit; or a log read by its shape.
bool is_bzr_log_block(std::string_view text);
// bzr log in its long form, read without its command line (or under it): a
// "revno:" line that opens the text or follows the dashed rule, then one of
// the fields bzr prints under it.
bool begins_as_bzr_log(std::string_view text);
// Its short form (log --short) read in the same way: a row of revision number,
// author, a tab and the date, then the message under it indented by six
// blanks.
bool begins_as_bzr_short_log(std::string_view text);
// status, st, resolve.
bool is_bzr_status_block(std::string_view text);

// Entry points of the AI-compact routing. Pure; any thread.
std::string compact_bzr_status_for_ai(std::string_view output);
std::string compact_bzr_log_for_ai(std::string_view output);
std::string compact_bzr_log_family_for_ai(std::string_view output);
std::string compact_bzr_diff_for_ai(std::string_view output);
std::string compact_bzr_other_for_ai(std::string_view output);
// Annotate output with each run of lines of one revision under one line of its
// columns ("12 nora@example |"), every line of the file kept as printed.
std::string compact_bzr_annotate_for_ai(std::string_view text);

// Renders `parser`'s records; the input itself when it recognises nothing, and
// "<command line>\nST:[CLEAN]" when its records render to nothing.
std::string process_parser(const VcsParser& parser, std::string_view text);

std::string compact_bzr_dispatch(std::string_view output);
bool should_append_bzr_clean_marker(std::string_view output);

// Line rules shared by the filters and digests.
bool is_bzr_noise(std::string_view line);
// "ST:<code> <path>" for a long-form status line ("modified: a.c"), else nothing.
std::optional<std::string> map_bzr_long_status(std::string_view line);

std::string compact_bzr_pull(std::string_view output);
std::string compact_bzr_push(std::string_view output);
std::string compact_bzr_merge(std::string_view output);
std::string compact_bzr_commit(std::string_view output);
std::string compact_bzr_revert(std::string_view output);
// One line per `bzr log` entry: "r<revno> <timestamp> OW:@<committer> CM:<message>",
// then one "ST:<code> <path>" line per file a verbose log lists under it.
std::string compact_bzr_log_cmd(std::string_view output);

}  // namespace brevitron::vcs_bzr

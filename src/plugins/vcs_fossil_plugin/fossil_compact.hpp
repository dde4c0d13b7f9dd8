#pragma once
// Fossil module: block tests of fossil output, and the AI-compact entry points
// that shorten it (status words as "ST:" codes, one line per timeline entry,
// repository metadata and narrative lines dropped).

#include "plugins/vcs_fossil_plugin/parser.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace brevitron::vcs_fossil {

// The `is_fossil_*_block` tests say which fossil subcommand a block is the output of, its command
// line first: use them to pick this module's parser. To tell an input's tool and kind by
// its shape alone, use vcs::looks_like_fossil_* (plugins/vcs_base/detectors.hpp).

// log, timeline, undo, stash, merge, sync.
bool is_fossil_log_block(std::string_view text);
// status, changes.
bool is_fossil_status_block(std::string_view text);
// fossil timeline read by its shape: a day line ("=== 2024-05-01 ===") and an
// entry under it ("14:02:11 [0a1b2c3d4e] ..."), at the head of the text or
// under its command line.
bool begins_as_fossil_timeline(std::string_view text);

// Entry points of the AI-compact routing. Pure; any thread.
std::string compact_fossil_diff_for_ai(std::string_view text);
std::string compact_fossil_status_for_ai(std::string_view text);
std::string compact_fossil_log_for_ai(std::string_view text);
std::string compact_fossil_log_family_for_ai(std::string_view text);
std::string compact_fossil_other_for_ai(std::string_view text);

// Renders `parser`'s records; the input itself when it recognises nothing or they render to nothing.
std::string process_parser(const VcsParser& parser, std::string_view text);

std::string compact_fossil_dispatch(std::string_view text);
bool is_fossil_narrative(std::string_view t);
bool is_fossil_meta_noise(std::string_view t);
// "ST:<code> <path>" for a line led by an upper-case status word ("EDITED src/a.c"), else nothing.
std::optional<std::string> map_fossil_status(std::string_view t);
std::string compact_fossil_status_cmd(std::string_view text);
std::string compact_fossil_sync(std::string_view text);
std::string compact_fossil_undo(std::string_view text);
std::string compact_fossil_merge(std::string_view text);
std::string compact_fossil_stash(std::string_view text);
// One line per timeline entry: "@<id> <stamp> OW:@<owner> <text>".
std::string compact_fossil_timeline(std::string_view text);

// Blame output with each run of lines of one check-in under one line of its
// columns ("b9b3560409 2026-12-17 omar:"), every line of the file kept as printed.
std::string compact_fossil_blame_for_ai(std::string_view text);

}  // namespace brevitron::vcs_fossil

#pragma once
// Mercurial module: block tests of hg output that ask the command line for the
// subcommand first (through a "vcs" route, when one is installed) and then
// look at the content; the compactors the AI-compact routing runs on hg blocks;
// and the graft, histedit and shelve-list digests.

#include "plugins/vcs_hg_plugin/parser.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace brevitron::vcs_hg {

// The `is_hg_*_block` tests say which hg subcommand a block is the output of, its command
// line first: use them to pick this module's parser. To tell an input's tool and kind by
// its shape alone, use vcs::looks_like_hg_* (plugins/vcs_base/detectors.hpp).

std::optional<std::string> hg_subcommand_from_raw(std::string_view text);

bool is_hg_log_block(std::string_view text);
// hg log read without its command line (or under it): a changeset line
// ("changeset:   12:0a1b2c3d4e5f") that opens the text, followed by one of
// the fields hg prints under it.
bool begins_as_hg_log(std::string_view text);
// Whether the text opens as the output of "hg summary" without its command
// line: its parents (each with its subject under it), the branch, and the
// commit state among the fields after it.
bool begins_as_hg_summary(std::string_view text);
bool is_hg_diff_block(std::string_view text);
bool is_hg_heads_block(std::string_view text);
bool is_hg_parents_block(std::string_view text);
bool is_hg_incoming_block(std::string_view text);
bool is_hg_outgoing_block(std::string_view text);
bool is_hg_status_block(std::string_view text);

// Runs `parser` over `text` and renders its records one per line, with the block's
// first non-blank line on top unless the records already begin with it; returns
// `text` unchanged when the parser recognises nothing.
std::string process_parser(const VcsParser& parser, std::string_view text);

// Compactors of hg blocks; each returns a text and never fails.
std::string compact_hg_diff_for_ai(std::string_view text);
std::string compact_hg_heads_for_ai(std::string_view text);
std::string compact_hg_status_for_ai(std::string_view text);
std::string compact_hg_parents_for_ai(std::string_view text);
std::string compact_hg_incoming_for_ai(std::string_view text);
std::string compact_hg_outgoing_for_ai(std::string_view text);
// The parser named by the subcommand (copy, move, purge, paths, ...); other blocks unchanged.
std::string compact_hg_other_for_ai(std::string_view text);
// Annotate output with each run of lines from one changeset under one line of
// its columns ("nora 12:"), every line of the file kept as printed.
std::string compact_hg_annotate_for_ai(std::string_view text);
// Log-like output of any hg command, told apart by its content.
std::string compact_hg_log_family_for_ai(std::string_view text);
// The digests below, kept only when they do not make the block longer.
std::string compact_hg_graft_enhanced(std::string_view text);
std::string compact_hg_histedit_enhanced(std::string_view text);
std::string compact_hg_shelve_enhanced(std::string_view text);

// The hg rows of each AI-compact route: the compactor the block's command picks.
// The log route's result has its size mentions compacted once.
std::string route_hg_status_for_ai(std::string_view text);
std::string route_hg_diff_for_ai(std::string_view text);
std::string route_hg_log_for_ai(std::string_view text);
std::string route_hg_other_for_ai(std::string_view text);

// Content tests that pick a parser for log-like output.
bool is_hg_tag_like_block(std::string_view text);
bool is_hg_merge_like_block(std::string_view text);
bool is_hg_phase_like_block(std::string_view text);
bool is_hg_shelve_like_block(std::string_view text);
bool is_hg_backout_like_block(std::string_view text);
bool is_hg_rollback_like_block(std::string_view text);
bool is_hg_bookmarks_like_block(std::string_view text);
bool is_hg_other_like_block(std::string_view text);

// Digests written as text; each keeps the first line as the header.
std::string compress_graft(std::string_view text);
std::string compress_histedit(std::string_view text);
std::string compress_shelve_list(std::string_view text);

}  // namespace brevitron::vcs_hg

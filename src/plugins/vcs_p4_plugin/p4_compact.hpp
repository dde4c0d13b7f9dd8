#pragma once
// Perforce module: block tests of p4 output, the per-command digests that turn
// p4 listings into short field-coded lines, and the routers and entry points of
// the AI-compact mode. The subcommand of the command line (read through a "vcs"
// route, when one is installed) decides first; otherwise the block's content.
// Digests put the block's command line back on top when they dropped it.

#include <optional>
#include <string>
#include <string_view>

namespace brevitron::vcs_p4 {

// The `is_p4_*_block` tests say which p4 subcommand a block is the output of, its command
// line first: use them to pick this module's parser. To tell an input's tool and kind by
// its shape alone, use vcs::looks_like_p4_* (plugins/vcs_base/detectors.hpp).

bool p4_subcommand_is(std::string_view text, std::string_view word);

bool is_p4_info_block(std::string_view text);
bool is_p4_fstat_block(std::string_view text);
bool is_p4_labels_block(std::string_view text);
bool is_p4_opened_block(std::string_view text);
bool is_p4_changes_block(std::string_view text);
// p4 changes read without its command line: "Change N on DATE by user@client".
bool begins_as_p4_changes(std::string_view text);
bool is_p4_add_block(std::string_view text);
bool is_p4_edit_block(std::string_view text);
bool is_p4_delete_block(std::string_view text);
bool is_p4_revert_block(std::string_view text);
bool is_p4_sync_block(std::string_view text);
bool is_p4_move_block(std::string_view text);
bool is_p4_copy_block(std::string_view text);
bool is_p4_files_block(std::string_view text);
bool is_p4_resolve_block(std::string_view text);
bool is_p4_shelve_block(std::string_view text);
bool is_p4_unshelve_block(std::string_view text);
bool is_p4_filelog_block(std::string_view text);
bool is_p4_tag_block(std::string_view text);
bool is_p4_context_diff_block(std::string_view text);

// The block's command line (its first non-blank line, trimmed) on top of
// `result`, unless `result` is empty or already leads with it.
std::string anchor_guard(std::string_view input, std::string result);

// A line that only narrates what the server did.
bool is_p4_narrative_noise(std::string_view line);
// The fallback line filter of both routers.
std::string compact_p4_generic(std::string_view text);
// "DIFF:" / "DIFF2:" marker of a "==== ... ====" file header.
std::optional<std::string> compact_p4_diff_head(std::string_view line);

std::string compact_p4_opened_for_ai(std::string_view text);
std::string compact_p4_files_for_ai(std::string_view text);

std::string compact_p4_simple_status(std::string_view text);
std::string compact_p4_edit_for_ai(std::string_view text);
std::string compact_p4_add_for_ai(std::string_view text);
std::string compact_p4_copy_cmd(std::string_view text);
std::string compact_p4_copy_for_ai(std::string_view text);
std::string compact_p4_move_for_ai(std::string_view text);
std::string compact_p4_sync_for_ai(std::string_view text);

std::optional<std::string> abbreviate_fstat_key(std::string_view key);
std::string compact_p4_fstat_for_ai(std::string_view text);

std::string compact_p4_resolve_for_ai(std::string_view text);
std::string compact_p4_revert_for_ai(std::string_view text);

std::string compress_depot_paths(std::string_view text);
std::string compact_p4_tag_for_ai(std::string_view text);
std::string compact_p4_branch_label_for_ai(std::string_view text);

std::string compact_p4_changes_for_ai(std::string_view text);
std::string compact_p4_describe_for_ai(std::string_view text);
std::string compact_p4_context_diff_for_ai(std::string_view text);

std::string compact_p4_filelog_for_ai(std::string_view text);
std::string compact_p4_submit_cmd(std::string_view text);
std::string compact_p4_shelve_for_ai(std::string_view text);
std::string compact_p4_submit_for_ai(std::string_view text);
std::string compact_p4_unshelve_for_ai(std::string_view text);
std::string compact_p4_labels_for_ai(std::string_view text);

std::string compact_p4_info_for_ai(std::string_view text);
std::string compact_p4_where_for_ai(std::string_view text);
std::string compact_p4_users_for_ai(std::string_view text);
std::string compact_p4_workspaces_for_ai(std::string_view text);
std::string compact_p4_depot_for_ai(std::string_view text);
std::string maybe_factor_p4_dirs_root(std::string_view text);
std::string compact_p4_dirs_for_ai(std::string_view text);

// Entry points of the AI-compact mode.
std::string compact_p4_status_for_ai(std::string_view text);
std::string compact_p4_other_for_ai(std::string_view text);
std::string compact_p4_log_family_for_ai(std::string_view text);

}  // namespace brevitron::vcs_p4

#pragma once
// Perforce module: block tests of p4 output; the subcommand of the command
// line (read through a "vcs" route, when one is installed) decides first.

#include <string>
#include <string_view>

namespace brevitron::vcs_p4 {

bool p4_subcommand_is(std::string_view text, std::string_view word);

bool is_p4_info_block(std::string_view text);
bool is_p4_fstat_block(std::string_view text);
bool is_p4_labels_block(std::string_view text);
bool is_p4_opened_block(std::string_view text);
bool is_p4_changes_block(std::string_view text);

// Entry points of the AI-compact routing. Until this module compacts its
// output they recognise nothing: each returns the block text unchanged.
std::string compact_p4_status_for_ai(std::string_view text);
std::string compact_p4_describe_for_ai(std::string_view text);
std::string compact_p4_log_family_for_ai(std::string_view text);
std::string compact_p4_other_for_ai(std::string_view text);

}  // namespace brevitron::vcs_p4

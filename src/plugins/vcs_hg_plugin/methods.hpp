#pragma once
// Mercurial module: block tests of hg output that ask the command line for the
// subcommand first (through a "vcs" route, when one is installed) and then
// look at the content.

#include <optional>
#include <string>
#include <string_view>

namespace brevitron::vcs_hg {

// The first line that is not blank, untrimmed; empty when there is none. A view into `text`.
std::string_view first_non_empty_line(std::string_view text);
std::optional<std::string> hg_subcommand_from_raw(std::string_view text);

bool is_hg_log_block(std::string_view text);
bool is_hg_diff_block(std::string_view text);
bool is_hg_heads_block(std::string_view text);
bool is_hg_parents_block(std::string_view text);
bool is_hg_incoming_block(std::string_view text);
bool is_hg_outgoing_block(std::string_view text);
bool is_hg_status_block(std::string_view text);

}  // namespace brevitron::vcs_hg

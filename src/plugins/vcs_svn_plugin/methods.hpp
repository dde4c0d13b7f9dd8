#pragma once
// Subversion module: block tests of svn output; the subcommand of the command
// line (read through a "vcs" route, when one is installed) decides first.

#include <optional>
#include <string>
#include <string_view>

namespace brevitron::vcs_svn {

std::optional<std::string> svn_subcommand_from_raw(std::string_view text);

bool is_svn_log_block(std::string_view text);
bool is_svn_info_block(std::string_view text);
bool is_svn_list_block(std::string_view text);
bool is_svn_prop_block(std::string_view text);
bool is_svn_blame_block(std::string_view text);
// Only the subcommand tells: there is no content rule.
bool is_svn_status_block(std::string_view text);

}  // namespace brevitron::vcs_svn

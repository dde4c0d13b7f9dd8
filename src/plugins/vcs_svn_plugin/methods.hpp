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

// Entry points of the AI-compact routing. Until this module compacts its
// output they recognise nothing: each returns the block text unchanged.
struct SvnStatusParser final {};
struct SvnUpdateParser final {};
struct SvnSwitchParser final {};
struct SvnRelocateParser final {};
struct SvnLockParser final {};
struct SvnUnlockParser final {};
struct SvnRevertParser final {};
struct SvnCleanupParser final {};
struct SvnResolveParser final {};
struct SvnExportParser final {};
std::string process_parser(const SvnStatusParser& parser, std::string_view text);
std::string process_parser(const SvnUpdateParser& parser, std::string_view text);
std::string process_parser(const SvnSwitchParser& parser, std::string_view text);
std::string process_parser(const SvnRelocateParser& parser, std::string_view text);
std::string process_parser(const SvnLockParser& parser, std::string_view text);
std::string process_parser(const SvnUnlockParser& parser, std::string_view text);
std::string process_parser(const SvnRevertParser& parser, std::string_view text);
std::string process_parser(const SvnCleanupParser& parser, std::string_view text);
std::string process_parser(const SvnResolveParser& parser, std::string_view text);
std::string process_parser(const SvnExportParser& parser, std::string_view text);
std::string compact_svn_diff_for_ai(std::string_view text);
std::string compact_svn_commit_for_ai(std::string_view text);
std::string compact_svn_merge_enhanced(std::string_view text);
std::string compact_svn_log_for_ai(std::string_view text);
std::string compact_svn_blame_for_ai(std::string_view text);
std::string compact_svn_list_for_ai(std::string_view text);
std::string compact_svn_prop_for_ai(std::string_view text);
std::string compact_svn_info_for_ai(std::string_view text);
std::string compact_svn_other_for_ai(std::string_view text);

}  // namespace brevitron::vcs_svn

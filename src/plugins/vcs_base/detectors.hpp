#pragma once
// Block detectors of the version-control plugin: pure tests of what kind of
// output a text is (log, diff, status, info, ...) per tool. Phrase tests
// ignore ASCII case; line tests are case-sensitive unless a name says otherwise.
// The tool modules carry detectors of their own with other rules.

#include <cstddef>
#include <initializer_list>
#include <string_view>

namespace brevitron::vcs {

// At least `minimum` lines, each trimmed, start with one of `prefixes`.
bool has_prefixed_lines(std::string_view text, std::initializer_list<std::string_view> prefixes, std::size_t minimum);

bool is_git_log_block(std::string_view text);
bool is_git_diff_block(std::string_view text);
bool is_git_show_block(std::string_view text);
bool is_git_status_block(std::string_view text);
bool is_git_status_fragment(std::string_view text);
bool is_git_name_only_or_status_block(std::string_view text);

bool is_svn_log_block(std::string_view text);
bool is_svn_diff_block(std::string_view text);
bool is_svn_info_block(std::string_view text);
bool is_svn_list_block(std::string_view text);
bool is_svn_prop_block(std::string_view text);
bool is_svn_blame_block(std::string_view text);
bool is_svn_status_block(std::string_view text);

bool is_hg_log_block(std::string_view text);
bool is_hg_diff_block(std::string_view text);
bool is_hg_status_block(std::string_view text);

bool is_p4_dirs_block(std::string_view text);
bool is_p4_info_block(std::string_view text);
bool is_p4_fstat_block(std::string_view text);
bool is_p4_where_block(std::string_view text);
bool is_p4_labels_block(std::string_view text);
bool is_p4_opened_block(std::string_view text);
bool is_p4_changes_block(std::string_view text);
bool is_p4_describe_block(std::string_view text);

bool is_cvs_log_block(std::string_view text);
bool is_cvs_diff_block(std::string_view text);
bool is_cvs_status_block(std::string_view text);

bool is_bzr_log_block(std::string_view text);
bool is_bzr_diff_block(std::string_view text);
bool is_bzr_status_block(std::string_view text);

bool is_fossil_log_block(std::string_view text);
bool is_fossil_diff_block(std::string_view text);
bool is_fossil_status_block(std::string_view text);

bool is_darcs_log_block(std::string_view text);
bool is_darcs_diff_block(std::string_view text);
bool is_darcs_status_block(std::string_view text);

}  // namespace brevitron::vcs

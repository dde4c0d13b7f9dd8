/*
 * Every function here returns its block text unchanged as a new string, so the result does not
 * depend on the lifetime of the input view. The process_parser overloads are told apart by the
 * type of their first argument alone, while the compact functions have a name for each kind of
 * output.
 */
#include "plugins/vcs_svn_plugin/methods.hpp"

#include <string>
#include <string_view>

namespace brevitron::vcs_svn {

// The parser object only selects the overload; its name is commented out because no state of it is
// read. A new parser type needs an overload of its own.
std::string process_parser(const SvnStatusParser& /*parser*/, std::string_view text) { return std::string(text); }
std::string process_parser(const SvnUpdateParser& /*parser*/, std::string_view text) { return std::string(text); }
std::string process_parser(const SvnSwitchParser& /*parser*/, std::string_view text) { return std::string(text); }
std::string process_parser(const SvnRelocateParser& /*parser*/, std::string_view text) { return std::string(text); }
std::string process_parser(const SvnLockParser& /*parser*/, std::string_view text) { return std::string(text); }
std::string process_parser(const SvnUnlockParser& /*parser*/, std::string_view text) { return std::string(text); }
std::string process_parser(const SvnRevertParser& /*parser*/, std::string_view text) { return std::string(text); }
std::string process_parser(const SvnCleanupParser& /*parser*/, std::string_view text) { return std::string(text); }
std::string process_parser(const SvnResolveParser& /*parser*/, std::string_view text) { return std::string(text); }
std::string process_parser(const SvnExportParser& /*parser*/, std::string_view text) { return std::string(text); }
// These take no parser object, so a caller picks the kind of output by function name.
std::string compact_svn_diff_for_ai(std::string_view text) { return std::string(text); }
std::string compact_svn_commit_for_ai(std::string_view text) { return std::string(text); }
std::string compact_svn_merge_enhanced(std::string_view text) { return std::string(text); }
std::string compact_svn_log_for_ai(std::string_view text) { return std::string(text); }
std::string compact_svn_blame_for_ai(std::string_view text) { return std::string(text); }
std::string compact_svn_list_for_ai(std::string_view text) { return std::string(text); }
std::string compact_svn_prop_for_ai(std::string_view text) { return std::string(text); }
std::string compact_svn_info_for_ai(std::string_view text) { return std::string(text); }
std::string compact_svn_other_for_ai(std::string_view text) { return std::string(text); }

}  // namespace brevitron::vcs_svn

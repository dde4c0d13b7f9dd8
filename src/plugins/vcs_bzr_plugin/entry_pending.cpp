/*
 * Pass-through definitions of the entry points. Each ignores its parser argument, where it has
 * one, and builds a new string from the view, so the result owns its characters and outlives the
 * caller's buffer. The parser types hold no data here: they only choose which process_parser
 * overload is called.
 */
#include "plugins/vcs_bzr_plugin/methods.hpp"

#include <string>
#include <string_view>

namespace brevitron::vcs_bzr {

std::string process_parser(const BzrResolveParser& /*parser*/, std::string_view text) { return std::string(text); }
std::string process_parser(const BzrPullParser& /*parser*/, std::string_view text) { return std::string(text); }
std::string process_parser(const BzrPushParser& /*parser*/, std::string_view text) { return std::string(text); }
std::string process_parser(const BzrMergeParser& /*parser*/, std::string_view text) { return std::string(text); }
std::string process_parser(const BzrBranchParser& /*parser*/, std::string_view text) { return std::string(text); }
std::string compact_bzr_status_for_ai(std::string_view text) { return std::string(text); }
std::string compact_bzr_diff_for_ai(std::string_view text) { return std::string(text); }
std::string compact_bzr_log_family_for_ai(std::string_view text) { return std::string(text); }
std::string compact_bzr_other_for_ai(std::string_view text) { return std::string(text); }

}  // namespace brevitron::vcs_bzr

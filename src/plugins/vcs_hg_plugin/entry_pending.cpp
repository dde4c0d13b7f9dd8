/*
 * Returns Mercurial command text as an owned copy, byte for byte. One group of functions is an
 * overload set in which the parser's type selects the function; the other takes the text alone and
 * is told apart by name. No state is shared between calls, so they can run in any order.
 */
#include "plugins/vcs_hg_plugin/methods.hpp"

#include <string>
#include <string_view>

namespace brevitron::vcs_hg {

// The parser argument is unnamed and never read: its type picks the overload at compile time, and
// two objects of the same type give the same result. Each overload copies the characters the view
// covers, so the result stays valid after the caller's buffer is gone.
std::string process_parser(const HgCloneParser& /*parser*/, std::string_view text) { return std::string(text); }
std::string process_parser(const HgUpdateParser& /*parser*/, std::string_view text) { return std::string(text); }
std::string process_parser(const HgMergeParser& /*parser*/, std::string_view text) { return std::string(text); }
std::string process_parser(const HgRollbackParser& /*parser*/, std::string_view text) { return std::string(text); }
std::string process_parser(const HgBackoutParser& /*parser*/, std::string_view text) { return std::string(text); }
std::string process_parser(const HgShelveParser& /*parser*/, std::string_view text) { return std::string(text); }
std::string process_parser(const HgPhaseParser& /*parser*/, std::string_view text) { return std::string(text); }
std::string process_parser(const HgBookmarksParser& /*parser*/, std::string_view text) { return std::string(text); }
std::string process_parser(const HgTagParser& /*parser*/, std::string_view text) { return std::string(text); }
std::string process_parser(const HgPullParser& /*parser*/, std::string_view text) { return std::string(text); }
std::string process_parser(const HgPushParser& /*parser*/, std::string_view text) { return std::string(text); }
std::string process_parser(const HgCommitParser& /*parser*/, std::string_view text) { return std::string(text); }
std::string process_parser(const HgBranchesParser& /*parser*/, std::string_view text) { return std::string(text); }
std::string process_parser(const HgCopyParser& /*parser*/, std::string_view text) { return std::string(text); }
std::string process_parser(const HgMoveParser& /*parser*/, std::string_view text) { return std::string(text); }
std::string process_parser(const HgPurgeParser& /*parser*/, std::string_view text) { return std::string(text); }
std::string process_parser(const HgArchiveParser& /*parser*/, std::string_view text) { return std::string(text); }
std::string process_parser(const HgVerifyParser& /*parser*/, std::string_view text) { return std::string(text); }
std::string process_parser(const HgIdentifyParser& /*parser*/, std::string_view text) { return std::string(text); }
std::string process_parser(const HgPathsParser& /*parser*/, std::string_view text) { return std::string(text); }
std::string process_parser(const HgConfigParser& /*parser*/, std::string_view text) { return std::string(text); }
std::string process_parser(const HgSummarizeParser& /*parser*/, std::string_view text) { return std::string(text); }
std::string process_parser(const HgTransplantParser& /*parser*/, std::string_view text) { return std::string(text); }
// From here on the text is the only input. Empty text gives an empty string, and line breaks,
// trailing blanks and embedded zero bytes are kept, because the copy goes by the view's length.
std::string compact_hg_status_for_ai(std::string_view text) { return std::string(text); }
std::string compact_hg_diff_for_ai(std::string_view text) { return std::string(text); }
std::string compact_hg_log_family_for_ai(std::string_view text) { return std::string(text); }
std::string compact_hg_other_for_ai(std::string_view text) { return std::string(text); }
// These three follow the same rule: the result has exactly as many bytes as the input.
std::string compact_hg_shelve_enhanced(std::string_view text) { return std::string(text); }
std::string compact_hg_graft_enhanced(std::string_view text) { return std::string(text); }
std::string compact_hg_histedit_enhanced(std::string_view text) { return std::string(text); }

}  // namespace brevitron::vcs_hg

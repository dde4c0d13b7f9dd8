/*
 * Gives the fossil entry points a pass-through form in which the result is a copy of the input.
 * The overloads of process_parser differ only in the parser type, which selects the function and
 * is not read. A caller gets a string that owns its bytes, so the text passed in may go away
 * afterwards.
 */
#include "plugins/vcs_fossil_plugin/methods.hpp"

#include <string>
#include <string_view>

namespace brevitron::vcs_fossil {

std::string process_parser(const FossilChangesParser& /*parser*/, std::string_view text) { return std::string(text); }
std::string process_parser(const FossilTimelineParser& /*parser*/, std::string_view text) { return std::string(text); }
std::string process_parser(const FossilUndoParser& /*parser*/, std::string_view text) { return std::string(text); }
std::string process_parser(const FossilStashParser& /*parser*/, std::string_view text) { return std::string(text); }
std::string process_parser(const FossilMergeParser& /*parser*/, std::string_view text) { return std::string(text); }
std::string process_parser(const FossilSyncParser& /*parser*/, std::string_view text) { return std::string(text); }
std::string compact_fossil_status_for_ai(std::string_view text) { return std::string(text); }
std::string compact_fossil_diff_for_ai(std::string_view text) { return std::string(text); }
std::string compact_fossil_log_family_for_ai(std::string_view text) { return std::string(text); }
std::string compact_fossil_other_for_ai(std::string_view text) { return std::string(text); }

}  // namespace brevitron::vcs_fossil

/*
 * Hands every block back as an owned copy of its text, so a caller gets the same bytes whichever
 * parser type or entry point it picks. The parser argument only selects the overload and is not
 * read. Nothing here inspects the text, so empty input gives an empty string.
 */
#include "plugins/vcs_cvs_plugin/methods.hpp"

#include <string>
#include <string_view>

namespace brevitron::vcs_cvs {

std::string process_parser(const CvsUpdateParser& /*parser*/, std::string_view text) { return std::string(text); }
std::string process_parser(const CvsEditParser& /*parser*/, std::string_view text) { return std::string(text); }
std::string process_parser(const CvsCommitParser& /*parser*/, std::string_view text) { return std::string(text); }
std::string process_parser(const CvsTagParser& /*parser*/, std::string_view text) { return std::string(text); }
std::string compact_cvs_status_for_ai(std::string_view text) { return std::string(text); }
std::string compact_cvs_diff_for_ai(std::string_view text) { return std::string(text); }
std::string compact_cvs_log_family_for_ai(std::string_view text) { return std::string(text); }
std::string compact_cvs_other_for_ai(std::string_view text) { return std::string(text); }
std::string compact_cvs_history_lines(std::string_view text) { return std::string(text); }

}  // namespace brevitron::vcs_cvs

/*
 * Gives the darcs entry points a pass-through form in which the result is a copy of the input. The
 * parser arguments are empty types that only select the overload, and the returned string owns its
 * bytes, so it may outlive the text passed in.
 */
#include "plugins/vcs_darcs_plugin/methods.hpp"

#include <string>
#include <string_view>

namespace brevitron::vcs_darcs {

std::string process_parser(const DarcsWhatsnewParser& /*parser*/, std::string_view text) { return std::string(text); }
std::string process_parser(const DarcsRecordParser& /*parser*/, std::string_view text) { return std::string(text); }
std::string process_parser(const DarcsAmendParser& /*parser*/, std::string_view text) { return std::string(text); }
std::string process_parser(const DarcsObliterateParser& /*parser*/, std::string_view text) { return std::string(text); }
std::string compact_darcs_status_for_ai(std::string_view text) { return std::string(text); }
std::string compact_darcs_diff_for_ai(std::string_view text) { return std::string(text); }
std::string compact_darcs_log_family_for_ai(std::string_view text) { return std::string(text); }
std::string compact_darcs_other_for_ai(std::string_view text) { return std::string(text); }

}  // namespace brevitron::vcs_darcs

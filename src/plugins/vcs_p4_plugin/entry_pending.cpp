/*
 * Hands each block of p4 text back as a new string that owns its bytes, so the result does not
 * depend on the input view.
 */
#include "plugins/vcs_p4_plugin/methods.hpp"

#include <string>
#include <string_view>

namespace brevitron::vcs_p4 {

std::string compact_p4_status_for_ai(std::string_view text) { return std::string(text); }
std::string compact_p4_describe_for_ai(std::string_view text) { return std::string(text); }
std::string compact_p4_log_family_for_ai(std::string_view text) { return std::string(text); }
std::string compact_p4_other_for_ai(std::string_view text) { return std::string(text); }

}  // namespace brevitron::vcs_p4

/*
 * Returns both kinds of gh text as plain copies, with nothing shortened or dropped.
 */
#include "plugins/vcs_gh_plugin/methods.hpp"

#include <string>
#include <string_view>

namespace brevitron::vcs_gh {

std::string compact_gh_log_for_ai(std::string_view text) { return std::string(text); }
std::string compact_gh_other_for_ai(std::string_view text) { return std::string(text); }

}  // namespace brevitron::vcs_gh

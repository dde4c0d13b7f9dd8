/*
 * Both Gerrit entry points hand back an owned copy of the block, so nothing is shortened here.
 */
#include "plugins/vcs_gerrit_plugin/methods.hpp"

#include <string>
#include <string_view>

namespace brevitron::vcs_gerrit {

std::string compact_gerrit_log_for_ai(std::string_view text) { return std::string(text); }
std::string compact_gerrit_other_for_ai(std::string_view text) { return std::string(text); }

}  // namespace brevitron::vcs_gerrit

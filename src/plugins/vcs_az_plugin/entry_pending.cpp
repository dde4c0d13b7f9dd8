/*
 * Both entry points return an owned copy of the block as it came, escape sequences included.
 */
#include "plugins/vcs_az_plugin/methods.hpp"

#include <string>
#include <string_view>

namespace brevitron::vcs_az {

std::string compact_az_log_for_ai(std::string_view text) { return std::string(text); }
std::string compact_az_other_for_ai(std::string_view text) { return std::string(text); }

}  // namespace brevitron::vcs_az

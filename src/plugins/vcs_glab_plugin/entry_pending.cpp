/*
 * Hands back a copy of the glab text, unchanged, from both of its functions.
 */
#include "plugins/vcs_glab_plugin/methods.hpp"

#include <string>
#include <string_view>

namespace brevitron::vcs_glab {

std::string compact_glab_log_for_ai(std::string_view text) { return std::string(text); }
std::string compact_glab_other_for_ai(std::string_view text) { return std::string(text); }

}  // namespace brevitron::vcs_glab

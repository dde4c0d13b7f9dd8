/*
 * Both entry points return the text unchanged, as a fresh string, with no digest applied to it.
 */
#include "plugins/vcs_bitbucket_plugin/methods.hpp"

#include <string>
#include <string_view>

namespace brevitron::vcs_bitbucket {

std::string compact_bitbucket_log_for_ai(std::string_view text) { return std::string(text); }
std::string compact_bitbucket_other_for_ai(std::string_view text) { return std::string(text); }

}  // namespace brevitron::vcs_bitbucket

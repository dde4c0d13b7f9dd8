/*
 * Repo status and other blocks come back as an owned copy, byte for byte, even when empty.
 */
#include "plugins/vcs_repo_plugin/methods.hpp"

#include <string>
#include <string_view>

namespace brevitron::vcs_repo {

std::string compact_repo_status_for_ai(std::string_view text) { return std::string(text); }
std::string compact_repo_other_for_ai(std::string_view text) { return std::string(text); }

}  // namespace brevitron::vcs_repo

#pragma once
// GitLab CLI module: recognises a block of "glab" output by its command line.

#include <string_view>

namespace brevitron::vcs_glab {

// The first non-blank line, without its leading white space, starts with "glab ".
bool is_glab_log_block(std::string_view text);

}  // namespace brevitron::vcs_glab

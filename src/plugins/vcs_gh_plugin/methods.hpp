#pragma once
// GitHub CLI module: recognises a block of "gh" output by its command line.

#include <string_view>

namespace brevitron::vcs_gh {

// The first non-blank line, without its leading white space, starts with "gh ".
bool is_gh_log_block(std::string_view text);

}  // namespace brevitron::vcs_gh

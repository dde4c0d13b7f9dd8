#pragma once
// repo tool module: recognises a block of "repo" output by its command line.

#include <string_view>

namespace brevitron::vcs_repo {

// The first non-blank line, without its leading white space, starts with "repo ".
bool is_repo_log_block(std::string_view text);

}  // namespace brevitron::vcs_repo

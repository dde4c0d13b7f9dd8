#pragma once
// Azure CLI module: recognises a block of "az" output by its command line.

#include <string_view>

namespace brevitron::vcs_az {

// The first non-blank line, without its leading white space, starts with "az ".
bool is_az_log_block(std::string_view text);

}  // namespace brevitron::vcs_az

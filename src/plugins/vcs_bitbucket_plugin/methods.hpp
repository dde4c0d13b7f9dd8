#pragma once
// Bitbucket CLI module: recognises a block of "bitbucket" output by its command line.

#include <string_view>

namespace brevitron::vcs_bitbucket {

// The first non-blank line, without its leading white space, starts with "bitbucket ".
bool is_bitbucket_log_block(std::string_view text);

}  // namespace brevitron::vcs_bitbucket

#pragma once
// Gerrit CLI module: recognises a block of "gerrit" output by its command line.

#include <string_view>

namespace brevitron::vcs_gerrit {

// The first non-blank line, without its leading white space, starts with "gerrit ".
bool is_gerrit_log_block(std::string_view text);

}  // namespace brevitron::vcs_gerrit

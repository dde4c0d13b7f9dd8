#pragma once
// Azure CLI module: recognises a block of "az" output by its command line.

#include <string>
#include <string_view>

namespace brevitron::vcs_az {

// The first non-blank line, without its leading white space, starts with "az ".
bool is_az_log_block(std::string_view text);

// Entry points of the AI-compact routing. Until this module compacts its
// output they recognise nothing: each returns the block text unchanged.
std::string compact_az_log_for_ai(std::string_view text);
std::string compact_az_other_for_ai(std::string_view text);

}  // namespace brevitron::vcs_az

#pragma once
// repo tool module: recognises a block of "repo" output by its command line.

#include <string>
#include <string_view>

namespace brevitron::vcs_repo {

// The first non-blank line, without its leading white space, starts with "repo ".
bool is_repo_log_block(std::string_view text);

// Entry points of the AI-compact routing. Until this module compacts its
// output they recognise nothing: each returns the block text unchanged.
std::string compact_repo_status_for_ai(std::string_view text);
std::string compact_repo_other_for_ai(std::string_view text);

}  // namespace brevitron::vcs_repo

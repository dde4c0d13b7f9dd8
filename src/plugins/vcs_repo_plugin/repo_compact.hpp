#pragma once
// Android repo tool module: recognises a block of "repo" output by its command
// line and shortens sync, upload and status output, and any other repo output
// with its unified diffs folded, for the AI-compact mode. Stateless; any thread.

#include <string>
#include <string_view>

namespace brevitron::vcs_repo {

// The first non-blank line, without its leading white space, starts with "repo ".
bool is_repo_log_block(std::string_view text);

// Digests; each takes the whole output, its command line included.
std::string compact_repo_sync(std::string_view text);
std::string compact_repo_upload(std::string_view text);
std::string compact_repo_status_cmd(std::string_view text);

// The dispatcher: a digest chosen by the command words, else the line filter.
// The result may be longer than `output`.
std::string compact_repo_log_for_ai(std::string_view output);

// Entry points of the AI-compact routing: the dispatcher's result.
std::string compact_repo_status_for_ai(std::string_view output);
std::string compact_repo_other_for_ai(std::string_view output);

}  // namespace brevitron::vcs_repo

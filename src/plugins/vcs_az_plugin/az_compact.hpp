#pragma once
// Azure command-line module: recognises a block of "az" output by its command
// line and shortens Azure DevOps repository output (az repos) and other az output
// into field-coded lines for the AI-compact mode. Stateless; any thread.

#include <optional>
#include <string>
#include <string_view>

namespace brevitron::vcs_az {

// The first non-blank line, without its leading white space, starts with "az ".
bool is_az_log_block(std::string_view text);

// The line (leading white space removed) marked with "!" when it reports a
// conflict, an error, a failure or a rejection; nullopt otherwise.
std::optional<std::string> map_az_alert(std::string_view line);
// Hosting-service web addresses shortened to "az:", "gh:", "gl:" and "bb:".
std::string abbreviate_az_url(std::string_view text);
// The value of the field named `key` in JSON text, read as the GitHub CLI module reads it.
std::optional<std::string> extract_az_json_string(std::string_view json, std::string_view key);

// Digests of az repos create, delete, show and list; each takes the whole escape-free block.
std::string compact_az_create(std::string_view text);
std::string compact_az_delete(std::string_view text);
std::string compact_az_show(std::string_view text);
// The header line and the first repository's project, name, id and default
// branch; a listing that is no valid JSON goes through the line filter.
std::string compact_az_list(std::string_view text);

// Entry points of the AI-compact routing: escape sequences stripped, then a
// digest chosen by the command words, or the generic line filter. The result
// may be longer than `text`.
std::string compact_az_log_for_ai(std::string_view text);
std::string compact_az_other_for_ai(std::string_view text);

}  // namespace brevitron::vcs_az

#pragma once
// Bitbucket CLI module: recognises a block of "bitbucket" output by its command
// line and shortens pull request and issue listings, views and acknowledgements
// into field-coded lines for the AI-compact mode. Stateless; any thread.

#include <optional>
#include <string>
#include <string_view>

namespace brevitron::vcs_bitbucket {

// The first non-blank line, without its leading white space, starts with "bitbucket ".
bool is_bitbucket_log_block(std::string_view text);

// At least 3 words of two or more ASCII capitals and nothing else.
bool is_bb_table_header(std::string_view line);

// Digests; each takes the whole escape-free block, its command line included.
std::string compact_bb_pr_list(std::string_view text);
std::string compact_bb_pr_view(std::string_view text);
std::string compact_bb_pr_create(std::string_view text);
std::string compact_bb_issue_list(std::string_view text);
// One metadata line of a pull request view as a field; nullopt for other keys or an empty value.
std::optional<std::string> compact_bb_view_kv(std::string_view line);

// Entry points of the AI-compact routing: escape sequences stripped, then a
// digest chosen by the command words, or the generic line filter. The result
// may be longer than `text`.
std::string compact_bitbucket_log_for_ai(std::string_view text);
std::string compact_bitbucket_other_for_ai(std::string_view text);

}  // namespace brevitron::vcs_bitbucket

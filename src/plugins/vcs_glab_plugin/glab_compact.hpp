#pragma once
// GitLab CLI module: recognises a block of "glab" output by its command line and
// shortens merge request and issue listings, views and acknowledgements into
// field-coded lines for the AI-compact mode. Stateless; any thread.

#include <optional>
#include <string>
#include <string_view>

namespace brevitron::vcs_glab {

// The first non-blank line, without its leading white space, starts with "glab ".
bool is_glab_log_block(std::string_view text);

// Line tests; callers pass trimmed lines.
bool is_glab_table_header(std::string_view line);
// Holds "error", "fatal", "panic", "exception" or "uncaught" (ASCII case ignored).
bool line_has_preserved_keyword(std::string_view line);
// Metadata lines a view repeats without need ("created:", "labels:", ...), unless they hold a preserved keyword.
bool is_glab_view_noise(std::string_view line);
bool is_glab_desc_boundary(std::string_view line);

// Digests; each takes the whole block, its command line included.
std::string compact_glab_mr_list(std::string_view text);
std::string compact_glab_issue_list(std::string_view text);
std::string compact_glab_mr_create(std::string_view text);
std::string compact_glab_issue_create(std::string_view text);
std::string compact_glab_mr_view(std::string_view text);
std::string compact_glab_issue_view(std::string_view text);

// One metadata line of a view as a field ("ST:merged"); nullopt for other keys or an empty value.
std::optional<std::string> compact_glab_view_kv(std::string_view line);
// "!N" when the line's first word is "!" and a 32-bit unsigned number.
std::optional<std::string> parse_glab_mr_id(std::string_view line);

// Chooses a digest by the command words, else runs the generic line filter.
std::string compact_glab_dispatch(std::string_view text);

// Entry points of the AI-compact routing: the dispatcher, never longer than `text`.
std::string compact_glab_log_for_ai(std::string_view text);
std::string compact_glab_other_for_ai(std::string_view text);

}  // namespace brevitron::vcs_glab

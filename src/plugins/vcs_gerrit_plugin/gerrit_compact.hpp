#pragma once
// Gerrit module: recognises a block of "gerrit" output by its command line and
// shortens query, review and checkout output and pushes to a review server into
// field-coded lines for the AI-compact mode. Stateless; any thread.

#include "core/common/regex.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevitron::vcs_gerrit {

// The first non-blank line, without its leading white space, starts with "gerrit ".
bool is_gerrit_log_block(std::string_view text);

// Server chatter: "remote:" lines without a failure word, progress and echoes
// of the change's description. Callers pass the trimmed line.
bool is_gerrit_noise(std::string_view line);

// Digests; each takes the whole escape-free block.
std::string compact_gerrit_query(std::string_view text);
std::string compact_gerrit_review(std::string_view text);
std::string compact_gerrit_checkout(std::string_view text);
// Ref updates and the summary of a push to a review server.
std::string compact_gerrit_push(std::string_view text);

// Appends the change's fields to `out` as one line and empties them; nothing when there are none.
void flush_change(std::vector<std::string>& out, std::vector<std::string>& fields);
// "key: value" of a queried change as "CODE:value"; nullopt without ':', key or value.
std::optional<std::string> compact_query_kv(std::string_view line);
// A double-quoted name (group 1) or a single-quoted one (group 2). Built once, shared read-only.
const Regex& extract_quoted_re();

// Entry points of the AI-compact routing. Both strip escape sequences, then
// choose a digest by the command words or run the generic line filter; the
// result may be longer than `text`.
std::string compact_gerrit_log_for_ai(std::string_view text);
std::string compact_gerrit_other_for_ai(std::string_view text);

}  // namespace brevitron::vcs_gerrit

#pragma once
// GitHub CLI module: recognises a block of "gh" output by its command line and
// shortens it for the AI-compact mode into field-coded lines. Nothing here keeps
// state; every function may run on any thread.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brevitron::vcs_gh {

// The first non-blank line, without its leading white space, starts with "gh ".
bool is_gh_log_block(std::string_view text);

// Field functions.
// "key: value" as a field code and the value ("BR:main"); nullopt without ':' or value.
std::optional<std::string> compact_gh_kv(std::string_view line);
// Hosting-service web addresses shortened to "gh:", "gl:", "az:", "bb:", "gist:" and "api:".
std::string abbreviate_gh_url(std::string_view text);
// The "#N" reference of a result message, or the message unchanged.
std::string compact_gh_result(std::string_view message);

// Command digests; each takes the whole block, its command line included.
std::string compact_gh_pr_list(std::string_view text);
std::string compact_gh_issue_list(std::string_view text);
std::string compact_gh_pr_create(std::string_view text);
std::string compact_gh_issue_create(std::string_view text);
std::string compact_gh_pr_merge(std::string_view text);
std::string compact_gh_run_list(std::string_view text);
std::string compact_gh_run_view(std::string_view text);
// The header line and one line of the answer's name, id, full name, description
// and address; an answer that is no valid JSON goes through the line filter.
std::string compact_gh_api(std::string_view text);
std::string compact_gh_auth(std::string_view text);

// Chooses a digest by the command words, else runs the generic line filter.
std::string compact_gh_dispatch(std::string_view text);

// Entry points of the AI-compact routing: the dispatcher, never longer than `text`.
std::string compact_gh_log_for_ai(std::string_view text);
std::string compact_gh_other_for_ai(std::string_view text);

}  // namespace brevitron::vcs_gh

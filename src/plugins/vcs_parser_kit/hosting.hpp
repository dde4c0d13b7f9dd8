#pragma once
// Pieces shared by the code-hosting and review CLI modules (gh, glab, az,
// bitbucket, gerrit, repo): reading fields of a JSON answer, listing rules and
// reviewer lists. Pure functions; safe on any thread.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brevitron::vcs_kit {

// The value of the field named `key` in the JSON text: the shallowest such field,
// the first in document order among equals; strings unquoted and unescaped,
// other values as compact JSON. nullopt when absent or when `json` is no valid JSON.
[[nodiscard]] std::optional<std::string> json_field(std::string_view json, std::string_view key);
// The values of several fields, read as `json_field` does from one parse;
// nullopt when `json` is no valid JSON.
[[nodiscard]] std::optional<std::vector<std::optional<std::string>>> json_fields(
    std::string_view json, std::span<const std::string_view> keys);

// The elements of a JSON array, each as compact JSON text; nullopt when `json`
// is no valid JSON or no array.
[[nodiscard]] std::optional<std::vector<std::string>> json_array_items(std::string_view json);

// A rule under a listing's header: at least 10 bytes of '-' and '=' only.
[[nodiscard]] bool is_rule_line(std::string_view line);

// A reviewer list without its blanks, each state note against its name:
// "bob (approved), carol" gives "bob(approved),carol".
[[nodiscard]] std::string compact_reviewers(std::string_view value);

}  // namespace brevitron::vcs_kit

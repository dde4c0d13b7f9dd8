#pragma once
// Small line helpers shared by the Subversion parser files (not part of the module's interface).

#include "core/utils/mod.hpp"
#include "plugins/vcs_svn_plugin/parser.hpp"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace brevitron::vcs_svn::detail {

// ASCII-case-insensitive prefix test; `prefix` must be lower case.
bool starts_with_any_case(std::string_view line, std::string_view prefix);
// ASCII-case-insensitive equality; `word` must be lower case.
bool equals_any_case(std::string_view line, std::string_view word);
bool contains(std::string_view text, std::string_view needle);
bool is_ascii_digits(std::string_view word);
// Digits with one optional leading "+", no overflow.
std::optional<std::uint64_t> parse_u64(std::string_view word);
// The line without every trailing carriage return.
std::string_view without_trailing_crs(std::string_view line);

// Calls `visit(trimmed)` for each line of `text` whose trimmed form is not empty.
template <typename Visit>
void for_each_trimmed_line(std::string_view text, Visit&& visit) {
  for (std::string_view raw : text::lines(text)) {
    const std::string_view line = text::trim(raw);
    if (!line.empty()) visit(line);
  }
}

// Runs `step(line, records)` over every trimmed non-empty line and wraps what it collected.
template <typename Step>
std::optional<VcsDocument> walk(std::string_view text, VcsDocKind kind, Step&& step) {
  std::vector<VcsRecord> records;
  for_each_trimmed_line(text, [&](std::string_view line) { step(line, records); });
  return vcs_kit::doc_if_any(kind, std::move(records));
}

}  // namespace brevitron::vcs_svn::detail

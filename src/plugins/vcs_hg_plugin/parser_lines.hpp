#pragma once
// Small line tests shared by the Mercurial parser files (not part of the module's interface).

#include "core/text/lines.hpp"
#include "core/text/whitespace.hpp"
#include "plugins/vcs_hg_plugin/parser.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace brevitron::vcs_hg::detail {

// Longer lines and "file:line" forms are messages rather than bare paths.
constexpr std::size_t kMaxBarePathBytes = 199;

// Same length and equal when ASCII letters are compared without case; `word` must be lower case.
bool is_any_case(std::string_view line, std::string_view word);
// ASCII-case-insensitive prefix test; `prefix` must be lower case.
bool contains(std::string_view text, std::string_view needle);
// The trimmed rest after `prefix` when `line` starts with it. A view into `line`.
std::optional<std::string_view> rest_after(std::string_view line, std::string_view prefix);
// As `rest_after`, then trailing full stops removed; nothing when that leaves nothing.
std::optional<std::string_view> rest_without_stops(std::string_view line, std::string_view prefix);
// A `Status` without character when `line` looks like a path, else a `Line`.
VcsRecord path_or_line(std::string_view line);

// Runs `step(trimmed, records)` over every line whose trimmed form is not empty and wraps what it collected.
template <typename Step>
std::optional<VcsDocument> walk(std::string_view text, VcsDocKind kind, Step&& step) {
  std::vector<VcsRecord> records;
  for (std::string_view raw : text::lines(text, text::LineBreaks::kLf)) {
    const std::string_view line = text::trim(raw);
    if (!line.empty()) step(line, records);
  }
  return to_doc_if_any(std::move(records), kind);
}

}  // namespace brevitron::vcs_hg::detail

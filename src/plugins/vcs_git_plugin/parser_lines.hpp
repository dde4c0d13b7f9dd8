#pragma once
// Small line tests shared by the Git parser files (not part of the module's interface).

#include "core/text/lines.hpp"
#include "core/text/whitespace.hpp"
#include "plugins/vcs_git_plugin/parser.hpp"

#include <cstddef>
#include <optional>
#include <string_view>

namespace brevitron::vcs_git::detail {

// ASCII-case-insensitive prefix test; `prefix` must be lower case.
bool contains(std::string_view text, std::string_view needle);
// "file" together with "changed", "insertion" or "deletion": a diff summary line.
bool is_summary_line(std::string_view line);
// " | " together with "+" or "-": a diff stat line.
bool is_stat_line(std::string_view line);
// The first `n` characters (UTF-8 code points) of `text`. A view into `text`.
std::string_view first_chars(std::string_view text, std::size_t n);
// Digits with one optional leading "+"; nothing when the value exceeds `max`.
std::optional<unsigned long long> parse_unsigned(std::string_view word, unsigned long long max);
bool is_hex_word(std::string_view word);
// Text after the first occurrence of `needle`, up to its next occurrence; nothing when absent.
std::optional<std::string_view> between_occurrences(std::string_view text, std::string_view needle);

// Calls `visit(trimmed)` for each line of `text` whose trimmed form is not empty.
template <typename Visit>
void for_each_trimmed_line(std::string_view text, Visit&& visit) {
  for (std::string_view raw : text::lines(text, text::LineBreaks::kLf)) {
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

}  // namespace brevitron::vcs_git::detail

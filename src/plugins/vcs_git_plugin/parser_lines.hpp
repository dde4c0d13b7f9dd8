#pragma once
// Small line tests shared by the Git parser files (not part of the module's interface).

#include "core/text/lines.hpp"
#include "core/text/whitespace.hpp"
#include "plugins/vcs_git_plugin/parser.hpp"

#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

namespace brevitron::vcs_git::detail {

using vcs_kit::for_each_trimmed_line;

// "file" together with "changed", "insertion" or "deletion": a diff summary line.
bool is_summary_line(std::string_view line);
// " | " together with "+" or "-": a diff stat line.
bool is_stat_line(std::string_view line);
// The first `n` characters (UTF-8 code points) of `text`. A view into `text`.
std::string_view first_chars(std::string_view text, std::size_t n);
// Text after the first occurrence of `needle`, up to its next occurrence; nothing when absent.
std::optional<std::string_view> between_occurrences(std::string_view text, std::string_view needle);

// The kit's walk over trimmed lines with this module's records.
template <typename Step>
std::optional<VcsDocument> walk(std::string_view text, VcsDocKind kind, Step&& step) {
  return vcs_kit::walk<VcsRecord>(text, kind, std::forward<Step>(step));
}

}  // namespace brevitron::vcs_git::detail

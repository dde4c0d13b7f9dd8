#pragma once
// Small line helpers shared by the Subversion parser files (not part of the module's interface).

#include "plugins/vcs_svn_plugin/parser.hpp"

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

namespace brevitron::vcs_svn::detail {

using vcs_kit::for_each_trimmed_line;

// ASCII-case-insensitive equality; `word` must be lower case.
bool equals_any_case(std::string_view line, std::string_view word);
bool contains(std::string_view text, std::string_view needle);
// Digits with one optional leading "+", no overflow.
std::optional<std::uint64_t> parse_u64(std::string_view word);
// The line without every trailing carriage return.
std::string_view without_trailing_crs(std::string_view line);

// The kit's walk over trimmed lines with this module's records.
template <typename Step>
std::optional<VcsDocument> walk(std::string_view text, VcsDocKind kind, Step&& step) {
  return vcs_kit::walk<VcsRecord>(text, kind, std::forward<Step>(step));
}

}  // namespace brevitron::vcs_svn::detail

#pragma once
// Small line helpers shared by the Subversion parser files (not part of the module's interface).

#include "plugins/vcs_parser_kit/line_tools.hpp"
#include "plugins/vcs_svn_plugin/parser.hpp"

#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>

namespace brevitron::vcs_svn::detail {

using vcs_kit::for_each_trimmed_line;
using vcs_kit::iequals;
using vcs_kit::without_trailing_crs;

// Digits with one optional leading "+", no overflow.
inline std::optional<std::uint64_t> parse_u64(std::string_view word) {
  return vcs_kit::parse_unsigned(word, std::numeric_limits<std::uint64_t>::max());
}

// The kit's walk over trimmed lines with this module's records.
template <typename Step>
std::optional<VcsDocument> walk(std::string_view text, VcsDocKind kind, Step&& step) {
  return vcs_kit::walk<VcsRecord>(text, kind, std::forward<Step>(step));
}

}  // namespace brevitron::vcs_svn::detail

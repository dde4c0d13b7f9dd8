#pragma once
// Small line tests shared by the Mercurial parser files (not part of the module's interface).

#include "core/text/lines.hpp"
#include "core/text/whitespace.hpp"
#include "plugins/vcs_hg_plugin/parser.hpp"
#include "plugins/vcs_parser_kit/line_tools.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace brevitron::vcs_hg::detail {

// Longer lines and "file:line" forms are messages rather than bare paths.
constexpr std::size_t kMaxBarePathBytes = 199;

using vcs_kit::iequals;
// The trimmed rest after `prefix` when `line` starts with it. A view into `line`.
std::optional<std::string_view> rest_after(std::string_view line, std::string_view prefix);
// As `rest_after`, then trailing full stops removed; nothing when that leaves nothing.
std::optional<std::string_view> rest_without_stops(std::string_view line, std::string_view prefix);
// A `Status` without character when `line` looks like a path, else a `Line`.
VcsRecord path_or_line(std::string_view line);

// The kit's walk over trimmed lines with this module's records.
template <typename Step>
std::optional<VcsDocument> walk(std::string_view text, VcsDocKind kind, Step&& step) {
  return vcs_kit::walk<VcsRecord>(text, kind, std::forward<Step>(step));
}

}  // namespace brevitron::vcs_hg::detail

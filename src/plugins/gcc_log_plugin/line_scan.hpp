#pragma once
// Line walking and trimming for the detector's hot loops, which visit every
// slice of every mixed log: the shared allocation-free walker and trim.

#include "core/utils/mod.hpp"

#include <string_view>

namespace brevitron::gcc_log {

using text::for_each_line;
using text::trim;

// ASCII white space as text::is_unicode_whitespace sees it.
constexpr bool is_ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace brevitron::gcc_log

#pragma once
// Line walking and trimming for the detector's hot loops, which visit every
// slice of every mixed log: the shared allocation-free walker and trim.

#include "core/text/ascii.hpp"
#include "core/text/lines.hpp"
#include "core/text/whitespace.hpp"

#include <string_view>

namespace brevitron::gcc_log {

using text::for_each_line;
using text::is_ascii_whitespace;
using text::trim;

}  // namespace brevitron::gcc_log

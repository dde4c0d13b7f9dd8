#pragma once
// How deep brackets nest in a text that may be JSON, measured without parsing it.

#include <cstddef>
#include <string_view>

namespace brevitron::text {

// Whether brackets outside JSON strings nest deeper than `max_depth` anywhere
// in `text`. A JSON tree costs tens of bytes per level, so a line of a few
// megabytes of "[{" would take gigabytes to parse; readers of records from
// logs refuse such text before parsing it.
bool json_nesting_deeper_than(std::string_view text, std::size_t max_depth);
// How deep a record read from a log line may nest; far beyond any real one.
inline constexpr std::size_t kMaxRecordJsonDepth = 128;

}  // namespace brevitron::text

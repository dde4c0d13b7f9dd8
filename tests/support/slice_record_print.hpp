#pragma once
// How a test failure shows a slice record: its producer, lines, offset and size.

#include "core/metrics/metrics_collector.hpp"

#include <ostream>

namespace brevitron {

inline void PrintTo(const SliceRecord& r, std::ostream* os) {
  *os << r.plugin << " lines " << r.start_line << "-" << r.end_line << " at " << r.byte_offset << " size " << r.size;
}

}  // namespace brevitron

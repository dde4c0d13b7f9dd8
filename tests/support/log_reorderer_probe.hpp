#pragma once
// Reads the context key a LogReorderer holds, so a test can name the key a
// line was given; the product only sees the groups the keys make.

#include "core/log_reorderer/log_reorderer.hpp"

#include <string>

namespace brevitron {

struct LogReordererProbe {
  static const std::string& current_key(const LogReorderer& r) { return r.current_key_; }
};

}  // namespace brevitron

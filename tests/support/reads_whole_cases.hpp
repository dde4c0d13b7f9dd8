#pragma once
// Tables of an input's two ends and whether a plugin reads such an input
// whole: every plugin that claims whole runs is tested on such a table.

#include "core/compression/plugin.hpp"

#include <gtest/gtest.h>

#include <span>
#include <string>

namespace brevitron::testing {

struct EndsCase {
  const char* name;
  std::string head;
  std::string tail;
  bool whole;
};

inline void expect_reads_whole(const Plugin& plugin, std::span<const EndsCase> cases) {
  for (const EndsCase& c : cases) EXPECT_EQ(plugin.reads_whole(c.head, c.tail), c.whole) << c.name;
}

}  // namespace brevitron::testing

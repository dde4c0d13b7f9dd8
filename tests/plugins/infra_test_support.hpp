#pragma once
// Case tables shared by the tests of the line-compacting tool plugins: keyword
// detection with a fixed confidence, and compactions compared line by line.

#include "core/compression/plugin.hpp"
#include "plugins/plugin_test_support.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brevitron::testing_support {

struct DetectCase {
  const char* name;
  std::string_view text;
  bool matched;
};

// Every case reports `confidence`, matched or not; only the flag tells.
inline void expect_detections(const Plugin& plugin, std::span<const DetectCase> cases, float confidence) {
  for (const DetectCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Detection d = plugin.detect(make_slice(c.text));
    EXPECT_EQ(d.matched, c.matched);
    EXPECT_FLOAT_EQ(d.confidence, confidence);
  }
}

struct CompactCase {
  const char* name;
  std::string text;
  std::vector<std::string> want;  // the output lines; empty: the text comes back unchanged
};

inline void expect_compactions(const std::function<std::string(std::string_view)>& compact,
                               std::span<const CompactCase> cases) {
  for (const CompactCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string want;
    for (std::size_t i = 0; i < c.want.size(); ++i) want += (i > 0 ? "\n" : "") + c.want[i];
    EXPECT_EQ(compact(c.text), c.want.empty() ? c.text : want);
  }
}

}  // namespace brevitron::testing_support

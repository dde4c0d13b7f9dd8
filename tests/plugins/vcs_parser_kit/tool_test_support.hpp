#pragma once
// Helpers shared by the Bazaar, Darcs and Fossil module tests: a "vcs" route
// that reads one tool's command lines, padding past a dispatcher's size
// threshold, and tables of digest cases.

#include "core/plugin_config_loader/plugin_config_loader.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace brevitron::vcs_kit::testing {

// While alive, the command reader answers for `keyword` on this thread.
inline ScopedRouteCapabilities vcs_route(std::string keyword) {
  RunRouteCapability route;
  route.name = "vcs";
  route.route.command_keywords = {std::move(keyword)};
  return ScopedRouteCapabilities({route});
}

// `text` with blank lines added up to the dispatchers' 50-byte threshold.
inline std::string padded(std::string text) {
  while (text.size() < 50) text += '\n';
  return text;
}

struct DigestCase {
  const char* name;
  std::string (*digest)(std::string_view);
  std::string input;
  std::string want;
};

inline void expect_digests(const std::vector<DigestCase>& cases) {
  for (const DigestCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.digest(c.input), c.want);
  }
}

struct TextCase {
  const char* name;
  std::string input;
  std::string want;
};

// One digest's cases.
inline void expect_texts(std::string (*digest)(std::string_view), const std::vector<TextCase>& cases) {
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(digest(c.input), c.want);
  }
}

}  // namespace brevitron::vcs_kit::testing

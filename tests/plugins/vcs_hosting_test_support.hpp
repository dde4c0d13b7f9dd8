#pragma once
// Shared by the code-hosting and review CLI module tests: a "vcs" command route
// naming their tools, so the dispatchers' command-word tables can be reached,
// and the reader of their sample outputs.

#include "core/plugin_config_loader/plugin_config_loader.hpp"
#include "support/plugin_harness.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace brevitron::testing {

// While alive, command lines of these tools read as (tool, words) on this thread.
class HostingRoute {
 public:
  HostingRoute() : scope_({route()}) {}

 private:
  static RunRouteCapability route() {
    RunRouteCapability capability;
    capability.name = "vcs";
    capability.route.command_keywords = {"gh", "glab", "az", "bitbucket", "gerrit", "git", "repo"};
    return capability;
  }
  ScopedRouteCapabilities scope_;
};

// Without any route: the dispatchers take their generic path.
class NoRoute {
 public:
  NoRoute() : scope_(builtin_run_route_capabilities()) {}

 private:
  ScopedRouteCapabilities scope_;
};

// One row of a table: a function of the module, its input and the text it must return.
struct TextCase {
  const char* name;
  std::function<std::string(std::string_view)> run;
  std::string input;
  std::string want;
};
inline void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

// The same for the functions that may answer nothing.
struct MaybeCase {
  const char* name;
  std::function<std::optional<std::string>(std::string_view)> run;
  std::string input;
  std::optional<std::string> want;
};
inline void PrintTo(const MaybeCase& c, std::ostream* os) { *os << c.name; }

// Table tests run without a command route unless a case installs one.
class TextTableTest : public ::testing::TestWithParam<TextCase> {
 protected:
  const NoRoute no_route_;
};
class MaybeTableTest : public ::testing::TestWithParam<MaybeCase> {};

inline std::string case_name(const ::testing::TestParamInfo<TextCase>& info) { return info.param.name; }
inline std::string maybe_case_name(const ::testing::TestParamInfo<MaybeCase>& info) { return info.param.name; }

// `text` with trailing blanks that take it past the dispatchers' 50-byte threshold.
inline std::string padded(std::string text) { return text + std::string(60, ' '); }

}  // namespace brevitron::testing

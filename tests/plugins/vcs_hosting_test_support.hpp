#pragma once
// Shared by the code-hosting and review CLI module tests: a "vcs" command route
// naming their tools, so the dispatchers' command-word tables can be reached,
// and the reader of their sample outputs.

#include "core/plugin_config_loader/mod.hpp"
#include "support/plugin_harness.hpp"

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

// `count` copies of `line`, each followed by a line feed.
inline std::string repeat_line(std::string_view line, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) {
    out += line;
    out += '\n';
  }
  return out;
}

}  // namespace brevitron::testing

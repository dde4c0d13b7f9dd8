// The version-control modules depend one way: the tool modules use only the
// shared base (tool identity, command lines, line helpers, block detectors)
// and the parser kit; the `vcs` plugin's routing uses them, never the reverse.
// Read from the sources, so a new include that closes a cycle fails here.

#include "support/source_tree.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace brevitron {
namespace {

namespace fs = std::filesystem;

struct Include {
  std::string file;    // relative to src/
  std::string target;  // the quoted path
};

std::vector<Include> quoted_includes(const fs::path& src, const fs::path& dir) {
  std::vector<Include> out;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    const std::string ext = entry.path().extension().string();
    if (ext != ".hpp" && ext != ".cpp") continue;
    std::ifstream in(entry.path());
    for (std::string line; std::getline(in, line);) {
      constexpr std::string_view kDirective = "#include \"";
      if (!line.starts_with(kDirective)) continue;
      const std::size_t end = line.find('"', kDirective.size());
      out.push_back({fs::relative(entry.path(), src).generic_string(),
                     line.substr(kDirective.size(), end - kDirective.size())});
    }
  }
  return out;
}

// The plugin directory a quoted include names ("plugins/vcs_git_plugin/x.hpp" -> "vcs_git_plugin"), or "".
std::string plugin_dir(const std::string& path) {
  if (!path.starts_with("plugins/")) return "";
  const std::size_t slash = path.find('/', 8);
  return slash == std::string::npos ? "" : path.substr(8, slash - 8);
}

TEST(VcsLayeringTest, ToolModulesUseOnlyTheBaseAndTheKit) {
  const fs::path src = brevitron::test_support::source_tree() / "src";
  std::size_t modules = 0;
  for (const auto& entry : fs::directory_iterator(src / "plugins")) {
    const std::string name = entry.path().filename().string();
    if (!entry.is_directory() || !name.starts_with("vcs_") || name == "vcs_plugin") continue;
    ++modules;
    std::vector<std::string> allowed = {name, "vcs_parser_kit"};
    if (name == "vcs_parser_kit") allowed = {name};
    if (name != "vcs_base" && name != "vcs_parser_kit") allowed.push_back("vcs_base");
    for (const Include& include : quoted_includes(src, entry.path())) {
      const std::string dir = plugin_dir(include.target);
      const bool ok = include.target.starts_with("core/") ||
                      std::find(allowed.begin(), allowed.end(), dir) != allowed.end();
      EXPECT_TRUE(ok) << include.file << " includes " << include.target;
    }
  }
  EXPECT_GE(modules, 15u);
}

TEST(VcsLayeringTest, OnlyTheRegistryReachesThePlugin) {
  const fs::path src = brevitron::test_support::source_tree() / "src";
  for (const Include& include : quoted_includes(src, src)) {
    if (plugin_dir(include.target) != "vcs_plugin") continue;
    const bool inside = include.file.starts_with("plugins/vcs_plugin/");
    EXPECT_TRUE(inside || include.file == "plugins/plugin_registry.cpp") << include.file << " includes " << include.target;
  }
}

}  // namespace
}  // namespace brevitron

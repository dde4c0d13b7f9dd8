// Annotations of the tools other than git, with the switch on: each run of
// lines from one origin is headed once by its revision, author and date, and
// every line of the file follows byte for byte, with or without the command line.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/plugin_config_loader/plugin_config_loader.hpp"
#include "core/utils/model_tokens.hpp"
#include "plugins/plugin_test_support.hpp"
#include "plugins/vcs_plugin/vcs_plugin.hpp"
#include "support/plugin_harness.hpp"

namespace brevitron {
namespace {

using testing_support::compress_once;
using testing_support::joined;

RunRouteCapability vcs_route() {
  RunRouteCapability route;
  route.name = "vcs";
  route.route.command_keywords = {"svn", "hg", "cvs", "bzr", "brz", "fossil"};
  return route;
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    out.push_back(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  return out;
}

TEST(AnnotationRoutingTest, EachRunIsHeadedOnceAndEveryLineKept) {
  struct Case {
    const char* file;
    const char* command;
    // The origin lines of the two runs, in the order they stand.
    const char* first_origin;
    const char* second_origin;
  };
  const Case cases[] = {
      {"svn_blame.txt", "svn blame minidom.py", "r2 @omar:", "r3 @lena:"},
      {"svn_blame_v.txt", "svn blame -v minidom.py", "r2 @omar 2026-12-17 05:41:31 +0000 (Thu, 17 Dec 2026):",
       "r3 @lena 2026-12-17 05:41:33 +0000 (Thu, 17 Dec 2026):"},
      {"hg_annotate_un.txt", "hg annotate -u -n minidom.py", "omar 0:", "lena 1:"},
      {"hg_annotate_undc.txt", "hg annotate -u -n -d -c minidom.py",
       "omar 0 30e84064e14c Fri Dec 11 11:01:00 2026 +0000:", "lena 1 3b20dce7a826 Sat Dec 12 12:02:00 2026 +0000:"},
      {"brz_annotate.txt", "brz annotate minidom.py", "1 omar@ex |", "2 lena@ex |"},
      {"brz_annotate_long.txt", "brz annotate --long minidom.py", "1 omar@example.org 20261217 |",
       "2 lena@example.org 20261217 |"},
      {"cvs_annotate.txt", "cvs annotate minidom.py", "1.1 (root 17-Dec-26):", "1.2 (root 17-Dec-26):"},
      {"fossil_blame.txt", "fossil blame minidom.py", "cafe4c0fe4 2026-12-17 omar:", "245fc3a82d 2026-12-17 lena:"},
  };
  const VcsPlugin plugin = VcsPlugin::with_defaults();
  const ScopedRouteCapabilities scope({vcs_route()});
  for (const Case& c : cases) {
    const std::string bare = testing::read_test_data("vcs_annotations", c.file);
    const std::vector<std::string_view> rows = split_lines(bare);
    // Every row of a fixture sets its code at the column of the first row's opening quotes.
    const std::size_t column = rows.front().find("\"\"\"");
    ASSERT_NE(column, std::string_view::npos) << c.file;
    for (const bool headed : {false, true}) {
      SCOPED_TRACE(std::string(c.file) + (headed ? " with its command line" : " bare"));
      const std::string input = headed ? "$ " + std::string(c.command) + "\n" + bare : bare;
      const vcs::ScopedAiCompact on(true, 0);
      const std::string out = joined(compress_once(plugin, input, std::make_shared<DictionaryManager>()));
      EXPECT_LT(estimated_model_tokens(out), estimated_model_tokens(input));
      if (headed) {
        EXPECT_TRUE(out.starts_with("$ " + std::string(c.command) + "\n"));
      }
      const std::vector<std::string_view> lines = split_lines(out);
      // The code of each row, in order, each on a line of its own.
      std::size_t at = 0;
      for (std::string_view row : rows) {
        const std::string_view code = row.size() > column ? row.substr(column) : std::string_view();
        while (at < lines.size() && lines[at] != code) ++at;
        ASSERT_LT(at, lines.size()) << "lost: " << row;
        ++at;
      }
      std::vector<std::string_view> origins;
      for (std::string_view line : lines) {
        if (line == c.first_origin || line == c.second_origin) origins.push_back(line);
      }
      EXPECT_EQ(origins, (std::vector<std::string_view>{c.first_origin, c.second_origin})) << out;
    }
  }
}

// fossil annotate numbers each row: the number stays with its line, as
// printed, and the runs are of the revision and its day.
TEST(AnnotationRoutingTest, FossilAnnotateKeepsEachNumberWithItsLine) {
  const VcsPlugin plugin = VcsPlugin::with_defaults();
  const ScopedRouteCapabilities scope({vcs_route()});
  const std::string bare = testing::read_test_data("vcs_annotations", "fossil_annotate.txt");
  const std::string want =
      "1f6da68225 2026-12-17:\n1: import os\na44d4100db 2026-12-17:\n2: import sys\n"
      "1f6da68225 2026-12-17:\n3: \n4: def main():\n5:     return 0\n"
      "a44d4100db 2026-12-17:\n6: \n7: if __name__ == \"__main__\":\n8:     sys.exit(main())\n";
  for (const bool headed : {false, true}) {
    SCOPED_TRACE(headed ? "with its command line" : "bare");
    const std::string head = headed ? "$ fossil annotate m.py\n" : "";
    const vcs::ScopedAiCompact on(true, 0);
    const std::string out = joined(compress_once(plugin, head + bare, std::make_shared<DictionaryManager>()));
    EXPECT_EQ(out, head + want);
  }
}

// The switch off leaves every annotation as it came.
TEST(AnnotationRoutingTest, SwitchOffKeepsTheRows) {
  const VcsPlugin plugin = VcsPlugin::with_defaults();
  const ScopedRouteCapabilities scope({vcs_route()});
  for (const char* file : {"svn_blame.txt", "hg_annotate_undc.txt", "brz_annotate.txt", "cvs_annotate.txt", "fossil_blame.txt",
                           "fossil_annotate.txt"}) {
    const std::string bare = testing::read_test_data("vcs_annotations", file);
    const vcs::ScopedAiCompact off(false, 0);
    EXPECT_EQ(joined(compress_once(plugin, bare, std::make_shared<DictionaryManager>())), bare) << file;
  }
}

}  // namespace
}  // namespace brevitron

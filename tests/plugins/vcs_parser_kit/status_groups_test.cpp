#include "plugins/vcs_parser_kit/status_groups.hpp"

#include <gtest/gtest.h>

#include <string_view>
#include <utility>

namespace brevitron::vcs_kit {
namespace {

TEST(StatusGroupsTest, OneLinePerStatusAndDirectory) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      // hg: every file keeps its own status; groups stand in the order they first show.
      {"hg status -A\nM src/a.c\nC src/b.c\nC lib/x.c\nC src/c.c\nC src/d.c\nC lib/y.c\n",
       "hg status -A\nM src/a.c\nC src/: b.c c.c d.c\nC lib/: x.c y.c\n"},
      // git's two columns: a blank column reads "." so index and worktree stay apart.
      {" M src/a.c\n M src/b.c\nM  src/c.c\nM  src/d.c\n?? src/e.c", ".M src/: a.c b.c\nM. src/: c.c d.c\n?? src/e.c"},
      // svn's seven flag columns, the first one set.
      {"M       src/a.c\nM       src/b.c\n?       src/c.c", "M src/: a.c b.c\n? src/c.c"},
  };
  for (const auto& [input, want] : cases) {
    SCOPED_TRACE(std::string(input));
    EXPECT_EQ(group_status_lines(input), want);
  }
}

TEST(StatusGroupsTest, LinesItCannotGroupExactlyStayAsTheyCame) {
  const std::string_view cases[] = {
      // A name holding a blank could not be told from the next one.
      "M src/a b.c\nM src/c d.c\n",
      // A rename, a quoted path, and svn flags past the first column.
      "R  src/a.c -> src/b.c\nR  src/c.c -> src/d.c\n",
      "M  \"src/a\\tb.c\"\nM  \"src/c\\td.c\"\n",
      "M     * src/a.c\nM     * src/b.c\n",
      // Nothing shared: grouping would save nothing.
      "M a/x.c\nM b/y.c\n",
      "",
  };
  for (std::string_view input : cases) {
    SCOPED_TRACE(std::string(input));
    EXPECT_EQ(group_status_lines(input), input);
  }
}

}  // namespace
}  // namespace brevitron::vcs_kit

/*
 * Checks the plugin object from outside: detect() gives a verdict on one slice of text, and
 * compress_once() runs a whole session and hands back tokens, plugin name and metadata. A table of
 * short texts drives the first test, a session of two commands the second. No state passes between
 * them, as each test builds its own plugin.
 */
#include "plugins/shell_session_plugin/types.hpp"

#include "plugins/plugin_test_support.hpp"

#include <gtest/gtest.h>

namespace brevitron {
namespace {

using testing_support::compress_once;
using testing_support::make_slice;

TEST(ShellSessionTest, Detect) {
  struct Case {
    std::string_view text;
    bool want;
  };
  const Case cases[] = {
      {"user@host:~$ ls", true},       {"root@box:/# id", true},   {"echo hi > out.txt", true},
      {"PS C:\\> dir", true},          {"C:\\Users>", true},       {"~$", true},
      {"plain words only", false},     {"cost: $5", false},        {"", false},
  };
  const ShellSessionPlugin plugin;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    const Detection d = plugin.detect(make_slice(c.text));
    EXPECT_EQ(d.matched, c.want);
    // The confidence is 0.4 on a miss as well as on a hit, so only matched carries the verdict.
    EXPECT_FLOAT_EQ(d.confidence, 0.4F);
  }
}

TEST(ShellSessionTest, OneTokenPerBlockAndFollowersInOrder) {
  const ShellSessionPlugin plugin;
  const CompressResult result = compress_once(plugin, "u@h:~$ make\nok\nu@h:~$ ls\na  b\n");
  // A wrong count ends the test here, before tokens[1] could be read out of range.
  ASSERT_EQ(result.tokens.size(), 2u);
  EXPECT_EQ(result.tokens[0].text, "u@h:~$ make\nok\n");
  EXPECT_EQ(result.tokens[1].text, "u@h:~$ ls\na b\n");
  EXPECT_EQ(result.plugin, "shell_session");
  EXPECT_FALSE(result.metadata.has_value());
  EXPECT_EQ(plugin.next_plugins(), (std::vector<std::string_view>{"rust_go", "git_diff", "kubernetes_docker", "pytest",
                                                                  "nodejs", "terraform", "maven", "bazel"}));
}

}  // namespace
}  // namespace brevitron

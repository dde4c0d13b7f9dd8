/*
 * Tests how the plugin claims text and what it returns once it has. Two tables feed detect(), one
 * mostly with sessions and one with look-alikes that must be left to other plugins, so a change to
 * the detection rules has to satisfy both. The last test sends a session through compress_once()
 * and checks tokens, name, metadata and the list of following plugins. Each test has its own
 * plugin object.
 */
#include "plugins/shell_session_plugin/shell_session_plugin.hpp"

#include "plugins/plugin_test_support.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>

namespace brevitron {
namespace {

using testing_support::compress_once;
using testing_support::make_slice;

TEST(ShellSessionTest, Detect) {
  struct Case {
    std::string_view text;
    bool want;
  };
  // A prompt that shows a user, a directory or a drive is enough by itself, even with no command,
  // as in "~$". The row with bare "$ " prompts has two of them, and colour escapes around a prompt
  // do not hide it.
  const Case cases[] = {
      {"user@host:~$ ls", true},
      {"root@box:/# id", true},
      {"PS C:\\> dir", true},
      {"C:\\Users>", true},
      {"~$", true},
      {"~/src % git pull\nAlready up to date.\n", true},
      {"$ make\ncc -o app main.c\n$ ./app\nhello\n", true},
      {"\x1B[32mu@h:~$\x1B[0m ls\nA    B\n", true},
      {"plain words only", false},
      {"cost: $5", false},
      {"", false},
  };
  const ShellSessionPlugin plugin;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    const Detection d = plugin.detect(make_slice(c.text));
    EXPECT_EQ(d.matched, c.want);
    // Checked for misses too: the value is fixed at 0.4 and says nothing about whether the text
    // matched.
    EXPECT_FLOAT_EQ(d.confidence, 0.4F);
  }
}

// Text with prompt-like signs that is no transcript, so the plugin that knows
// it must win it: code, a plan, build-tool causes, a quote, a Windows path, one
// command heading a long listing. Added diff lines start blocks once a session
// is claimed, yet are no evidence of one.
TEST(ShellSessionTest, LeavesTextThatIsNoSession) {
  std::string pods = "$ kubectl get pods -n shop-prod\nNAME                     READY   STATUS    RESTARTS   AGE\n";
  // Adds 16 rows, numbered 00 to 15, so that the only prompt is followed by 17 lines of output
  // including the header. This is the counterpart of the "$ make" session above, where a second
  // prompt supports the first.
  for (int i = 0; i < 16; ++i) pods += fmt::format("orders-7c9f8d6b5d-x2k{:02}   1/1     Running   0          6d\n", i);
  struct Case {
    const char* name;
    std::string text;
  };
  // Several rows hold a sign that a prompt could end in, but in another role: ">" as a comparison,
  // redirection, quote or arrow, "$" before an amount or a variable, "#" before a comment. Looking
  // for the sign alone would claim them all.
  const Case cases[] = {
      {"ComparisonInCode",
       "export function lineTotal(line) {\n  if (line.quantity > MAX_LINES) {\n"
       "    throw new RangeError(`too many units on ${line.sku}`);\n  }\n  return line.cents * line.quantity;\n}\n"},
      {"RedirectionInAScript", "#!/bin/sh\n# build the release\nmake > build.log 2>&1\necho hi > out.txt\n"},
      {"PlanResourceHeader",
       "  # aws_s3_bucket.orders_0 will be created\n  + resource \"aws_s3_bucket\" \"orders_0\" {\n"
       "      + bucket = \"example-orders-0\"\n    }\n"},
      {"BuildToolCause",
       "* What went wrong:\nExecution failed for task ':app:compileReleaseKotlin'.\n"
       "> A failure occurred while executing org.jetbrains.kotlin.compilerRunner.GradleCompilerRunnerWithWorkers\n"
       "   > Compilation error. See log for more details\n"},
      {"HelpPointer", "[ERROR] Failed to execute goal org.apache.maven.plugins:maven-surefire-plugin:2.22.3:test\n"
                      "[ERROR] -> [Help 1]\n"},
      {"QuoteAndHeading", "# Release notes\n> Shipping on Monday\n"},
      {"CompilerErrorOnADrive", "C:\\src\\app.cpp(12): error C2065: 'x': undeclared identifier in vector<int>\n"},
      {"CopyArrow", "C:\\build\\app.exe -> D:\\release\\app.exe\n"},
      {"AmountAndVariable", "$ 12.50 due\n${HOME}/bin\n"},
      {"AddedDiffLines", "+added line\n+another\n"},
      {"OneCommandHeadingAListing", pods},
  };
  const ShellSessionPlugin plugin;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(plugin.detect(make_slice(c.text)).matched);
  }
}

// The two prompts give two tokens, each with its command and output together. Only the ls output
// has its spaces squeezed, from "a  b" to "a b".
TEST(ShellSessionTest, OneTokenPerBlockAndFollowersInOrder) {
  const ShellSessionPlugin plugin;
  const CompressResult result = compress_once(plugin, "u@h:~$ make\nok\nu@h:~$ ls\na  b\n");
  ASSERT_EQ(result.tokens.size(), 2u);
  EXPECT_EQ(result.tokens[0].text, "u@h:~$ make\nok\n");
  EXPECT_EQ(result.tokens[1].text, "u@h:~$ ls\na b\n");
  EXPECT_EQ(result.plugin, "shell_session");
  EXPECT_FALSE(result.metadata.has_value());
  // Vector equality makes the order part of the contract, so moving a name in the list fails here
  // just as removing one does.
  EXPECT_EQ(plugin.next_plugins(), (std::vector<std::string_view>{"rust_go", "git_diff", "kubernetes_docker", "pytest",
                                                                  "nodejs", "terraform", "maven", "bazel"}));
}

}  // namespace
}  // namespace brevitron

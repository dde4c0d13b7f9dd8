/*
 * Holds BazelPlugin to exact results on three routes: detect on a slice, the static compact_bazel
 * on a text, and a full compression through the harness. Expected compact texts open with the
 * input's first line, the anchor, followed by the lines worth keeping or by a folded record such
 * as VER or TARGETS. Where nothing beyond the anchor is kept, the whole text is expected back
 * instead. The cases are independent of each other and compare byte for byte, so a changed blank
 * or line feed in the output shows up here.
 */
#include "plugins/bazel_plugin/bazel_plugin.hpp"

#include "core/dictionary/dictionary_engine.hpp"
#include "support/plugin_harness.hpp"

#include <gtest/gtest.h>

#include <string>

namespace brevitron {
namespace {

using testing::compress_one;
using testing::slice_of;

TEST(BazelPluginTest, Detect) {
  // One const plugin serves both kinds of input below, so a verdict cannot lean on an earlier
  // call.
  const BazelPlugin plugin;
  for (const char* text : {"$ Bazel Build //x", "bazel test //...", "INFO: Analyzed 3 targets", "Build completed"}) {
    SCOPED_TRACE(text);
    const Detection d = plugin.detect(slice_of(text));
    EXPECT_TRUE(d.matched);
    EXPECT_FLOAT_EQ(d.confidence, 0.9F);
  }
  // A phrase at the very end, after a long line, or in mixed case counts; one
  // broken by a line feed or by a non-ASCII letter does not.
  for (const std::string& text : {std::string(70, 'x') + "\nok BUILD COMPLETED", std::string("xx bAzEl TeSt")}) {
    EXPECT_TRUE(plugin.detect(slice_of(text)).matched) << text;
  }
  // The last word is split into two literals because a hex escape takes every hex digit that
  // follows: without the split, the "d" would be read as part of the escape for the second byte.
  // "info:analyzed" fails for want of the blank after the colon.
  for (const char* text : {"cmake --build .", "bazel\nbuild", "build complet\xc3\xa9" "d", "info:analyzed"}) {
    EXPECT_FALSE(plugin.detect(slice_of(text)).matched) << text;
  }
}

TEST(BazelPluginTest, CompactsEachCommand) {
  struct Case {
    const char* name;
    std::string input;
    std::string want;
  };
  // Kept lines lose their indentation and inner runs of blanks: "//pkg:test   \t PASSED in 0.1s"
  // becomes "//pkg:test PASSED in 0.1s". The exception is a test's own log, where "    Which is:
  // 2" stays as printed. A query's targets are counted and joined, so three label lines give
  // "TARGETS[3]: ". An anchor that also meets a keep rule is written twice, once for each role.
  const Case cases[] = {
      {"Version", "$ bazel version\nBuild label: 7.1.0\nBuild target: @@//src/main/java:BazelServer\nBuild time: x\n",
       "$ bazel version\nVER 7.1.0 target=@@//src/main/java:BazelServer"},
      {"VersionLabelOnly", "$ bazel version\nBuild label: 7.1.0\n", "$ bazel version\nVER 7.1.0"},
      {"Query", "$ bazel query //...\n//a:x\n  //a:y\n//b:z\nLoading: 0 packages\n",
       "$ bazel query //...\nTARGETS[3]: //a:x, //a:y, //b:z"},
      {"QueryWithoutTargets", "$ bazel query 'x'\nINFO: Empty results\n", "$ bazel query 'x'\nTARGETS: 0"},
      {"Test",
       "$ bazel test //pkg:all\n[12 / 40] Compiling pkg/a.cc\nINFO: Analyzed 2 targets (3 packages loaded).\n"
       "INFO: Found 2 test targets...\nINFO: Elapsed time: 3.1s\nINFO: Build completed successfully, 9 total actions\n"
       "//pkg:test   \t PASSED in 0.1s\n//pkg:other  FAILED in 0.2s\nExecuted 2 out of 2 tests\n",
       "$ bazel test //pkg:all\nINFO: Analyzed 2 targets (3 packages loaded).\nINFO: Found 2 test targets...\n"
       "INFO: Elapsed time: 3.1s\nINFO: Build completed successfully, 9 total actions\n//pkg:test PASSED in 0.1s\n"
       "//pkg:other FAILED in 0.2s\nExecuted 2 out of 2 tests"},
      // The closing paragraph of a failed run: its verdict and its test count.
      {"FailedRunSummary",
       "INFO: Elapsed time: 84.311s, Critical Path: 41.02s\nINFO: 1402 processes: 611 internal.\n"
       "FAILED: Build did NOT complete successfully\n"
       "Executed 6 out of 7 tests: 5 tests pass, 1 fails locally and 1 was skipped.\n",
       "INFO: Elapsed time: 84.311s, Critical Path: 41.02s\nINFO: Elapsed time: 84.311s, Critical Path: 41.02s\n"
       "INFO: 1402 processes: 611 internal.\nFAILED: Build did NOT complete successfully\n"
       "Executed 6 out of 7 tests: 5 tests pass, 1 fails locally and 1 was skipped."},
      {"TargetOutputs",
       "$ bazel build //main:app\nTarget //main:app up-to-date:\n  bazel-bin/main/app\nnoise after\n"
       "  bazel-bin/main/app.runfiles\nINFO: Elapsed time: 1s\n",
       "$ bazel build //main:app\nTarget //main:app up-to-date:\nbazel-bin/main/app\nbazel-bin/main/app.runfiles\n"
       "INFO: Elapsed time: 1s"},
      {"BlankLineEndsTargetOutputs", "bazel build //a\nTarget //a up-to-date:\n\n  indented later\nx",
       "bazel build //a\nTarget //a up-to-date:"},
      {"AnchorAddedTwice", "INFO: Analyzed target //a:b (1 packages loaded).\nLoading\n",
       "INFO: Analyzed target //a:b (1 packages loaded).\nINFO: Analyzed target //a:b (1 packages loaded)."},
      // What a clean or sync did is not made up from its command: with nothing to keep, the text comes back.
      {"Clean", "$ bazel clean --expunge\nINFO: Starting clean.\n", "$ bazel clean --expunge\nINFO: Starting clean.\n"},
      {"Sync", "$ bazel sync\nLoading\n", "$ bazel sync\nLoading\n"},
      // A failing test's log keeps its place and reason, as printed.
      {"TestOutputKept",
       "$ bazel test //s:t\nFAIL: //s:t (see /c/test.log)\nINFO: From Testing //s:t:\n"
       "==================== Test output for //s:t:\ns/t.cc:84: Failure\nExpected equality of these values:\n"
       "  size()\n    Which is: 2\n  3\n[  FAILED  ] T.Evicts (3 ms)\n"
       "================================================================================\n"
       "INFO: Build completed, 1 test FAILED, 9 total actions\n",
       "$ bazel test //s:t\nFAIL: //s:t (see /c/test.log)\n==================== Test output for //s:t:\n"
       "s/t.cc:84: Failure\nExpected equality of these values:\n  size()\n    Which is: 2\n  3\n"
       "[  FAILED  ] T.Evicts (3 ms)\n================================================================================\n"
       "INFO: Build completed, 1 test FAILED, 9 total actions"},
      {"NothingKeptGivesTheText", "just\nsome lines\n", "just\nsome lines\n"},
      {"FailedWordKept", "bazel build\nlinking FAILED: x\n", "bazel build\nlinking FAILED: x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The final line feed tells the two outcomes apart: a compacted text ends without one, while a
    // text handed back for want of kept lines still has it.
    EXPECT_EQ(BazelPlugin::compact_bazel(c.input), c.want);
  }
}

TEST(BazelPluginTest, CompressStripsEscapesKeepsErrorAndNeverExpands) {
  const BazelPlugin plugin;
  // Nothing beyond the anchor is kept: the text comes back, without its escape sequences.
  EXPECT_EQ(compress_one(plugin, "\x1b[32mhello\x1b[0m\nworld\n").text, "hello\nworld\n");
  // The numbers leave room for the doubled anchor. The log has 198 bytes; dropping three progress
  // lines (66 bytes) and the colour codes (9 bytes) makes up for a second anchor line of 67 bytes,
  // so the result has 189 and is still the shorter one.
  const std::string log =
      "\x1b[32mINFO:\x1b[0m Analyzed 1 target (0 packages loaded, 0 targets configured).\n"
      "[1 / 3] Compiling a.cc\n[2 / 3] Compiling b.cc\n[3 / 3] Linking app\n"
      "ERROR: /src/BUILD:3:10: Compiling a.cc failed: (Exit 1)\n";
  EXPECT_EQ(compress_one(plugin, log).text,
            "INFO: Analyzed 1 target (0 packages loaded, 0 targets configured).\n"
            "INFO: Analyzed 1 target (0 packages loaded, 0 targets configured).\n"
            "ERROR: /src/BUILD:3:10: Compiling a.cc failed: (Exit 1)");
}

TEST(BazelPluginTest, HostileInputReturns) {
  const BazelPlugin plugin;
  // Three million tabs stand in front of one short word, so trimming has to cope with a very long
  // run of blanks and still keep the ERROR line.
  const std::string huge = "bazel build //x\n" + std::string(3'000'000, '\t') + "ERROR\n";
  EXPECT_EQ(compress_one(plugin, huge).text, "bazel build //x\nERROR");
  // The length is given because the text holds a NUL byte, where a plain literal conversion would
  // stop. It counts 10 + 1 + 4 + 1 + 10 = 26 bytes and must change with the literal.
  const std::string binary("bazel test\n\xff\0\x1b[\n//a FAILED", 26);
  EXPECT_FALSE(compress_one(plugin, binary).text.empty());
}

}  // namespace
}  // namespace brevitron

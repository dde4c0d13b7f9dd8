/*
 * Checks the .NET output plugin through its public calls: detect, compress, normalize, decompress
 * and the cheap pre-check. Most tests walk a table of short texts and name the row with a scoped
 * trace, so a failure points at its case. Detection is tested as a sum of weights that must pass a
 * threshold, compression as an exact output text. Oversized and binary inputs go down the same
 * compression path as the ordinary ones.
 */
#include "plugins/dotnet_plugin/dotnet_plugin.hpp"

#include "plugins/pre_check_test_support.hpp"
#include "support/plugin_harness.hpp"

#include <gtest/gtest.h>

#include <string>

namespace brevitron {
namespace {

using testing::compress_one;
using testing::slice_of;

TEST(DotNetPluginTest, DetectWeighsItsSigns) {
  struct Case {
    const char* name;
    std::string text;
    bool matched;
    float confidence;
  };
  const Case cases[] = {
      {"NothingDotNet", "hello world\n", false, 0.0F},
      {"SystemAloneSitsAtTheThreshold", "System.IO is a namespace\n", false, 0.3F},
      {"MicrosoftAndFrame", "Microsoft.Extensions\n   at App.Main()\n", true, 0.7F},
      {"AllThreeCapped",
       "System.Exception\n   at App.Main()\nsrc/A.cs(3,4): error CS0103: The name 'x' does not exist\n", true, 1.0F},
      {"ErrorLineAlone", "src/A.cs(3,4): error CS0103: The name 'x' does not exist\n", true, 0.5F},
      // Edges of the cheap checks that guard the two regexes.
      {"FrameAtTextStart", "at App.Main()", true, 0.4F},
      {"TabIndentedFrame", "x\n\tat App.Main()\n", true, 0.4F},
      {"NoBreakSpacesAroundAt", "x\n\u00a0at\u00a0App.Main()\n", true, 0.4F},
      {"FrameAfterLaterAt", "that at\n  at App.Main()\n", true, 0.4F},
      {"AtInsideWord", "x\n  what App.Main()\n", false, 0.0F},
      {"ParenthesisBeforeAtOnly", "f()\n  at App.Main\n", false, 0.0F},
      {"ErrorWordInOtherCase", "src/A.cs(3,4): ERROR CS0103: x\n", false, 0.0F},
      // MSBuild's closing summary, which follows the build after blank lines.
      {"BuildFailedVerdict", "Build FAILED.\n", true, 0.6F},
      {"SummaryCounts", "    20 Warning(s)\n    2 Error(s)\n", true, 0.6F},
      {"TimeElapsed", "Time Elapsed 00:00:14.83\r\n", true, 0.6F},
      {"SummaryAfterAnError", "src/A.cs(3,4): error CS0103: x\n\nBuild succeeded.\n", true, 1.0F},
      {"CountsWithoutANumber", "see Error(s) above\n", false, 0.0F},
      {"VerdictInASentence", "The Build FAILED. Retrying\n", false, 0.0F},
  };
  const DotNetPlugin plugin;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Detection d = plugin.detect(slice_of(c.text));
    EXPECT_EQ(d.matched, c.matched);
    // The score is a sum of floats, so it may differ from the literal in its last bits.
    EXPECT_FLOAT_EQ(d.confidence, c.confidence);
  }
}

TEST(DotNetPluginTest, CompressRewritesFramesAndErrorLines) {
  struct Case {
    const char* name;
    std::string input;
    std::string want;
  };
  // Indentation becomes two blanks, the argument list "...", and what follows the frame survives
  // only as a file and line. A rewritten text gains a final line feed; one with nothing to rewrite
  // gets none.
  const Case cases[] = {
      {"FrameWithFileAndLine", "   at Acme.Tax.Calc(Invoice i, Boolean r) in /src/Tax.cs:line 41",
       "  at Acme.Tax.Calc(...) in /src/Tax.cs:line 41\n"},
      {"FrameWithoutLocation", "    at System.Reflection.Invoke(Object o)\n", "  at System.Reflection.Invoke(...)\n"},
      {"TextAfterTheFrameIsDropped", "at A.B() trailing words\n", "  at A.B(...)\n"},
      {"OtherLinesKeptAndGainAFinalBreak", "Unhandled exception.\r\n   at A.B()\nend", "Unhandled exception.\n  at A.B(...)\nend\n"},
      {"NothingToDoKeepsTheText", "Build succeeded.\n    0 Warning(s)", "Build succeeded.\n    0 Warning(s)"},
      {"ErrorSpacingMadeCanonical", "src/A.cs(3,4):  error  CS0103:   The name 'x' does not exist\n",
       "src/A.cs(3,4): error CS0103: The name 'x' does not exist\n"},
      {"NonCsCodeUntouched", "src/A.vb(3,4): error  BC30451: 'x' is not declared\n",
       "src/A.vb(3,4): error  BC30451: 'x' is not declared\n"},
  };
  const DotNetPlugin plugin;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(compress_one(plugin, c.input).text, c.want);
  }
}

TEST(DotNetPluginTest, NormalizeHidesTheUserFolder) {
  const DotNetPlugin plugin;
  // The drive letter is rewritten with the folder, so "D:" and "c:" both end as "C:".
  EXPECT_EQ(plugin.normalize(R"(at D:\Users\jane\src\App.cs and c:\Users\bob\x)"),
            R"(at C:\Users\[USER]\src\App.cs and C:\Users\[USER]\x)");
  // Dropped arguments cannot be brought back, so the compressed frame is returned as it stands.
  EXPECT_EQ(plugin.decompress("  at A.B(...)", Dictionary{}), "  at A.B(...)");
}

TEST(DotNetPluginTest, HostileInputReturns) {
  const DotNetPlugin plugin;
  // The long run of opening parentheses after "in" forms no location and is dropped like other
  // trailing words.
  const std::string huge = "   at A.B(" + std::string(2'000'000, 'x') + ") in " + std::string(1'000'000, '(');
  EXPECT_EQ(compress_one(plugin, huge).text, "  at A.B(...)\n");
  // The length is given because the text holds a zero byte, at which a plain C string would end.
  const std::string binary("at \xff\xfe(\0) in x:line 9\n\x1b[31m", 26);
  EXPECT_FALSE(compress_one(plugin, binary).text.empty());
}

// Both false rows with a parenthesis show that it is not enough alone, nor beside the "at" inside
// "data".
TEST(DotNetPluginTest, PreCheckPassesEveryFrameSpacing) {
  // A frame's "at" may be followed by any white space, line breaks and
  // non-ASCII spaces among it; "System." alone is below the bar.
  testing_support::expect_pre_check_agrees(DotNetPlugin(), {
      {"x\n  at\tApp.Main()\n", true},
      {"x\n  at\nApp.Main()\n", true},
      {"x\n\u00a0at\u00a0App.Main()\n", true},
      {"x\n  at\u3000App.Main()\n", true},
      {"src/A.cs(3,4):\terror\tCS0103: x\n", true},
      {"System.IO is a namespace (really)\n", false},
      {"data (App.Main)\n", false},
  });
}

}  // namespace
}  // namespace brevitron

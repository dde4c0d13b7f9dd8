/*
 * Pins down when the noise filter claims a text and what it then does to it. Detection weighs how
 * much of the text is noise, so many cases come in pairs on either side of a limit. Compression is
 * checked for exact output, including the inputs it must leave alone. The remaining tests cover
 * hex references that resolve through a dictionary, steps switched off by options, and masked
 * percentages.
 */
#include "plugins/noise_filter_plugin/noise_filter_plugin.hpp"

#include "plugins/plugin_test_support.hpp"

#include <gtest/gtest.h>

#include <string>

namespace brevitron {
namespace {

using testing_support::bytes;
using testing_support::dictionary_of;
using testing_support::make_slice;

// The number makes the lines distinct, so folding tests prove that lines are grouped by their
// opening word and not by being equal. The caller supplies any blank before the number.
std::string repeat_lines(std::string_view line, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) {
    out += line;
    out += std::to_string(i);
    out.push_back('\n');
  }
  return out;
}

// The last cases mark off a progress-meter row by its shape. It opens with a whole number, so the
// row starting with 1.25 fails although its times are there, and it holds clock times, so a long
// row of plain counters fails too.
TEST(NoiseFilterTest, Detect) {
  struct Case {
    const char* name;
    // Owns its bytes, since many cases are joined from pieces at run time and some contain NUL.
    std::string text;
    bool matched;
    float confidence;
  };
  // Several rules need a share of the lines, not one hit. Percentages match on 2 of 4 lines but
  // not on 2 of 5, hashes on 2 of 4 but not on 2 of 6, and meter rows on 2 of 3 but not on 1 of 5.
  // Noise lines must also stand six in a row: ScatteredProgressWords has six among seven lines,
  // yet its longest run is five. Once they match, 6 of 12 lines score 0.5, while 6 of 20 would
  // score 0.3 and are raised to 0.4.
  const Case cases[] = {
      {"ControlBytesInHead", bytes("ab\x00" "cd"), true, 1.0F},
      // A log with one stray control byte is text: only a tenth or more of
      // bytes that are no text makes binary data.
      {"OneControlByteInLog", repeat_lines("2024-05-01 10:00:00 INFO worker ready ", 60) + "\x01\n", false, 0.6F},
      {"TenthOfBytesAreControl", std::string(9, 'x') + "\x01", true, 1.0F},
      {"LessThanATenth", std::string(10, 'x') + "\x01", false, 0.6F},
      {"ControlBytesBeyondHead", std::string(2000, 'x') + bytes("\x00\x00\x00\x00"), false, 0.6F},
      {"ReplacementCharactersAreNoText", "\x01" "\xEF\xBF\xBD\xEF\xBF\xBD" + std::string(60, 'x'), true, 1.0F},
      {"OverstrikeIsText", "N\bNA\bAM\bME\bE\n", false, 0.6F},
      {"ControlBytesInBlockTail", std::string(62, 'x') + std::string(8, '\x0b'), true, 1.0F},
      {"ControlBytesJustPastWholeBlocks", std::string(32, 'x') + std::string(5, '\x01'), true, 1.0F},
      {"ControlByteEndsShortText", "abc\x01", true, 1.0F},
      {"TabsBreaksAndDeleteAreNoControl", std::string(40, '\t') + "\r\n\x7f\n" + std::string(40, ' '), false, 0.6F},
      {"BareCarriageReturn", "10%\r20%\rdone\n", true, 0.7F},
      {"CarriageReturnAtEnd", "a\r", true, 0.7F},
      {"CrLfOnly", "a\r\nb\r\nc\r\n", false, 0.6F},
      {"PercentAfterDigit", "progress 45% done", true, 0.5F},
      {"FirstPercentFirstByte", "% 45% later", false, 0.6F},
      {"FirstPercentAfterLetter", "x% then 45%", false, 0.6F},
      // One percentage in a long log is no progress report.
      {"LonePercentageInLog",
       "LOG:  checkpoint complete: wrote 930 buffers (5.7%)\n" + repeat_lines("LOG:  connection received ", 4),
       false, 0.6F},
      {"PercentagesAmongAsManyReportLines", "Fetching:  5%\nFetching: 10%\n" + repeat_lines("project a/: HEAD ", 3),
       false, 0.6F},
      {"PercentagesOnHalfTheLines", "fetch 25%\nfetch 50%\n" + repeat_lines("unpacking ", 2), true, 0.5F},
      {"NoiseShare", repeat_lines("Installing ", 6) + repeat_lines("other ", 6), true, 0.5F},
      {"NoiseShareFloor", repeat_lines("Copying ", 6) + repeat_lines("line ", 14), true, 0.4F},
      // Progress words too few in a row to fold are another tool's lines: a
      // checker's "Checking a.c ..." over its findings, an installer's steps
      // between what each printed.
      {"CheckerRunIsNoNoise",
       "Checking a.c ...\na.c:7:8: error: Array 'arr[4]' accessed at index 4 [arrayIndexOutOfBounds]\n"
       "nofile:0:0: information: Cppcheck cannot find all the include files [missingIncludeSystem]\n",
       false, 0.6F},
      {"ScatteredProgressWords", "Installing a\nwarning: a is old\nInstalling b\nInstalling c\nInstalling d\n"
       "Installing e\nInstalling f\n", false, 0.6F},
      {"LeadingBlankIsNoNoise", "  Copying a\n", false, 0.6F},
      {"HexRun", "commit 0123456789abcdef0123456789abcdef01234567", true, 0.6F},
      {"ShortHex", "id 0123456789abcdef", false, 0.6F},
      {"HexRunOfThirtyTwoAtEnd", "id\n" + std::string(16, 'A') + std::string(16, 'f'), true, 0.6F},
      {"HexRunOfThirtyOne", "id " + std::string(31, 'a') + " " + std::string(31, 'B'), false, 0.6F},
      {"HexRunInsideWord", "id g" + std::string(40, 'a'), false, 0.6F},
      // A commit id among a record's other fields is no hex dump.
      {"CommitIdAmongFields",
       "change I6e5a0d8f37e58ec7d3cc3a9684c2f9a5e09a0841\n  project: orders/service\n  number: 58201\n"
       "  revision: a2a246b770fbce9235a7b627f42599a82606cac8\n  ref: refs/changes/01/58201/1\n",
       false, 0.6F},
      {"PatchIdsInALog",
       "patch 1b34fde07d1c3635d498672161dced9dbea59fd3\nAuthor: Fay Moss\n  * Add the entry points\n"
       "patch cb6266fb09f65aa1f74f0f9e0e5cad8a39f2bc89\nAuthor: Fay Moss\n  * Bump the reserve\n",
       false, 0.6F},
      {"HalfTheLinesHoldHashes",
       std::string(64, 'e') + "  a.tar\n" + std::string(64, 'f') + "  b.tar\nchecksums\nverified\n", true, 0.6F},
      // Progress-meter redraws, each its own line since lone CRs end lines.
      {"ProgressMeterRows",
       "Fetching the nightly snapshots\n"
       "  3  340M    3    10M    0     0  23.8M      0  0:00:08  0:00:00  0:00:08 34.8M\n"
       "100  340M  100   340M    0     0  41.2M      0  0:00:08  0:00:08 --:--:-- 44.0M\n",
       true, 2.0F / 3.0F},
      {"FewMeterRowsInASession",
       "dev@box:~$ curl -fLO example.com\n 52 10.2M   52 5.3M    0     0  4120k      0  0:00:02  0:00:01  0:00:01 4118k\n"
       "dev@box:~$ tar xzvf release.tgz\nx release\nx README.md\n",
       false, 0.6F},
      {"ShortNumberRowIsNoMeter", "  3  340M    3    10M    0\n", false, 0.6F},
      {"CounterRowWithoutTimeIsNoMeter", " 1  0      0 812344  10240 402112    0    0     3     9  120  240  2  1 97  0  0\n",
       false, 0.6F},
      {"MeterRowOpensWithAWholePercentage", "1.25  340M 3 10M 0 0 23.8M 0 0:00:08 0:00:00 0:00:08\n", false, 0.6F},
  };
  const NoiseFilterPlugin plugin;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Detection d = plugin.detect(make_slice(c.text));
    EXPECT_EQ(d.matched, c.matched);
    // A share such as 2 of 3 has no exact float value, so the check allows a few units in the last
    // place instead of demanding equal bits.
    EXPECT_FLOAT_EQ(d.confidence, c.confidence);
  }
}

TEST(NoiseFilterTest, Compress) {
  struct Case {
    const char* name;
    std::string text;
    std::string want;
  };
  // BinaryBeyondDetectionHead has 200 control bytes in 1200, a sixth, so the whole text gives way
  // to one marker. Unit and record separators don't count towards that share; if they did,
  // SeparatedRowsAreText would reach 6 of 19 and lose its rows. Hex runs depend on length: 200
  // digits collapse even without a manager, 40 stay. The literal in Binary is split because the \x
  // escape would otherwise take c and d as further hex digits.
  const Case cases[] = {
      {"Binary", bytes("ab\x00" "cd"), "[BINARY_DATA: Size=5B, MD5=5d622b3d]"},
      {"StrayControlByteIsKept", std::string(2000, 'x') + bytes("\x00") + "y", std::string(2000, 'x') + bytes("\x00") + "y\n"},
      // sqlite's ascii mode divides fields and rows with the unit and record
      // separators: every row is text a reader needs.
      {"SeparatedRowsAreText", bytes("id\x1f" "name\x1e" "1\x1f" "ann\x1e" "2\x1f" "bo\x1e"), bytes("id\x1f" "name\x1e" "1\x1f" "ann\x1e" "2\x1f" "bo\x1e") + "\n"},
      {"BinaryBeyondDetectionHead", std::string(1000, 'x') + std::string(200, '\x01'), "[BINARY_DATA: Size=1200B, MD5=78acbd6f]"},
      {"SixNoiseLinesFold", repeat_lines("Installing pkg", 6), "Installing pkg0 (and 5 similar lines suppressed)\n"},
      {"FiveNoiseLinesStay", repeat_lines("Installing pkg", 5), repeat_lines("Installing pkg", 5)},
      {"MixedNoiseWordsFold", "Copying a\nChecking b\nGenerating c\nSkiped d\nskipping e\nInstalling f\nend\n",
       "Copying a (and 5 similar lines suppressed)\nend\n"},
      {"LastNoiseLineNotFolded", "Copying a\n", "Copying a\n"},
      {"RedrawKeepsLastTrimmed", "10%\r 50% \r 100% \ndone", "100%\ndone\n"},
      {"LastLineEndingInCrVanishes", "keep\nprogress 10%\r", "keep\n"},
      {"MiddleCrLfKeepsTextAfterInnerCr", "a\rb\r\nc\n", "b\nc\n"},
      {"LongHexDump", "dump " + std::string(200, 'a') + " end", "dump [HEX_DUMP: 200 chars] end\n"},
      {"HexWithoutManagerStays", "commit 0123456789abcdef0123456789abcdef01234567\n",
       "commit 0123456789abcdef0123456789abcdef01234567\n"},
      {"Empty", "", ""},
  };
  const NoiseFilterPlugin plugin;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CompressResult result = testing_support::compress_once(plugin, c.text);
    // Has to be fatal, as the next check reads tokens[0]. A failure leaves the whole test, so
    // later cases don't run. Empty input must give one token as well, with empty text.
    ASSERT_EQ(result.tokens.size(), 1u);
    EXPECT_EQ(result.tokens[0].text, c.want);
    EXPECT_EQ(result.plugin, "noise_filter");
  }
}

TEST(NoiseFilterTest, HexBecomesPathReferenceWithManager) {
  // The plugin is handed a raw pointer, so the test keeps the manager alive until the token has
  // been resolved below.
  auto manager = std::make_shared<DictionaryManager>();
  const NoiseFilterPlugin plugin;
  const std::string hash = "0123456789abcdef0123456789abcdef01234567";
  const std::string out = plugin.compress_text("commit " + hash + "\n", manager.get());
  // The cut below relies on this check: "commit $P" has nine characters, so out.size() - 8 can't
  // wrap below zero.
  ASSERT_TRUE(out.starts_with("commit $P")) << out;
  const std::string token = out.substr(7, out.size() - 8);
  // The reference must lead back to the full hash, which shows that the shorter text loses
  // nothing.
  EXPECT_EQ(dictionary_of(*manager).resolve(token), hash);
}

TEST(NoiseFilterTest, OptionsSwitchStepsOff) {
  const NoiseFilterPlugin plugin(NoiseFilterOptions{false, false, false});
  // The text already ends in a newline, so the comparison doesn't depend on whether one would be
  // added.
  const std::string text = "a\rb\n" + repeat_lines("Installing x", 6) + std::string(200, 'f') + "\n";
  EXPECT_EQ(plugin.compress_text(text, nullptr), text);
}

TEST(NoiseFilterTest, NormalizeBracketedPercentages) {
  // The blank that pads 42 goes too, so progress lines that differ in their percentage alone
  // become equal.
  EXPECT_EQ(NoiseFilterPlugin().normalize("[ 42%] build [100%]"), "[...%] build [...%]");
}

}  // namespace
}  // namespace brevitron

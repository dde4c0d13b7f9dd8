/*
 * Checks the noise filter through its public calls: which inputs detect claims and how
 * confidently, what compression leaves of a text, and what normalize masks. Detection and
 * compression run tables of named cases through one const plugin with default options. Two more
 * tests call compress_text directly, one with a dictionary manager and one with the options off.
 * Each test builds its own plugin, so none depends on another.
 */
#include "plugins/noise_filter_plugin/types.hpp"

#include "plugins/plugin_test_support.hpp"

#include <gtest/gtest.h>

#include <string>

namespace brevitron {
namespace {

using testing_support::bytes;
using testing_support::dictionary_of;
using testing_support::make_slice;

// The index starts at 0 and follows the text with no gap, so ("Installing pkg", 2) gives
// "Installing pkg0\nInstalling pkg1\n". The lines therefore differ, and each ends in a newline; a
// count of zero or less gives an empty string.
std::string repeat_lines(std::string_view line, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) {
    out += line;
    out += std::to_string(i);
    out.push_back('\n');
  }
  return out;
}

TEST(NoiseFilterTest, Detect) {
  struct Case {
    const char* name;
    std::string text;
    bool matched;
    float confidence;
  };
  // The confidence shows which rule won. BareCarriageReturn also holds percentages worth 0.5, yet
  // expects 0.7, so the carriage return outranks them. The binary share counts bytes, not
  // characters: ReplacementCharactersAreNoText has one control byte and two three-byte characters,
  // 7 of 67 bytes and just over a tenth. Backspaces are left out, or the 4 in the 13 bytes of
  // OverstrikeIsText would make it binary.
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
      {"ControlByteEndsShortText", "abc\x1f", true, 1.0F},
      {"TabsBreaksAndDeleteAreNoControl", std::string(40, '\t') + "\r\n\x7f\n" + std::string(40, ' '), false, 0.6F},
      {"BareCarriageReturn", "10%\r20%\rdone\n", true, 0.7F},
      {"CarriageReturnAtEnd", "a\r", true, 0.7F},
      {"CrLfOnly", "a\r\nb\r\nc\r\n", false, 0.6F},
      {"PercentAfterDigit", "progress 45% done", true, 0.5F},
      {"FirstPercentFirstByte", "% 45% later", false, 0.6F},
      {"FirstPercentAfterLetter", "x% then 45%", false, 0.6F},
      {"NoiseShare", "Installing a\nInstalling b\nother\nlast\n", true, 0.5F},
      {"NoiseShareFloor", "Copying a\nb\nc\nd\ne\n", true, 0.4F},
      {"LeadingBlankIsNoNoise", "  Copying a\n", false, 0.6F},
      {"HexRun", "commit 0123456789abcdef0123456789abcdef01234567", true, 0.6F},
      {"ShortHex", "id 0123456789abcdef", false, 0.6F},
      {"HexRunOfThirtyTwoAtEnd", "id\n" + std::string(16, 'A') + std::string(16, 'f'), true, 0.6F},
      {"HexRunOfThirtyOne", "id " + std::string(31, 'a') + " " + std::string(31, 'B'), false, 0.6F},
      {"HexRunInsideWord", "id g" + std::string(40, 'a'), false, 0.6F},
  };
  const NoiseFilterPlugin plugin;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Detection d = plugin.detect(make_slice(c.text));
    // A miss carries 0.6, the same as a hex match, so confidence alone can't tell the two apart.
    EXPECT_EQ(d.matched, c.matched);
    EXPECT_FLOAT_EQ(d.confidence, c.confidence);
  }
}

TEST(NoiseFilterTest, Compress) {
  struct Case {
    const char* name;
    std::string text;
    std::string want;
  };
  // A carriage return right before a newline belongs to the line break, so "a\rb\r\n" keeps b. A
  // last line that ends in a bare one has nothing after it and disappears. Text without a final
  // newline gains one, but the binary marker doesn't.
  const Case cases[] = {
      {"Binary", bytes("ab\x00" "cd"), "[BINARY_DATA: Size=5B, MD5=5d622b3d]"},
      {"StrayControlByteIsKept", std::string(2000, 'x') + bytes("\x00") + "y", std::string(2000, 'x') + bytes("\x00") + "y\n"},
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
    ASSERT_EQ(result.tokens.size(), 1u);
    EXPECT_EQ(result.tokens[0].text, c.want);
    EXPECT_EQ(result.plugin, "noise_filter");
  }
}

TEST(NoiseFilterTest, HexBecomesPathReferenceWithManager) {
  auto manager = std::make_shared<DictionaryManager>();
  const NoiseFilterPlugin plugin;
  const std::string hash = "0123456789abcdef0123456789abcdef01234567";
  const std::string out = plugin.compress_text("commit " + hash + "\n", manager.get());
  ASSERT_TRUE(out.starts_with("commit $P")) << out;
  // Drops the 7 characters of "commit " and the final newline, hence size minus 8: an output of 11
  // characters leaves a token of 3.
  const std::string token = out.substr(7, out.size() - 8);
  EXPECT_EQ(dictionary_of(*manager).resolve(token), hash);
}

TEST(NoiseFilterTest, OptionsSwitchStepsOff) {
  const NoiseFilterPlugin plugin(NoiseFilterOptions{false, false, false});
  // Holds one trigger for each step: a redrawn line, six noise lines that would fold, and a hex
  // run of 200 digits.
  const std::string text = "a\rb\n" + repeat_lines("Installing x", 6) + std::string(200, 'f') + "\n";
  EXPECT_EQ(plugin.compress_text(text, nullptr), text);
}

TEST(NoiseFilterTest, NormalizeBracketedPercentages) {
  EXPECT_EQ(NoiseFilterPlugin().normalize("[ 42%] build [100%]"), "[...%] build [...%]");
}

}  // namespace
}  // namespace brevitron

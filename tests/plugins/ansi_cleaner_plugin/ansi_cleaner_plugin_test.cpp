/*
 * Checks that the ANSI cleaner strips terminal escape sequences, keeps the last redraw of a line
 * and hands back the input when its rewrite would be longer. Compression runs on whole texts that
 * must each come back as a single token. Detection, pre-check and normalization are called
 * directly on the plugin.
 */
#include "plugins/ansi_cleaner_plugin/ansi_cleaner_plugin.hpp"

#include "core/compression/slice_profile.hpp"
#include "plugins/plugin_test_support.hpp"

#include <gtest/gtest.h>

#include <string>

namespace brevitron {
namespace {

using testing_support::make_slice;

TEST(AnsiCleanerTest, Compress) {
  struct Case {
    const char* name;
    std::string text;
    std::string want;
  };
  std::string many_escapes;
  // One pass adds 7 + 4 = 11 bytes, so 20 passes give the 220 that the notice reports.
  for (int i = 0; i < 20; ++i) many_escapes += "\x1B[1;31m\x1B[0m";
  const Case cases[] = {
      {"ColouredWords", "\x1B[32mok\x1B[0m done\n\x1B[1mbold\x1B[0m\n", "ok done\nbold\n"},
      {"RedrawKeepsLastTrimmed", "\x1B[2K 10%\r 55%\r 100%  \nnext\n", "100%\nnext\n"},
      {"ResetOnlyNoticeWouldGrow", "\x1B[0m\n", "\x1B[0m\n"},
      {"EscapesOnlyGiveNotice", many_escapes + "\n", "[stripped: 220 ANSI bytes]\n"},
      {"NoFinalBreakWouldGrow", "plain\ntext", "plain\ntext"},
      {"PlainWithFinalBreakUnchanged", "plain\n", "plain\n"},
      {"LastLineEndingInCrDropped", "\x1B[1mkeep\x1B[0m\nspinner\r", "keep\n"},
      {"CrLfBreaks", "\x1B[31ma\x1B[0m\r\nb\r\n", "a\nb\n"},
  };
  const AnsiCleanerPlugin plugin;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CompressResult result = testing_support::compress_once(plugin, c.text);
    // Stops the test before tokens[0] is read from an empty result.
    ASSERT_EQ(result.tokens.size(), 1u);
    EXPECT_EQ(result.tokens[0].text, c.want);
    EXPECT_EQ(result.plugin, "ansi_cleaner");
  }
}

TEST(AnsiCleanerTest, DetectsAtTheFloorAndFollowsWithPaths) {
  const AnsiCleanerPlugin plugin;
  const Detection coloured = plugin.detect(make_slice("\x1B[31merror\x1B[0m"));
  EXPECT_TRUE(coloured.matched);
  EXPECT_FLOAT_EQ(coloured.confidence, 0.1F);
  const Detection plain = plugin.detect(make_slice("error [31m"));
  EXPECT_FALSE(plain.matched);
  EXPECT_FLOAT_EQ(plain.confidence, 0.1F);
  EXPECT_EQ(plugin.next_plugins(), (std::vector<std::string_view>{"smart_path"}));
  // The literal is split before D because D is a hex digit and would be read as part of \x1B.
  EXPECT_EQ(plugin.normalize("\x1B[1ma\x1B[0m\x1B" "D"), "a");
}

TEST(AnsiCleanerTest, HostileInputReturns) {
  const AnsiCleanerPlugin plugin;
  // A million redraws of one line, then a sequence that never gets its final letter.
  const std::string huge = std::string(1 << 20, '\r') + "\x1B[" + std::string(1 << 16, '0');
  EXPECT_FALSE(testing_support::joined(testing_support::compress_once(plugin, huge)).empty());
  const std::string binary = testing_support::bytes("\xFF\x1B[31m\x00\x80x\n");
  // Invalid bytes stay; the escape sequence between them is still removed.
  EXPECT_EQ(testing_support::joined(testing_support::compress_once(plugin, binary)),
            testing_support::bytes("\xFF\x00\x80x\n"));
}

TEST(AnsiCleanerTest, PreCheckSkipsWhatNeverRanks) {
  const AnsiCleanerPlugin plugin;
  const Slice slice = make_slice("\x1b[31mred\x1b[0m\n");
  EXPECT_TRUE(plugin.detect(slice).matched);
  // The pre-check says no although detect matches, so the two must not be assumed to agree.
  EXPECT_FALSE(plugin.may_detect(slice, SliceProfile(slice.content)));
}

}  // namespace
}  // namespace brevitron

#include "plugins/generic_text_plugin/generic_text_plugin.hpp"

#include "core/dedup_engine/dedup_engine.hpp"
#include "core/dictionary/dictionary_engine.hpp"
#include "core/literal_lines/literal.hpp"
#include "core/text_slicer/slice.hpp"

#include <gtest/gtest.h>

namespace brevitron {
namespace {

TEST(GenericTextTest, CompactionTable) {
  struct Case {
    const char* name;
    std::string input;
    std::string want;
  };
  const Case cases[] = {
      // Lines of blanks come back as written, runs whole and never folded: in a
      // diff a lone space is a context line of code, and the hunk counts it.
      {"BlankRunsStay", "a\n\n\n\nb\n", "a\n\n\n\nb\n"},
      {"LinesOfBlanksStay", "@@ -1,4 +1,4 @@\n x\n \n \n-y\n+Y\n\t \n    \nz\n",
       "@@ -1,4 +1,4 @@\n x\n \n \n-y\n+Y\n\t \n    \nz\n"},
      {"NoFinalBreakStaysSo", "a\n\n\nb", "a\n\n\nb"},
      // A tab-separated row's empty last column and a Makefile value's trailing blank are text.
      {"TabsAndTrailingBlanksStay", "\tcmake .\nname\tsize\t\nCFLAGS=-O2 \nx\ty  \n",
       "\tcmake .\nname\tsize\t\nCFLAGS=-O2 \nx\ty  \n"},
      {"CarriageReturnOverwrite", "10%\r100%\nnext\r", "100%\nnext"},
      // Each line keeps its time: it is what the reader of a log goes by.
      {"DatedLinesKeepTheirTimes",
       "2026-12-16 10:00:01 status installed libc-bin:amd64 2.36-9\n2026-12-16 10:00:02 startup packages configure\n",
       "2026-12-16 10:00:01 status installed libc-bin:amd64 2.36-9\n2026-12-16 10:00:02 startup packages configure\n"},
      {"DateTimeWithZone", "2024-05-01T10:00:00.123Z start\n", "2024-05-01T10:00:00.123Z start\n"},
      {"BareTime", "10:00:01 compiling\n", "10:00:01 compiling\n"},
      {"TimeNotAtStart", "at 10:00:01 later\n", "at 10:00:01 later\n"},
      {"RepeatsFold", "same\nsame\nsame\nother\n", "same ×3\nother\n"},
      {"NonAdjacentStay", "a\nb\na\n", "a\nb\na\n"},
      {"EscapesRemoved", "\x1B[32mok\x1B[0m\n", "ok\n"},
      {"NoiseKeptByDefault", "=====\n50%\n", "=====\n50%\n"},
  };
  const GenericTextPlugin plugin;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DedupEngine dedup(DedupConfig{});
    EXPECT_EQ(plugin.compress_text(c.input, nullptr, dedup), c.want);
  }
}

// What decompress makes of the plugin's text: its restore, then the literal
// marks read back.
std::string restored(const GenericTextPlugin& plugin, std::string_view text) {
  const Dictionary dict;
  const std::optional<std::string> back = plugin.restore(text, dict);
  if (!back) return std::string(text);
  return read_back_literal_lines(*back).value_or(*back);
}

TEST(GenericTextTest, FoldedRunsComeBackAsPrinted) {
  // A dependency list that names one package twice in a row, runs of lines
  // that hold the mark themselves, and a last line without its break.
  const std::string cases[] = {
      "python3-foo\n  Depends: python3\n  Depends: python3\n  Depends: libc6\n",
      "size 2 ×3\nsize 2 ×3\nnext\n",
      "waiting\nwaiting\nwaiting",
  };
  const GenericTextPlugin plugin;
  for (const std::string& input : cases) {
    SCOPED_TRACE(input);
    DedupEngine dedup(DedupConfig{});
    const std::string text = plugin.compress_text(input, nullptr, dedup);
    EXPECT_NE(text, input);
    EXPECT_EQ(restored(plugin, text), input);
  }
}

TEST(GenericTextTest, RunStaysUnfoldedWhereItsFoldIsALineOfTheText) {
  // The text's own "a ×3" is kept and marked literal by the compressor; a
  // fold of the three "a" below would read the same, so they stay as lines.
  const GenericTextPlugin plugin;
  DedupEngine dedup(DedupConfig{});
  EXPECT_EQ(plugin.compress_text("a ×3\nb\na\na\na\nb\nb\n", nullptr, dedup), "a ×3\nb\na\na\na\nb ×2\n");
}

TEST(GenericTextTest, RestoreReadsOnlyFoldRecords) {
  // Lines that hold the mark but no count of two or more, literal lines and
  // blank heads are not records.
  const GenericTextPlugin plugin;
  const Dictionary dict;
  for (const char* text : {"2 ×1\n", "a ×02\n", "a ×x\n", " ×3\n", "a × 3\n", "\x10" "a ×2\n", "a ×99999999999999999999\n"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(plugin.restore(text, dict).has_value());
  }
  EXPECT_EQ(restored(plugin, "head\nwaiting ×3\ntail"), "head\nwaiting\nwaiting\nwaiting\ntail");
  // A forged count larger than the budget leaves the record as it is.
  const ExpansionBudget budget(1000);
  EXPECT_FALSE(plugin.restore("a ×100000000\n", dict).has_value());
}

TEST(GenericTextTest, DetectsAnyTextAtFallbackConfidence) {
  const GenericTextPlugin plugin;
  Slice blank;
  blank.content = " \t\n ";
  Slice text;
  text.content = "x";
  EXPECT_FALSE(plugin.detect(blank).matched);
  EXPECT_FLOAT_EQ(plugin.detect(blank).confidence, 0.11F);
  EXPECT_TRUE(plugin.detect(text).matched);
}

TEST(GenericTextTest, OptionalStepsWhenSwitchedOn) {
  GenericTextOptions options;
  options.drop_noise_lines = true;
  const GenericTextPlugin plugin(options);
  DedupEngine dedup(DedupConfig{});
  EXPECT_EQ(plugin.compress_text("build\n-----\n===>  45%\n[==> ] 45%\ndone\n", nullptr, dedup), "build\n[==> ] 45%\ndone\n");
  GenericTextOptions marking;
  marking.mark_timestamps = true;
  const GenericTextPlugin marker(marking);
  EXPECT_EQ(marker.compress_text("2024-05-01T10:00:00.123Z start\n10:00:01 compiling\nat 10:00:01 later\n", nullptr, dedup),
            "[T] Z start\n[T] compiling\nat 10:00:01 later\n");
  EXPECT_TRUE(is_noise_line(" ·· ~~ "));
  EXPECT_FALSE(is_noise_line("45 apples"));
  EXPECT_FALSE(is_noise_line("   "));
}

TEST(GenericTextTest, HostileInputReturns) {
  // A 4 MB line, 200,000 carriage-return redraws on one line, binary bytes,
  // 100,000 identical lines and an escape sequence cut off at the end.
  std::string redraws;
  for (int i = 0; i < 200'000; ++i) redraws += std::to_string(i % 100) + "%\r";
  const std::string binary("\xFF\xFE\x00 10:00:01 \x80\x01\n\n\n\x7F", 18);
  std::string repeats;
  for (int i = 0; i < 100'000; ++i) repeats += "waiting for lock\n";
  const std::string cases[] = {std::string(4 << 20, 'x'), redraws, binary, repeats, "progress \x1B[3"};
  const GenericTextPlugin plugin;
  for (const std::string& input : cases) {
    SCOPED_TRACE(input.substr(0, 20));
    DedupEngine dedup(DedupConfig{});
    EXPECT_LE(plugin.compress_text(input, nullptr, dedup).size(), input.size() + 1);
  }
  DedupEngine dedup(DedupConfig{});
  EXPECT_EQ(plugin.compress_text(repeats, nullptr, dedup), "waiting for lock ×100000\n");
}

}  // namespace
}  // namespace brevitron

#include "plugins/ls_listing_plugin/ls_listing_plugin.hpp"

#include "core/common/regex.hpp"
#include "core/compression/slice_profile.hpp"
#include "core/dictionary/dictionary_engine.hpp"
#include "core/utils/model_tokens.hpp"
#include "plugins/plugin_test_support.hpp"
#include "support/plugin_harness.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace brevitron {
namespace {

using testing_support::make_slice;
using testing_support::repeat;

// The one text token of a compression; the result carries the plugin's name and no metadata.
std::string compressed(std::string_view text) {
  const CompressResult result = testing_support::compress_once(LsListingPlugin(), text);
  EXPECT_EQ(result.tokens.size(), 1u);
  EXPECT_EQ(result.plugin, "ls_listing");
  EXPECT_FALSE(result.metadata.has_value());
  return testing_support::joined(result);
}

// `count` entry lines as an object-store listing prints them, sizes right-aligned.
std::string entries(int count, int first = 1) {
  std::string out;
  for (int i = first; i < first + count; ++i) {
    out += fmt::format("2024-01-15 10:30:{:02}   {:>8} data/part-{:05}.csv\n", i, i * 1234, i);
  }
  return out;
}

std::string others(int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += fmt::format("note {}\n", i);
  return out;
}

TEST(LsListingPluginTest, PatternsCompile) {
  EXPECT_TRUE(listing_line_re().is_match("2024-01-15 10:30:00 1 a"));
  auto entry = listing_entry_re().captures("2024-01-15 10:30:00      1234 data/a b.csv  ");
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(entry->str("size"), "1234");
  EXPECT_EQ(entry->str("path"), "data/a b.csv  ");
}

TEST(LsListingPluginTest, DetectsListings) {
  const struct {
    const char* name;
    std::string input;
    bool matched;
  } cases[] = {
      {"FiveUnderHeading", "aws s3 ls s3://bucket --recursive\n" + entries(5), true},
      {"FourEntries", entries(4), false},
      {"SixAmongEightOthers", others(8) + entries(6), false},
      {"SixAmongSixOthers", others(6) + entries(6), true},
      {"IndentedAndBlankLines", "\n   " + entries(3) + "\n\n  \t" + entries(2, 4), true},
      // "\d" takes the digits of other scripts too.
      {"DatesInArabicIndicDigits",
       repeat("\u0662\u0660\u0662\u0664-\u0660\u0661-\u0661\u0665 \u0661\u0660:\u0663\u0660:\u0660\u0660 12 data/a\n", 5), true},
      {"NoSize", "2024-01-15 10:30:00 data/a\n2024-01-15 10:30:00 data/b\n2024-01-15 10:30:00 data/c\n"
                 "2024-01-15 10:30:00 data/d\n2024-01-15 10:30:00 data/e\n",
       false},
  };
  const LsListingPlugin plugin;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Detection d = plugin.detect(make_slice(c.input));
    EXPECT_EQ(d.matched, c.matched);
    EXPECT_FLOAT_EQ(d.confidence, 0.9F);
  }
}

TEST(LsListingPluginTest, CompactsEntriesUnderACount) {
  const std::string five =
      "listing of s3://reports\n"
      "2024-01-15 10:30:00      1234 data/a.csv\n"
      "2024-01-15 10:31:00     56789 data/b.csv\n"
      "2024-01-15 10:32:00         0 data/c.csv\n"
      "2024-01-16 08:00:00   1048576 data/d.csv\n"
      "2024-01-16 08:00:01        77 data/e.csv\n";
  const struct {
    const char* name;
    std::string input;
    std::string want;
  } cases[] = {
      {"Five", five,
       "listing of s3://reports\n[LS] 5 entries\n2024-01-15 10:30:00 1234 data/a.csv\n"
       "2024-01-15 10:31:00 56789 data/b.csv\n2024-01-15 10:32:00 0 data/c.csv\n"
       "2024-01-16 08:00:00 1048576 data/d.csv\n2024-01-16 08:00:01 77 data/e.csv"},
      {"FourAfterHead", "head\n" + entries(4), "head\n" + entries(4)},
      {"HeadIsAnEntry", "  2024-01-01 00:00:00      9 first.txt\n" + entries(5),
       "  2024-01-01 00:00:00      9 first.txt\n[LS] 5 entries\n2024-01-15 10:30:01 1234 data/part-00001.csv\n"
       "2024-01-15 10:30:02 2468 data/part-00002.csv\n2024-01-15 10:30:03 3702 data/part-00003.csv\n"
       "2024-01-15 10:30:04 4936 data/part-00004.csv\n2024-01-15 10:30:05 6170 data/part-00005.csv"},
      // Other lines are the user's: their bytes, blank lines and places stay.
      {"OthersKeepTheirPlace",
       "PRE logs/\n2024-01-15 10:30:00   10 a\n                           PRE tmp/\n2024-01-15 10:30:00   11 b\n"
       "2024-01-15 10:30:00   12 c\n\n2024-01-15 10:30:00   13 d\n2024-01-15 10:30:00   14 e\t \n"
       "Total Objects: 5\n",
       "PRE logs/\n[LS] 5 entries\n2024-01-15 10:30:00 10 a\n                           PRE tmp/\n"
       "2024-01-15 10:30:00 11 b\n2024-01-15 10:30:00 12 c\n\n2024-01-15 10:30:00 13 d\n2024-01-15 10:30:00 14 e\n"
       "Total Objects: 5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(compact_listing(c.input), c.want);
  }
  EXPECT_EQ(compressed(five), compact_listing(five));
}

// Long listings as GNU ls prints them (tests/data/ls_listing/make_fixtures.sh).
TEST(LsListingPluginTest, DetectsLongListings) {
  const struct {
    const char* name;
    std::string input;
    bool matched;
  } cases[] = {
      {"WithTotal", testing::read_test_data("ls_listing", "long.txt"), true},
      {"HumanSizes", testing::read_test_data("ls_listing", "long_human.txt"), true},
      {"LongIsoTimes", testing::read_test_data("ls_listing", "long_iso.txt"), true},
      {"FullIsoTimes", testing::read_test_data("ls_listing", "full_iso.txt"), true},
      {"FilesWithoutTotal", testing::read_test_data("ls_listing", "long_files.txt"), true},
      {"Recursive", testing::read_test_data("ls_listing", "recursive.txt"), true},
      {"DeviceFiles", testing::read_test_data("ls_listing", "devices.txt"), true},
      {"ModesInAnotherTool",
       "diff --git a/run.sh b/run.sh\nold mode 100644\nnew mode 100755\n-rw-r--r-- was the mode before\n", false},
      // One directory's section of a recursive listing, cut off from the rest
      // at its blank line: a listing however few its entries.
      {"SmallRecursiveSection",
       "./public:\ntotal 12\ndrwxr-xr-x 3 dev  dev  4096 2024-03-11 09:14 .\n"
       "drwxr-xr-x 6 dev  dev  4096 2024-03-11 09:14 ..\ndrwxr-xr-x 2 dev  dev  4096 2024-03-11 09:14 img\n",
       true},
      {"EmptyRecursiveSection", "./public/img:\ntotal 0\n", false},
      // Without the section's head a few entries are not enough.
      {"FewEntriesAlone",
       "drwxr-xr-x 3 dev  dev  4096 2024-03-11 09:14 .\ndrwxr-xr-x 6 dev  dev  4096 2024-03-11 09:14 ..\n", false},
      {"HeadOverOtherText", "Summary:\ntotal 12 files\ndrwxr-xr-x is the mode of a directory\n", false},
  };
  const LsListingPlugin plugin;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Slice slice = make_slice(c.input);
    EXPECT_EQ(plugin.detect(slice).matched, c.matched);
    if (c.matched) {
      EXPECT_TRUE(plugin.may_detect(slice, SliceProfile(slice.content)));
    }
  }
}

// What decompress makes of a compression by the plugin alone.
std::string round_trip(std::string_view text) {
  return testing_support::rehydrated_with(LsListingPlugin(), compressed(text), Dictionary{});
}

// Long listings keep every byte of every entry: the mode, links, owner and
// group that runs of entries share stand once over them, and every header
// counts the entries that share them: five character devices, not the six
// lines with the block device among them.
TEST(LsListingPluginTest, LongListingsShareTheirColumnsAndComeBackWhole) {
  const struct {
    const char* name;
    std::string input;
    std::string_view want_head;
  } cases[] = {
      {"WithTotal", testing::read_test_data("ls_listing", "long.txt"),
       "total 2140\n[LS] 3 with -rw-r--r-- 1 root root\n       6 Mar  5  2024 README.md\n"
       " 2048000 Jan  2  2023 archive.tar\n  123456 Mar  5  2024 data.bin\ndrwxr-xr-x 2 root root    4096"},
      {"Recursive", testing::read_test_data("ls_listing", "recursive.txt"),
       ".:\ntotal 2140\n[LS] 3 with -rw-r--r-- 1 root root\n       6 Mar  5  2024 README.md\n"},
      {"HumanSizes", testing::read_test_data("ls_listing", "long_human.txt"), "total 2.1M\n[LS] 3 with "},
      {"LongIsoTimes", testing::read_test_data("ls_listing", "long_iso.txt"), ""},
      {"FullIsoTimes", testing::read_test_data("ls_listing", "full_iso.txt"), ""},
      {"FilesWithoutTotal", testing::read_test_data("ls_listing", "long_files.txt"), ""},
      {"DeviceFiles", testing::read_test_data("ls_listing", "devices.txt"),
       "total 0\n[LS] 5 entries with crw-r--r-- 1 root root\n 1, 7 Mar  5  2024 full\n"
       "brw-r--r-- 1 root root 7, 0 Mar  5  2024 loop0\n 1, 3 Mar  5  2024 null\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = compressed(c.input);
    EXPECT_TRUE(out.starts_with(c.want_head)) << out;
    EXPECT_LT(out.size(), c.input.size()) << out;
    EXPECT_EQ(round_trip(c.input), c.input);
  }
}

// "ls -1": a name and a line break cost a model two tokens, a blank and a
// name one, so each run of names stands on one line under its count; a
// name that holds a blank keeps its own line. Every name comes back in its
// place, and the text costs fewer model tokens than the listing.
TEST(LsListingPluginTest, NameListingsStandOnOneLineAndComeBackWhole) {
  std::string names;
  for (int i = 0; i < 30; ++i) names += fmt::format("{}{}.go\n", i % 2 ? "handler_" : "server_test_", i);
  std::string with_blank = names;
  with_blank.insert(with_blank.find("server_test_10.go"), "My Notes.txt\n");
  const struct {
    const char* name;
    std::string input;
    std::string_view want;
  } cases[] = {
      {"Bare", names, "[LS] 30 names: server_test_0.go handler_1.go server_test_2.go "},
      {"UnderItsCommand", "$ ls -1 pkg/http\n" + names, "$ ls -1 pkg/http\n[LS] 30 names: server_test_0.go "},
      {"UnderADirectoryHead", "pkg/http:\n" + names, "pkg/http:\n[LS] 30 names: "},
      {"ANameWithABlank", with_blank, " handler_9.go\nMy Notes.txt\n[LS] 20 names: server_test_10.go "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = compressed(c.input);
    EXPECT_NE(out.find(c.want), std::string::npos) << out;
    EXPECT_LT(estimated_model_tokens(out), estimated_model_tokens(c.input));
    EXPECT_EQ(round_trip(c.input), c.input);
  }
}

// A session paragraph where "ls -l" stands beside other tools: the listing
// claims its entries only. Every other line comes back with its bytes (the
// leading blanks of "wc -l" and "find -ls", du's tab) in its place.
TEST(LsListingPluginTest, OtherToolsBesideAListingComeBackExactly) {
  const std::string listing =
      "total 16\n"
      "-rw-r--r-- 1 dev dev  120 Mar  5  2024 a.txt\n"
      "-rw-r--r-- 1 dev dev 2201 Mar  5  2024 b.txt\n"
      "-rw-r--r-- 1 dev dev   40 Mar  5  2024 c.txt\n"
      "-rw-r--r-- 1 dev dev    9 Mar  5  2024 d.txt\n"
      "drwxr-xr-x 2 dev dev 4096 Mar  5  2024 sub\n";
  const std::string entries_out =
      "total 16\n[LS] 4 with -rw-r--r-- 1 dev dev\n"
      "  120 Mar  5  2024 a.txt\n 2201 Mar  5  2024 b.txt\n   40 Mar  5  2024 c.txt\n    9 Mar  5  2024 d.txt\n"
      "drwxr-xr-x 2 dev dev 4096 Mar  5  2024 sub\n";
  const std::string wc = "$ wc -l *.txt\n    3 a.txt\n   57 b.txt\n    1 c.txt\n    0 d.txt\n   61 total\n";
  const std::string du = "$ du -h sub\n4.0K\tsub/x\n8.0K\tsub\n";
  const std::string find = "$ find sub -ls\n   524310      4 drwxr-xr-x   2 dev      dev          4096 Mar  5  2024 sub\n";
  const struct {
    const char* name;
    std::string input;
    std::string want;
  } cases[] = {
      {"CountsAhead", wc + "\n$ ls -l\n" + listing, wc + "\n$ ls -l\n" + entries_out},
      {"CountsBehind", "$ ls -l\n" + listing + wc, "$ ls -l\n" + entries_out + wc},
      {"DiskUsageAndFindAround", du + "$ ls -l\n" + listing + find, du + "$ ls -l\n" + entries_out + find},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(compressed(c.input), c.want);
    EXPECT_EQ(round_trip(c.input), c.input);
  }
}

// Digits of other scripts are digits too, and two bytes wide each: the date and
// time come from their groups rather than from the line's first bytes.
TEST(LsListingPluginTest, WideDigitsStayWhole) {
  const std::string wide = "\xD9\xA2\xD9\xA0\xD9\xA2\xD9\xA4-\xD9\xA0\xD9\xA1-\xD9\xA1\xD9\xA5 "
                           "\xD9\xA1\xD9\xA0:\xD9\xA3\xD9\xA0:\xD9\xA0\xD9\xA0";
  std::string input = "head\n";
  for (int i = 0; i < 5; ++i) input += fmt::format("{}      {} file{}.txt\n", wide, 100 + i, i);
  const std::string out = compact_listing(input);
  EXPECT_EQ(out.substr(0, out.find('\n', 5) + 1), "head\n[LS] 5 entries\n");
  EXPECT_NE(out.find(wide + " 100 file0.txt\n" + wide + " 101 file1.txt"), std::string::npos);
}

TEST(LsListingPluginTest, ShorterOnlyAndEscapesRemoved) {
  // Single-spaced entries under a head gain a count line: longer, so the input stays.
  std::string tight = "head\n";
  for (int i = 0; i < 5; ++i) tight += fmt::format("2024-01-15 10:30:00 {} f{}\n", i, i);
  EXPECT_EQ(compressed(tight), tight);
  const std::string colored = "\x1B[1mhead\x1B[0m\n" + entries(6);
  EXPECT_TRUE(compressed(colored).starts_with("head\n[LS] 6 entries\n"));
}

TEST(LsListingPluginTest, HostileInputsReturn) {
  const std::string huge = "head\n" + entries(5) + "2024-01-15 10:30:00 " + std::string(8 << 20, '7') + " x\n";
  EXPECT_TRUE(LsListingPlugin().detect(make_slice(huge)).matched);
  EXPECT_TRUE(compressed(huge).starts_with("head\n[LS] 6 entries\n"));
  std::string binary = entries(5);
  for (int i = 0; i < 65536; ++i) binary.push_back(static_cast<char>((i * 53 + 5) % 256));
  (void)LsListingPlugin().detect(make_slice(binary));
  EXPECT_FALSE(compressed(binary).empty());
}

TEST(LsListingPluginTest, PreCheckNeedsSeveralLines) {
  const LsListingPlugin plugin;
  const std::string entry = "2024-01-02 03:04:05       1234 data/file.bin";
  const Slice one = make_slice(entry);
  EXPECT_FALSE(plugin.may_detect(one, SliceProfile(one.content)));
  const Slice five = make_slice(repeat(entry + "\n", 5));
  EXPECT_TRUE(plugin.may_detect(five, SliceProfile(five.content)));
  EXPECT_TRUE(plugin.detect(five).matched);
}

}  // namespace
}  // namespace brevitron

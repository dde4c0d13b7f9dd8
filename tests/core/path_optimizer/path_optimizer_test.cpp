#include "core/path_optimizer/path_optimizer.hpp"

#include "core/dictionary/dictionary_engine.hpp"
#include "core/dictionary/token_registry.hpp"
#include "core/path_optimizer/token_boundary.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace brevitron {
namespace {

// The worked example: six status lines over two listed tokens.
constexpr std::string_view kWorkedInput =
    "M $P4/nav.ts\n"
    "M $P4/menu.ts\n"
    "M $P4/footer.ts\n"
    "A $P9/api.ts\n"
    "A $P9/auth.ts\n"
    "A $P9/cache.ts\n"
    "paths: $P4=projects/website/components; $P9=projects/website/services\n";

constexpr std::string_view kWorkedResult =
    "M $P2/nav.ts\n"
    "M $P2/menu.ts\n"
    "M $P2/footer.ts\n"
    "A $P1/services/api.ts\n"
    "A $P1/services/auth.ts\n"
    "A $P1/services/cache.ts\n"
    "paths: $P1=projects/website; $P2=$P1/components\n";

TEST(PathDictionaryOptionsTest, ProcessWideCopyHoldsTheDefaults) {
  const PathDictionaryOptions options = current_path_dictionary_options();
  EXPECT_EQ(options.min_prefix_uses, 2);
  EXPECT_EQ(options.min_nested_prefix_uses, 2);
  EXPECT_EQ(options.entry_extra_cost, 0);
  EXPECT_EQ(options.min_total_savings, 0);
  EXPECT_EQ(options.nested_use_extra_cost, 1);
  EXPECT_EQ(options.min_token_occurrences, 2U);
  EXPECT_TRUE(options.enabled);
  EXPECT_TRUE(options.nested_pass);
  EXPECT_EQ(options, PathDictionaryOptions{});
}

TEST(ReplaceAllPathTokensTest, EqualLengthsGoHighestNumberFirst) {
  // `first` and `second` have one length; `first` must be replaced before
  // `second`. Each case is run both ways round: the value of the token
  // replaced first brings in the other, so the outcome shows the order.
  struct Case {
    std::string_view first;
    std::string_view second;
  };
  const Case cases[] = {
      {"$P10", "$P+7"},  // a leading "+" is read
      {"$P+7", "$P06"},  // leading zeros are read
      // Anything that is not "$P" and a plain number sorts as the highest.
      {"$PK1", "$P99"},
      {"$P-1", "$P99"},
      {"$P1x", "$P99"},
      {"$P++1", "$P999"},
      {"$M12", "$P99"},
      {"$P18446744073709551616", "$P18446744073709551614"},  // past 64 bits
      {"$P18446744073709551614", "$P18446744073709551613"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.first) + " before " + std::string(c.second));
    const std::string first(c.first);
    const std::string second(c.second);
    // Listed in the other order, so only the sort can put `first` ahead.
    EXPECT_EQ(replace_all_path_tokens(first, {{second, "x"}, {first, second}}), "x");
    EXPECT_EQ(replace_all_path_tokens(second, {{second, first}, {first, "x"}}), first);
  }
}

TEST(InlinePathEntriesTest, ReadsUsablePiecesOnly) {
  const std::vector<PathEntry> want = {{"$P1", "a/b"}, {"$P2", "c = d"}, {"$PK1", "pkg"}, {"$P", "x"}};
  EXPECT_EQ(read_inline_path_entries("paths:  $P1 = a/b ;$P2=c = d; junk; $PK1=pkg; $P3=; =x; $P=x"), want);
  // A value with ";" in it reads back cut at the semicolon; the stray piece is dropped.
  EXPECT_EQ(read_inline_path_entries("paths: $P1=a;b"), (std::vector<PathEntry>{{"$P1", "a"}}));
  EXPECT_TRUE(read_inline_path_entries(" paths: $P1=a/b").empty());
  EXPECT_TRUE(read_inline_path_entries("paths:$P1=a/b").empty());
}

TEST(VcsPathLineTest, ReadsStatusAndBarePathLines) {
  struct Case {
    std::string_view line;
    std::optional<std::vector<std::string_view>> want;  // status, path, suffix
  };
  const Case cases[] = {
      {"?? new/file.rs", {{"?? ", "new/file.rs", ""}}},
      {"M src/a.rs", {{"M ", "src/a.rs", ""}}},
      {" M src/a.rs", {{" M ", "src/a.rs", ""}}},
      {"MM src/a.rs", {{"MM ", "src/a.rs", ""}}},
      {"M  src/a.rs", {{"M ", "src/a.rs", ""}}},
      {"A src/a.rs (new file)", {{"A ", "src/a.rs", " (new file)"}}},
      {"A (only)", {{"A ", "(only)", ""}}},
      {"R old/a.rs -> new/a.rs", {{"R ", "old/a.rs -> new/a.rs", ""}}},
      {"\tsrc/lib/x.rs  ", {{"", "src/lib/x.rs", ""}}},
      {".gitignore", {{"", ".gitignore", ""}}},
      {"lib\\win\\a.c", {{"", "lib\\win\\a.c", ""}}},
      {"README", std::nullopt},
      {"src/a b.rs", std::nullopt},
      // A branch listing has a status-like head; what follows holds blanks and is no path.
      {"  feature/gone  ebf91f7 [origin/feature/gone: gone] Drop it", std::nullopt},
      {"* main        ebf91f7 [origin/main] Add x", std::nullopt},
      {"M src/a b.rs", std::nullopt},
      {"R old/a b.rs -> new/a.rs", std::nullopt},
      {"M src/a b.rs (new commits)", std::nullopt},
      {"commit abc/def", std::nullopt},
      {"diff --git a/x b/x", std::nullopt},
      {"@@/x", std::nullopt},
      {"M ", std::nullopt},
      {"M    ", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const auto got = parse_vcs_path_line(c.line);
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (!got) continue;
    EXPECT_EQ(got->status_prefix, (*c.want)[0]);
    EXPECT_EQ(got->path, (*c.want)[1]);
    EXPECT_EQ(got->suffix, (*c.want)[2]);
  }
}

TEST(ReplaceAllPathTokensTest, LongerTokensFirstAndValuesSeeLaterTokens) {
  struct Case {
    const char* name;
    std::string_view text;
    std::vector<PathEntry> entries;
    std::string_view want;
  };
  const Case cases[] = {
      {"BoundaryKeepsTenApart", "$P1/a $P10/b $P1-x", {{"$P1", "one"}, {"$P10", "ten"}}, "one/a ten/b $P1-x"},
      // "$P10" goes first; its value brings in "$P1", which is replaced after it.
      {"ValueSeesLaterToken", "$P10/x", {{"$P1", "/root"}, {"$P10", "$P1/sub"}}, "/root/sub/x"},
      // "$P1" goes last, so "$P10" in its value stays.
      {"ValueMissesEarlierToken", "$P1/x", {{"$P1", "$P10/sub"}, {"$P10", "/ten"}}, "$P10/sub/x"},
      {"UnlistedStays", "$P3/x $P1/y", {{"$P1", "/one"}}, "$P3/x /one/y"},
      // A token right after "$P" would join with it: the literal replacement decides.
      {"JunctionTakesLiteralOrder", "$P$P2/x", {{"$P2", "1"}, {"$P1", "/joined"}}, "/joined/x"},
      {"AdjacentTokens", "$P2$P1/x", {{"$P1", "a"}, {"$P2", "b"}}, "ba/x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(replace_all_path_tokens(c.text, c.entries), c.want);
  }
}

TEST(ReplaceAllPathTokensTest, MatchesOneTokenAtATime) {
  // Texts and values dense with tokens, prefixes of tokens and junctions;
  // the reference replaces one token after the other in the documented order.
  const std::string_view pieces[] = {"$P1", "$P2", "$P10", "$P12", "$P", "$", "P", "1", "2", "/", " ", "a", "-", "_"};
  std::mt19937 random(11);
  auto sample = [&](int max_pieces) {
    std::string out;
    const int n = 1 + static_cast<int>(random() % static_cast<unsigned>(max_pieces));
    for (int i = 0; i < n; ++i) out += pieces[random() % std::size(pieces)];
    return out;
  };
  for (int round = 0; round < 2000; ++round) {
    std::vector<PathEntry> entries;
    for (std::string_view token : {"$P1", "$P2", "$P10", "$P12"}) {
      if (random() % 3 != 0) entries.push_back({std::string(token), sample(3)});
    }
    const std::string text = sample(12);
    std::vector<PathEntry> order = entries;
    std::stable_sort(order.begin(), order.end(), [](const PathEntry& a, const PathEntry& b) {
      if (a.first.size() != b.first.size()) return a.first.size() > b.first.size();
      return std::stoull(a.first.substr(2)) > std::stoull(b.first.substr(2));
    });
    std::string want = text;
    for (const auto& [token, value] : order) want = replace_path_token_boundary(want, token, value);
    SCOPED_TRACE(text);
    EXPECT_EQ(replace_all_path_tokens(text, entries), want);
  }
}

TEST(ReplaceAllPathTokensTest, RunawayNestingLeavesTheTextAlone) {
  // Each value doubles the next token: fully expanded this would be 2^40 copies.
  std::vector<PathEntry> entries;
  for (int i = 40; i >= 1; --i) entries.push_back({fmt::format("$P{}", i + 100), fmt::format("$P{}.$P{}", i + 99, i + 99)});
  entries.push_back({"$P100", "x"});
  EXPECT_EQ(replace_all_path_tokens("$P140/a", entries), "$P140/a");
}

struct OptimizeCase {
  const char* name;
  std::string_view input;
  std::string_view want;
  PathDictionaryOptions options;
};

class OptimizePathDictionaryTest : public ::testing::TestWithParam<OptimizeCase> {};

TEST_P(OptimizePathDictionaryTest, RewritesAsExpected) {
  EXPECT_EQ(optimize_path_dictionary_blocks_with_options(GetParam().input, GetParam().options), GetParam().want);
}

PathDictionaryOptions with_options(void (*change)(PathDictionaryOptions&)) {
  PathDictionaryOptions options;
  change(options);
  return options;
}

INSTANTIATE_TEST_SUITE_P(
    Table, OptimizePathDictionaryTest,
    ::testing::Values(
        OptimizeCase{"WorkedExample", kWorkedInput, kWorkedResult, {}},
        OptimizeCase{"NothingPaysOff", "M $P3/a.rs\nM $P3/b.rs\npaths: $P3=src/x\n", "M src/x/a.rs\nM src/x/b.rs", {}},
        OptimizeCase{"Disabled", kWorkedInput, kWorkedInput,
                     with_options([](PathDictionaryOptions& o) { o.enabled = false; })},
        OptimizeCase{"NoDictionaryLine", "M $P4/a.ts\nM $P4/b.ts\n", "M $P4/a.ts\nM $P4/b.ts\n", {}},
        OptimizeCase{"NoUsableEntry", "M $P4/a.ts\npaths: $M1=x; $P4=; junk\n", "M $P4/a.ts\npaths: $M1=x; $P4=; junk\n",
                     {}},
        OptimizeCase{"NoBlankAfterColon", "M $P4/a.ts\npaths:$P4=a/b\n", "M $P4/a.ts\npaths:$P4=a/b\n", {}},
        OptimizeCase{"IndentedLineIsNoDictionary", "M $P4/a.ts\n\tpaths: $P4=a/b\n", "M $P4/a.ts\n\tpaths: $P4=a/b\n",
                     {}},
        // The sum 13 stays below 14: the listed tokens stay expanded, nothing is written.
        OptimizeCase{"BelowTotalSavings", kWorkedInput,
                     "M projects/website/components/nav.ts\nM projects/website/components/menu.ts\n"
                     "M projects/website/components/footer.ts\nA projects/website/services/api.ts\n"
                     "A projects/website/services/auth.ts\nA projects/website/services/cache.ts",
                     with_options([](PathDictionaryOptions& o) { o.min_total_savings = 14; })},
        OptimizeCase{"WithoutNestedPass", kWorkedInput,
                     "M $P1/components/nav.ts\nM $P1/components/menu.ts\nM $P1/components/footer.ts\n"
                     "A $P1/services/api.ts\nA $P1/services/auth.ts\nA $P1/services/cache.ts\n"
                     "paths: $P1=projects/website\n",
                     with_options([](PathDictionaryOptions& o) { o.nested_pass = false; })},
        // Dictionary lines go wherever they stand; CRs go; a doubled blank after the
        // status is lost; a suffix stays; an unlisted token stays as it was.
        OptimizeCase{"LinesAroundTheRewrite",
                     "paths: $P7=build/output/objects\r\nM  $P7/a.o\r\nM $P7/b.o (modified)\r\n?? $P7/c.o\r\n"
                     "see $P8/x\r\n",
                     "M $P1/a.o\nM $P1/b.o (modified)\n?? $P1/c.o\nsee $P8/x\npaths: $P1=build/output/objects\n",
                     {}},
        // Two entries for one token: the first in line order wins.
        OptimizeCase{"FirstPairWins", "M $P7/a.o\nM $P7/b.o\nM $P7/c.o\npaths: $P7=build/output/objects; $P7=other/dir\n",
                     "M $P1/a.o\nM $P1/b.o\nM $P1/c.o\npaths: $P1=build/output/objects\n", {}},
        // Eight two-byte letters are 2 model tokens, not 4: the prefix does not pay.
        OptimizeCase{"CountsCharactersNotBytes",
                     "M \xC3\x9F\xC3\x9F\xC3\x9F\xC3\x9F\xC3\x9F\xC3\x9F\xC3\x9F\xC3\x9F/a.txt\n"
                     "M \xC3\x9F\xC3\x9F\xC3\x9F\xC3\x9F\xC3\x9F\xC3\x9F\xC3\x9F\xC3\x9F/b.txt\npaths: $P9=unused/dir\n",
                     "M \xC3\x9F\xC3\x9F\xC3\x9F\xC3\x9F\xC3\x9F\xC3\x9F\xC3\x9F\xC3\x9F/a.txt\n"
                     "M \xC3\x9F\xC3\x9F\xC3\x9F\xC3\x9F\xC3\x9F\xC3\x9F\xC3\x9F\xC3\x9F/b.txt",
                     {}},
        OptimizeCase{"SingleLineNeverPays", "M a/very/long/directory/name/that/repeats/x.c\npaths: $P1=q/r\n",
                     "M a/very/long/directory/name/that/repeats/x.c", {}},
        // Renames offer no candidate; the bare path lines under the same directory do.
        OptimizeCase{"RenameOffersNoCandidate",
                     "R $P5/a.c -> $P5/b.c\n$P5/c.c\n$P5/d.c\n$P5/e.c\npaths: $P5=source/module\n",
                     "R source/module/a.c -> source/module/b.c\n$P1/c.c\n$P1/d.c\n$P1/e.c\npaths: $P1=source/module\n",
                     {}},
        // With free nested uses, the second pass takes every line of the first
        // token, which then lives on only inside the nested value and is folded into it.
        OptimizeCase{"FoldsATokenLeftOnlyInOneValue",
                     "M $P7/fg/1.txt\nM $P7/fg/2.txt\nM $P7/fg/3.txt\npaths: $P7=abcde\n",
                     "M $P2/1.txt\nM $P2/2.txt\nM $P2/3.txt\npaths: $P2=abcde/fg\n",
                     with_options([](PathDictionaryOptions& o) { o.nested_use_extra_cost = 0; })}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OptimizePathDictionaryTest, ManyPathLinesFinish) {
  // Thousands of path lines over thousands of directories, two files each.
  std::string text;
  std::string line;
  for (int d = 0; d < 2500; ++d) {
    for (int f = 0; f < 2; ++f) text += fmt::format("M $P1/module{:04}/sources/file{}.cpp\n", d, f);
  }
  text += "paths: $P1=workspace/project/components\n";
  const std::string out = optimize_path_dictionary_blocks_with_options(text, {});
  ASSERT_TRUE(out.ends_with("\n"));
  const std::size_t last_line = out.rfind('\n', out.size() - 2);
  EXPECT_TRUE(std::string_view(out).substr(last_line + 1).starts_with("paths: $P1=workspace/project/components"));
  EXPECT_EQ(out.find("workspace/project/components/module"), std::string::npos);
}

// ---------------------------------------------------------------------------
// The writer.

class InlinePathWriterTest : public ::testing::Test {
 protected:
  DictionaryManager manager_;
  PathDictionaryOptions once_ = [] {
    PathDictionaryOptions o;
    o.min_token_occurrences = 1;
    return o;
  }();
};

TEST_F(InlinePathWriterTest, ListsTokensUsedOftenEnough) {
  ASSERT_EQ(manager_.get_or_add_path("/home/dev/project/src"), "$P1");
  ASSERT_EQ(manager_.get_or_add_path("/opt/vendor/sdk/include"), "$P2");
  const std::string_view text = "error in $P1/a.c and $P1/b.c; see $P2/x.h";
  // Listed tokens come back expanded when no prefix pays off; the rest stays.
  EXPECT_EQ(append_optimized_inline_path_dictionary_with_options(text, &manager_, {}),
            "error in /home/dev/project/src/a.c and /home/dev/project/src/b.c; see $P2/x.h");
  EXPECT_EQ(append_optimized_inline_path_dictionary_with_options(text, &manager_, once_),
            "error in /home/dev/project/src/a.c and /home/dev/project/src/b.c; see /opt/vendor/sdk/include/x.h");
}

TEST_F(InlinePathWriterTest, CollectsTokensAtBoundariesOnly) {
  ASSERT_EQ(manager_.get_or_add_path("/home/dev/project/src"), "$P1");
  EXPECT_EQ(append_optimized_inline_path_dictionary_with_options("$P1x $P1- $P1_ $P12/y a$P1.", &manager_, once_),
            "$P1x $P1- $P1_ $P12/y a/home/dev/project/src.");
}

TEST_F(InlinePathWriterTest, WritesFullPathsWhateverTheSnapshotStores) {
  // Enough paths under one directory for the snapshot to store them over a directory token.
  for (char dir : {'a', 'b'}) {
    for (int i = 1; i <= 12; ++i) manager_.get_or_add_path(fmt::format("/home/dev/project/src/{}/f{}.c", dir, i));
  }
  EXPECT_EQ(append_optimized_inline_path_dictionary_with_options("cc $P1 && cc $P1", &manager_, {}),
            "cc /home/dev/project/src/a/f1.c && cc /home/dev/project/src/a/f1.c");
}

TEST_F(InlinePathWriterTest, UnchangedWithoutAKnownToken) {
  ASSERT_EQ(manager_.get_or_add_path("/home/dev/project/src"), "$P1");
  const std::string_view text = "see $P7/a.c and $P7/b.c\n";
  EXPECT_EQ(append_optimized_inline_path_dictionary_with_options(text, &manager_, once_), text);
  EXPECT_EQ(append_optimized_inline_path_dictionary_with_options("$P1/a $P1/b", nullptr, once_), "$P1/a $P1/b");
  EXPECT_EQ(append_optimized_inline_path_dictionary_with_options("no tokens", &manager_, once_), "no tokens");
  PathDictionaryOptions off = once_;
  off.enabled = false;
  EXPECT_EQ(append_optimized_inline_path_dictionary_with_options("$P1/a $P1/b", &manager_, off), "$P1/a $P1/b");
}

TEST_F(InlinePathWriterTest, OptimizerRewritesTheWrittenLine) {
  ASSERT_EQ(manager_.get_or_add_path("projects/website/components"), "$P1");
  ASSERT_EQ(manager_.get_or_add_path("projects/website/services"), "$P2");
  const std::string_view text =
      "M $P1/nav.ts\nM $P1/menu.ts\nM $P1/footer.ts\nA $P2/api.ts\nA $P2/auth.ts\nA $P2/cache.ts";
  EXPECT_EQ(append_optimized_inline_path_dictionary_with_options(text, &manager_, once_), kWorkedResult);
}

TEST_F(InlinePathWriterTest, ManyTokensFinish) {
  std::string text;
  for (int d = 0; d < 3000; ++d) {
    const std::string token = manager_.get_or_add_path(fmt::format("/srv/build/tree/dir{:04}", d));
    text += fmt::format("{}/main.c:1: warning: x\n", token);
  }
  const std::string out = append_optimized_inline_path_dictionary_with_options(text, &manager_, once_);
  EXPECT_NE(out.find("/srv/build/tree/dir2999/main.c:1: warning: x"), std::string::npos);
  EXPECT_EQ(out.find("$P"), std::string::npos);
}

// The writer skips writing and re-reading its line when that changes nothing;
// texts at the edges of that shortcut must give what the optimizer gives for
// the text with the line appended.
TEST_F(InlinePathWriterTest, SameAsOptimizingTheTextWithItsLine) {
  ASSERT_EQ(manager_.get_or_add_path("projects/website/components"), "$P1");
  ASSERT_EQ(manager_.get_or_add_path("projects/web site/services "), "$P2");
  const std::string_view texts[] = {
      "see $P1/a.c and $P1/b.c\r",                      // unterminated last line ending in CR
      "M $P1/nav.ts\r\nM $P1/menu.ts\r\n",              // CRLF lines
      "M $P1/nav.ts\n\nM $P1/menu.ts\n\n",              // empty lines, one last
      "M $P1/nav.ts\r\r\nM $P1/menu.ts",                // a CR the line reader keeps
      "M $P1/nav.ts\npaths: $P1=other/dir\nM $P1/x.ts",  // a dictionary line of the text's own
      "paths: $P1=x/y\nM $P1/a.ts\nM $P1/b.ts\n",       // ... at its very start
      "M $P1/a paths: z\nM $P1/b\n",                    // the words inside a line only
      "A $P2/api.ts\nA $P2/auth.ts\n",                  // a value that reads back trimmed
  };
  for (std::string_view text : texts) {
    SCOPED_TRACE(text);
    std::string with_line(text);
    if (with_line.empty() || with_line.back() != '\n') with_line.push_back('\n');
    std::string listed;
    for (std::string_view token : {"$P1", "$P2"}) {
      if (text.find(token) == std::string_view::npos) continue;
      listed += fmt::format("{}{}={}", listed.empty() ? "" : "; ", token, *manager_.path_of(token));
    }
    with_line += fmt::format("paths: {}\n", listed);
    EXPECT_EQ(append_optimized_inline_path_dictionary_with_options(text, &manager_, once_),
              optimize_path_dictionary_blocks_with_options(with_line, once_));
  }
}

// ---------------------------------------------------------------------------
// The way back.

TEST(ExpandInlinePathBlocksTest, InlineTokensNeverTakeTheRunsPaths) {
  // The run's dictionary holds other paths under the same token names.
  Dictionary run;
  run.paths.insert_or_assign("$P1", "/unrelated/run/path");
  run.paths.insert_or_assign("$P2", "/another/run/path");
  const std::string expanded = expand_inline_path_blocks(kWorkedResult);
  const std::string_view want =
      "M projects/website/components/nav.ts\nM projects/website/components/menu.ts\n"
      "M projects/website/components/footer.ts\nA projects/website/services/api.ts\n"
      "A projects/website/services/auth.ts\nA projects/website/services/cache.ts\n";
  EXPECT_EQ(expanded, want);
  EXPECT_EQ(run.resolve_or_self(expanded), want);
  // What the run's dictionary alone would have made of the text.
  EXPECT_NE(run.resolve_or_self(kWorkedResult).find("/unrelated/run/path"), std::string::npos);
}

TEST(ExpandInlinePathBlocksTest, ExpandsOnlyListedTokensWhereTheOptimizerWritesThem) {
  struct Case {
    const char* name;
    std::string_view text;
    std::string_view want;
  };
  const Case cases[] = {
      {"NoInlineLine", "M $P1/a.c\r\nplain\r\n", "M $P1/a.c\r\nplain\r\n"},
      {"LineWithoutEntryIsKept", "M $P1/a.c\npaths: none\n", "M $P1/a.c\npaths: none\n"},
      {"TenIsNotOne", "M $P10/a.c\nM $P1/b.c\npaths: $P1=src/x\n", "M $P10/a.c\nM src/x/b.c\n"},
      {"MinusAndUnderscoreBlock", "M $P1-x/a.c\nM $P1_/b.c\npaths: $P1=src/x\n", "M $P1-x/a.c\nM $P1_/b.c\n"},
      {"UnlistedTokenLeftForTheRun", "M $P7/a.c\nM $P1/b.c\npaths: $P1=src/x\n", "M $P7/a.c\nM src/x/b.c\n"},
      {"OnlyAtThePathHead", "error in $P1/a.c\n?? $P1/b.c\n $P1/c.c\n$P1/d.c\npaths: $P1=src/x\n",
       "error in $P1/a.c\n?? src/x/b.c\n $P1/c.c\nsrc/x/d.c\n"},
      {"StatusOfThreeBytes", " M $P1/a.c\nMM $P1/b.c\npaths: $P1=src/x\n", " M src/x/a.c\nMM src/x/b.c\n"},
      {"SuffixAndCrLfKept", "A $P1/a.c (new)\r\npaths: $P1=src/x\r\n", "A src/x/a.c (new)\r\n"},
      {"NestedValue", "M $P2/a.c\nM $P1/b/c.c\npaths: $P1=proj/web; $P2=$P1/components\n",
       "M proj/web/components/a.c\nM proj/web/b/c.c\n"},
      {"CycleEnds", "M $P1/x\npaths: $P1=$P2/a; $P2=$P1/b\n", "M $P1/b/a/x\n"},
      {"TwoBlocksAndATail",
       "M $P1/a.c\npaths: $P1=first/dir\nM $P1/b.c\npaths: $P1=second/dir\n$P1/c.c\n",
       "M first/dir/a.c\nM second/dir/b.c\n$P1/c.c\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(expand_inline_path_blocks(c.text), c.want);
  }
}

TEST(ExpandInlinePathBlocksTest, RoundTripsTheWritersOutput) {
  DictionaryManager manager;
  std::string original;
  std::string compact;
  for (int i = 0; i < 40; ++i) {
    const std::string dir = fmt::format("repository/packages/pkg{:02}/src", i % 8);
    const std::string token = manager.get_or_add_path(dir);
    original += fmt::format("M {}/file{}.ts\n", dir, i);
    compact += fmt::format("M {}/file{}.ts\n", token, i);
  }
  PathDictionaryOptions once;
  once.min_token_occurrences = 1;
  const std::string written = append_optimized_inline_path_dictionary_with_options(compact, &manager, once);
  ASSERT_NE(written.find("\npaths: "), std::string::npos);
  EXPECT_EQ(expand_inline_path_blocks(written), original);
}

}  // namespace
}  // namespace brevitron

/*
 * Feeds path listings to restructure_as_tree and compares the drawn text, so layout, child order
 * and line endings are pinned together. The parameterised table runs under the default config; the
 * tests after it change a config field such as style, sorting, folding, minimum depth or path
 * pattern. parse_line, which splits one line into prefix, path and suffix, is tested directly with
 * the default pattern. The last test feeds very deep paths, a huge line and binary bytes to bound
 * stack use and time.
 */
#include "core/tree_restructure/tree_restructure.hpp"

#include "core/common/regex.hpp"
#include "support/log_capture.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

namespace brevitron::tree_restructure {
namespace {

// These lines already stand in sorted order, so the listing cannot show whether sorting ran; the
// test without sorting brings its own input.
constexpr std::string_view kStatusListing =
    "M src/core/a.rs\n"
    "M src/core/b.rs\n"
    "A src/util/c.rs\n"
    "D src/main.rs\n";

// Each level is three columns wide. Below a node with later siblings the column holds a vertical
// rule, as under core and util; below a last node it holds spaces, as under src.
constexpr std::string_view kStatusTree =
    "\u2514\u2500 src\n"
    "   \u251c\u2500 core\n"
    "   \u2502  \u251c\u2500 M a.rs\n"
    "   \u2502  \u2514\u2500 M b.rs\n"
    "   \u251c\u2500 util\n"
    "   \u2502  \u2514\u2500 A c.rs\n"
    "   \u2514\u2500 D main.rs\n";

struct TreeCase {
  const char* name;
  std::string_view input;
  std::string_view want;  // empty: the input comes back unchanged
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name on failure instead
// of the raw bytes of the struct.
void PrintTo(const TreeCase& c, std::ostream* os) { *os << c.name; }

class RestructureTest : public ::testing::TestWithParam<TreeCase> {};

TEST_P(RestructureTest, DrawsOrKeeps) {
  const TreeCase& c = GetParam();
  const std::string got = restructure_as_tree(c.input, TreeRestructureConfig{});
  // Because an empty want stands for the input, a row cannot express that non-empty input should
  // give empty output.
  EXPECT_EQ(got, c.want.empty() ? c.input : c.want);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RestructureTest,
    ::testing::Values(
        TreeCase{"StatusListing", kStatusListing, kStatusTree},
        TreeCase{"CrLfLinesDrawTheSameTree",
                 "M src/core/a.rs\r\nM src/core/b.rs\r\nA src/util/c.rs\r\nD src/main.rs\r\n", kStatusTree},
        // What has no path (the branch, a file at the top) is still said, around the tree.
        TreeCase{"LinesWithoutPathsStayAroundTheTree",
                 "BR:main\nAHEAD:1\n" "M src/core/a.rs\nM src/core/b.rs\n"
                 "\nA src/util/c.rs\n? notes.txt\nD src/main.rs\n",
                 "BR:main\nAHEAD:1\n"
                 "\u2514\u2500 src\n"
                 "   \u251c\u2500 core\n"
                 "   \u2502  \u251c\u2500 M a.rs\n"
                 "   \u2502  \u2514\u2500 M b.rs\n"
                 "   \u251c\u2500 util\n"
                 "   \u2502  \u2514\u2500 A c.rs\n"
                 "   \u2514\u2500 D main.rs\n"
                 "? notes.txt\n"},
        TreeCase{"ThreeEntriesAreTooFew", "src/a.rs\nsrc/b.rs\nsrc/c.rs\n", ""},
        TreeCase{"DifferentTopComponents", "src/a.rs\nsrc/b.rs\ntests/c.rs\nsrc/d.rs\n", ""},
        TreeCase{"EmptyText", "", ""},
        TreeCase{"NoSeparatorInAnyLine", "a.rs\nb.rs\nc.rs\nd.rs\nREADME\n", ""},
        TreeCase{"SeparatorsOnlyAreNoEntry", "///\n///\nsrc/a.rs\nsrc/b.rs\nsrc/c.rs\n", ""},
        TreeCase{"ChainFoldsIntoOneLine", "a/b/c/x.rs\na/b/c/y.rs\na/b/d.rs\na/b/e.rs\n",
                 "\u2514\u2500 a/b\n"
                 "   \u251c\u2500 c\n"
                 "   \u2502  \u251c\u2500 x.rs\n"
                 "   \u2502  \u2514\u2500 y.rs\n"
                 "   \u251c\u2500 d.rs\n"
                 "   \u2514\u2500 e.rs\n"},
        TreeCase{"RenameFiledUnderItsFirstPath", "R old/a.rs -> new/b.rs\nM old/c.rs\nM old/d.rs\nM old/e.rs\n",
                 "\u2514\u2500 old\n"
                 "   \u251c\u2500 R a.rs -> new/b.rs\n"
                 "   \u251c\u2500 M c.rs\n"
                 "   \u251c\u2500 M d.rs\n"
                 "   \u2514\u2500 M e.rs\n"},
        TreeCase{"SamePathTwiceShowsTheLaterLineAndCountsTwice", "M src/a.rs\nA src/b.rs\nD src/c.rs\n?? src/a.rs x\n",
                 "\u2514\u2500 src\n"
                 "   \u251c\u2500 ?? a.rs x\n"
                 "   \u251c\u2500 A b.rs\n"
                 "   \u2514\u2500 D c.rs\n"},
        TreeCase{"PathThatIsAlsoADirectorySortsWithFiles", "M src/a\nM src/a/b.rs\nM src/z/c.rs\nM src/b.rs\n",
                 "\u2514\u2500 src\n"
                 "   \u251c\u2500 z\n"
                 "   \u2502  \u2514\u2500 M c.rs\n"
                 "   \u251c\u2500 M a\n"
                 "   \u2502  \u2514\u2500 M b.rs\n"
                 "   \u2514\u2500 M b.rs\n"},
        TreeCase{"DotAndDoubleSlashComponents", "./src/a.rs\n./src/b.rs\n./x//c.rs\n./x//d.rs\n",
                 "\u2514\u2500 .\n"
                 "   \u251c\u2500 src\n"
                 "   \u2502  \u251c\u2500 a.rs\n"
                 "   \u2502  \u2514\u2500 b.rs\n"
                 "   \u2514\u2500 x\n"
                 "      \u251c\u2500 c.rs\n"
                 "      \u2514\u2500 d.rs\n"},
        TreeCase{"BackslashesSeparateToo", "src\\win\\a.c\nsrc\\win\\b.c\nsrc/lin/c.c\nsrc/lin/d.c\n",
                 "\u2514\u2500 src\n"
                 "   \u251c\u2500 lin\n"
                 "   \u2502  \u251c\u2500 c.c\n"
                 "   \u2502  \u2514\u2500 d.c\n"
                 "   \u2514\u2500 win\n"
                 "      \u251c\u2500 a.c\n"
                 "      \u2514\u2500 b.c\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RestructureStyleTest, FirstLinesOfEachStyle) {
  struct Case {
    RenderStyle style;
    std::string_view first;
    std::string_view second;
  };
  for (const Case& c : {Case{RenderStyle::kUnicode, "\u2514\u2500 src", "   \u251c\u2500 core"},
                        Case{RenderStyle::kAscii, "`- src", "   |- core"},
                        Case{RenderStyle::kIndent, "  src", "    core"}}) {
    SCOPED_TRACE(static_cast<int>(c.style));
    TreeRestructureConfig config;
    config.style = c.style;
    const std::string got = restructure_as_tree(kStatusListing, config);
    EXPECT_EQ(got.substr(0, got.find('\n')), c.first);
    // Start of the second line; the length passed to substr below is the distance from here to the
    // next newline.
    const std::size_t second = got.find('\n') + 1;
    EXPECT_EQ(got.substr(second, got.find('\n', second) - second), c.second);
  }
}

TEST(RestructureStyleTest, AsciiContinuationUnderANodeThatIsNotLast) {
  TreeRestructureConfig config;
  config.style = RenderStyle::kAscii;
  EXPECT_EQ(restructure_as_tree(kStatusListing, config),
            "`- src\n"
            "   |- core\n"
            "   |  |- M a.rs\n"
            "   |  `- M b.rs\n"
            "   |- util\n"
            "   |  `- A c.rs\n"
            "   `- D main.rs\n");
}

// Order follows the first line that mentions a child: main.rs, then core, then util. The fourth
// line adds a.rs to core without moving core, and a.rs lands after b.rs.
TEST(RestructureConfigTest, WithoutSortingChildrenKeepFirstOccurrenceOrder) {
  TreeRestructureConfig config;
  config.sort = false;
  EXPECT_EQ(restructure_as_tree("D src/main.rs\nM src/core/b.rs\nA src/util/c.rs\nM src/core/a.rs\n", config),
            "\u2514\u2500 src\n"
            "   \u251c\u2500 D main.rs\n"
            "   \u251c\u2500 core\n"
            "   \u2502  \u251c\u2500 M b.rs\n"
            "   \u2502  \u2514\u2500 M a.rs\n"
            "   \u2514\u2500 util\n"
            "      \u2514\u2500 A c.rs\n");
}

// With folding on, a and b would share one line as a/b. Sorting still applies, so w.rs comes first
// although it is last in the input.
TEST(RestructureConfigTest, WithoutCollapsingEveryDirectoryHasItsLine) {
  TreeRestructureConfig config;
  config.collapse = false;
  EXPECT_EQ(restructure_as_tree("a/b/x.rs\na/b/y.rs\na/b/z.rs\na/b/w.rs\n", config),
            "\u2514\u2500 a\n"
            "   \u2514\u2500 b\n"
            "      \u251c\u2500 w.rs\n"
            "      \u251c\u2500 x.rs\n"
            "      \u251c\u2500 y.rs\n"
            "      \u2514\u2500 z.rs\n");
}

// All four paths share only src, as their second components are core, util and main.rs. The shared
// depth is therefore 1: a minimum of 2 returns the text unchanged, and a minimum of 1 draws it.
TEST(RestructureConfigTest, MinimumDepthCountsSharedLeadingComponents) {
  TreeRestructureConfig config;
  config.min_depth = 2;
  EXPECT_EQ(restructure_as_tree(kStatusListing, config), kStatusListing);
  config.min_depth = 1;
  EXPECT_NE(restructure_as_tree(kStatusListing, config), kStatusListing);
}

TEST(RestructurePatternTest, BrokenPatternWarnsAndFallsBackToWordsWithExtensions) {
  // Must exist before the call under test to record its warning. The check on messages() compares
  // the whole list, so a second warning would fail it too.
  testing::LogCapture warnings;
  TreeRestructureConfig config;
  config.path_pattern = "([unclosed";
  // The fallback takes only words that stand alone, so "x/y.rs:3" is no entry and stays a line.
  const std::string got = restructure_as_tree("M src/a.rs\nM src/b.rs\nM src/c.rs\nM src/d.rs\nsrc/e.rs:3\n", config);
  // The four M lines are just enough entries for a tree, and the unmatched line follows below it.
  EXPECT_EQ(got,
            "\u2514\u2500 src\n"
            "   \u251c\u2500 M a.rs\n"
            "   \u251c\u2500 M b.rs\n"
            "   \u251c\u2500 M c.rs\n"
            "   \u2514\u2500 M d.rs\n"
            "src/e.rs:3\n");
  EXPECT_EQ(warnings.messages(),
            std::vector<std::string>{"restructure_as_tree: path_pattern 编译失败，回退默认路径匹配正则"});
}

// This pattern compiles and matches, for example src/core in the first line, but the path is read
// from capture group 1. Without that group no line gives an entry.
TEST(RestructurePatternTest, PatternWithoutGroupOneKeepsTheText) {
  TreeRestructureConfig config;
  config.path_pattern = R"([a-z]+/[a-z.]+)";
  EXPECT_EQ(restructure_as_tree(kStatusListing, config), kStatusListing);
}

TEST(ParseLineTest, SplitsPrefixPathAndSuffix) {
  // Braces keep this a variable; with parentheses the line would declare a function.
  const Regex pattern{std::string(kPathListingPattern)};
  struct Case {
    std::string_view line;
    std::optional<MatchedEntry> want;
  };
  // The path keeps its text as written, a//b.rs, while the components drop the empty piece. Prefix
  // and suffix lose their outer blanks, and only the first path of a rename is split.
  const Case cases[] = {
      {"  R  old/a.rs -> new/b.rs  ", MatchedEntry{"old/a.rs", {"old", "a.rs"}, "R", "-> new/b.rs"}},
      {"a//b.rs", MatchedEntry{"a//b.rs", {"a", "b.rs"}, "", ""}},
      {"///", std::nullopt},
      {"no path here", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(parse_line(c.line, pattern), c.want);
  }
}

TEST(RestructureHostileTest, DeepPathsAndHugeLinesFinish) {
  // A path far deeper than any call stack would survive, with siblings so the
  // chain cannot fold away above its end.
  std::string deep = "a";
  // The files b.rs and c.rs beside this chain keep a from folding, while the 200000 d levels below
  // it collapse into a single line.
  for (int i = 0; i < 200000; ++i) deep += "/d";
  const std::string text = deep + "/x.rs\n" + deep + "/y.rs\na/b.rs\na/c.rs\n";
  const std::string tree = restructure_as_tree(text, TreeRestructureConfig{});
  EXPECT_NE(tree, text);
  EXPECT_NE(tree.find("\u251c\u2500 x.rs\n"), std::string::npos);

  // Without folding every level is drawn and indented below the one before.
  TreeRestructureConfig flat;
  // Indentation grows by three columns per level, so output grows with the square of the depth:
  // 3000 levels already need about 13 million columns, which is why this path is much shorter than
  // the folded one.
  flat.collapse = false;
  std::string medium = "a";
  for (int i = 0; i < 3000; ++i) medium += "/d";
  EXPECT_NE(restructure_as_tree(medium + "/x.rs\na/b.rs\na/c.rs\na/e.rs\n", flat), "");

  // One long line of path characters without a separator, binary bytes, and a truncated last line.
  const std::string hostile = std::string(4 << 20, 'a') + "\n" + std::string("\xff\xfe\x00/x", 5) +
                              "\nsrc/a.rs\nsrc/b.rs\nsrc/c.rs\nsrc/d.r";
  // The limit is loose on purpose of scale: it catches matching that rescans the 4 MiB line from
  // every position, not small slowdowns. The binary line is given its length, 5, because its zero
  // byte would otherwise end the string.
  const auto start = std::chrono::steady_clock::now();
  const std::string got = restructure_as_tree(hostile, TreeRestructureConfig{});
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  EXPECT_FALSE(got.empty());
}

}  // namespace
}  // namespace brevitron::tree_restructure

#include "core/content_analyzer/content_analyzer.hpp"

#include "core/content_classifier/model.hpp"
#include "core/text_slicer/slice.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brevitron {
namespace {

constexpr std::string_view kTomlIniOnly[] = {"toml_ini"};

struct ConfigCase {
  const char* label;
  std::string text;
  bool config_like;
};

class ConfigLikeTest : public ::testing::TestWithParam<ConfigCase> {};

TEST_P(ConfigLikeTest, CountsHeadersAndKeyValueLines) {
  EXPECT_EQ(is_config_like_text(GetParam().text), GetParam().config_like) << GetParam().label;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ConfigLikeTest,
    ::testing::Values(
        ConfigCase{"HeaderAndPair", "[server]\nport = 8080\n", true},
        ConfigCase{"TwoPairsAreNotEnough", "a = 1\nb = 2\n", false},
        ConfigCase{"ThreePairs", "a = 1\nb = 2\nmy key = 3\n", true},
        ConfigCase{"CommentsAndBlanksSkipped", "# a = 1\n; b = 2\n\n[main] # primary\nname=x\n", true},
        ConfigCase{"EmptyHeaderName", "[]\nport = 1\n", false},
        ConfigCase{"HeaderWithTextAfter", "[main] x\nport = 1\n", false},
        ConfigCase{"SlashOrColonKeys", "a/b=1\nkey: v\nc/d=2\ne/f=3\n", false},
        // Indented lines are not settings: a diff's context lines must not make it configuration.
        ConfigCase{"IndentedPairsDoNotCount", "   a = 1\n   b = 2\n\tc = 3\n", false},
        ConfigCase{"DiffContext",
                   "@@ -1,3 +1,3 @@\n   value_1 = f(1)\n-   total = 0\n+   total = 1\n   value_2 = f(2)\n", false}));

TEST(AnchoredCategoryTest, DotnetAndCargoLines) {
  EXPECT_EQ(anchored_category("  dotnet test MyProj\n"), Category::kDotnet);
  EXPECT_EQ(anchored_category("Test run for /src/a/bin/Tests.dll (.NETCoreApp)\n"), Category::kDotnet);
  EXPECT_EQ(anchored_category("Test run for a project\n"), std::nullopt);
  // Indentation is any white space, Unicode's included.
  EXPECT_EQ(anchored_category("\xE3\x80\x80" "dotnet test X\n"), Category::kDotnet);
  EXPECT_EQ(anchored_category("\xC2\xA0\v" "error[E0382]: x\n"), Category::kCargo);
  EXPECT_EQ(anchored_category("\xC3\xA9" "dotnet test X\n"), std::nullopt);
  EXPECT_EQ(anchored_category("dotnet test\n"), std::nullopt);
  std::string eleven(10, '\n');
  EXPECT_EQ(anchored_category(eleven + "dotnet test X\n"), std::nullopt);
  std::string twelve(11, '\n');
  EXPECT_EQ(anchored_category(twelve + "\terror[E0382]: borrow of moved value\n"), Category::kCargo);
  EXPECT_EQ(anchored_category(twelve + "\nerror[E0382]: borrow of moved value\n"), std::nullopt);
  EXPECT_EQ(anchored_category("error[E0382] borrow\n"), std::nullopt);
  EXPECT_EQ(anchored_category("dotnet test A\nerror[E0382]: x\n"), Category::kDotnet);
  // A dotnet line wins wherever the cargo line is; past its ten lines it no longer counts.
  EXPECT_EQ(anchored_category("error[E0382]: x\n\ndotnet test A\n"), Category::kDotnet);
  EXPECT_EQ(anchored_category("error[E0382]: x\n" + std::string(9, '\n') + "dotnet test A\n"), Category::kCargo);
}

// A slice's first lines are read once for both tests; the answer must be the
// one the two tests give on their own: configuration first, then an anchored
// tool line, then the classifier.
TEST(ContentAnalyzerTest, SliceCandidatesFollowTheFirstLineTests) {
  const std::string_view lines[] = {"[server]", "[a] # x", "port = 8080", "a=1", "  k = v", "# c = 1", "; d = 2",
                                    "dotnet test A", "  Test run for x.dll", "error[E0382]: moved", "", "\r",
                                    "cargo build", "plain words here", "Compiling foo v0.1",
                                    "\xE3\x80\x80" "dotnet test B", "\xC2\xA0" "error[E1]: z", "\t[b]", "\xC3\xA9t\xC3\xA9 = 1"};
  std::mt19937 rng(11);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(lines) - 1);
  std::uniform_int_distribution<std::size_t> count(0, 50);
  const ContentAnalyzer analyzer;
  for (int round = 0; round < 3000; ++round) {
    Slice slice;
    for (std::size_t n = count(rng); n > 0; --n) {
      slice.content += lines[pick(rng)];
      slice.content += '\n';
    }
    if (round % 2 == 1 && !slice.content.empty()) slice.content.pop_back();  // without the last line feed
    const std::string_view text = slice.content;
    std::span<const std::string_view> want;
    if (is_config_like_text(text)) {
      want = kTomlIniOnly;
    } else if (auto anchored = anchored_category(text)) {
      want = candidate_plugins(*anchored);
    } else {
      if (auto category = accepted_category(classifier().classify(text))) want = candidate_plugins(*category);
    }
    const auto got = analyzer.candidate_plugins_for_slice(slice);
    ASSERT_TRUE(std::equal(got.begin(), got.end(), want.begin(), want.end())) << text;
  }
}

TEST(ContentAnalyzerTest, AcceptedVerdictsAreSureAndRestOnWordsOfTheirOwn) {
  struct Case {
    const char* name;
    Classification verdict;
    std::optional<Category> want;
  };
  const Case cases[] = {
      {"ShortTextTwoWords", {0.9F, 0.5F, Category::kCloudLog, 2, 141}, Category::kCloudLog},
      {"ShortTextOneWord", {0.87F, 0.5F, Category::kSql, 1, 34}, std::nullopt},
      // One more word per hundred tokens: 201 tokens need three.
      {"MidTextTwoWords", {0.93F, 0.5F, Category::kTest, 2, 201}, std::nullopt},
      {"MidTextThreeWords", {0.93F, 0.5F, Category::kTest, 3, 201}, Category::kTest},
      // No text needs more than four.
      {"LongTextThreeWords", {0.99F, 0.9F, Category::kPythonTraceback, 3, 600}, std::nullopt},
      {"LongTextFourWords", {0.99F, 0.9F, Category::kTerraform, 4, 20000}, Category::kTerraform},
      {"ConfidenceFloorIsInclusive", {0.4F, 0.1F, Category::kSql, 12, 300}, Category::kSql},
      {"NotSureEnough", {0.39F, 0.1F, Category::kSql, 12, 300}, std::nullopt},
      {"CatchAll", {1.0F, 1.0F, Category::kGenericText, 40, 300}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(accepted_category(c.verdict), c.want);
  }
}

// Outputs whose few words happen to belong to another kind of output get no
// category; no plugin is put first for the status lines, and only the
// version-control readers for the log.
TEST(ContentAnalyzerTest, TextsOfFewKnownWordsGetNoCategory) {
  const std::string cvs_update =
      "cvs -n update\ncvs update: Updating .\nU README\nM main.c\nC util.c\n"
      "cvs update: warning: `util.h' was lost\nU util.h\n? notes.txt\n";
  std::string git_log = "git log\n";
  for (int i = 0; i < 12; ++i) {
    git_log += "commit 4c883206a7576839e44849497bc5f011f83e452" + std::to_string(i % 10) +
               "\nAuthor: Dana Whitfield <dana@example.org>\nDate:   Mon Apr 1 10:20:00 2024 +0000\n\n"
               "    Move templates into their own module\n\n    Handle bounces from another provider\n\n";
  }
  const ContentAnalyzer analyzer;
  for (const std::string& text : {cvs_update, git_log}) {
    SCOPED_TRACE(text.substr(0, 40));
    EXPECT_EQ(analyzer.document_category(text), std::nullopt);
    Slice slice;
    slice.content = text;
    const std::span<const std::string_view> first = analyzer.candidate_plugins_for_slice(slice);
    if (text == git_log) {
      EXPECT_EQ(std::vector<std::string_view>(first.begin(), first.end()),
                (std::vector<std::string_view>{"vcs", "git_diff"}));
    } else {
      EXPECT_TRUE(first.empty());
    }
  }
}

// A verdict is of the text, whatever buffer holds it: texts in turn in one
// buffer, the same text again, and one too long to be remembered each get
// what the classifier says of them.
TEST(ContentAnalyzerTest, VerdictsFollowTheTextNotItsBuffer) {
  const std::string pytest =
      "============================= test session starts ==============================\n"
      "platform linux -- Python 3.12.2, pytest-8.1.1, pluggy-1.4.0\ncollected 3 items\n\n"
      "tests/test_cart.py::test_add PASSED                                     [ 33%]\n"
      "tests/test_cart.py::test_total FAILED                                   [ 66%]\n"
      "tests/test_cart.py::test_empty SKIPPED                                  [100%]\n"
      "=========================== short test summary info ============================\n"
      "FAILED tests/test_cart.py::test_total - assert 9 == 10\n";
  const std::string terraform =
      "Terraform used the selected providers to generate the following execution plan.\n"
      "  # aws_s3_bucket.logs will be created\n  + resource \"aws_s3_bucket\" \"logs\" {\n"
      "      + bucket = \"example-logs\"\n    }\n\nPlan: 1 to add, 0 to change, 0 to destroy.\n";
  const std::string long_pytest = [&] {
    std::string text;
    while (text.size() <= 16 * 1024) text += pytest;
    return text;
  }();
  const ContentAnalyzer analyzer;
  std::string buffer;
  buffer.reserve(long_pytest.size());
  std::optional<Category> first;
  for (const std::string* text : {&pytest, &terraform, &pytest, &long_pytest, &terraform}) {
    buffer.assign(*text);
    const std::optional<Category> want = accepted_category(classifier().classify(*text));
    EXPECT_EQ(analyzer.document_category(buffer), want);
    Slice slice;
    slice.content = buffer;
    const auto got = analyzer.candidate_plugins_for_slice(slice);
    const auto expected = want ? candidate_plugins(*want) : std::span<const std::string_view>{};
    EXPECT_TRUE(std::equal(got.begin(), got.end(), expected.begin(), expected.end()));
    if (text == &pytest) first = want;
  }
  // The texts are told apart, or the test would show nothing.
  EXPECT_NE(first, accepted_category(classifier().classify(terraform)));
}

TEST(ContentAnalyzerTest, ConfigurationSliceGoesToTomlIniFirst) {
  Slice slice;
  slice.content = "[server]\nport = 8080\n";
  const auto names = ContentAnalyzer().candidate_plugins_for_slice(slice);
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0], "toml_ini");
}

TEST(ContentAnalyzerTest, JsonLinesGoToTheRecordReadersFirst) {
  // Records whose fields hold a runtime's words: a Node logger's error with its
  // stack, a Python logger's traceback string.
  const std::string node =
      R"j({"level":30,"time":1,"msg":"request completed"})j" "\n"
      R"j({"level":50,"time":2,"err":{"type":"Error","stack":"Error: boom\n    at run (/srv/app/index.js:4:9)"},"msg":"failed"})j" "\n"
      R"j({"level":60,"time":3,"msg":"worker crashed, exiting"})j" "\n";
  const std::string python =
      R"j({"levelname": "INFO", "message": "job done"})j" "\n"
      R"j({"levelname": "ERROR", "message": "job crashed", "exc_info": "Traceback (most recent call last):\n  File \"/srv/w.py\", line 6, in run\nKeyError: 'x'"})j" "\n"
      "\n"
      R"j({"levelname": "CRITICAL", "message": "worker exiting"})j" "\n";
  for (const std::string* text : {&node, &python}) {
    Slice slice;
    slice.content = *text;
    const auto names = ContentAnalyzer().candidate_plugins_for_slice(slice);
    ASSERT_FALSE(names.empty()) << *text;
    EXPECT_EQ(names[0], "ndjson") << *text;
  }
  // One line that is no record leaves the choice to the classifier.
  Slice mixed;
  mixed.content = "$ node server.js\n" + node;
  const auto names = ContentAnalyzer().candidate_plugins_for_slice(mixed);
  EXPECT_TRUE(names.empty() || names[0] != "ndjson");
}

}  // namespace
}  // namespace brevitron

/*
 * Pins down the two built-in weight tables, seed rows and corpus rows, and the feature map that
 * seed_features() makes from them. Row counts and totals come first, then the rules for weights
 * and order, then the spelling of the texts, and last the way both tables combine into one weight
 * per category and text. Any edit to a table row is likely to need new numbers here, and the
 * classifier's own expected figures rest on the same totals.
 */
#include "core/content_classifier/corpus_tokens.hpp"

#include "core/content_classifier/features.hpp"

#include "support/feature_tokens.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <string_view>

namespace brevitron {
namespace {

using testing_support::tokenize;

// Expected counts for one category. The distinct texts can be fewer than both row counts together,
// because a text met twice becomes one map entry: for kGcc 17 + 72 = 89 rows leave 84 texts.
struct CategoryTotals {
  Category category;
  std::size_t seed_rows;
  std::size_t corpus_rows;
  std::size_t distinct_texts;
};

// The row counts and distinct texts each category is known to have.
constexpr CategoryTotals kTotals[] = {
    {Category::kCargo, 15, 0, 14},          {Category::kGcc, 17, 72, 84},
    {Category::kTest, 13, 32, 40},          {Category::kGitDiff, 12, 13, 23},
    {Category::kDockerK8s, 34, 30, 54},     {Category::kNode, 17, 68, 75},
    {Category::kWeb, 21, 22, 30},           {Category::kJava, 15, 19, 30},
    {Category::kSpringBoot, 17, 14, 26},    {Category::kMaven, 16, 55, 62},
    {Category::kPhpRuby, 15, 9, 20},        {Category::kDotnet, 15, 11, 21},
    {Category::kHelm, 13, 15, 22},          {Category::kTerraform, 15, 23, 32},
    {Category::kGolang, 7, 0, 7},           {Category::kWebLog, 16, 127, 132},
    {Category::kPythonTraceback, 11, 12, 18}, {Category::kBazel, 15, 10, 20},
    {Category::kGradle, 11, 46, 51},        {Category::kXcode, 11, 10, 18},
    {Category::kAnsible, 12, 23, 28},       {Category::kPulumi, 12, 9, 17},
    {Category::kCloudFormation, 11, 19, 23}, {Category::kSql, 20, 6, 24},
    {Category::kDbLog, 27, 23, 43},         {Category::kUnityUnreal, 22, 9, 29},
    {Category::kSyslog, 22, 5, 24},         {Category::kCiLog, 35, 0, 35},
    {Category::kCloudLog, 35, 0, 35},       {Category::kGenericText, 0, 0, 0},
};

TEST(CorpusTokensTest, TablesHaveTheKnownRowCounts) {
  EXPECT_EQ(seed_rows().size(), 502U);
  EXPECT_EQ(corpus_rows().size(), 682U);
  const FeatureMap features = seed_features();
  for (const CategoryTotals& want : kTotals) {
    SCOPED_TRACE(std::string(as_str(want.category)));
    EXPECT_EQ(static_cast<std::size_t>(std::ranges::count(seed_rows(), want.category, &FeatureRow::category)),
              want.seed_rows);
    EXPECT_EQ(static_cast<std::size_t>(std::ranges::count(corpus_rows(), want.category, &FeatureRow::category)),
              want.corpus_rows);
    // The catch-all has no rows yet must still have an entry, an empty one. The assertion ends the
    // test before at() could throw on a missing key.
    ASSERT_TRUE(features.contains(want.category));
    EXPECT_EQ(features.at(want.category).size(), want.distinct_texts);
  }
}

TEST(CorpusTokensTest, FeatureMapHasTheKnownTotals) {
  const FeatureMap features = seed_features();
  std::size_t entries = 0;
  double total = 0.0;
  std::set<std::string> distinct;
  for (const auto& [category, table] : features) {
    entries += table.size();
    for (const auto& [text, weight] : table) {
      total += weight;
      distinct.insert(text);
    }
  }
  EXPECT_EQ(features.size(), kCategoryCount);
  // 1037 is the sum of the distinct_texts column above. The set counts a text once over all
  // categories, so 1037 - 941 = 96 entries repeat a text that another category already holds.
  EXPECT_EQ(entries, 1037U);
  EXPECT_EQ(distinct.size(), 941U);
  EXPECT_NEAR(total, 4108.83, 1e-9);
}

TEST(CorpusTokensTest, WeightsAndOrderFollowTheTableRules) {
  for (const FeatureRow& row : seed_rows()) {
    SCOPED_TRACE(std::string(row.text));
    EXPECT_EQ(row.weight, std::floor(row.weight));
    EXPECT_GE(row.weight, 2.0);
    EXPECT_LE(row.weight, 15.0);
    EXPECT_NE(row.category, Category::kGenericText);
  }
  // Seed groups follow category value order.
  EXPECT_TRUE(std::ranges::is_sorted(seed_rows(), {}, &FeatureRow::category));

  // Corpus groups by category name, texts sorted and unique within a group.
  const auto key = [](const FeatureRow& row) { return std::pair(as_str(row.category), row.text); };
  const auto corpus = corpus_rows();
  for (std::size_t i = 0; i < corpus.size(); ++i) {
    SCOPED_TRACE(std::string(corpus[i].text));
    EXPECT_GE(corpus[i].weight, 0.9);
    EXPECT_LE(corpus[i].weight, 4.0);
    // Corpus weights have at most two decimals: 0.9 gives 90. The tolerance is for decimals that
    // binary fractions cannot hold exactly.
    EXPECT_NEAR(corpus[i].weight * 100, std::round(corpus[i].weight * 100), 1e-9);
    if (i > 0) {
      // Strictly less rules out a repeated text as well as a wrong order. The key uses the
      // category's name, so this order differs in kind from the seed table's, which goes by value.
      EXPECT_LT(key(corpus[i - 1]), key(corpus[i]));
    }
  }
}

TEST(CorpusTokensTest, EveryTextIsSpelledAsTheTokenizerSpellsTokens) {
  for (auto rows : {seed_rows(), corpus_rows()}) {
    for (const FeatureRow& row : rows) {
      SCOPED_TRACE(std::string(row.text));
      // A phrase has separators inside, so the tokenizer gives its words as well: "dotnet test"
      // comes back as "dotnet", "test" and "dotnet test", not as one token.
      if (std::ranges::find(kPhraseTokens, row.text) != kPhraseTokens.end()) continue;
      EXPECT_EQ(tokenize(row.text), std::vector<std::string>{std::string(row.text)});
    }
  }
}

TEST(CorpusTokensTest, CorpusWeightsAddToSeedWeights) {
  const FeatureMap features = seed_features();
  struct Case {
    Category category;
    std::string_view text;
    double want;
  };
  // Seed weights are whole numbers from 2 up, so 0.9 for kMaven can only come from the corpus,
  // while 7.29 is above the corpus limit of 4 and must hold a share from each table.
  const Case cases[] = {
      {Category::kCargo, "finished", 4.0},  // the later of two seed rows
      {Category::kMaven, "finished", 0.9},
      {Category::kCargo, "cargo", 10.0},
      {Category::kPulumi, "pulumi:", 7.0},
      {Category::kPulumi, "previewing update", 7.29},
      {Category::kDotnet, "dotnet test", 10.0},
      {Category::kWebLog, "get", 14.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    const auto& table = features.at(c.category);
    const auto it = table.find(c.text);
    ASSERT_NE(it, table.end());
    EXPECT_NEAR(it->second, c.want, 1e-12);
  }
  // The classifier's hand-worked verdict for "cargo build" counts on this text having weight in
  // one category only.
  for (const auto& [category, table] : features) {
    if (category != Category::kCargo) {
      EXPECT_FALSE(table.contains(std::string_view("cargo"))) << as_str(category);
    }
  }
  EXPECT_TRUE(features.at(Category::kGenericText).empty());
  // Categories without corpus rows hold exactly their seed texts.
  for (Category category : {Category::kCargo, Category::kGolang, Category::kCiLog, Category::kCloudLog}) {
    // Both sides are sets, so a text given by two seed rows counts once: kCargo has 15 seed rows
    // but 14 texts.
    std::set<std::string_view> seeds;
    for (const FeatureRow& row : seed_rows()) {
      if (row.category == category) seeds.insert(row.text);
    }
    std::set<std::string_view> held;
    for (const auto& [text, weight] : features.at(category)) held.insert(text);
    EXPECT_EQ(held, seeds) << as_str(category);
  }
}

}  // namespace
}  // namespace brevitron

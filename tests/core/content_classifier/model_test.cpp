/*
 * Tests the naive Bayes classifier against hand-worked numbers, against a plain reference
 * computation and against itself in its different modes. A model is made from a feature map or
 * from the built-in tables; append_features() may add weights, and classify() then scores a text
 * either on the spot or through a likelihood table built at once or deferred. Adding weights drops
 * the table, so tests that want one build it after the last addition. The mode may change speed
 * but not a verdict, which is why many tests classify first, build the table and compare. The
 * debug variable is set or cleared where its output matters.
 */
#include "core/content_classifier/model.hpp"

#include "core/content_classifier/corpus_tokens.hpp"
#include "core/content_classifier/features.hpp"
#include "support/feature_tokens.hpp"
#include "support/scoped_environment.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <limits>
#include <numeric>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace brevitron {
namespace {

using testing_support::tokenize;

using testing::ScopedEnv;

// Built-in weights with the table already made. Tests that need scoring on the spot call
// from_features() themselves or defer the table.
NaiveBayesClassifier builtin_model() {
  NaiveBayesClassifier model = NaiveBayesClassifier::from_features(seed_features(), 1.0);
  model.build_likelihood_table();
  return model;
}

const NaiveBayesClassifier& shared_builtin() {
  // Built on the first call and shared by the tests, since making the model anew for each case
  // would repeat the same work. The object is left allocated on purpose, so no destructor runs at
  // exit while something might still refer to it. Treat it as read-only.
  static const NaiveBayesClassifier& model = *new NaiveBayesClassifier(builtin_model());
  return model;
}

struct ClassifyCase {
  const char* name;
  std::string_view text;
  float confidence;
  float margin;
  Category category;
  friend void PrintTo(const ClassifyCase& c, std::ostream* os) { *os << c.name; }
};

class BuiltinClassifyTest : public ::testing::TestWithParam<ClassifyCase> {};

TEST_P(BuiltinClassifyTest, Classifies) {
  // Clears the debug switch for this test, so a variable set in the caller's environment can't
  // send the classifier down the path that prints its ranking.
  ScopedEnv no_debug("KQ_CC_DBG", std::nullopt);
  const ClassifyCase& c = GetParam();
  const Classification got = shared_builtin().classify(c.text);
  EXPECT_EQ(got.category, c.category) << as_str(got.category);
  EXPECT_FLOAT_EQ(got.confidence, c.confidence);
  EXPECT_FLOAT_EQ(got.margin, c.margin);
}

INSTANTIATE_TEST_SUITE_P(
    Table, BuiltinClassifyTest,
    ::testing::Values(
        ClassifyCase{"Empty", "", 1.0F / 30, 0.0F, Category::kGenericText},
        ClassifyCase{"OnlyStopWords", "hello world", 1.0F / 30, 0.0F, Category::kGenericText},
        ClassifyCase{"OnlyUnknownWords", "zyxwv qwertyuiop", 1.0F / 30, 0.0F, Category::kGenericText},
        // "cargo" weighs 10 in cargo and nowhere else: 11/40 against 1/40 each.
        ClassifyCase{"CargoBuild", "cargo build", 0.275F, 0.25F, Category::kCargo}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ClassifierTest, RealisticOutputsGetTheirCategory) {
  ScopedEnv no_debug("KQ_CC_DBG", std::nullopt);
  struct Case {
    std::string_view text;
    Category want;
  };
  const Case cases[] = {
      {"Traceback (most recent call last):\n  File \"app.py\", line 3, in <module>\n    raise ValueError(\"bad\")\n"
       "ValueError: bad",
       Category::kPythonTraceback},
      {"Jan 12 10:00:01 host sshd[123]: Accepted publickey for alice from 10.0.0.1 port 22\n"
       "Jan 12 10:00:02 host systemd[1]: Started Session 4 of user alice.",
       Category::kSyslog},
      {"Terraform will perform the following actions:\n  # aws_instance.web will be created\n"
       "Plan: 1 to add, 0 to change, 0 to destroy.",
       Category::kTerraform},
  };
  for (const Case& c : cases) {
    const Classification got = shared_builtin().classify(c.text);
    EXPECT_EQ(got.category, c.want) << c.text << " -> " << as_str(got.category);
    EXPECT_GE(got.confidence, 0.4F) << c.text;
  }
}

// Makes a small model, with one table or several, whose scores can be worked out by hand: a known
// token counts as (1 + weight) / (total + vocabulary), an unknown one as 1 over the same
// denominator. Categories left out still take part, with the unseen value for each token.
NaiveBayesClassifier two_category_model(std::initializer_list<std::pair<Category, WeightTable>> tables) {
  FeatureMap features;
  for (const auto& [category, table] : tables) features.emplace(category, table);
  NaiveBayesClassifier model = NaiveBayesClassifier::from_features(std::move(features), 1.0);
  model.build_likelihood_table();
  return model;
}

TEST(ClassifierTest, EqualBestScoresGoToTheLowerCategory) {
  // The total is 10 and the vocabulary 1, so both categories score (1 + 5) / 11. kTest is passed
  // in first to show that the category's value breaks the tie, not the order of insertion.
  const auto model = two_category_model({{Category::kTest, {{"zz", 5.0}}}, {Category::kGcc, {{"zz", 5.0}}}});
  const Classification got = model.classify("zz");
  EXPECT_EQ(got.category, Category::kGcc);
  EXPECT_FLOAT_EQ(got.margin, 0.0F);
}

TEST(ClassifierTest, EveryOccurrenceOfATokenCounts) {
  const auto model = two_category_model({{Category::kCargo, {{"aa", 1.0}}}, {Category::kGcc, {{"bb", 2.0}}}});
  // The denominator is the same for each category and cancels out, so only the products of (1 +
  // weight) matter: kCargo gets 2 * 1 and kGcc 1 * 3. A second "aa" lifts kCargo to 4.
  EXPECT_EQ(model.classify("aa bb").category, Category::kGcc);    // 2 against 3
  EXPECT_EQ(model.classify("aa aa bb").category, Category::kCargo);  // 2*2 against 3
}

TEST(ClassifierTest, EvidenceIsTheVerdictsOwnDistinctWords) {
  const auto model = two_category_model(
      {{Category::kSql, {{"select", 2.0}, {"join", 2.0}, {"rows", 1.0}}}, {Category::kGcc, {{"gcc", 1.0}}}});
  struct Case {
    const char* text;
    Category category;
    std::uint32_t evidence;
    std::uint32_t tokens;
  };
  // Evidence counts distinct words that the winning category holds, while tokens counts all
  // occurrences, known or not. In "gcc gcc gcc select" kGcc scores 2 * 2 * 2 = 8 against 3 for
  // kSql; its evidence is the one word "gcc", out of four tokens.
  const Case cases[] = {
      {"select join rows", Category::kSql, 3, 3},
      // A repeated word counts once; another category's words and unknown ones not at all.
      {"select select join gcc unknownword", Category::kSql, 2, 5},
      {"gcc gcc gcc select", Category::kGcc, 1, 4},
      {"unknownword", Category::kGenericText, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Classification got = model.classify(c.text);
    EXPECT_EQ(got.category, c.category);
    EXPECT_EQ(got.evidence, c.evidence);
    EXPECT_EQ(got.tokens, c.tokens);
  }
}

TEST(ClassifierTest, CatchAllWinsWhenItsScoreTiesTheBest) {
  // "generic_text" scores the unseen value for every token; a best category
  // ahead of it by less than 1e-6 is no evidence.
  auto model = two_category_model({{Category::kSql, {{"aa", 1e-9}}}});
  // kSql scores 1 + 1e-9 against 1 for the catch-all. Scaled so that the best is 1, the two differ
  // by about 1e-9, well inside the tolerance of 1e-6. The margin is 0 because the runner-up is the
  // kSql score that was passed over.
  const Classification got = model.classify("aa");
  EXPECT_EQ(got.category, Category::kGenericText);
  EXPECT_FLOAT_EQ(got.margin, 0.0F);
}

TEST(ClassifierTest, CatchAllFeaturesMakeItWin) {
  NaiveBayesClassifier model = NaiveBayesClassifier::from_features(seed_features(), 1.0);
  // The built-in tables give the catch-all no weights, so without this addition it can win only by
  // a tie. The addition has to come before the table is built, because it would drop one already
  // there.
  model.append_features(Category::kGenericText, {{"plainwords", 50.0}});
  model.build_likelihood_table();
  const Classification got = model.classify("plainwords here");
  EXPECT_EQ(got.category, Category::kGenericText);
  EXPECT_GT(got.confidence, 1.0F / 30);
  EXPECT_GT(got.margin, 0.0F);
}

TEST(ClassifierTest, WithoutTheTableTheVerdictIsTheSame) {
  NaiveBayesClassifier model = NaiveBayesClassifier::from_features(seed_features(), 1.0);
  model.append_features(Category::kHelm, {{"kustomize", 4.0}, {"chart", 1.5}});
  // Too small to lift the likelihood above the unseen value: no evidence either way.
  model.append_features(Category::kSql, {{"negligible", 1e-30}});
  // Makes sure the first round really is scored on the spot; with a table already present the
  // comparison below would prove nothing.
  ASSERT_FALSE(model.has_likelihood_table());
  std::string many;  // more tokens than the scorer adds up in one batch
  // Four words in each of 70 rounds make 280 tokens. The number joined to "unknownword" makes that
  // word a new one each time, so known and unknown tokens alternate over the whole length.
  for (int i = 0; i < 70; ++i) many += "kustomize cargo unknownword" + std::to_string(i) + " npm ";
  const std::string_view texts[] = {"",
                                    "kustomize chart release",
                                    "cargo build",
                                    "unknownword",
                                    "select * from t inner join u",
                                    "select * from t inner join u where negligible",
                                    "PULUMI: Updating (dev)",
                                    many};
  std::vector<Classification> without;
  // These verdicts must be taken before the table is built, since the same model serves for both
  // sides of the comparison.
  for (std::string_view text : texts) without.push_back(model.classify(text));
  model.build_likelihood_table();
  for (std::size_t i = 0; i < std::size(texts); ++i) EXPECT_EQ(model.classify(texts[i]), without[i]) << texts[i];
}

TEST(ClassifierTest, TheTableFindsEveryFeatureTextAndNothingElse) {
  // Each feature text alone, and near misses of it (last byte changed, one
  // byte more), score the same through the table as computed on the spot.
  const NaiveBayesClassifier without = NaiveBayesClassifier::from_features(seed_features(), 1.0);
  const NaiveBayesClassifier& with = shared_builtin();
  std::size_t texts = 0;
  for (const auto& [category, weights] : without.features()) {
    for (const auto& [text, weight] : weights) {
      // The last byte becomes 'q', or 'z' where it was 'q' already, so the probe differs from the
      // text in each case. A table that compared only a hash or a prefix could take such a
      // neighbour for the feature.
      std::string changed = text;
      changed.back() = changed.back() == 'q' ? 'z' : 'q';
      for (const std::string& probe : {text, changed, text + "q"}) {
        ASSERT_EQ(with.classify(probe), without.classify(probe)) << probe;
      }
      ++texts;
    }
  }
  // Guards against a loop that ran over next to nothing. The count is of category and text pairs,
  // so a text held by two categories counts twice.
  EXPECT_GT(texts, 1000U);
}

TEST(ClassifierTest, ShortTextsThatDifferOnlyInATrailingNulStayApart) {
  // Packed into one integer, "ab" and "ab\0" have the same bytes; the table
  // must still keep them as two texts.
  NaiveBayesClassifier model = NaiveBayesClassifier::from_features(seed_features(), 1.0);
  // The lengths are given because a plain literal would end at the NUL. With eight letters the
  // shorter text just fills a 64-bit integer and its twin runs to nine bytes, so both sides of
  // that limit are tried. A NUL is no letter, so the tokenizer can't produce these two texts, and
  // "ab" or "abcdefgh" must not pick up their weight of 50.
  model.append_features(Category::kSql, {{std::string("ab\0", 3), 50.0}, {std::string("abcdefgh\0", 9), 50.0}});
  model.append_features(Category::kHelm, {{"cd", 1.0}, {"abcdefgh", 1.0}});
  const std::string_view texts[] = {"ab", "ab cd", "abcdefgh", "cd"};
  std::vector<Classification> without;
  for (std::string_view text : texts) without.push_back(model.classify(text));
  model.build_likelihood_table();
  for (std::size_t i = 0; i < std::size(texts); ++i) EXPECT_EQ(model.classify(texts[i]), without[i]) << texts[i];
}

// The verdict as defined: each category's log-likelihoods summed in token
// order, exp computed for every category, a stable sort, the catch-all's tie
// rule. The classifier takes shortcuts (a look-up table, batched sums, shared
// exps, only the first two places); none may change a bit.
Classification reference_classify(const NaiveBayesClassifier& model, std::string_view text) {
  // Smoothing adds alpha once per vocabulary entry to the total. An unseen token counts as alpha
  // alone over this sum.
  const double denominator = model.total_weight() + model.alpha() * model.vocab_size();
  const double unseen = std::log(model.alpha() / denominator);
  const std::vector<std::string> tokens = tokenize(text);
  std::array<double, kCategoryCount> values{};
  for (std::size_t c = 0; c < kCategoryCount; ++c) {
    const auto weights = model.features().find(kAllCategories[c]);
    if (weights == model.features().end() || weights->second.empty()) {
      // A category without weights takes one multiplication, not repeated additions. The two can
      // differ in the last bit, and the callers compare bits, so this split has to stay in step
      // with the classifier.
      values[c] = tokens.empty() ? 0.0 : unseen * static_cast<double>(tokens.size());
      continue;
    }
    for (const std::string& token : tokens) {
      const auto it = weights->second.find(token);
      values[c] += it == weights->second.end() ? unseen : std::log((model.alpha() + it->second) / denominator);
    }
  }
  // Subtracting the maximum puts the best value at exp(0) = 1. In the built-in model 160 unseen
  // tokens add up to about -1364, and exp of that would be 0 for each category, leaving 0 / 0 as
  // the confidence.
  const double max = *std::max_element(values.begin(), values.end());
  double sum = 0.0;
  for (double& value : values) {
    value = std::exp(value - max);
    sum += value;
  }
  std::array<std::size_t, kCategoryCount> order;
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Being stable, the sort leaves equal values in category order, so the lower category comes
  // first in a tie.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return values[a] > values[b]; });
  const double top = values[order[0]];
  // The values are relative to the best one at this point, which is 1, so the tolerance is a share
  // of the best score and not a difference of logarithms.
  const bool catch_all = std::abs(values[index_of(Category::kGenericText)] - top) <= 1e-6;
  const Category result = catch_all ? Category::kGenericText : kAllCategories[order[0]];
  const auto confidence = static_cast<float>(top / sum);
  // When the catch-all wins by the tie rule without being first, the runner-up is whoever is
  // first; otherwise it is the second place.
  const double other = values[result == kAllCategories[order[0]] ? order[1] : order[0]];
  // The catch-all may lie a hair below the value it beat, which would make the margin negative,
  // hence the lower bound of 0. Both shares become floats before the subtraction; doing it in
  // double could round to other bits. Evidence and token count are not filled in here.
  return Classification{confidence, std::max(confidence - static_cast<float>(other / sum), 0.0F), result};
}

TEST(ClassifierTest, VerdictsMatchTheDefinitionBitForBit) {
  NaiveBayesClassifier tied = NaiveBayesClassifier::from_features(seed_features(), 1.0);
  tied.append_features(Category::kGenericText, {{"plainwords", 3.0}});
  // Gives kSql the same weight for "cargo" that kCargo has, so a text with that word and nothing
  // else known to either ends in a tie between them.
  tied.append_features(Category::kSql, {{"cargo", 10.0}, {"kustomization", 2.0}});
  tied.build_likelihood_table();
  const NaiveBayesClassifier* models[] = {&shared_builtin(), &tied};
  // Feature texts of several categories (short and long), stop words,
  // unknown words, numbers and phrases, in any case, with any separators.
  const std::string_view words[] = {
      "cargo", "Compiling", "gcc", "undefined", "reference", "test", "PASSED", "diff", "git", "kubectl",
      "npm", "webpack", "exception", "spring", "mvn", "terraform", "plan", "helm", "select", "from",
      "traceback", "bazel", "gradle", "xcodebuild", "ansible", "pulumi", "kustomization", "plainwords",
      "dependencies", "the", "error", "directories", "zzunknown", "foo42", "12345", "x", "dotnet test",
      "Updating (", "test run for", "starting test execution", "pulumi:"};
  const std::string_view separators[] = {" ", "\n", ", ", ": ", "/", "  ", "="};
  // A fixed seed makes a failure repeatable with the same standard library. Lengths start at 0, so
  // the empty text can come up too.
  std::mt19937 rng(7);
  std::uniform_int_distribution<std::size_t> word(0, std::size(words) - 1);
  std::uniform_int_distribution<std::size_t> separator(0, std::size(separators) - 1);
  std::uniform_int_distribution<std::size_t> length(0, 160);
  for (int round = 0; round < 600; ++round) {
    std::string text;
    for (std::size_t n = length(rng); n > 0; --n) {
      text += words[word(rng)];
      text += separators[separator(rng)];
    }
    for (const NaiveBayesClassifier* model : models) {
      const Classification got = model->classify(text);
      const Classification want = reference_classify(*model, text);
      // Category, confidence and margin are compared one by one because the reference leaves the
      // other fields unset. Comparing the bit patterns is stricter than EXPECT_FLOAT_EQ, which
      // would let a few last-place steps pass.
      ASSERT_EQ(got.category, want.category) << text;
      ASSERT_EQ(std::bit_cast<std::uint32_t>(got.confidence), std::bit_cast<std::uint32_t>(want.confidence)) << text;
      ASSERT_EQ(std::bit_cast<std::uint32_t>(got.margin), std::bit_cast<std::uint32_t>(want.margin)) << text;
    }
  }
}

TEST(ClassifierTest, StopWordsStayDroppedWhenAFeatureHoldsThem) {
  NaiveBayesClassifier model = NaiveBayesClassifier::from_features(seed_features(), 1.0);
  // Gives two stop words a heavy weight of 50. If the table look-up ran before the stop-word
  // check, or replaced it, they would pull texts towards kHelm.
  model.append_features(Category::kHelm, {{"error", 50.0}, {"directories", 50.0}, {"chart", 1.0}});
  const std::string_view texts[] = {"ERROR directories chart cargo", "chart cargo", "error", "the and directories"};
  std::vector<Classification> without;
  for (std::string_view text : texts) without.push_back(model.classify(text));
  model.build_likelihood_table();
  for (std::size_t i = 0; i < std::size(texts); ++i) EXPECT_EQ(model.classify(texts[i]), without[i]) << texts[i];
  // The extra stop words, one of them in capitals, must leave no trace: the first text equals the
  // second, and "error" alone equals the empty text.
  EXPECT_EQ(model.classify(texts[0]), model.classify(texts[1]));
  EXPECT_EQ(model.classify(texts[2]), model.classify(""));
}

TEST(ClassifierTest, FromFeaturesGuardsItsConstants) {
  // An empty map yields a total of 1, so the denominator is 1 + alpha * 0 = 1; a total of 0 would
  // mean a division by zero. A negative alpha is replaced by 1, while 0 is accepted as given.
  const auto empty = NaiveBayesClassifier::from_features({}, -2.0);
  EXPECT_EQ(empty.total_weight(), 1.0);
  EXPECT_EQ(empty.vocab_size(), 0.0);
  EXPECT_EQ(empty.alpha(), 1.0);
  EXPECT_EQ(NaiveBayesClassifier::from_features({}, 0.0).alpha(), 0.0);

  // A text held by two categories counts once.
  const auto shared = two_category_model({{Category::kCargo, {{"aa", 1.0}}}, {Category::kGcc, {{"aa", 2.0}}}});
  // Weights add up to 1 + 2 = 3 and the one shared text makes a vocabulary of 1, hence the
  // denominator of 4 used below.
  EXPECT_EQ(shared.vocab_size(), 1.0);
  EXPECT_EQ(shared.total_weight(), 3.0);
  EXPECT_DOUBLE_EQ(shared.unseen_log_likelihood(), std::log(1.0 / 4.0));
}

TEST(ClassifierTest, AppendFeaturesAddsAndCounts) {
  auto model = two_category_model({{Category::kCargo, {{"aa", 1.0}}}});
  // New to this category (though held by another one): counts for the vocabulary.
  model.append_features(Category::kGcc, {{"aa", 2.0}, {"bb", 0.5}, {"bb", 0.25}});
  EXPECT_FALSE(model.has_likelihood_table());
  // Unlike from_features(), which counts a shared text once, an addition counts each text that is
  // new to its category: "aa" and "bb" bring the vocabulary from 1 to 3. The second "bb" only adds
  // weight, 0.5 + 0.25 = 0.75, and the total becomes 1 + 2 + 0.75.
  EXPECT_EQ(model.vocab_size(), 3.0);
  EXPECT_EQ(model.total_weight(), 3.75);
  EXPECT_EQ(model.features().at(Category::kGcc).at("bb"), 0.75);
}

TEST(ClassifierTest, AppendFeaturesSkipsNonPositiveWeights) {
  auto model = two_category_model({{Category::kCargo, {{"aa", 1.0}}}});
  model.append_features(Category::kMaven, {{"zero", 0.0}, {"neg", -3.0}});
  // The table is dropped even though neither weight was accepted, and the category still gets an
  // entry, an empty one. Callers can't read an unchanged table or a missing key as a sign that
  // nothing was added.
  EXPECT_FALSE(model.has_likelihood_table());
  EXPECT_EQ(model.total_weight(), 1.0);
  EXPECT_EQ(model.vocab_size(), 1.0);
  ASSERT_TRUE(model.features().contains(Category::kMaven));
  EXPECT_TRUE(model.features().at(Category::kMaven).empty());
}

TEST(ClassifierTest, NonFiniteWeightsNeverReachTheModel) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  // 0.6 of the largest double fits once, while twice that is 1.2 times the limit and becomes
  // infinite.
  constexpr double kHuge = std::numeric_limits<double>::max() * 0.6;  // two of them overflow
  auto model = two_category_model({{Category::kCargo, {{"aa", 1.0}}}});
  model.append_features(Category::kGcc, {{"inf", kInf},
                                         {"nan", std::numeric_limits<double>::quiet_NaN()},
                                         {"big", kHuge},
                                         {"big", kHuge},    // the weight would overflow
                                         {"bigger", kHuge}, // the total would overflow
                                         {"ok", 1.0}});
  EXPECT_TRUE(std::isfinite(model.total_weight()));
  // "bigger" is finite and new to the category, yet it is turned away because the model's total
  // would overflow. The small "ok" after it is still taken, so one rejected entry does not end the
  // addition.
  EXPECT_EQ(model.features().at(Category::kGcc).size(), 2U);  // big once, ok
  EXPECT_EQ(model.features().at(Category::kGcc).at("big"), kHuge);
  model.build_likelihood_table();
  for (std::string_view text : {"", "aa", "big ok", "nothing known"}) {
    // An infinite total would turn scores into infinities, and subtracting or dividing those gives
    // NaN, which compares false with everything and would upset the ranking.
    const Classification got = model.classify(text);
    EXPECT_FALSE(std::isnan(got.confidence)) << text;
    EXPECT_FALSE(std::isnan(got.margin)) << text;
  }
}

// The probs list: `first` leads with its probability, the others follow in
// value order with `rest`.
std::string probs_list(Category first, std::string_view first_prob, std::string_view rest) {
  // Assumes that the categories behind the first are tied, as they are when at most one has
  // evidence; equal scores are printed in value order. The result has to match the output
  // character for character, quotes and blanks included.
  std::string list = "[\"" + std::string(as_str(first)) + ":" + std::string(first_prob) + "\"";
  for (Category category : kAllCategories) {
    if (category != first) list += ", \"" + std::string(as_str(category)) + ":" + std::string(rest) + "\"";
  }
  return list + "]";
}

// The denominator printed at the end of the probs line, as a number.
double printed_denominator(const std::string& out, std::size_t at) {
  // Takes what lies between the given position and the final line feed. The caller must have
  // checked the head and the line feed first, or the length would be wrong.
  const std::string denom = out.substr(at, out.size() - at - 1);
  EXPECT_EQ(denom.find_first_of("eE"), std::string::npos) << denom;
  return std::stod(denom);
}

TEST(ClassifierTest, DebugSwitchWritesTokensAndProbabilities) {
  struct Case {
    std::string_view text;
    std::optional<std::string> value;
    std::string head;  // everything before the denominator
  };
  // The empty value in the first case shows that setting the variable is enough, whatever it
  // holds. 0.2750 and 0.0250 are 11/40 and 1/40, and 0.0333 is 1/30. For the empty text the list
  // starts with kCargo, though the verdict is the catch-all, because the list shows the ranking
  // before the tie rule. The last case checks only the first probability.
  const Case cases[] = {
      {"cargo build", "",
       "[cc-dbg] tokens=[\"cargo\"]\n[cc-dbg] probs=" + probs_list(Category::kCargo, "0.2750", "0.0250") +
           " denom="},
      {"", "1", "[cc-dbg] tokens=[]\n[cc-dbg] probs=" + probs_list(Category::kCargo, "0.0333", "0.0333") + " denom="},
      {"PULUMI: Updating (dev)", "yes",
       "[cc-dbg] tokens=[\"pulumi\", \"updating\", \"updating (\", \"pulumi:\"]\n[cc-dbg] probs=[\"pulumi:0.9869\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    ScopedEnv debug("KQ_CC_DBG", c.value);
    ::testing::internal::CaptureStderr();
    (void)shared_builtin().classify(c.text);
    const std::string out = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(out.starts_with(c.head)) << out;
    ASSERT_TRUE(out.ends_with("\n")) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2);
    if (c.head.ends_with("denom=")) {
      // The denominator is the total weight plus 1.0 times the vocabulary: 4108.83 + 941 =
      // 5049.83. Added weights or texts in the built-in tables change this number.
      EXPECT_NEAR(printed_denominator(out, c.head.size()), 5049.83, 1e-9);
    }
  }

  ScopedEnv off("KQ_CC_DBG", std::nullopt);
  ::testing::internal::CaptureStderr();
  (void)shared_builtin().classify("cargo build");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// Without the debug switch the verdict comes from the two best places found
// in one pass; with it, from the full ranking that the debug lines print.
// Both must agree to the bit, ties and the catch-all's place included.
TEST(ClassifierTest, VerdictIsTheSameWithAndWithoutTheDebugSwitch) {
  // The small models cover an exact tie for first place, a win of the catch-all by its tolerance,
  // a tie with a third category that has evidence of its own, and two categories sharing a token.
  const NaiveBayesClassifier models[] = {
      two_category_model({{Category::kTest, {{"zz", 5.0}}}, {Category::kGcc, {{"zz", 5.0}}}}),
      two_category_model({{Category::kSql, {{"aa", 1e-9}}}}),
      two_category_model(
          {{Category::kCargo, {{"aa", 1.0}}}, {Category::kGcc, {{"aa", 1.0}}}, {Category::kSql, {{"bb", 3.0}}}}),
      two_category_model({{Category::kSql, {{"aa", 2.0}}}, {Category::kCargo, {{"bb", 2.0}, {"aa", 1.0}}}}),
      builtin_model(),
  };
  const std::string_view texts[] = {
      "", "aa", "zz", "aa bb", "bb bb aa", "zz aa unknown", "cargo build", "PULUMI: Updating (dev)",
      "Traceback (most recent call last):\n  File \"app.py\", line 3\nValueError: bad",
      "Jan 12 10:00:01 host sshd[123]: Accepted publickey for alice"};
  for (std::size_t m = 0; m < std::size(models); ++m) {
    for (std::string_view text : texts) {
      SCOPED_TRACE(::testing::Message() << "model " << m << ": " << text);
      // Declared outside the block so that the result outlives the cleared variable; the switch is
      // set only after that scope has ended.
      Classification quiet;
      {
        ScopedEnv off("KQ_CC_DBG", std::nullopt);
        quiet = models[m].classify(text);
      }
      ScopedEnv on("KQ_CC_DBG", "1");
      ::testing::internal::CaptureStderr();
      const Classification ranked = models[m].classify(text);
      (void)::testing::internal::GetCapturedStderr();
      EXPECT_EQ(quiet.category, ranked.category);
      EXPECT_EQ(std::bit_cast<std::uint32_t>(quiet.confidence), std::bit_cast<std::uint32_t>(ranked.confidence));
      EXPECT_EQ(std::bit_cast<std::uint32_t>(quiet.margin), std::bit_cast<std::uint32_t>(ranked.margin));
    }
  }
}

// Texts of `bytes` bytes or more; from 256 KiB scoring one needs the table.
std::string long_text(std::string_view words, std::size_t bytes = 300 * 1024) {
  // Whole lines are added until the size is reached, so the text can run over by less than one
  // line and no word is cut. The default of 300 KiB lies above the 256 KiB limit.
  std::string text;
  while (text.size() < bytes) text.append(words).push_back('\n');
  return text;
}

TEST(ClassifierTest, ProcessWideClassifierIsBuiltOnceAndShared) {
  ScopedEnv no_library("KQ_CC_FEATURE_LIB", std::nullopt);
  // Long enough to need the table, so two threads can arrive at its construction at the same
  // moment.
  const std::string text = long_text("cargo build --release Compiling serde v1.0");
  // Each thread writes only its own slot, and the main thread reads them after both joins, so no
  // lock is needed.
  const NaiveBayesClassifier* seen[2] = {};
  Classification verdicts[2];
  std::thread a([&] {
    seen[0] = &classifier();
    verdicts[0] = seen[0]->classify(text);
  });
  std::thread b([&] {
    seen[1] = &classifier();
    verdicts[1] = seen[1]->classify(text);
  });
  a.join();
  b.join();
  // Comparing addresses shows that both threads got the same object and not two equal models.
  EXPECT_EQ(seen[0], seen[1]);
  EXPECT_EQ(verdicts[0], shared_builtin().classify(text));
  EXPECT_EQ(verdicts[1], verdicts[0]);
  EXPECT_TRUE(classifier().has_likelihood_table());
}

TEST(ClassifierTest, ADeferredTableChangesNoVerdict) {
  // Short texts are scored on the spot until they add up; a long one, or the
  // texts after the total is reached, through the table built then. Every
  // verdict is the one a table built up front gives.
  NaiveBayesClassifier deferred = builtin_model();
  // builtin_model() comes with a table; this call takes it away again, as the next line confirms.
  deferred.defer_likelihood_table();
  ASSERT_FALSE(deferred.has_likelihood_table());
  const NaiveBayesClassifier& built = shared_builtin();
  const std::string_view shorts[] = {"", "cargo build", "select * from t inner join u", "PULUMI: Updating (dev)",
                                     "Traceback (most recent call last):", "unknownword"};
  for (std::string_view text : shorts) EXPECT_EQ(deferred.classify(text), built.classify(text)) << text;
  // A process that classifies one output of up to 200 KB never builds the
  // table: in a fresh process its pages cost more than scoring on the spot.
  const std::string pytest = long_text("tests/unit/test_cart.py::test_add FAILED [ 11%] assert 1 == 2", 200 * 1000);
  EXPECT_EQ(deferred.classify(pytest), built.classify(pytest));
  // The short texts come to about 100 bytes and the long one to about 200,000, together still
  // below 256 KiB (262,144). A longer sample or more short texts could cross that limit and break
  // this check.
  EXPECT_FALSE(deferred.has_likelihood_table());

  const std::string terraform = long_text("Terraform will perform the following actions: resource aws_instance");
  EXPECT_EQ(deferred.classify(terraform), built.classify(terraform));
  EXPECT_TRUE(deferred.has_likelihood_table());
  for (std::string_view text : shorts) EXPECT_EQ(deferred.classify(text), built.classify(text)) << text;
}

TEST(ClassifierTest, ShortTextsThatAddUpBuildTheDeferredTable) {
  NaiveBayesClassifier deferred = builtin_model();
  deferred.defer_likelihood_table();
  const std::string text = "npm ERR! code ERESOLVE unable to resolve dependency tree\n";
  const Classification want = shared_builtin().classify(text);
  std::size_t scored = 0;
  // The limit of 1 MiB, some 18,400 calls with this line of 57 bytes, turns a table that is not
  // built into a failure in place of an endless loop.
  while (!deferred.has_likelihood_table() && scored < 1024 * 1024) {
    ASSERT_EQ(deferred.classify(text), want);
    scored += text.size();
  }
  EXPECT_TRUE(deferred.has_likelihood_table());
  EXPECT_EQ(deferred.classify(text), want);
}

TEST(ClassifierTest, AppendingFeaturesDropsADeferredTable) {
  NaiveBayesClassifier model = builtin_model();
  model.defer_likelihood_table();
  (void)model.classify(long_text("cargo build"));
  // Without this the test could pass with no table to drop. The long text alone is over the limit,
  // so one call builds it.
  ASSERT_TRUE(model.has_likelihood_table());
  model.append_features(Category::kHelm, {{"kustomize", 40.0}});
  EXPECT_FALSE(model.has_likelihood_table());
  // A table left over from before the addition would not know the new weight of 40 for
  // "kustomize".
  EXPECT_EQ(model.classify("kustomize").category, Category::kHelm);
}

// The model that reads the built-in tables in place must be the map's model
// bit for bit: the same weights and totals (the map sums its weights in its
// own order), hence the same verdicts, on the spot or through the table.
TEST(BuiltinTablesTest, HoldTheMapsWeightsAndTotals) {
  const FeatureMap map = seed_features();
  const NaiveBayesClassifier from_map = NaiveBayesClassifier::from_features(map, 1.0);
  const NaiveBayesClassifier in_place = NaiveBayesClassifier::from_builtin_tables(1.0);
  EXPECT_EQ(std::bit_cast<std::uint64_t>(in_place.total_weight()), std::bit_cast<std::uint64_t>(from_map.total_weight()));
  EXPECT_EQ(in_place.vocab_size(), from_map.vocab_size());
  EXPECT_EQ(in_place.alpha(), from_map.alpha());

  std::size_t pairs = 0;
  std::uint32_t categories = 0;
  for (const auto& [category, weights] : map) {
    for (const auto& [text, weight] : weights) {
      SCOPED_TRACE(text);
      const std::uint32_t row = builtin_row_of(text);
      // Stops before the row is used, since the marker for "no row" is no valid index for the two
      // calls below.
      ASSERT_NE(row, kNoBuiltinRow);
      EXPECT_EQ(builtin_text(row), text);
      const auto held = builtin_weights(row);
      // One row stands for a text and lists a weight for each category that holds it, so the
      // category has to be looked up within the row.
      const auto it = std::ranges::find(held, category, &BuiltinWeight::category);
      ASSERT_NE(it, held.end());
      EXPECT_EQ(std::bit_cast<std::uint64_t>(it->weight), std::bit_cast<std::uint64_t>(weight));
      // One bit per category; 30 of them fit into 32 bits. The catch-all has no built-in weights,
      // so its bit stays clear on both sides.
      categories |= std::uint32_t{1} << index_of(category);
      ++pairs;
    }
  }
  std::size_t held_pairs = 0;
  for (std::uint32_t row = 0; row < builtin_row_count(); ++row) held_pairs += builtin_weights(row).size();
  // The loop above shows that the tables hold every pair of the map; equal counts show that they
  // hold no others.
  EXPECT_EQ(held_pairs, pairs);
  EXPECT_EQ(builtin_categories(), categories);
  for (std::string_view absent : {"", "notafeature", "cargox", "carg"}) EXPECT_EQ(builtin_row_of(absent), kNoBuiltinRow);
}

// On the spot the in-place model reads likelihoods worked out per weight when
// it was made, which depend on the smoothing constant: each constant is checked.
class BuiltinTablesVerdictTest : public ::testing::TestWithParam<double> {};

INSTANTIATE_TEST_SUITE_P(Alphas, BuiltinTablesVerdictTest, ::testing::Values(1.0, 0.25, 3.0));

TEST_P(BuiltinTablesVerdictTest, GiveTheMapsVerdicts) {
  ScopedEnv no_debug("KQ_CC_DBG", std::nullopt);
  const double alpha = GetParam();
  // The map's model is the standard for the other two: the built-in tables read in place without a
  // likelihood table, and the same with one.
  NaiveBayesClassifier from_map = NaiveBayesClassifier::from_features(seed_features(), alpha);
  NaiveBayesClassifier in_place = NaiveBayesClassifier::from_builtin_tables(alpha);
  NaiveBayesClassifier in_place_table = NaiveBayesClassifier::from_builtin_tables(alpha);
  in_place_table.build_likelihood_table();

  std::vector<std::string> texts = {
      "",
      "unknownword otherword",
      "cargo build --release\n   Compiling serde v1.0\n    Finished dev [unoptimized] target(s)",
      "PULUMI: Updating (dev)\nPreviewing update (dev)",
      "dotnet test\nTest run for /src/app.Tests.dll\nStarting test execution, please wait...",
      "Traceback (most recent call last):\n  File \"x.py\", line 3\nValueError: bad",
      "tests/unit/test_cart.py::test_add PASSED [ 11%]\n1 failed, 3 passed, 1 skipped in 0.2s",
      "GET /index.html HTTP/1.1 200 Mozilla/5.0 (Windows NT 10.0; Win64; x64)",
      "Größe ÜBER café naïve 日本語 dépendances",
  };
  // Every built-in text alone, and all of them together.
  std::string all;
  // Each text alone tests its own row. Joined by line feeds they give one long text in which many
  // categories gather evidence at once.
  for (std::uint32_t row = 0; row < builtin_row_count(); ++row) {
    texts.emplace_back(builtin_text(row));
    all.append(builtin_text(row)).push_back('\n');
  }
  texts.push_back(all);
  // Reads the texts by reference, so the one added near the end takes part in the second call.
  const auto check = [&](std::string_view stage) {
    for (const std::string& text : texts) {
      SCOPED_TRACE(std::string(stage) + ": " + text.substr(0, 40));
      const Classification want = from_map.classify(text);
      EXPECT_EQ(in_place.classify(text), want);
      EXPECT_EQ(in_place_table.classify(text), want);
    }
  };
  check("built in");

  // The first addition copies the tables into the map; the totals carry on from the same bits.
  for (NaiveBayesClassifier* model : {&from_map, &in_place, &in_place_table}) {
    model->append_features(Category::kHelm, {{"kustomize", 4.0}, {"chart", 1.5}});
    model->append_features(Category::kSql, {{"select", 0.3}});
  }
  // The additions dropped this model's table, so it is built again; otherwise the second round
  // would score two models on the spot and none through a table.
  in_place_table.build_likelihood_table();
  // From here on both models work from maps, which must be equal in full: the copied built-in
  // weights, the two new kHelm entries and the changed "select".
  EXPECT_EQ(in_place.features(), from_map.features());
  EXPECT_EQ(std::bit_cast<std::uint64_t>(in_place.total_weight()), std::bit_cast<std::uint64_t>(from_map.total_weight()));
  EXPECT_EQ(in_place.vocab_size(), from_map.vocab_size());
  texts.emplace_back("kustomize build overlays/dev | kubectl apply -f - chart");
  check("appended");
}

}  // namespace
}  // namespace brevitron

/*
 * Covers the optional feature library, a JSON file of extra weights, from finding its path to its
 * effect on the classifier. The path comes from an environment variable or the configuration
 * directory; load() turns the file into category names with weights or an error,
 * merge_into_model() adds them to a model, and seed_model() runs the whole chain. A missing file
 * counts as an empty library and a broken one is an error, but in both cases seed_model() still
 * gives the built-in model. Tests write their files to a temporary directory and set the variable
 * for a limited scope.
 */
#include "core/content_classifier/feature_reader.hpp"

#include "core/common/log.hpp"
#include "core/content_classifier/features.hpp"
#include "core/content_classifier/model.hpp"
#include "core/plugin_config_loader/plugin_config_loader.hpp"
#include "core/utils/config_file.hpp"
#include "support/hostile_files.hpp"
#include "support/scoped_environment.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

namespace brevitron {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

constexpr const char* kLibEnv = "KQ_CC_FEATURE_LIB";

// Binary mode keeps the bytes as given, which the invalid UTF-8 case needs. The stream is a
// temporary, so the file is flushed and closed before the path is returned.
std::filesystem::path write_file(const TempDir& dir, std::string_view name, std::string_view content) {
  const std::filesystem::path path = dir.path() / name;
  std::ofstream(path, std::ios::binary) << content;
  return path;
}

// The yardstick for the tests below: built-in weights with smoothing 1.0, made without a look at
// the library variable.
NaiveBayesClassifier builtin_model() { return NaiveBayesClassifier::from_features(seed_features(), 1.0); }

TEST(FeatureLibraryPathTest, EnvironmentWinsUnlessBlank) {
  const std::filesystem::path fallback = PluginConfigLoader::resolve_config_dir() / "classifier_features.json";
  struct Case {
    std::optional<std::string> value;
    std::filesystem::path want;
  };
  // A value made only of blanks, tabs or line feeds counts as unset, but a value with other
  // characters is taken as it stands, without trimming.
  const Case cases[] = {
      {std::nullopt, fallback},
      {"", fallback},
      {"   ", fallback},
      {"\t\n", fallback},
      {"/tmp/lib.json", "/tmp/lib.json"},
      {" lib.json ", " lib.json "},  // blanks stay part of the path
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.value_or("<unset>"));
    ScopedEnv env(kLibEnv, c.value);
    EXPECT_EQ(feature_reader::default_feature_lib_path(), c.want);
  }
}

TEST(FeatureLibraryLoadTest, MissingFileIsAnEmptyLibrary) {
  TempDir dir;
  const auto library = feature_reader::load(dir.path() / "absent.json");
  // The library is optional, so its absence is a success with no entries and not an error the
  // caller has to tell apart.
  ASSERT_TRUE(library.has_value());
  EXPECT_TRUE(library->empty());
}

TEST(FeatureLibraryLoadTest, UnusableFilesAreErrors) {
  TempDir dir;
  struct Case {
    const char* name;
    std::string content;
    FeatureError::Kind kind;
    std::string display_prefix;
  };
  // One bad category spoils the whole file: "cargo" is valid in category_array.json, yet nothing
  // is returned. Bytes that are not UTF-8 count as an IO error, not a JSON one. The bare number
  // 1e400 fails the parse, whereas the quoted "1e400" further down is merely dropped.
  const Case cases[] = {
      {"not_json.json", "{\"cargo\": ", FeatureError::Kind::kJson, "特征库 JSON 解析失败: "},
      {"array.json", "[1, 2]", FeatureError::Kind::kJson, "特征库 JSON 解析失败: "},
      {"category_array.json", R"({"cargo": {"rebuilt": 3}, "a": [1]})", FeatureError::Kind::kJson,
       "特征库 JSON 解析失败: 类别 'a' 的值不是对象"},
      {"not_utf8.json", "{\"cargo\": {\"caf\xE9\": 1}}", FeatureError::Kind::kIo, "特征库 IO 错误: "},
      {"overflowing_number.json", R"({"cargo": {"x": 1e400}})", FeatureError::Kind::kJson, "特征库 JSON 解析失败: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto library = feature_reader::load(write_file(dir, c.name, c.content));
    ASSERT_FALSE(library.has_value());
    EXPECT_EQ(library.error().kind, c.kind);
    EXPECT_TRUE(library.error().display().starts_with(c.display_prefix)) << library.error().display();
  }
  // The same fault with the bad category first, so the message does not hang on where it stands in
  // the file.
  EXPECT_EQ(feature_reader::load(write_file(dir, "c.json", R"({"a": [1], "cargo": {"x": 1}})")).error().display(),
            "特征库 JSON 解析失败: 类别 'a' 的值不是对象");

  // A directory exists under the right name, so it must not pass for a missing file and yield an
  // empty library.
  std::filesystem::create_directory(dir.path() / "lib.json");
  const auto directory = feature_reader::load(dir.path() / "lib.json");
  ASSERT_FALSE(directory.has_value());
  EXPECT_EQ(directory.error().kind, FeatureError::Kind::kIo);
  EXPECT_TRUE(directory.error().display().starts_with("特征库 IO 错误: ")) << directory.error().display();
}

TEST(FeatureLibraryLoadTest, EntriesThatAreNoRegularFileAreIoErrorsWithoutBlocking) {
  for (const testing::HostileCase& c : testing::kHostileCases) {
    SCOPED_TRACE(c.name);
    // Each case gets a directory of its own, since all of them use the name lib.json. A load that
    // waited on such an entry would hang here instead of failing.
    TempDir dir;
    const std::filesystem::path path = dir.path() / "lib.json";
    testing::make_hostile(path, c.kind, config_file::kFeatureLibraryMaxBytes);
    const auto library = feature_reader::load(path);
    ASSERT_FALSE(library.has_value());
    EXPECT_EQ(library.error().kind, FeatureError::Kind::kIo);
    EXPECT_TRUE(library.error().display().starts_with("特征库 IO 错误: ")) << library.error().display();
  }
}

TEST(FeatureLibraryLoadTest, KeepsOnlyUsableWeights) {
  TempDir dir;
  const auto library = feature_reader::load(write_file(dir, "lib.json", R"({
    "cargo": {"rebuilt": 3, "cargo": "2.5", "bad": "x", "neg": -1, "zero": 0, "flag": true, "nil": null,
              "list": [1], "obj": {}, "plus": "+1.5", "exp": "1e2", "spaced": " 2",
              "inf": "inf", "infinity": "Infinity", "nan": "NaN", "huge": "1e400", "dup": 1, "dup": 2},
    "nosuch": {"x": 1},
    "helm": {}
  })"));
  ASSERT_TRUE(library.has_value()) << library.error().display();
  // The whole map is compared, so a weight kept by mistake fails too. Five of the seventeen keys
  // survive: positive finite numbers, bare or quoted, where a quoted one may have a plus sign or
  // an exponent but no leading blank. Of the repeated "dup" the last value holds.
  const std::map<std::string, double> cargo = {{"cargo", 2.5}, {"dup", 2.0}, {"exp", 100.0},
                                               {"plus", 1.5},  {"rebuilt", 3.0}};
  EXPECT_EQ(library->at("cargo"), cargo);
  EXPECT_TRUE(library->at("helm").empty());
  // Loading does not check category names; an unknown one is kept here and left out by the merge.
  EXPECT_EQ(library->at("nosuch").size(), 1U);
}

TEST(FeatureLibraryMergeTest, AddsToTheBuiltInWeights) {
  TempDir dir;
  const auto library = feature_reader::load(write_file(
      dir, "lib.json",
      R"({"cargo": {"rebuilt": 3, "cargo": "2.5", "bad": "x", "neg": -1, "zero": 0, "flag": true}, "nosuch": {"zz": 4}})"));
  ASSERT_TRUE(library.has_value());
  const NaiveBayesClassifier before = builtin_model();
  NaiveBayesClassifier model = builtin_model();
  feature_reader::merge_into_model(model, *library);
  const WeightTable& cargo = model.features().at(Category::kCargo);
  EXPECT_EQ(cargo.at("rebuilt"), 3.0);
  EXPECT_EQ(cargo.at("cargo"), 12.5);
  EXPECT_FALSE(cargo.contains(std::string_view("bad")));
  // Only 3 + 2.5 reaches the total. Had "nosuch" been taken for the catch-all, as
  // category_from_name() does with unknown names, its 4 would make that 9.5. The vocabulary grows
  // by "rebuilt" alone, because "cargo" was there before.
  EXPECT_NEAR(model.total_weight(), before.total_weight() + 5.5, 1e-9);
  EXPECT_EQ(model.vocab_size(), before.vocab_size() + 1);
}

TEST(FeatureLibraryMergeTest, WeightsThatWouldOverflowAreRejected) {
  TempDir dir;
  ScopedEnv env(kLibEnv, write_file(dir, "lib.json", R"({"gcc": {"big1": 1e308, "big2": 1e308, "big3": "1e308"}})")
                             .string());
  const NaiveBayesClassifier model = seed_model();
  EXPECT_TRUE(std::isfinite(model.total_weight()));
  // The first 1e308 still fits beside the built-in total; a second would pass the largest double,
  // about 1.8e308, so it is skipped.
  EXPECT_EQ(model.features().at(Category::kGcc).count("big1"), 1U);
  EXPECT_EQ(model.features().at(Category::kGcc).count("big2"), 0U);
  // With a total near 1e308 an unseen word scores about log(1e-308), roughly -709, which is still
  // finite, so sums and verdicts must be as well.
  for (std::string_view text : {"big1 big2", "cargo build", "gcc make"}) {
    const Classification got = model.classify(text);
    EXPECT_TRUE(std::isfinite(got.confidence)) << text;
    EXPECT_TRUE(std::isfinite(got.margin)) << text;
  }
}

TEST(SeedModelTest, ReadsTheLibraryNamedByTheEnvironment) {
  TempDir dir;
  const NaiveBayesClassifier plain = builtin_model();
  {
    ScopedEnv env(kLibEnv, write_file(dir, "lib.json", R"({"generic_text": {"plaintextword": 40}})").string());
    const NaiveBayesClassifier model = seed_model();
    EXPECT_TRUE(model.has_likelihood_table());
    EXPECT_EQ(model.vocab_size(), plain.vocab_size() + 1);
    const Classification got = model.classify("plaintextword");
    EXPECT_EQ(got.category, Category::kGenericText);
    // 1/30 is the share of each category when nothing speaks for one, so more than that shows that
    // the added weight was used.
    EXPECT_GT(got.confidence, 1.0F / 30);
  }
  ScopedEnv missing(kLibEnv, (dir.path() / "absent.json").string());
  const NaiveBayesClassifier model = seed_model();
  EXPECT_EQ(model.vocab_size(), plain.vocab_size());
  EXPECT_EQ(model.total_weight(), plain.total_weight());
}

TEST(SeedModelTest, ABrokenLibraryIsLoggedAndIgnored) {
  TempDir dir;
  // The "cargo" entry is valid, but the unusable "a" rejects the file as a whole and nothing of it
  // may reach the model.
  ScopedEnv env(kLibEnv, write_file(dir, "lib.json", R"({"a": 1, "cargo": {"x": 5}})").string());
  std::vector<std::string> events;
  log::set_receiver([&](const log::Event& event) {
    if (event.level == log::Level::kDebug) events.emplace_back(event.message);
  });
  const NaiveBayesClassifier model = seed_model();
  // The receiver refers to the local events vector, so it has to be removed before that goes out
  // of scope.
  log::set_receiver(nullptr);

  const NaiveBayesClassifier plain = builtin_model();
  EXPECT_EQ(model.vocab_size(), plain.vocab_size());
  EXPECT_EQ(model.total_weight(), plain.total_weight());
  ASSERT_EQ(events.size(), 1U);
  EXPECT_EQ(events[0], "增量特征库合并跳过（特征库 JSON 解析失败: 类别 'a' 的值不是对象），使用种子+语料特征");
}

}  // namespace
}  // namespace brevitron

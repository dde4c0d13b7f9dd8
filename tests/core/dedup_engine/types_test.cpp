#include "core/dedup_engine/types.hpp"

#include "core/dictionary_engine/types.hpp"
#include "core/dictionary_manager/methods.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace brevitron {
namespace {

TEST(DedupEngineTest, SecondSightingBecomesReference) {
  auto manager = std::make_shared<DictionaryManager>();
  DedupEngine engine(DedupConfig{});
  const std::string line = "repeated line\n";
  EXPECT_FALSE(engine.dedup_cross_slice(line, manager.get()));
  auto second = engine.dedup_cross_slice(line, manager.get());
  ASSERT_TRUE(second);
  ASSERT_EQ(second->size(), 1u);
  EXPECT_TRUE((*second)[0].is_ref());
  EXPECT_EQ((*second)[0].text, "$M1");
  auto third = engine.dedup_cross_slice(line, manager.get());
  ASSERT_TRUE(third);
  EXPECT_EQ((*third)[0].text, "$M1");
  EXPECT_EQ(manager->entries(TokenCategory::kMacro).size(), 1u);
}

TEST(DedupEngineTest, ShortTextsAndTrailingBreaks) {
  DedupEngine engine(DedupConfig{});
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(engine.dedup_cross_slice("eleven byte", nullptr));
  EXPECT_FALSE(engine.dedup_cross_slice("twelve bytes", nullptr));
  auto again = engine.dedup_cross_slice("twelve bytes", nullptr);
  ASSERT_TRUE(again);
  // Without a manager the reference is the text itself.
  EXPECT_EQ((*again)[0].text, "twelve bytes");
  EXPECT_FALSE(engine.dedup_cross_slice("twelve bytes\n", nullptr));
}

TEST(DedupEngineTest, SeenSetResetAndMacroLimit) {
  DedupEngine engine(DedupConfig{3, 3, 1});
  EXPECT_FALSE(engine.dedup_cross_slice("first line here", nullptr));
  EXPECT_FALSE(engine.dedup_cross_slice("second line here", nullptr));
  EXPECT_FALSE(engine.dedup_cross_slice("third line here!", nullptr));
  // The seen set is full: it restarts and "first" counts as new again.
  EXPECT_FALSE(engine.dedup_cross_slice("first line here", nullptr));
  ASSERT_TRUE(engine.dedup_cross_slice("first line here", nullptr));
  // One macro exists: another repeated line stays text, the known one still folds.
  EXPECT_FALSE(engine.dedup_cross_slice("third line here!", nullptr));
  EXPECT_FALSE(engine.dedup_cross_slice("third line here!", nullptr));
  EXPECT_TRUE(engine.dedup_cross_slice("first line here", nullptr));
}

TEST(SharedDedupEngineTest, WorkersShareMacros) {
  auto manager = std::make_shared<DictionaryManager>();
  const DictionaryEngine dict(manager);
  SharedDedupEngine shared(DedupConfig{});
  LocalDedupCache first_cache(16);
  EXPECT_FALSE(shared.dedup_cross_slice_with_local("common line text\n", dict, first_cache));
  std::optional<DedupResult> from_other;
  std::thread worker([&] {
    LocalDedupCache cache(16);
    from_other = shared.dedup_cross_slice_with_local("common line text\n", dict, cache);
  });
  worker.join();
  ASSERT_TRUE(from_other);
  auto from_first = shared.dedup_cross_slice_with_local("common line text\n", dict, first_cache);
  ASSERT_TRUE(from_first);
  EXPECT_EQ((*from_first)[0].text, (*from_other)[0].text);
  const auto macros = manager->entries(TokenCategory::kMacro);
  ASSERT_EQ(macros.size(), 1u);
  EXPECT_EQ(macros[0].second, "common line text\n");
}

TEST(SharedDedupEngineTest, ConcurrentRepeatsGetOneToken) {
  auto manager = std::make_shared<DictionaryManager>();
  const DictionaryEngine dict(manager);
  SharedDedupEngine shared(DedupConfig{});
  std::vector<std::thread> workers;
  std::vector<std::string> seen_tokens(8);
  for (int w = 0; w < 8; ++w) {
    workers.emplace_back([&, w] {
      LocalDedupCache cache(16);
      for (int i = 0; i < 1000; ++i) {
        if (auto r = shared.dedup_cross_slice_with_local("the same repeated line\n", dict, cache)) {
          seen_tokens[w] = (*r)[0].text;
        }
      }
    });
  }
  for (auto& t : workers) t.join();
  for (const auto& token : seen_tokens) EXPECT_EQ(token, seen_tokens[0]);
  EXPECT_EQ(manager->entries(TokenCategory::kMacro).size(), 1u);
}

}  // namespace
}  // namespace brevitron

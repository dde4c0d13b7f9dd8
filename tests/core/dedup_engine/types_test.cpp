#include "core/dedup_engine/types.hpp"

#include "core/dictionary_engine/types.hpp"
#include "core/dictionary_manager/methods.hpp"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <thread>
#include <vector>

namespace brevitron {
namespace {

// Every line has the same hash: each new line looks like a repeat to the seen set.
std::uint64_t colliding_hash(std::string_view) { return 42; }

DedupConfig colliding() {
  DedupConfig config;
  config.hash = colliding_hash;
  return config;
}

std::string macro_value(const DictionaryManager& manager, std::string_view token) {
  for (const auto& [t, value] : manager.entries(TokenCategory::kMacro)) {
    if (t == token) return value;
  }
  return "<no macro " + std::string(token) + ">";
}

// The lines of a collision test; each is long enough to be folded.
constexpr std::string_view kCollidingLines[] = {"first distinct line\n", "second distinct line\n",
                                                  "first distinct line\n", "third distinct line\n",
                                                  "second distinct line\n"};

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
  DedupEngine engine(DedupConfig{3, 3, 1, line_hash});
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

// Feeds the colliding lines to `fold` (line -> its reference, if any) and
// checks that every reference expands to the very line it replaced.
template <typename Fold>
void expect_lines_keep_their_own_tokens(const DictionaryManager& manager, Fold fold) {
  std::map<std::string, std::string> token_of;
  for (std::string_view line : kCollidingLines) {
    SCOPED_TRACE(line);
    const std::optional<DedupResult> result = fold(line);
    if (!result) continue;
    ASSERT_EQ(result->size(), 1u);
    const std::string& token = (*result)[0].text;
    EXPECT_EQ(macro_value(manager, token), line);
    auto [it, fresh] = token_of.emplace(std::string(line), token);
    if (!fresh) {
      EXPECT_EQ(it->second, token);
    }
  }
  // Every line after the very first looks repeated, so each became a macro of its own text.
  EXPECT_EQ(token_of.size(), 3u);
  std::set<std::string> distinct;
  for (const auto& [line, token] : token_of) distinct.insert(token);
  EXPECT_EQ(distinct.size(), token_of.size());
}

TEST(DedupEngineTest, HashCollisionNeverStandsForAnotherLine) {
  auto manager = std::make_shared<DictionaryManager>();
  DedupEngine engine(colliding());
  expect_lines_keep_their_own_tokens(
      *manager, [&](std::string_view line) { return engine.dedup_cross_slice(line, manager.get()); });
}

TEST(SharedDedupEngineTest, HashCollisionNeverStandsForAnotherLine) {
  auto manager = std::make_shared<DictionaryManager>();
  const DictionaryEngine dict(manager);
  SharedDedupEngine shared(colliding());
  LocalDedupCache cache(16);
  expect_lines_keep_their_own_tokens(
      *manager, [&](std::string_view line) { return shared.dedup_cross_slice_with_local(line, dict, cache); });
}

}  // namespace
}  // namespace brevitron

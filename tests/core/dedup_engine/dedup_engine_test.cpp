#include "core/dedup_engine/dedup_engine.hpp"

#include "core/dictionary/dictionary_engine.hpp"
#include "core/dictionary/token_registry.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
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

}  // namespace
}  // namespace brevitron

namespace brevitron {
namespace {

// The seen set trusts the hash alone: near-identical log lines must not collide.
TEST(LineHashTest, NearIdenticalLinesDoNotCollide) {
  std::set<std::uint64_t> hashes;
  std::set<std::string> distinct;
  std::size_t lines = 0;
  for (int i = 0; i < 100000; ++i) {
    for (const std::string& line :
         {"2026-12-12T10:00:" + std::to_string(i) + "Z INFO request served\n", std::to_string(i),
          std::string(static_cast<std::size_t>(i % 40), 'a') + std::to_string(i / 40)}) {
      if (!distinct.insert(line).second) continue;
      hashes.insert(line_hash(line));
      ++lines;
    }
  }
  EXPECT_EQ(hashes.size(), lines);
  EXPECT_NE(line_hash(""), line_hash(std::string(1, '\0')));
  EXPECT_NE(line_hash("abc"), line_hash(std::string("abc\0", 4)));
}

}  // namespace
}  // namespace brevitron

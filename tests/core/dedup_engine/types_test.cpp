#include "core/dedup_engine/types.hpp"

#include "core/dictionary_engine/types.hpp"
#include "core/dictionary_manager/methods.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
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

// The seen set restarts empty exactly when it holds max_seen hashes, also
// when the limit lies beyond what the shards pass on to the running total in
// batches: a line seen before the restart is then a first sighting again.
TEST(SharedDedupEngineTest, SeenSetRestartsAtTheLimitToTheLine) {
  for (const std::uint64_t limit : {std::uint64_t{3}, std::uint64_t{5000}, std::uint64_t{12345}}) {
    for (const bool reach_limit : {false, true}) {
      SCOPED_TRACE(fmt::format("limit {} reached {}", limit, reach_limit));
      auto manager = std::make_shared<DictionaryManager>();
      const DictionaryEngine dict(manager);
      DedupConfig config;
      config.max_seen = limit;
      SharedDedupEngine shared(config);
      LocalDedupCache cache(16);
      const std::uint64_t distinct = reach_limit ? limit : limit - 1;
      for (std::uint64_t i = 0; i < distinct; ++i) {
        ASSERT_FALSE(shared.dedup_cross_slice_with_local(fmt::format("distinct line {:08}\n", i), dict, cache));
      }
      const auto again = shared.dedup_cross_slice_with_local(fmt::format("distinct line {:08}\n", 0), dict, cache);
      EXPECT_EQ(again.has_value(), !reach_limit);
    }
  }
}

TEST(SharedDedupEngineTest, WorkersShareMacros) {
  auto manager = std::make_shared<DictionaryManager>();
  const DictionaryEngine dict(manager);
  SharedDedupEngine shared(DedupConfig{});
  LocalDedupCache first_cache(16);
  EXPECT_FALSE(shared.dedup_cross_slice_with_local("common line text\n", dict, first_cache));
  std::optional<Token> from_other;
  std::thread worker([&] {
    LocalDedupCache cache(16);
    from_other = shared.dedup_cross_slice_with_local("common line text\n", dict, cache);
  });
  worker.join();
  ASSERT_TRUE(from_other);
  auto from_first = shared.dedup_cross_slice_with_local("common line text\n", dict, first_cache);
  ASSERT_TRUE(from_first);
  EXPECT_EQ(from_first->text, from_other->text);
  const auto macros = manager->entries(TokenCategory::kMacro);
  ASSERT_EQ(macros.size(), 1u);
  EXPECT_EQ(macros[0].second, "common line text\n");
}

// Several workers fold the same lines at once, each in its own order and
// with its own local cache, as the chunks of a parallel call do.
TEST(SharedDedupEngineTest, ConcurrentWorkersAgreeOnEveryLinesToken) {
  struct Case {
    const char* name;
    DedupConfig config;
    bool every_line_folds;
  };
  const Case cases[] = {
      {"Defaults", DedupConfig{}, true},
      {"AllHashesCollide", colliding(), true},
      {"SeenSetKeepsRestarting", DedupConfig{3, 40, 200000, line_hash}, false},
      {"FewMacros", DedupConfig{3, 1000000, 50, line_hash}, false},
  };
  constexpr int kWorkers = 8;
  constexpr int kPasses = 12;
  std::vector<std::string> lines;
  for (int i = 0; i < 300; ++i) lines.push_back("worker line number " + std::to_string(i) + "\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto manager = std::make_shared<DictionaryManager>();
    const DictionaryEngine dict(manager);
    SharedDedupEngine shared(c.config);
    // Per worker: line index -> the token it was given (empty while it stays text).
    std::vector<std::vector<std::string>> tokens(kWorkers, std::vector<std::string>(lines.size()));
    std::vector<int> changed(kWorkers, 0);
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w) {
      workers.emplace_back([&, w] {
        LocalDedupCache cache(16);
        std::vector<std::size_t> order(lines.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::mt19937 rng(static_cast<unsigned>(w));
        for (int pass = 0; pass < kPasses; ++pass) {
          std::shuffle(order.begin(), order.end(), rng);
          for (std::size_t i : order) {
            const auto result = shared.dedup_cross_slice_with_local(lines[i], dict, cache);
            if (!result) continue;
            std::string& mine = tokens[w][i];
            if (!mine.empty() && mine != result->text) ++changed[w];
            mine = result->text;
          }
        }
      });
    }
    for (auto& t : workers) t.join();

    std::map<std::string, std::string> value_of;
    for (const auto& [token, value] : manager->entries(TokenCategory::kMacro)) value_of[token] = value;
    std::set<std::string> distinct;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      std::string agreed;
      for (int w = 0; w < kWorkers; ++w) {
        const std::string& token = tokens[w][i];
        if (token.empty()) {
          EXPECT_FALSE(c.every_line_folds) << lines[i];
          continue;
        }
        EXPECT_EQ(value_of[token], lines[i]);
        if (agreed.empty()) agreed = token;
        EXPECT_EQ(token, agreed) << lines[i];
      }
      if (!agreed.empty()) {
        EXPECT_TRUE(distinct.insert(agreed).second) << "shared token " << agreed;
      }
    }
    for (int w = 0; w < kWorkers; ++w) EXPECT_EQ(changed[w], 0);
    if (c.every_line_folds) {
      EXPECT_EQ(value_of.size(), lines.size());
    }
  }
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
  expect_lines_keep_their_own_tokens(*manager, [&](std::string_view line) -> std::optional<DedupResult> {
    auto ref = shared.dedup_cross_slice_with_local(line, dict, cache);
    if (!ref) return std::nullopt;
    return DedupResult{std::move(*ref)};
  });
}

}  // namespace
}  // namespace brevitron

namespace brevitron {
namespace {

// The seen sets trust the hash alone, and the shared engine picks shards by
// its low bits: near-identical log lines must neither collide nor crowd into
// a few shards.
TEST(LineHashTest, NearIdenticalLinesSpreadWithoutCollisions) {
  std::set<std::uint64_t> hashes;
  std::set<std::string> distinct;
  std::vector<std::size_t> shards(256, 0);
  std::size_t lines = 0;
  for (int i = 0; i < 100000; ++i) {
    for (const std::string& line :
         {"2026-12-12T10:00:" + std::to_string(i) + "Z INFO request served\n", std::to_string(i),
          std::string(static_cast<std::size_t>(i % 40), 'a') + std::to_string(i / 40)}) {
      if (!distinct.insert(line).second) continue;
      hashes.insert(line_hash(line));
      ++shards[line_hash(line) % shards.size()];
      ++lines;
    }
  }
  EXPECT_EQ(hashes.size(), lines);
  const auto [least, most] = std::minmax_element(shards.begin(), shards.end());
  EXPECT_GT(*least, lines / shards.size() / 2);
  EXPECT_LT(*most, lines / shards.size() * 2);
  EXPECT_NE(line_hash(""), line_hash(std::string(1, '\0')));
  EXPECT_NE(line_hash("abc"), line_hash(std::string("abc\0", 4)));
}

}  // namespace
}  // namespace brevitron

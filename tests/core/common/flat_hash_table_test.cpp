/*
 * Runs the flat set and the flat string map side by side with standard containers and requires the
 * same answers at every step. Each table of cases supplies values or hashes that strain a
 * different part of probing, and the same loop runs for every row. The last test instead checks
 * that a view handed out by the map stays readable while the map fills.
 */
#include "core/common/flat_hash_table.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace brevitron {
namespace {

// Value streams that stress an open-addressing set: the empty-slot value,
// counters, values that differ only in their high bits, one value repeated.
struct SetCase {
  const char* name;
  std::uint64_t (*value)(std::uint64_t i, std::mt19937_64& rng);
};

// Values repeat within a run, so both outcomes of insert occur: Counter gives 0 to 2999 and then
// starts again at 0. HighBitsOnly shifts the same numbers left by 40, which leaves the low 40 bits
// zero in all of them.
const SetCase kSetCases[] = {
    {"Counter", [](std::uint64_t i, std::mt19937_64&) -> std::uint64_t { return i % 3000; }},
    {"HighBitsOnly", [](std::uint64_t i, std::mt19937_64&) -> std::uint64_t { return (i % 3000) << 40; }},
    {"Random",
     [](std::uint64_t, std::mt19937_64& rng) -> std::uint64_t { return rng() % 5000 * 0x9E3779B97F4A7C15ULL; }},
    {"ZeroOften", [](std::uint64_t i, std::mt19937_64&) -> std::uint64_t { return i % 7 == 0 ? 0 : i % 500; }},
    {"OneValue", [](std::uint64_t, std::mt19937_64&) -> std::uint64_t { return std::uint64_t{42}; }},
};

TEST(FlatHashSet64Test, BehavesAsASet) {
  for (const SetCase& c : kSetCases) {
    SCOPED_TRACE(c.name);
    std::mt19937_64 rng(7);
    FlatHashSet64 set;
    std::unordered_set<std::uint64_t> model;
    for (std::uint64_t i = 0; i < 10000; ++i) {
      if (i == 6000) {
        // Emptied midway, it starts over: earlier values count as new again.
        set.clear();
        model.clear();
        EXPECT_EQ(set.size(), 0u);
        EXPECT_FALSE(set.contains(0));
      }
      const std::uint64_t v = c.value(i, rng);
      // Both inserts run exactly once per step, so the set and the model stay in step. The first
      // difference ends the test.
      ASSERT_EQ(set.insert(v), model.insert(v).second) << "value " << v << " at " << i;
      ASSERT_EQ(set.size(), model.size());
    }
    for (std::uint64_t v : model) EXPECT_TRUE(set.contains(v)) << v;
    EXPECT_FALSE(set.contains(0xDEADBEEFCAFEULL));
  }
}

// Key hashes as callers may supply them: a good one, one where every key
// collides, and one where distinct hashes share the low half that slots keep.
struct MapCase {
  const char* name;
  std::uint64_t (*hash)(std::string_view);
};

// AllCollide gives even the absent key the hash of the stored ones, so only comparing the keys
// themselves can tell them apart.
const MapCase kMapCases[] = {
    {"GoodHash", [](std::string_view k) -> std::uint64_t { return std::hash<std::string_view>{}(k); }},
    {"AllCollide", [](std::string_view) -> std::uint64_t { return 99; }},
    {"SameLowHalf", [](std::string_view k) -> std::uint64_t { return std::hash<std::string_view>{}(k) << 32; }},
};

TEST(FlatStringMapTest, FirstInsertWinsAndKeysNeverMix) {
  for (const MapCase& c : kMapCases) {
    SCOPED_TRACE(c.name);
    FlatStringMap map(4);
    std::map<std::string, std::string> model;
    std::vector<std::string> keys = {"", "a", "ab", "ba"};
    for (int i = 0; i < 600; ++i) keys.push_back("key number " + std::to_string(i));
    // Round 0 stores "value 0/i" for each of the 604 keys. Round 1 offers "value 1/i" for the same
    // keys, which must be refused, so the lookups below still expect the round 0 values.
    for (std::size_t round = 0; round < 2; ++round) {
      for (std::size_t i = 0; i < keys.size(); ++i) {
        const std::string value = "value " + std::to_string(round) + "/" + std::to_string(i);
        const bool fresh = model.emplace(keys[i], value).second;
        ASSERT_EQ(map.insert(c.hash(keys[i]), keys[i], value), fresh) << keys[i];
      }
    }
    ASSERT_EQ(map.size(), model.size());
    for (const auto& [key, value] : model) {
      const auto found = map.find(c.hash(key), key);
      ASSERT_TRUE(found) << key;
      EXPECT_EQ(*found, value);
    }
    EXPECT_FALSE(map.find(c.hash("absent"), "absent"));
  }
}

TEST(FlatStringMapTest, FoundViewsOutliveGrowth) {
  FlatStringMap map;
  const std::string key = "the first key";
  ASSERT_TRUE(map.insert(1, key, "the first value"));
  // Taken before the other 4998 inserts. If growth moved or freed the stored text, this view would
  // dangle.
  const std::string_view early = *map.find(1, key);
  for (std::uint64_t i = 2; i < 5000; ++i) ASSERT_TRUE(map.insert(i, "key " + std::to_string(i), "v"));
  EXPECT_EQ(early, "the first value");
  EXPECT_EQ(*map.find(1, key), "the first value");
}

}  // namespace
}  // namespace brevitron

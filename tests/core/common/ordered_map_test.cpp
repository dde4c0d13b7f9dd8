#include "core/common/ordered_map.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brevitron {
namespace {

// Small maps search their entries in order and larger ones through an index
// built when they grow past the limit, grown as they fill, or sized ahead by
// reserve (before or after entries are in): every way must behave as one map.
TEST(OrderedMapTest, SameMapBelowAndAboveTheIndexLimit) {
  struct Case {
    int count;
    int reserve_after;  // entries inserted before reserve is called; -1: never
    std::size_t room;
  };
  const std::vector<Case> cases = {{0, -1, 0},   {1, -1, 0},    {8, -1, 0},     {9, -1, 0},     {30, -1, 0},
                                   {3000, -1, 0}, {30, 0, 100},  {30, 5, 100},   {30, 20, 9},    {3000, 0, 3000},
                                   {3000, 100, 50}, {3000, 1500, 4000}};
  for (const Case& c : cases) {
    OrderedMap<int> map;
    for (int i = 0; i < c.count; ++i) {
      if (i == c.reserve_after) map.reserve(c.room);
      EXPECT_TRUE(map.insert_or_assign("k" + std::to_string(i), i));
    }
    for (int i = 0; i < c.count; i += 3) EXPECT_FALSE(map.insert_or_assign("k" + std::to_string(i), -i));
    ASSERT_EQ(map.size(), static_cast<std::size_t>(c.count));
    int expected = 0;
    for (const auto& [key, value] : map) {
      EXPECT_EQ(key, "k" + std::to_string(expected));
      EXPECT_EQ(value, expected % 3 == 0 ? -expected : expected);
      ++expected;
    }
    for (int i = 0; i < c.count; ++i) {
      ASSERT_NE(map.find("k" + std::to_string(i)), nullptr) << c.count << " " << i;
      EXPECT_TRUE(map.contains("k" + std::to_string(i)));
    }
    EXPECT_EQ(map.find("absent"), nullptr);
    EXPECT_EQ(map.find("k" + std::to_string(c.count)), nullptr);
    map.get_or_insert("new") = 7;
    EXPECT_EQ(*map.find("new"), 7);
    const OrderedMap<int> copy = map;
    EXPECT_TRUE(copy == map);
    EXPECT_EQ(*copy.find("new"), 7);
    map.clear();
    EXPECT_TRUE(map.empty());
    EXPECT_FALSE(map.contains("k0"));
    for (int i = 0; i < 20; ++i) map.insert_or_assign("k" + std::to_string(i), i);
    EXPECT_EQ(*map.find("k0"), 0);
    EXPECT_EQ(*map.find("k19"), 19);
    EXPECT_EQ(map.find("k20"), nullptr);
  }
}

}  // namespace
}  // namespace brevitron

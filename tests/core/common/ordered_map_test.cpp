#include "core/common/ordered_map.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brevitron {
namespace {

// Small maps search their entries in order and larger ones through an index
// built when they grow past the limit: both must behave as one map.
TEST(OrderedMapTest, SameMapBelowAndAboveTheIndexLimit) {
  for (int count : {0, 1, 8, 9, 30}) {
    OrderedMap<int> map;
    for (int i = 0; i < count; ++i) EXPECT_TRUE(map.insert_or_assign("k" + std::to_string(i), i));
    for (int i = 0; i < count; i += 3) EXPECT_FALSE(map.insert_or_assign("k" + std::to_string(i), -i));
    ASSERT_EQ(map.size(), static_cast<std::size_t>(count));
    int expected = 0;
    for (const auto& [key, value] : map) {
      EXPECT_EQ(key, "k" + std::to_string(expected));
      EXPECT_EQ(value, expected % 3 == 0 ? -expected : expected);
      ++expected;
    }
    for (int i = 0; i < count; ++i) {
      ASSERT_NE(map.find("k" + std::to_string(i)), nullptr) << count << " " << i;
      EXPECT_TRUE(map.contains("k" + std::to_string(i)));
    }
    EXPECT_EQ(map.find("absent"), nullptr);
    map.get_or_insert("new") = 7;
    EXPECT_EQ(*map.find("new"), 7);
    map.clear();
    EXPECT_TRUE(map.empty());
    EXPECT_FALSE(map.contains("k0"));
    map.insert_or_assign("k0", 1);
    EXPECT_EQ(*map.find("k0"), 1);
  }
}

}  // namespace
}  // namespace brevitron

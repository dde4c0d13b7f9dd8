#include "core/common/aho_corasick.hpp"

#include <gtest/gtest.h>

namespace brevitron {
namespace {

TEST(AhoCorasickTest, LeftmostFirst) {
  const AhoCorasick ac({"abcd", "bc", "ab", "b"});
  auto m = ac.find("xxabcd");
  ASSERT_TRUE(m);
  // Starts leftmost at 2; of "abcd" and "ab", the first listed wins.
  EXPECT_EQ(m->pattern, 0u);
  EXPECT_EQ(m->start, 2u);
  EXPECT_EQ(m->end, 6u);

  const AhoCorasick later_longer({"ab", "abcd"});
  m = later_longer.find("abcd");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->pattern, 0u);
}

TEST(AhoCorasickTest, ContainsAndFindAll) {
  const AhoCorasick ac({"error:", "at ", "/"});
  EXPECT_TRUE(ac.contains_any("x at y"));
  EXPECT_FALSE(ac.contains_any("nothing here"));
  const auto all = ac.find_all("a/b error: c/d");
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].start, 1u);
  EXPECT_EQ(all[1].pattern, 0u);
  EXPECT_EQ(all[2].start, 12u);
}

TEST(AhoCorasickTest, CaseInsensitive) {
  const AhoCorasick ac({"warning"}, true);
  EXPECT_TRUE(ac.contains_any("WARNING: x"));
  const AhoCorasick exact({"warning"});
  EXPECT_FALSE(exact.contains_any("WARNING: x"));
}

TEST(AhoCorasickTest, OverlapsThroughFailLinks) {
  const AhoCorasick ac({"she", "he", "hers"});
  auto m = ac.find("ushers");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->pattern, 0u);
  EXPECT_EQ(m->start, 1u);
}

}  // namespace
}  // namespace brevitron

/*
 * Checks that category names, indexes and plugin lists agree with one another. Names are turned
 * back into categories and compared, inputs that match no name go through the same look-up, and a
 * table of expected plugins is held against the lists handed out. The checks share no state and
 * can run in any order.
 */
#include "core/content_classifier/category.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace brevitron {
namespace {

TEST(CategoryTest, EveryNamedCategoryRoundTripsThroughItsName) {
  for (Category category : kAllCategories) {
    SCOPED_TRACE(std::string(as_str(category)));
    EXPECT_EQ(category_from_name(as_str(category)), category);
  }
  EXPECT_EQ(as_str(Category::kGenericText), "generic_text");
  EXPECT_EQ(index_of(Category::kGenericText), 29U);
  EXPECT_EQ(index_of(category_from_name("docker_k8s")), 4U);
}

TEST(CategoryTest, NamesMatchExactlyOrFallBackToTheCatchAll) {
  // One capital, one blank or one extra letter is enough to miss: "Cargo", "cargo " and "cargox"
  // all land in the catch-all, so a caller has to trim and fold case first.
  for (std::string_view name : {"Docker_K8s", "k8s", "unknown", "", "Cargo", "cargo ", " cargo", "cargox"}) {
    SCOPED_TRACE(std::string(name));
    EXPECT_EQ(category_from_name(name), Category::kGenericText);
  }
  EXPECT_EQ(as_str(category_from_name("unknown")), "generic_text");
}

TEST(CategoryTest, CandidatePluginsAreRegistryNames) {
  struct Case {
    Category category;
    std::vector<std::string_view> want;
  };
  const Case cases[] = {
      {Category::kNode, {"nodejs", "node_error"}},
      {Category::kCargo, {"rust_go"}},
      {Category::kGolang, {"rust_go"}},
      {Category::kTest, {"pytest"}},
      {Category::kGradle, {"android_gradle"}},
      {Category::kXcode, {"xcode_log"}},
      {Category::kWeb, {"webpack_vite"}},
      {Category::kDockerK8s, {"kubernetes_docker"}},
      {Category::kGcc, {"gcc_log"}},
      {Category::kJava, {"java_stack"}},
      {Category::kCloudLog, {"cloud_log"}},
      {Category::kGenericText, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(as_str(c.category)));
    const auto got = candidate_plugins(c.category);
    EXPECT_EQ(std::vector<std::string_view>(got.begin(), got.end()), c.want);
  }
  // A category added without plugins fails here; only the catch-all may have an empty list.
  for (Category category : kAllCategories) {
    if (category != Category::kGenericText) {
      EXPECT_FALSE(candidate_plugins(category).empty()) << as_str(category);
    }
  }
}

}  // namespace
}  // namespace brevitron

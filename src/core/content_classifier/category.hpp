#pragma once
// Content categories of whole documents and slices, each naming the plugins
// to try first for that kind of output. Constant data: any thread may call these.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace brevitron {

// The numeric order is the order in which the classifier scores categories
// and breaks exact ties, so it must not change.
enum class Category : std::uint8_t {
  kCargo, kGcc, kTest, kGitDiff, kDockerK8s, kNode, kWeb, kJava, kSpringBoot, kMaven,
  kPhpRuby, kDotnet, kHelm, kTerraform, kGolang, kWebLog, kPythonTraceback, kBazel, kGradle, kXcode,
  kAnsible, kPulumi, kCloudFormation, kSql, kDbLog, kUnityUnreal, kSyslog, kCiLog, kCloudLog,
  kGenericText,  // the catch-all: no particular category, no plugins to try first
};

inline constexpr std::size_t kCategoryCount = 30;

// Every category in value order.
inline constexpr std::array<Category, kCategoryCount> kAllCategories = [] {
  std::array<Category, kCategoryCount> all{};
  for (std::size_t i = 0; i < kCategoryCount; ++i) all[i] = static_cast<Category>(i);
  return all;
}();

constexpr std::size_t index_of(Category category) { return static_cast<std::size_t>(category); }

// The category's fixed name ("cargo" … "generic_text"); a view of static data.
std::string_view as_str(Category category);
// The category whose name equals `name` byte for byte; kGenericText for any
// other text. Compare `as_str` of the result with `name` to tell a real match
// from the fallback.
Category category_from_name(std::string_view name);
// The fixed list of registry names to try first; its first name is the document seed.
std::span<const std::string_view> candidate_plugins(Category category);

}  // namespace brevitron

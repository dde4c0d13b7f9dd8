#pragma once
// Content categories of whole documents and slices, each naming the plugins
// to try first for that kind of output.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace brevitron {

enum class Category : std::uint8_t {
  kCargo, kGcc, kTest, kGitDiff, kDockerK8s, kNode, kWeb, kJava, kSpringBoot, kMaven,
  kPhpRuby, kDotnet, kHelm, kTerraform, kGolang, kWebLog, kPythonTraceback, kBazel, kGradle, kXcode,
  kAnsible, kPulumi, kCloudFormation, kSql, kDbLog, kUnityUnreal, kSyslog, kCiLog, kCloudLog,
  kUnknown,  // no category: no plugins to try first
};

inline constexpr std::size_t kCategoryCount = 30;

std::string_view category_name(Category category);
// The fixed list of registry names to try first; its first name is the document seed.
std::span<const std::string_view> candidate_plugins(Category category);

// A classifier's verdict on a text.
struct Classification {
  float confidence = 0.0F;
  float margin = 0.0F;
  Category category = Category::kUnknown;
};

// The process-wide content classifier's verdict. Never fails.
Classification classify_text(std::string_view text);

}  // namespace brevitron

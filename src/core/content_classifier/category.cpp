/*
 * Maps content categories to their fixed names and to the plugins tried first for them. Both
 * lookups index constant tables by the category's numeric value, so the row order in each table
 * has to follow the enum. The reverse lookup, from name to category, scans the same name table and
 * falls back to the catch-all. Nothing here is built or changed at run time, and the views handed
 * out point into static data.
 */
#include "core/content_classifier/category.hpp"

#include <array>

namespace brevitron {
namespace {

using namespace std::string_view_literals;

// Position is the only link between a name and its category: entry 9, "maven", belongs to kMaven
// because that enumerator has value 9. The static_assert further down covers kCandidates, not this
// table, so keep the two orders in step by hand.
constexpr std::array<std::string_view, kCategoryCount> kNames = {
    "cargo", "gcc", "test", "git_diff", "docker_k8s", "node", "web", "java", "spring_boot", "maven",
    "php_ruby", "dotnet", "helm", "terraform", "golang", "web_log", "python_traceback", "bazel", "gradle", "xcode",
    "ansible", "pulumi", "cloudformation", "sql", "db_log", "unity_unreal", "syslog", "ci_log", "cloud_log",
    "generic_text"};

// These lists are named arrays at namespace scope because kCandidates holds only spans over them,
// and the storage has to outlive every span returned.
constexpr std::array<std::string_view, 1> kRustGo = {"rust_go"};
constexpr std::array<std::string_view, 1> kGccLog = {"gcc_log"};
constexpr std::array<std::string_view, 1> kPytest = {"pytest"};
constexpr std::array<std::string_view, 1> kGitDiffPlugin = {"git_diff"};
constexpr std::array<std::string_view, 1> kKubernetes = {"kubernetes_docker"};
// Order matters: "nodejs" comes first, so it is the document seed, and "node_error" follows it.
constexpr std::array<std::string_view, 2> kNodePlugins = {"nodejs", "node_error"};
constexpr std::array<std::string_view, 1> kWebpack = {"webpack_vite"};
constexpr std::array<std::string_view, 1> kJavaStack = {"java_stack"};
constexpr std::array<std::string_view, 1> kSpring = {"spring_boot"};
constexpr std::array<std::string_view, 1> kMavenPlugin = {"maven"};
constexpr std::array<std::string_view, 1> kPhpRubyPlugin = {"php_ruby"};
constexpr std::array<std::string_view, 1> kDotnetPlugin = {"dotnet"};
constexpr std::array<std::string_view, 1> kHelmPlugin = {"helm"};
constexpr std::array<std::string_view, 1> kTerraformPlugin = {"terraform"};
constexpr std::array<std::string_view, 1> kWebLogPlugin = {"web_log"};
constexpr std::array<std::string_view, 1> kPythonTb = {"python_traceback"};
constexpr std::array<std::string_view, 1> kBazelPlugin = {"bazel"};
constexpr std::array<std::string_view, 1> kGradlePlugin = {"android_gradle"};
constexpr std::array<std::string_view, 1> kXcodePlugin = {"xcode_log"};
constexpr std::array<std::string_view, 1> kAnsiblePlugin = {"ansible"};
constexpr std::array<std::string_view, 1> kPulumiPlugin = {"pulumi"};
constexpr std::array<std::string_view, 1> kCfnPlugin = {"cloudformation"};
constexpr std::array<std::string_view, 1> kSqlPlugin = {"sql"};
constexpr std::array<std::string_view, 1> kDbLogPlugin = {"db_log"};
constexpr std::array<std::string_view, 1> kUnityPlugin = {"unity_unreal"};
constexpr std::array<std::string_view, 1> kSyslogPlugin = {"syslog"};
constexpr std::array<std::string_view, 1> kCiLogPlugin = {"ci_log"};
constexpr std::array<std::string_view, 1> kCloudLogPlugin = {"cloud_log"};

// Each category's plugins to try first, in category order (checked below).
struct Candidates {
  // Read only by the static_assert; the lookup itself goes by position.
  Category category;
  std::span<const std::string_view> names;
};
// kCargo and kGolang share the one list kRustGo, so a change to it affects both categories.
constexpr std::array<Candidates, kCategoryCount> kCandidates = {{
    {Category::kCargo, kRustGo},
    {Category::kGcc, kGccLog},
    {Category::kTest, kPytest},
    {Category::kGitDiff, kGitDiffPlugin},
    {Category::kDockerK8s, kKubernetes},
    {Category::kNode, kNodePlugins},
    {Category::kWeb, kWebpack},
    {Category::kJava, kJavaStack},
    {Category::kSpringBoot, kSpring},
    {Category::kMaven, kMavenPlugin},
    {Category::kPhpRuby, kPhpRubyPlugin},
    {Category::kDotnet, kDotnetPlugin},
    {Category::kHelm, kHelmPlugin},
    {Category::kTerraform, kTerraformPlugin},
    {Category::kGolang, kRustGo},
    {Category::kWebLog, kWebLogPlugin},
    {Category::kPythonTraceback, kPythonTb},
    {Category::kBazel, kBazelPlugin},
    {Category::kGradle, kGradlePlugin},
    {Category::kXcode, kXcodePlugin},
    {Category::kAnsible, kAnsiblePlugin},
    {Category::kPulumi, kPulumiPlugin},
    {Category::kCloudFormation, kCfnPlugin},
    {Category::kSql, kSqlPlugin},
    {Category::kDbLog, kDbLogPlugin},
    {Category::kUnityUnreal, kUnityPlugin},
    {Category::kSyslog, kSyslogPlugin},
    {Category::kCiLog, kCiLogPlugin},
    {Category::kCloudLog, kCloudLogPlugin},
    {Category::kGenericText, {}},
}};
// Stops the build when a row is out of place. With kSpringBoot and kMaven swapped, the loop
// returns false at i = 8. A row left out fails too, since the last element is then
// value-initialised to kCargo where kGenericText is expected.
static_assert([] {
  for (std::size_t i = 0; i < kCategoryCount; ++i) {
    if (kCandidates[i].category != kAllCategories[i]) return false;
  }
  return true;
}());

}  // namespace

// The index is not checked, so the argument must be one of the 30 enumerators.
std::string_view as_str(Category category) { return kNames[index_of(category)]; }

Category category_from_name(std::string_view name) {
  // Every category but the catch-all; "generic_text" itself falls through to it.
  for (std::size_t i = 0; i + 1 < kCategoryCount; ++i) {
    // The cast is valid because i stays below kCategoryCount and names sit in enum order. The
    // comparison is case-sensitive: "maven" gives kMaven, "Maven" runs on to the fallback.
    if (kNames[i] == name) return static_cast<Category>(i);
  }
  return Category::kGenericText;
}

// Empty for kGenericText, so check the size before taking the first name.
std::span<const std::string_view> candidate_plugins(Category category) {
  return kCandidates[index_of(category)].names;
}

}  // namespace brevitron

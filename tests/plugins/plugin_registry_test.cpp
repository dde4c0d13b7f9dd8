/*
 * Pins the content and order of the plugin list that get_plugins hands out. names_of reduces a
 * list to its names, and the tests compare them with kRegistryOrder, both for the default list and
 * for one built around a caller's PrivacyPlugin. The last test sorts by priority, where the list's
 * order settles ties.
 */
#include "plugins/plugin_registry.hpp"

#include "plugins/privacy_plugin/privacy_plugin.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string_view>
#include <vector>

namespace brevitron {
namespace {

std::vector<std::string_view> names_of(const PluginList& plugins) {
  std::vector<std::string_view> names;
  for (const auto& plugin : plugins) names.push_back(plugin->name());
  return names;
}

// Ties in detection, the audit chain and the decompression order follow this
// order, so it is pinned whole.
const std::vector<std::string_view> kRegistryOrder = {
    "android_gradle", "ansible", "ansi_cleaner", "artifact_summary", "bazel", "cloud_log", "cloudformation",
    "ci_log", "db_log", "dotnet", "gcc_log", "helm", "java_stack", "json", "kubernetes_docker", "ls_listing",
    "ndjson", "markdown", "maven", "node_error", "nodejs", "noise_filter", "generic_text", "php_ruby", "protobuf",
    "pulumi", "privacy", "pytest", "python_traceback", "rust_go", "shell_session", "smart_code", "smart_path",
    "spring_boot", "sql", "static_rule", "syslog", "terraform", "toml_ini", "unity_unreal", "web_log", "xcode_log",
    "webpack_vite", "xml_html", "vcs", "git_diff", "yaml"};

TEST(RegistryTest, FortySevenPluginsInFixedOrder) {
  const PluginList plugins = get_plugins();
  const std::vector<std::string_view> names = names_of(plugins);
  EXPECT_EQ(names, kRegistryOrder);
  // A set drops repeats, so 47 entries left means that no two plugins share a name.
  EXPECT_EQ(std::set<std::string_view>(names.begin(), names.end()).size(), 47u);
}

TEST(RegistryTest, AGivenPrivacyPluginTakesItsPlace) {
  std::vector<Regex> rules;
  rules.emplace_back(R"(TICKET-\d+)");
  const PrivacyPlugin privacy(std::move(rules), PrivacyPlugin::AllowList{"TICKET-7"});
  const PluginList plugins = get_plugins(privacy);
  EXPECT_EQ(names_of(plugins), kRegistryOrder);
  // 26 is the zero-based place of "privacy" in kRegistryOrder, so a plugin added before it shifts
  // this index. The cast gives null when another type sits there.
  const auto* placed = dynamic_cast<const PrivacyPlugin*>(plugins[26].get());
  ASSERT_NE(placed, nullptr);
  // The copy redacts with the given user rules and allow-list.
  EXPECT_EQ(placed->user_rule_count(), 1u);
  // Both tickets match the user rule; TICKET-7 stays because it is on the allow-list.
  EXPECT_EQ(placed->redact_text("see TICKET-12 and TICKET-7"), "see [UR] and TICKET-7");
}

TEST(RegistryTest, StablePrioritySortOfThePlugins) {
  PluginList sorted = get_plugins();
  // Lower values come first. The sort must be stable: with std::sort, plugins of equal priority
  // could change places and the names below would not be fixed.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const auto& a, const auto& b) { return a->priority() < b->priority(); });
  const std::vector<std::string_view> names = names_of(sorted);
  const std::vector<std::string_view> head(names.begin(), names.begin() + 6);
  EXPECT_EQ(head, (std::vector<std::string_view>{"privacy", "ci_log", "cloud_log", "artifact_summary", "android_gradle",
                                                 "python_traceback"}));
  EXPECT_EQ(sorted.back()->name(), "ansi_cleaner");
}

}  // namespace
}  // namespace brevitron

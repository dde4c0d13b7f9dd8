#include "plugins/plugin_registry.hpp"

#include "plugins/privacy_plugin/privacy_plugin.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace brevitron {
namespace {

TEST(RegistryTest, FortySevenPlacesInFixedOrder) {
  const auto order = registry_order();
  ASSERT_EQ(order.size(), 47u);
  EXPECT_EQ(order.front().name, "android_gradle");
  EXPECT_EQ(order[22].name, "generic_text");
  EXPECT_EQ(order[26].name, "privacy");
  EXPECT_EQ(order.back().name, "yaml");
  std::set<std::string_view> names;
  for (const auto& e : order) names.insert(e.name);
  EXPECT_EQ(names.size(), order.size());
}

TEST(RegistryTest, EveryPlaceHoldsItsPlugin) {
  const PluginList plugins = get_plugins();
  const auto order = registry_order();
  ASSERT_EQ(plugins.size(), order.size());
  for (std::size_t i = 0; i < plugins.size(); ++i) {
    EXPECT_EQ(plugins[i]->name(), order[i].name) << "place " << i;
    EXPECT_EQ(plugins[i]->priority(), order[i].priority) << order[i].name;
  }
}

TEST(RegistryTest, BuiltPluginsMatchTheirPlaces) {
  const PluginList plugins = get_plugins();
  const auto order = registry_order();
  std::size_t place = 0;
  for (const auto& plugin : plugins) {
    while (place < order.size() && order[place].name != plugin->name()) ++place;
    ASSERT_LT(place, order.size()) << plugin->name() << " is out of registry order";
    EXPECT_EQ(plugin->priority(), order[place].priority) << plugin->name();
  }
}

TEST(RegistryTest, AGivenPrivacyPluginTakesItsPlace) {
  std::vector<Regex> rules;
  rules.emplace_back(R"(TICKET-\d+)");
  const PrivacyPlugin privacy(std::move(rules), PrivacyPlugin::AllowList{"TICKET-7"});
  const PluginList plugins = get_plugins(privacy);
  const auto order = registry_order();
  ASSERT_EQ(plugins.size(), order.size());
  for (std::size_t i = 0; i < plugins.size(); ++i) EXPECT_EQ(plugins[i]->name(), order[i].name) << "place " << i;
  const auto* placed = dynamic_cast<const PrivacyPlugin*>(plugins[26].get());
  ASSERT_NE(placed, nullptr);
  // The copy redacts with the given user rules and allow-list.
  EXPECT_EQ(placed->user_rule_count(), 1u);
  EXPECT_EQ(placed->redact_text("see TICKET-12 and TICKET-7"), "see [UR] and TICKET-7");
}

TEST(RegistryTest, StablePrioritySortOfThePlaces) {
  std::vector<RegistryEntry> sorted(registry_order().begin(), registry_order().end());
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.priority < b.priority; });
  const std::vector<std::string_view> head = {sorted[0].name, sorted[1].name, sorted[2].name, sorted[3].name,
                                              sorted[4].name, sorted[5].name};
  EXPECT_EQ(head, (std::vector<std::string_view>{"privacy", "ci_log", "cloud_log", "artifact_summary", "android_gradle",
                                                 "python_traceback"}));
  EXPECT_EQ(sorted.back().name, "ansi_cleaner");
}

}  // namespace
}  // namespace brevitron

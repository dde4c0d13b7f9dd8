#include "plugins/plugin_registry.hpp"

#include "plugins/android_gradle_plugin/android_gradle_plugin.hpp"
#include "plugins/ansi_cleaner_plugin/ansi_cleaner_plugin.hpp"
#include "plugins/ansible_plugin/ansible_plugin.hpp"
#include "plugins/artifact_summary_plugin/artifact_summary_plugin.hpp"
#include "plugins/bazel_plugin/bazel_plugin.hpp"
#include "plugins/ci_log_plugin/ci_log_plugin.hpp"
#include "plugins/cloud_log_plugin/cloud_log_plugin.hpp"
#include "plugins/cloudformation_plugin/cloudformation_plugin.hpp"
#include "plugins/db_log_plugin/db_log_plugin.hpp"
#include "plugins/dotnet_plugin/dotnet_plugin.hpp"
#include "plugins/gcc_log_plugin/gcc_log_plugin.hpp"
#include "plugins/generic_text_plugin/generic_text_plugin.hpp"
#include "plugins/git_diff_plugin/git_diff_plugin.hpp"
#include "plugins/helm_plugin/helm_plugin.hpp"
#include "plugins/java_stack_plugin/java_stack_plugin.hpp"
#include "plugins/json_plugin/json_plugin.hpp"
#include "plugins/kubernetes_docker_plugin/kubernetes_docker_plugin.hpp"
#include "plugins/ls_listing_plugin/ls_listing_plugin.hpp"
#include "plugins/markdown_plugin/markdown_plugin.hpp"
#include "plugins/maven_plugin/maven_plugin.hpp"
#include "plugins/ndjson_plugin/ndjson_plugin.hpp"
#include "plugins/node_error_plugin/node_error_plugin.hpp"
#include "plugins/nodejs_plugin/nodejs_plugin.hpp"
#include "plugins/noise_filter_plugin/noise_filter_plugin.hpp"
#include "plugins/php_ruby_plugin/php_ruby_plugin.hpp"
#include "plugins/privacy_plugin/privacy_plugin.hpp"
#include "plugins/protobuf_plugin/protobuf_plugin.hpp"
#include "plugins/pulumi_plugin/pulumi_plugin.hpp"
#include "plugins/pytest_plugin/pytest_plugin.hpp"
#include "plugins/python_traceback_plugin/python_traceback_plugin.hpp"
#include "plugins/rust_go_plugin/rust_go_plugin.hpp"
#include "plugins/shell_session_plugin/shell_session_plugin.hpp"
#include "plugins/smart_code_plugin/smart_code_plugin.hpp"
#include "plugins/smart_path_plugin/smart_path_plugin.hpp"
#include "plugins/spring_boot_plugin/spring_boot_plugin.hpp"
#include "plugins/sql_plugin/sql_plugin.hpp"
#include "plugins/static_rule_plugin/static_rule_plugin.hpp"
#include "plugins/syslog_plugin/syslog_plugin.hpp"
#include "plugins/terraform_plugin/terraform_plugin.hpp"
#include "plugins/toml_ini_plugin/toml_ini_plugin.hpp"
#include "plugins/unity_unreal_plugin/unity_unreal_plugin.hpp"
#include "plugins/vcs_plugin/vcs_plugin.hpp"
#include "plugins/web_log_plugin/web_log_plugin.hpp"
#include "plugins/webpack_vite_plugin/webpack_vite_plugin.hpp"
#include "plugins/xcode_log_plugin/xcode_log_plugin.hpp"
#include "plugins/xml_html_plugin/xml_html_plugin.hpp"
#include "plugins/yaml_plugin/yaml_plugin.hpp"

#include <array>
#include <memory>

namespace brevitron {
namespace {

using Factory = std::unique_ptr<Plugin> (*)();

struct Place {
  RegistryEntry entry;
  Factory make;  // nullptr: that plugin is not part of this build yet
};

template <typename P>
std::unique_ptr<Plugin> make() {
  return std::make_unique<P>();
}

// The registry order is not alphabetical and must not be sorted: ties in
// detection, the audit chain and the decompression order all follow it.
constexpr std::array<Place, 47> kPlaces = {{
    {{"android_gradle", 80}, &make<AndroidGradlePlugin>},
    {{"ansible", 91}, &make<AnsiblePlugin>},
    {{"ansi_cleaner", 255}, &make<AnsiCleanerPlugin>},
    {{"artifact_summary", 55}, &make<ArtifactSummaryPlugin>},
    {{"bazel", 95}, &make<BazelPlugin>},
    {{"cloud_log", 41}, &make<CloudLogPlugin>},
    {{"cloudformation", 93}, &make<CloudFormationPlugin>},
    {{"ci_log", 40}, &make<CiLogPlugin>},
    {{"db_log", 165}, &make<DbLogPlugin>},
    {{"dotnet", 120}, &make<DotNetPlugin>},
    {{"gcc_log", 150}, &make<GccLogPlugin>},
    {{"helm", 94}, &make<HelmPlugin>},
    {{"java_stack", 86}, &make<JavaStackPlugin>},
    {{"json", 146}, &make<JsonPlugin>},
    {{"kubernetes_docker", 130}, &make<KubernetesDockerPlugin>},
    {{"ls_listing", 165}, &make<LsListingPlugin>},
    {{"ndjson", 145}, &make<NdjsonPlugin>},
    {{"markdown", 110}, &make<MarkdownPlugin>},
    {{"maven", 210}, &make<MavenPlugin>},
    {{"node_error", 85}, &make<NodeErrorPlugin>},
    {{"nodejs", 90}, &make<NodeJsPlugin>},
    {{"noise_filter", 200}, &make<NoiseFilterPlugin>},
    {{"generic_text", 160}, &make<GenericTextPlugin>},
    {{"php_ruby", 85}, &make<PhpRubyPlugin>},
    {{"protobuf", 96}, &make<ProtobufPlugin>},
    {{"pulumi", 92}, &make<PulumiPlugin>},
    {{"privacy", 0}, &make<PrivacyPlugin>},
    {{"pytest", 97}, &make<PytestPlugin>},
    {{"python_traceback", 80}, &make<PythonTracebackPlugin>},
    {{"rust_go", 185}, &make<RustGoPlugin>},
    {{"shell_session", 200}, &make<ShellSessionPlugin>},
    {{"smart_code", 200}, &make<SmartCodePlugin>},
    {{"smart_path", 250}, &make<SmartPathPlugin>},
    {{"spring_boot", 115}, &make<SpringBootPlugin>},
    {{"sql", 110}, &make<SqlPlugin>},
    {{"static_rule", 95}, &make<SimpleRulePlugin>},
    {{"syslog", 160}, &make<SyslogPlugin>},
    {{"terraform", 90}, &make<TerraformPlugin>},
    {{"toml_ini", 145}, &make<TomlIniPlugin>},
    {{"unity_unreal", 88}, &make<UnityUnrealPlugin>},
    {{"web_log", 170}, &make<WebLogPlugin>},
    {{"xcode_log", 195}, &make<XcodeLogPlugin>},
    {{"webpack_vite", 82}, &make<WebpackVitePlugin>},
    {{"xml_html", 140}, &make<XmlHtmlPlugin>},
    {{"vcs", 150}, &make<VcsPlugin>},
    {{"git_diff", 160}, &make<GitDiffPlugin>},
    {{"yaml", 145}, &make<YamlPlugin>},
}};

constexpr std::array<RegistryEntry, kPlaces.size()> entries() {
  std::array<RegistryEntry, kPlaces.size()> out{};
  for (std::size_t i = 0; i < kPlaces.size(); ++i) out[i] = kPlaces[i].entry;
  return out;
}
constexpr auto kEntries = entries();

}  // namespace

std::span<const RegistryEntry> registry_order() { return kEntries; }

namespace {

PluginList build_plugins(const PrivacyPlugin* privacy) {
  PluginList plugins;
  plugins.reserve(kPlaces.size());
  for (const Place& place : kPlaces) {
    if (privacy != nullptr && place.make == &make<PrivacyPlugin>) {
      plugins.push_back(std::make_unique<PrivacyPlugin>(*privacy));
    } else if (place.make != nullptr) {
      plugins.push_back(place.make());
    }
  }
  return plugins;
}

}  // namespace

PluginList get_plugins() { return build_plugins(nullptr); }

PluginList get_plugins(const PrivacyPlugin& privacy) { return build_plugins(&privacy); }

}  // namespace brevitron

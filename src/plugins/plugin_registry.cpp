/*
 * Builds the full set of content plugins as freshly owned objects. The order lives in one
 * compile-time type list: both public overloads pass an empty tag carrying that list to a single
 * builder, which expands it into one construction per type, in list order. The overloads differ
 * just in the pointer they hand down, which decides whether the privacy entry is
 * default-constructed or copied from the caller's instance. This code keeps no state between
 * calls, so two calls return separate plugin objects.
 */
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

#include <memory>
#include <type_traits>

namespace brevitron {
namespace {

// The plugin types in registry order. The order is not alphabetical and must
// not be sorted: ties in detection, the audit chain and the decompression
// order all follow it. A list of types rather than a table of factories: the
// module's loader has no function pointers to relocate on import.
template <typename... Plugins>
struct PluginTypes {};

using RegistryPlugins = PluginTypes<
    AndroidGradlePlugin,
    AnsiblePlugin,
    AnsiCleanerPlugin,
    ArtifactSummaryPlugin,
    BazelPlugin,
    CloudLogPlugin,
    CloudFormationPlugin,
    CiLogPlugin,
    DbLogPlugin,
    DotNetPlugin,
    GccLogPlugin,
    HelmPlugin,
    JavaStackPlugin,
    JsonPlugin,
    KubernetesDockerPlugin,
    LsListingPlugin,
    NdjsonPlugin,
    MarkdownPlugin,
    MavenPlugin,
    NodeErrorPlugin,
    NodeJsPlugin,
    NoiseFilterPlugin,
    GenericTextPlugin,
    PhpRubyPlugin,
    ProtobufPlugin,
    PulumiPlugin,
    PrivacyPlugin,
    PytestPlugin,
    PythonTracebackPlugin,
    RustGoPlugin,
    ShellSessionPlugin,
    SmartCodePlugin,
    SmartPathPlugin,
    SpringBootPlugin,
    SqlPlugin,
    SimpleRulePlugin,
    SyslogPlugin,
    TerraformPlugin,
    TomlIniPlugin,
    UnityUnrealPlugin,
    WebLogPlugin,
    XcodeLogPlugin,
    WebpackVitePlugin,
    XmlHtmlPlugin,
    VcsPlugin,
    GitDiffPlugin,
    YamlPlugin>;

// Makes one plugin of type P behind the base pointer. `privacy` may be null and matters only when
// P is PrivacyPlugin; for the other types it is ignored.
template <typename P>
std::unique_ptr<Plugin> make_plugin(const PrivacyPlugin* privacy) {
  // Settled at compile time for each P, so the copying branch exists in the PrivacyPlugin
  // instantiation alone.
  if constexpr (std::is_same_v<P, PrivacyPlugin>) {
    // Copying skips the default constructor, which would load the rule and allow-list files again.
    // The caller keeps its own object.
    if (privacy != nullptr) return std::make_unique<PrivacyPlugin>(*privacy);
  }
  // With a null pointer PrivacyPlugin arrives here too, and its default constructor reads both
  // files. Each listed type therefore needs a default constructor.
  return std::make_unique<P>();
}

// The unnamed tag argument exists so that the compiler can deduce the pack from it; its value is
// never read.
template <typename... Plugins>
PluginList build_plugins(PluginTypes<Plugins...> /*order*/, const PrivacyPlugin* privacy) {
  PluginList plugins;
  // Room for the whole pack, 47 entries now, so the list does not regrow while it fills. The comma
  // fold below runs strictly left to right, which is what turns the type order into the list
  // order.
  plugins.reserve(sizeof...(Plugins));
  (plugins.push_back(make_plugin<Plugins>(privacy)), ...);
  return plugins;
}

}  // namespace

// Null selects the default-constructed privacy plugin, so each call here reads the rule files
// anew.
PluginList get_plugins() { return build_plugins(RegistryPlugins{}, nullptr); }

// The address is used only while the list is being built, so `privacy` need not outlive the call
// on this function's account.
PluginList get_plugins(const PrivacyPlugin& privacy) { return build_plugins(RegistryPlugins{}, &privacy); }

}  // namespace brevitron

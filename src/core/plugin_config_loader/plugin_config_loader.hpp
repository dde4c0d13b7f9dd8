#pragma once
// Where optional configuration lives: the plugin configuration directory and
// its parent, the configuration root (pure file-system look-ups that never
// fail and cache nothing, so a directory created later is found next time);
// and the command-route capabilities, read from one directory fixed at build
// time, with the reader of version-control command lines that uses them.

#include "core/common/ordered_map.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brevitron {

struct PluginConfigLoader {
  // The first existing of "./config/plugins", "config/plugins", "config/plugins"
  // beside the running executable, "config/plugins" in the executable
  // directory's parent, and "../../config/plugins"; "./config/plugins" when
  // none exists. Anything that exists counts, directory or not.
  static std::filesystem::path find_config_dir();
  // The parent of find_config_dir ("config" if it had none).
  static std::filesystem::path resolve_config_dir();

  // find_config_dir with the executable's path given; nullopt stands for an
  // executable path that cannot be obtained, which skips its two candidates.
  static std::filesystem::path find_config_dir_for(const std::optional<std::filesystem::path>& executable);
};

struct RunRouteArgPrefix {
  std::string command;
  std::vector<std::string> args;
  friend bool operator==(const RunRouteArgPrefix&, const RunRouteArgPrefix&) = default;
};

struct RunRouteConfig {
  std::vector<std::string> command_keywords;  // program words, compared without ASCII case
  std::optional<std::string> command_regex;   // carried, not interpreted
  std::vector<RunRouteArgPrefix> command_arg_prefixes;  // carried, not interpreted
  std::string route_group;                    // "vcs" marks the version-control route
  friend bool operator==(const RunRouteConfig&, const RunRouteConfig&) = default;
};

struct RunParseHints {
  std::vector<std::string> options_with_value;     // options whose value is the next word
  std::vector<std::string> inline_value_prefixes;  // options that carry their value in the same word
  friend bool operator==(const RunParseHints&, const RunParseHints&) = default;
};

// One family of command-line tools, read from one capability file.
struct RunRouteCapability {
  std::string name;
  bool enabled = true;
  std::uint32_t priority = 10;
  RunRouteConfig route;
  std::vector<std::string> skills;
  OrderedMap<std::vector<std::string>> workspace_commands;
  OrderedMap<RunParseHints> run_parse_hints;  // keyed by the normalised tool keyword
  OrderedMap<std::string> run_tool_aliases;   // alias -> tool key
  OrderedMap<OrderedMap<std::string>> run_intents;  // tool word -> subcommand -> intent word
  bool is_fallback = false;
  friend bool operator==(const RunRouteCapability&, const RunRouteCapability&) = default;
};

using RunRouteCapabilities = std::vector<RunRouteCapability>;

// Reads one capability file's text (one JSON object, or an array of the
// record's values in field order). The error is the reader's own message.
[[nodiscard]] std::optional<std::string> parse_run_route_capability(std::string_view json, RunRouteCapability& out);

// The single built-in capability: "generic_text", a fallback that serves no route.
RunRouteCapabilities builtin_run_route_capabilities();

// The enabled capabilities of the "*_route.json" and "*.route.json" files in
// `dir` (find_config_dir() when not given), highest priority first with ties in
// listing order; the built-in fallback is added when none is a fallback, and
// is all there is when no file serves. Unreadable and invalid files are logged
// as warnings and skipped. Never fails.
RunRouteCapabilities load_run_route_capabilities(const std::optional<std::filesystem::path>& dir = std::nullopt);

// The directory command routes are read from: "config/plugins" under the base
// fixed when the system was built (BREVITRON_ROUTE_CONFIG_BASE), by default the
// directory of the file that holds the code: an installed module's package
// directory, or a program's own directory.
std::filesystem::path route_capability_dir();

// The capability list loaded once per process from route_capability_dir(),
// shared read-only; on this thread, the list of a live ScopedRouteCapabilities instead.
const RunRouteCapabilities& route_capabilities_cache();

// Test seam: while alive, route look-ups on the constructing thread see
// `capabilities` instead of the process-wide values, which are built once and
// could otherwise not be exercised with and without a route in one process.
// Scopes nest; destroy them in reverse order.
class ScopedRouteCapabilities {
 public:
  explicit ScopedRouteCapabilities(RunRouteCapabilities capabilities);
  ~ScopedRouteCapabilities();
  ScopedRouteCapabilities(const ScopedRouteCapabilities&) = delete;
  ScopedRouteCapabilities& operator=(const ScopedRouteCapabilities&) = delete;

  // The innermost live scope of this thread, or nullptr.
  static const ScopedRouteCapabilities* current();
  const RunRouteCapabilities& capabilities() const { return capabilities_; }

 private:
  RunRouteCapabilities capabilities_;
  const ScopedRouteCapabilities* previous_;
};

// The program word of a command line normalised for route look-up: quotes
// around it dropped, its last "/" component, ASCII lower case, one ".exe",
// ".cmd", ".bat", ".com" or ".ps1" suffix removed. Possibly empty.
std::string command_keyword_for_route(std::string_view word);

// The index among `args` (the words after the program word) where the
// subcommand starts, skipping options with the capability's hints for `keyword`.
std::optional<std::size_t> find_subcommand_index_for_route(const RunRouteCapability& capability,
                                                           std::string_view keyword,
                                                           const std::vector<std::string>& args);

// (command keyword, ASCII-lower-cased words from the subcommand on) through the
// first enabled, non-fallback "vcs" capability of `caps` naming the program word.
std::optional<std::pair<std::string, std::vector<std::string>>> parse_vcs_command_words_from_argv_with_caps(
    const std::vector<std::string>& words, const RunRouteCapabilities& caps);

// The same for one command line, through route_capabilities_cache(). Nothing
// for a blank line, an unterminated quote, or a program no "vcs" route names,
// which is every line when only the built-in capability is installed.
std::optional<std::pair<std::string, std::vector<std::string>>> parse_vcs_command_words_from_line(
    std::string_view line);

}  // namespace brevitron

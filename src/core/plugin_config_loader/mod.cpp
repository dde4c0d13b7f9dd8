/*
 * Finds the plugin directory by probing a fixed list of paths in order and settling for the first
 * that exists, then derives the configuration root as its parent. The running executable's
 * location supplies two of the paths when the system can tell it. A failed look-up turns into a
 * skipped candidate or a default path, not into an error for the caller.
 */
#include "core/plugin_config_loader/mod.hpp"

#include <system_error>
#include <vector>

namespace brevitron {
namespace {

constexpr const char* kDefaultConfigDir = "./config/plugins";
constexpr const char* kPluginsUnderRoot = "config/plugins";
constexpr const char* kFallbackRoot = "config";

// The path without its last component, or nullopt for a root or empty path.
std::optional<std::filesystem::path> parent_of(const std::filesystem::path& path) {
  if (path.empty() || !path.has_relative_path()) return std::nullopt;
  return path.parent_path();
}

std::optional<std::filesystem::path> running_executable() {
  std::error_code error;
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || path.empty()) return std::nullopt;
  return path;
}

// Exists when its metadata can be read, symbolic links followed; a failing
// query counts as absence.
bool is_present(const std::filesystem::path& path) {
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  return !error && std::filesystem::exists(status);
}

}  // namespace

std::filesystem::path PluginConfigLoader::find_config_dir_for(const std::optional<std::filesystem::path>& executable) {
  std::vector<std::filesystem::path> candidates = {kDefaultConfigDir, kPluginsUnderRoot};
  if (executable) {
    if (const auto exe_dir = parent_of(*executable)) {
      candidates.push_back(*exe_dir / kPluginsUnderRoot);
      // For /opt/app/bin/tool the two candidates are /opt/app/bin/config/plugins and
      // /opt/app/config/plugins; a program directly under / gets only the first.
      if (const auto exe_parent = parent_of(*exe_dir)) candidates.push_back(*exe_parent / kPluginsUnderRoot);
    }
  }
  candidates.emplace_back("../../config/plugins");
  for (const std::filesystem::path& candidate : candidates) {
    if (is_present(candidate)) return candidate;
  }
  return kDefaultConfigDir;
}

std::filesystem::path PluginConfigLoader::find_config_dir() { return find_config_dir_for(running_executable()); }

std::filesystem::path PluginConfigLoader::resolve_config_dir() {
  const std::filesystem::path dir = find_config_dir();
  // A path of one component has an empty parent, which would name no directory, so the fallback
  // root stands in.
  if (auto parent = parent_of(dir); parent && !parent->empty()) return *parent;
  return kFallbackRoot;
}

}  // namespace brevitron

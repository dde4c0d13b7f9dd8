#pragma once
// Where optional configuration lives: the plugin configuration directory and
// its parent, the configuration root. Pure file-system look-ups that never
// fail and cache nothing, so a directory created later is found next time.

#include <filesystem>
#include <optional>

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

}  // namespace brevitron

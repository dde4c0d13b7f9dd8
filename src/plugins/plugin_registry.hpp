#pragma once
// The plugin registry: every content plugin, built anew for each call of
// compress and decompress, in the fixed registry order that detection ties,
// the audit record and the decompression order depend on.

#include "core/compression/plugin.hpp"

#include <cstdint>
#include <span>
#include <string_view>

namespace brevitron {

struct RegistryEntry {
  std::string_view name;
  std::uint8_t priority;
};

// All 47 registry places in order, whether or not their plugin is built yet.
std::span<const RegistryEntry> registry_order();

class PrivacyPlugin;

// Newly built plugins in registry order (the places whose plugin exists).
PluginList get_plugins();
// The same with a copy of `privacy` in the privacy place, sharing the user's
// rules it holds: a call of compress reads the working directory's rule files
// once, for its input redactor and its registry alike.
PluginList get_plugins(const PrivacyPlugin& privacy);

}  // namespace brevitron

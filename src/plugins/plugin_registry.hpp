#pragma once
// The plugin registry: every content plugin, built anew for each call of
// compress and decompress, in the fixed registry order that detection ties,
// the audit record and the decompression order depend on.

#include "core/compression/plugin.hpp"

namespace brevitron {

class PrivacyPlugin;

// All 47 plugins, newly built, in registry order.
PluginList get_plugins();
// The same with a copy of `privacy` in the privacy place, sharing the user's
// rules it holds: a call of compress reads the working directory's rule files
// once, for its input redactor and its registry alike.
PluginList get_plugins(const PrivacyPlugin& privacy);

}  // namespace brevitron

#pragma once
// Console output of the webpack and Vite bundlers: header noise dropped, runs
// of asset lines, hot-update lines and module listings folded into one
// counting line each, long content hashes turned into macro tokens, and a
// closing count of error and warning lines. One-way.

#include "core/compression/plugin.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace brevitron {

class WebpackVitePlugin final : public Plugin {
 public:
  std::string_view name() const override { return "webpack_vite"; }
  std::uint8_t priority() const override { return 82; }
  Detection detect(const Slice& slice) const override;
  bool may_detect(const Slice& slice, const SliceProfile& profile) const override;
  PluginResult compress(const Slice& slice, const DictionaryEngine& dict, DedupEngine& dedup,
                        Arena& arena) const override;
  // Content hashes become "[HASH]" and durations "[TIME]".
  std::string normalize(std::string_view text) const override;
};

}  // namespace brevitron

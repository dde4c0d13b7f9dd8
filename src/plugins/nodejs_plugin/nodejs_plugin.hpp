#pragma once
// Console output of the Node.js tool chain: npm, pnpm and yarn installs, the
// TypeScript compiler, ESLint, webpack, Jest and Vitest. A line driver hands
// each run of tool output to the summariser that recognises it, which replaces
// the run by a few bracketed summary lines; every other line passes through.
// One-way: what a summariser drops does not come back.

#include "core/compression/plugin.hpp"

#include <string>
#include <string_view>

namespace brevitron {

class NodeJsPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "nodejs"; }
  std::uint8_t priority() const override { return 90; }
  // Turns away container and cluster output and Node.js exception traces; the
  // confidence is 0.85 whether or not the slice matched.
  Detection detect(const Slice& slice) const override;
  bool may_detect(const Slice& slice, const SliceProfile& profile) const override;
  // A Jest run is one run: read in pieces, only the last would hold its count.
  bool reads_whole(std::string_view head, std::string_view tail) const override;
  PluginResult compress(const Slice& slice, const DictionaryEngine& dict, DedupEngine& dedup,
                        Arena& arena) const override;

  // The line driver: every summarised run replaced, every other line kept.
  // Each output line ends with an LF.
  static std::string apply_advanced_compression(std::string_view text);
};

}  // namespace brevitron

#pragma once
// Output of Pulumi's preview and up: the operation counts, one line per
// resource step, the "Resources:" and error lines, and one-liners for
// unchanged stacks, stack outputs, plugin installs and the version. Resource
// types and names go through the dictionary as readable path tokens and come
// back on decompress.

#include "core/compression/plugin.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace brevitron {

class DictionaryManager;

class PulumiPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "pulumi"; }
  std::uint8_t priority() const override { return 92; }
  Detection detect(const Slice& slice) const override;
  bool may_detect(const Slice& slice, const SliceProfile& profile) const override;
  PluginResult compress(const Slice& slice, const DictionaryEngine& dict, DedupEngine& dedup,
                        Arena& arena) const override;
};

namespace pulumi {

// The anchor, "Resources:" and error lines in input order, "OPS: +a ~m -d"
// and the steps ("A", "M" or "D", type and name); or the anchor and one
// one-liner; or the text unchanged. Without a `manager` the resources stay
// plain text.
std::string compact_pulumi(std::string_view text, DictionaryManager* manager);

}  // namespace pulumi
}  // namespace brevitron

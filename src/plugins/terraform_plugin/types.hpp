#pragma once
// Output of Terraform's plan and apply: the plan counts, one short line per
// resource action, the error lines and a count of values known only after
// apply; output without resource actions becomes a one-line state (clean
// plan, import, workspace, version). Resource addresses go through the
// dictionary as readable path tokens and come back on decompress.

#include "core/compression/plugin.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace brevitron {

class DictionaryManager;

class TerraformPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "terraform"; }
  std::uint8_t priority() const override { return 90; }
  Detection detect(const Slice& slice) const override;
  bool may_detect(const Slice& slice, const SliceProfile& profile) const override;
  PluginResult compress(const Slice& slice, const DictionaryEngine& dict, DedupEngine& dedup,
                        Arena& arena) const override;
};

namespace terraform {

// The anchor, "PLAN: +a ~c -d", resource actions ("A", "M", "D", "R" or "*"
// and the address) and error lines in input order, and "computed: N attrs";
// or the anchor and one state line; or the text unchanged. Without a
// `manager` the addresses stay plain text.
std::string compact_terraform(std::string_view text, DictionaryManager* manager);

}  // namespace terraform
}  // namespace brevitron

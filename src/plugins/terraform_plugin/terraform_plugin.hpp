#pragma once
// Output of Terraform's plan and apply: the plan counts, one short line per
// resource action followed by the values the plan knows (written as they
// are; only values known after apply are counted), the resources apply
// completed (by address, per kind of completion), provisioner output, whole
// diagnostics and the closing outcome; output without resource actions
// becomes a one-line state (clean plan, import, workspace, version).
// Resource addresses go through the dictionary as readable path tokens and
// come back on decompress.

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
  // A plan or apply run read from its header to its close: its counts and
  // completions are stated once, for the whole run.
  bool reads_whole(std::string_view head, std::string_view tail) const override;
  PluginResult compress(const Slice& slice, const DictionaryEngine& dict, DedupEngine& dedup,
                        Arena& arena) const override;
};

namespace terraform {

// The anchor, "PLAN: +a ~c -d", resource actions ("A", "M", "D", "R" or "*"
// and the address) each with its known attribute lines, "Creation complete:
// N: addr,addr" lines, provisioner output, diagnostics and the outcome line in
// input order, and "computed: N attrs";
// or the anchor and one state line; or the text unchanged. Without a
// `manager` the addresses stay plain text.
std::string compact_terraform(std::string_view text, DictionaryManager* manager);

}  // namespace terraform
}  // namespace brevitron

#pragma once
// AWS CloudFormation stack event listings: a count of events per status, the
// event lines up to a cap, and the failed and rollback events and error
// lines, which stay even beyond the cap. One-way: only dictionary references
// come back on decompress.

#include "core/compression/plugin.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace brevitron {

class CloudFormationPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "cloudformation"; }
  std::uint8_t priority() const override { return 93; }
  Detection detect(const Slice& slice) const override;
  bool may_detect(const Slice& slice, const SliceProfile& profile) const override;
  PluginResult compress(const Slice& slice, const DictionaryEngine& dict, DedupEngine& dedup,
                        Arena& arena) const override;
};

namespace cloudformation {

// The anchor, "EVENTS: STATUS=n ...", the first 80 event and other lines, and
// the first 8 failed, rollback and error lines not written yet.
std::string compact_cloudformation(std::string_view text);

}  // namespace cloudformation
}  // namespace brevitron

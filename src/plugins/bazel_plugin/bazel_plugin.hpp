#pragma once
// Console output of Bazel (build, test, query, version, sync, clean): an anchor
// line plus analysis and completion notices, test verdicts, target outputs,
// process counts and errors, or a one-line summary for query, version, sync and
// clean. One-way; decompress expands dictionary references only.

#include "core/compression/plugin.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brevitron {

class BazelPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "bazel"; }
  std::uint8_t priority() const override { return 95; }
  Detection detect(const Slice& slice) const override;
  bool may_detect(const Slice& slice, const SliceProfile& profile) const override;
  PluginResult compress(const Slice& slice, const DictionaryEngine& dict, DedupEngine& dedup,
                        Arena& arena) const override;

  // The compact form of a text already free of escape sequences; the text
  // itself when nothing beyond the anchor line would be kept.
  static std::string compact_bazel(std::string_view text);
};

}  // namespace brevitron

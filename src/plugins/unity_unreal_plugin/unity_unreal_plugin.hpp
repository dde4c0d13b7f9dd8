#pragma once
// Unity and Unreal Engine editor and build logs. Runs of more than five
// asset-loading lines fold into one count line, which does not expand again;
// GUIDs become macro tokens and paths path tokens, both restored from the
// dictionary.

#include "core/compression/plugin.hpp"

#include <string>
#include <string_view>

namespace brevitron {

class UnityUnrealPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "unity_unreal"; }
  std::uint8_t priority() const override { return 88; }
  Detection detect(const Slice& slice) const override;
  bool may_detect(const Slice& slice, const SliceProfile& profile) const override;
  PluginResult compress(const Slice& slice, const DictionaryEngine& dict, DedupEngine& dedup,
                        Arena& arena) const override;
  // GUIDs as "[GUID]" and addresses as "0x[ADDR]".
  std::string normalize(std::string_view text) const override;
};

}  // namespace brevitron

#pragma once
// Removes terminal escape sequences and keeps only the final state of lines
// redrawn with carriage returns; the cleaned text then goes to smart_path.
// It reports only the dispatcher's floor confidence, so the dispatcher (which
// strips escapes itself) never ranks it; it works when called directly or as
// part of a chain. Never makes a slice longer. Not reversible.

#include "core/compression/plugin.hpp"

#include <string>
#include <string_view>

namespace brevitron {

class AnsiCleanerPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "ansi_cleaner"; }
  std::uint8_t priority() const override { return 255; }
  Detection detect(const Slice& slice) const override;
  bool may_detect(const Slice& slice, const SliceProfile& profile) const override;
  PluginResult compress(const Slice& slice, const DictionaryEngine& dict, DedupEngine& dedup,
                        Arena& arena) const override;
  std::vector<std::string_view> next_plugins() const override { return {"smart_path"}; }
  // The text without escape sequences.
  std::string normalize(std::string_view text) const override;

  // The plugin's compress without the result wrapper.
  std::string compress_text(std::string_view text) const;
};

}  // namespace brevitron

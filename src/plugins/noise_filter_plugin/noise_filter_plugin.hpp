#pragma once
// Cleans output that is mostly machine noise: binary data becomes a one-line
// fingerprint; otherwise lines redrawn with carriage returns keep their final
// state, long hexadecimal strings become path references or a length note,
// and runs of six or more routine progress lines ("Installing ...",
// "Copying ...") fold into their first line and a count. Not reversible.

#include "core/compression/plugin.hpp"

#include <string>
#include <string_view>

namespace brevitron {

class DictionaryManager;

struct NoiseFilterOptions {
  bool collapse_carriage_returns = true;
  bool fold_noise_runs = true;
  bool shorten_hex = true;
};

class NoiseFilterPlugin final : public Plugin {
 public:
  explicit NoiseFilterPlugin(NoiseFilterOptions options = {}) : options_(options) {}

  std::string_view name() const override { return "noise_filter"; }
  std::uint8_t priority() const override { return 200; }
  Detection detect(const Slice& slice) const override;
  PluginResult compress(const Slice& slice, const DictionaryEngine& dict, DedupEngine& dedup,
                        Arena& arena) const override;
  // Bracketed percentages ("[ 42%]") become "[...%]".
  std::string normalize(std::string_view text) const override;

  // The plugin's compress without the result wrapper; `manager` may be null.
  std::string compress_text(std::string_view text, DictionaryManager* manager) const;

 private:
  NoiseFilterOptions options_;
};

}  // namespace brevitron

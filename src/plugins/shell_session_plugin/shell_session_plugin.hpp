#pragma once
// Compacts interactive shell transcripts: one text token per command block,
// its output thinned by the kind of command (see parser.hpp). The blocks are
// then offered to the plugins that know particular tools' output. Not reversible.

#include "core/compression/plugin.hpp"

namespace brevitron {

class ShellSessionPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "shell_session"; }
  std::uint8_t priority() const override { return 200; }
  // Prompts at line starts (user@host, "~/dir", a drive path, or a bare "$"
  // before a command) on at least one non-blank line in 16; always at 0.4.
  Detection detect(const Slice& slice) const override;
  bool may_detect(const Slice& slice, const SliceProfile& profile) const override;
  PluginResult compress(const Slice& slice, const DictionaryEngine& dict, DedupEngine& dedup,
                        Arena& arena) const override;
  std::vector<std::string_view> next_plugins() const override;
  // A transcript whose first line is a prompt and which holds two commands or more.
  std::optional<std::vector<TranscriptStep>> split_transcript(std::string_view text) const override;
};

}  // namespace brevitron

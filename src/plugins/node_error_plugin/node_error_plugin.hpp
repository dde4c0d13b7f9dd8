#pragma once
// Node.js exceptions: exception head lines and stack-frame lines become "$ND|"
// records with frame files as readable path tokens and uncommon warning
// classes as package tokens; decompress writes the lines back as they were.
// Every other line passes through.

#include "core/compression/plugin.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevitron {

class NodeErrorPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "node_error"; }
  std::uint8_t priority() const override { return 85; }
  Detection detect(const Slice& slice) const override;
  bool may_detect(const Slice& slice, const SliceProfile& profile) const override;
  PluginResult compress(const Slice& slice, const DictionaryEngine& dict, DedupEngine& dedup,
                        Arena& arena) const override;
  // Lines starting with a "$ND|" record become the lines it stands for; every
  // other line keeps its bytes. Every line ends with an LF.
  std::optional<std::string> restore(std::string_view text, const Dictionary& dict) const override;
  RestoreShapes restore_shapes() const override;
  std::vector<std::string_view> next_plugins() const override { return {"smart_path"}; }

  // The record of one line, or nullopt when the line stays as it is.
  static std::optional<std::string> encode_line(std::string_view line, const DictionaryEngine& dict);
};

}  // namespace brevitron

#pragma once
// xcodebuild output: build-step lines, indented tool invocations, "cd" and
// "Using response file:" lines become "$XC|" records whose paths and argument
// lists are dictionary tokens, and runs of compiler probes writing to
// /dev/null become one counting record. Decompress rebuilds every record but
// the probe count. A line becomes a record only when the record rebuilds it
// byte for byte; any other line is kept as it is.

#include "core/compression/plugin.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevitron {

class XcodeLogPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "xcode_log"; }
  std::uint8_t priority() const override { return 195; }
  // Matched when at least a fifth of the first 20 lines look like xcodebuild output.
  Detection detect(const Slice& slice) const override;
  bool may_detect(const Slice& slice, const SliceProfile& profile) const override;
  PluginResult compress(const Slice& slice, const DictionaryEngine& dict, DedupEngine& dedup,
                        Arena& arena) const override;
  // Rebuilds the lines of well-formed C, B, CD and RF records; every other
  // byte of the text, line breaks included, stays as it is.
  std::optional<std::string> restore(std::string_view text, const Dictionary& dict) const override;
  RestoreShapes restore_shapes() const override;
  std::vector<std::string_view> next_plugins() const override { return {"smart_path"}; }
  // The project-hash folder of DerivedData paths becomes "[PROJECT]".
  std::string normalize(std::string_view text) const override;
};

}  // namespace brevitron

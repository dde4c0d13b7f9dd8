#pragma once
// Output of the protocol-buffer compiler. Compress reduces it to the first
// line plus a diagnostic summary ("PROTOC: {} errors, {} warnings" and the
// diagnostics, file paths as dictionary references), or to a count of
// generated files, the files of a written descriptor set, or the compiler's
// version line. Decompress expands the path references; the dropped lines
// are not restored.

#include "core/compression/plugin.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace brevitron {

class DictionaryManager;
class Regex;

class ProtobufPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "protobuf"; }
  std::uint8_t priority() const override { return 96; }
  Detection detect(const Slice& slice) const override;
  bool may_detect(const Slice& slice, const SliceProfile& profile) const override;
  PluginResult compress(const Slice& slice, const DictionaryEngine& dict, DedupEngine& dedup,
                        Arena& arena) const override;
};

// The compacted compiler output, or `text` unchanged when nothing but its first
// line came out. Paths of diagnostics become readable path tokens of `manager`
// when one is given.
std::string compact_protobuf(std::string_view text, DictionaryManager* manager);

// "<file>.proto:<line>:[<column>:] warning|error: <message>".
const Regex& protoc_diagnostic_re();

}  // namespace brevitron

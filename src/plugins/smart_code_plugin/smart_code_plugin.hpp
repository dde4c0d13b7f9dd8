#pragma once
// Shortens source code line by line: a run of spaces long enough that "$S|"
// and its length cost a model fewer tokens becomes that marker, and every "$"
// of the input is doubled so the markers stay unambiguous. Identifiers stay as written (a stored output may still hold
// "$PK" references to them: restore expands those).
// Lossless: decompress undoes the markers and the escaping on each line that
// holds one; the compressor marks any other plugin's line holding such a
// shape literal, so that this restore never reads it.

#include "core/compression/plugin.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace brevitron {

class SmartCodePlugin final : public Plugin {
 public:
  std::string_view name() const override { return "smart_code"; }
  std::uint8_t priority() const override { return 200; }
  Detection detect(const Slice& slice) const override;
  bool may_detect(const Slice& slice, const SliceProfile& profile) const override;
  // Code stands inside diffs, compiler diagnostics and test failures too: the
  // plugin that knows that output goes first.
  RoutingRole routing_role() const override { return RoutingRole::kGeneric; }
  PluginResult compress(const Slice& slice, const DictionaryEngine& dict, DedupEngine& dedup,
                        Arena& arena) const override;
  // A source file: it opens as one (a shebang, a comment, an import or a
  // declaration, after a viewer's command line if any), its head holds
  // several lines only code starts with, and no shell prompt follows.
  bool reads_whole(std::string_view head, std::string_view tail) const override;
  // Each line that is not literal and holds a marker ("$$", "$S|" or "$PK"
  // and a digit) restored by restore_line as a literal line.
  std::optional<std::string> restore(std::string_view text, const Dictionary& dict) const override;
  RestoreShapes restore_shapes() const override;

  // The compact form of one text (the plugin's compress without the result wrapper).
  std::string compress_text(std::string_view text, const DictionaryEngine& dict) const;
};

// One line back from its compact form: "$S|n" becomes n spaces, "$PK" and
// digits its dictionary expansion, "$$" one "$"; everything else is copied.
// A space count no compressor can write (above the largest slice), or one the
// current ExpansionBudget cannot pay for, stays as text.
std::string restore_line(std::string_view line, const Dictionary& dict);

}  // namespace brevitron

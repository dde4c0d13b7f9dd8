#pragma once
// BSD syslog lines ("Mar  3 01:02:03 host proc[412]: message"). Compress
// rewrites each one as a "$SYS|" record, moving long host and process names
// into the dictionary as macros, and leaves every other line as it is; so
// does it with a syslog line spaced otherwise than by single blanks, which
// the record could not give back. Decompress rebuilds the syslog lines from
// the records, byte for byte. Small documents
// peel into their syslog lines (the envelope) and the embedded text that is
// not syslog (the body), so the body can be compressed on its own.

#include "core/compression/plugin.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brevitron {

class SyslogPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "syslog"; }
  std::uint8_t priority() const override { return 160; }
  Detection detect(const Slice& slice) const override;
  bool may_detect(const Slice& slice, const SliceProfile& profile) const override;
  PluginResult compress(const Slice& slice, const DictionaryEngine& dict, DedupEngine& dedup,
                        Arena& arena) const override;
  std::optional<std::string> restore(std::string_view text, const Dictionary& dict) const override;
  RestoreShapes restore_shapes() const override;
  std::vector<std::string_view> next_plugins() const override { return {"smart_path"}; }
  // (envelope, body): the first line and the later syslog lines as records
  // (no dictionary), and the other lines joined by LF; none without a body.
  std::optional<std::pair<std::string, std::string>> peel_document(std::string_view text) const override;
};

}  // namespace brevitron

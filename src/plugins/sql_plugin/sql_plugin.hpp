#pragma once
// SQL statements, recognised by their keywords. The registry's plugin gives
// statements back as written: their literals (function bodies, CHECK
// constraints, settings, INSERT values) and the tab-separated rows of a COPY
// block are data a reader needs. Two rewrites are left as options, off by
// default: long value lists of INSERT statements shrink to a byte count, and
// string and number literals become placeholders in statements longer than
// 50 bytes. Optionally secrets are redacted first with the built-in rules
// (off in the registry). A whole PostgreSQL dump is read in one piece and its
// rows are summarised per table (see dump_rows.hpp). The output is final:
// nothing is restored.

#include "core/compression/plugin.hpp"

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>

namespace brevitron {

struct SqlOptions {
  // Longest value list kept after VALUES, in bytes; by default every list.
  std::size_t max_values_len = std::numeric_limits<std::size_t>::max();
  std::size_t min_len = 20;          // shortest slice that detection considers, in bytes
  bool normalize_literals = false;   // literals become placeholders
  bool redact = false;               // the built-in redactor runs first
};

class SqlPlugin final : public Plugin {
 public:
  explicit SqlPlugin(SqlOptions options = {}) : options_(options) {}

  std::string_view name() const override { return "sql"; }
  std::uint8_t priority() const override { return 110; }
  Detection detect(const Slice& slice) const override;
  bool may_detect(const Slice& slice, const SliceProfile& profile) const override;
  // A whole dump: its rows are counted per table only when every block is at hand.
  bool reads_whole(std::string_view head, std::string_view tail) const override;
  PluginResult compress(const Slice& slice, const DictionaryEngine& dict, DedupEngine& dedup,
                        Arena& arena) const override;
  // Numbers to "?", then quoted strings to "'?'".
  std::string normalize(std::string_view text) const override;

  std::string compress_text(std::string_view text) const;

 private:
  SqlOptions options_;
};

}  // namespace brevitron

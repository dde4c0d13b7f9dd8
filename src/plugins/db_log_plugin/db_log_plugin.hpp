#pragma once
// Server logs of PostgreSQL, MySQL, MongoDB and Redis. A MongoDB JSON line
// becomes one "|"-separated row led by "MONGO" ("!MONGO" when it reports an
// error), with its time and the members a reader needs; JSON values are cut.
// PostgreSQL, MySQL and Redis lines, which a row would only shorten by their
// time and process id, stay as they are, as do other lines. Decompress turns
// PostgreSQL and MySQL rows of earlier outputs back into readable bracketed
// lines; MongoDB rows stay as they are.

#include "core/compression/plugin.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevitron {

class DbLogPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "db_log"; }
  std::uint8_t priority() const override { return 165; }
  Detection detect(const Slice& slice) const override;
  bool may_detect(const Slice& slice, const SliceProfile& profile) const override;
  PluginResult compress(const Slice& slice, const DictionaryEngine& dict, DedupEngine& dedup,
                        Arena& arena) const override;
  // Expands only lines that have the exact shape of this plugin's PostgreSQL
  // and MySQL rows, so a user's line that merely starts with "PG|" is kept.
  std::optional<std::string> restore(std::string_view text, const Dictionary& dict) const override;
  RestoreShapes restore_shapes() const override;
  std::vector<std::string_view> next_plugins() const override { return {"smart_path"}; }

  // The row of one line (without its line break), or none when the line is kept as it is.
  std::optional<std::string> compact_db_line(std::string_view line) const;
};

namespace db_log {

// E, W, ERR, ERROR, FATAL, PANIC, SEVERE and WARNING in any ASCII case; nothing else.
bool is_db_error_level(std::string_view word);
// The longest prefix of at most `limit` bytes that ends on a character boundary.
std::string_view truncate_utf8_safe(std::string_view text, std::size_t limit);
}  // namespace db_log
}  // namespace brevitron

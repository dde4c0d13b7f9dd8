#pragma once
// Server logs of PostgreSQL, MySQL, MongoDB and Redis. Every recognised line
// becomes one "|"-separated row led by an engine tag ("PG", "MY", "MONGO",
// "REDIS"), with "!" in front when the line reports an error or a warning;
// timestamps are dropped, whitespace in statements collapsed, long statements
// and JSON values cut. Other lines pass unchanged. Decompress turns the
// PostgreSQL and MySQL rows back into readable bracketed lines; the dropped
// parts do not come back, and MongoDB and Redis rows stay as they are.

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

  // The row of one line (without its line break), or none when no engine's form fits.
  std::optional<std::string> compact_db_line(std::string_view line) const;
};

namespace db_log {

// E, W, ERR, ERROR, FATAL, PANIC, SEVERE and WARNING in any ASCII case; nothing else.
bool is_db_error_level(std::string_view word);
// The longest prefix of at most `limit` bytes that ends on a character boundary.
std::string_view truncate_utf8_safe(std::string_view text, std::size_t limit);
// Whitespace runs collapsed, cut to 120 bytes plus "..." when longer.
std::string compact_sql_statement(std::string_view statement);
// The statement of a PostgreSQL duration message ("statement: ..." or
// "execute <unnamed>: ..."), compacted.
std::string compact_query_label(std::string_view message);

}  // namespace db_log
}  // namespace brevitron

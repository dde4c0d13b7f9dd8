#pragma once
// The rows of a plain-text PostgreSQL dump, summarised table by table: each
// COPY block and each run of one-line INSERT statements into one table keeps
// its first rows and its last one, and a marker in place of the others says
// how many rows of which table it stands for; a closing line counts the rows
// of every table. Every statement and every row that stays is as written.

#include <optional>
#include <string>
#include <string_view>

namespace brevitron::sql {

// Whether a text that opens with `head` and ends with `tail` is a whole
// plain-text dump of pg_dump or pg_dumpall: its banner and its closing line.
[[nodiscard]] bool is_whole_dump(std::string_view head, std::string_view tail);

// `text`, a whole dump, with its long COPY blocks and INSERT runs cut as
// described above and the closing count of rows per table; none when `text`
// is no whole dump or holds no block long enough to cut.
[[nodiscard]] std::optional<std::string> summarise_dump_rows(std::string_view text);

}  // namespace brevitron::sql

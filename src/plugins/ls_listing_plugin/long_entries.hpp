#pragma once
// Long listings ("ls -l", "ls -la", "ls -lR") write on every entry the mode,
// owner and group that most entries share with many others, padded to the
// listing's columns. A run of entries is written under a header that names
// its columns and gives each mode, owner and group a key once:
//   [LS] 81 entries (key links size month day time name): a=drwxr-xr-x root root, b=-rw-r--r-- root root
//   a 81 4096 Dec 17 05:38 .
// each entry then its key and its own values, one blank apart, in the order
// of the listing. A key given over one run stands for the rest of the text:
// a later run's header gives only the keys new to it. Lossless: the restore
// pads each column back to its widest value, as the listing did (a column
// whose values all open with a digit to the right, others to the left), and
// a run is written so only where that gives every entry back as it stood.

#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brevitron {

struct Dictionary;

// The keys given so far in a text and the columns of the last run written: what a run's header need not
// give again. The writer and the restore each carry one through the text, in
// its order.
struct LongEntryKeys {
  // The writer's keys, by the mode, owner and group they stand for.
  std::map<std::string, std::string, std::less<>> keys;
  // The restore's: what each key read so far stands for.
  std::map<std::string, std::string, std::less<>> values;
  std::string last_columns;
};

// `lines` with each run of long entries written in the keyed form or under
// the prefixes its entries share, whichever costs a model less (or as it
// stands, where neither pays), every other line as it stands.
std::vector<std::string> write_long_entry_lines(std::span<const std::string_view> lines, LongEntryKeys& keys);

// Reads the header at `lines[i]` and the entries under it back, appending
// them to `out` as literal lines (each ended by an LF); where the next line
// to read is, or nullopt (and `out` and `keys` as they were) when the line is
// no such header or the lines under it do not hold what it says.
std::optional<std::size_t> read_long_entry_run(std::span<const std::string_view> lines, std::size_t i,
                                               const Dictionary& dict, LongEntryKeys& keys, std::string& out);

// `text` with each run of long entries that pays for its header written in
// the keyed form, every other line as it stands; nullopt when no run pays
// or the text holds a shape the restore would misread (a line that opens
// with the header's tag, a literal mark, a carriage return).
std::optional<std::string> write_long_entries(std::string_view text);

// The way back: each header and the entries under it become the lines they
// stand for, each a literal line (see append_literal_line); nullopt when
// the text holds no header of this form.
std::optional<std::string> restore_long_entries(std::string_view text, const Dictionary& dict);

}  // namespace brevitron

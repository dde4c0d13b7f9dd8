/*
 * Packs runs of long listing entries into a header with short rows, and unpacks them again. On the
 * way out, read_entry splits each line into fields, neighbouring entries with equal field counts
 * form a run, and write_run swaps mode, owner and group for a key that the header's legend spells
 * out. On the way back, rows become entries again and go through render, the same function the
 * writer uses to check that a run can be rebuilt exactly. LongEntryKeys carries keys and column
 * names from run to run, so runs must be read in the order they were written.
 */
#include "plugins/ls_listing_plugin/long_entries.hpp"

#include "core/content_analyzer/listing_shapes.hpp"
#include "core/dictionary/dictionary_engine.hpp"
#include "core/literal_lines/literal.hpp"
#include "core/text/ascii.hpp"
#include "core/text/split.hpp"
#include "core/utils/model_tokens.hpp"
#include "plugins/ls_listing_plugin/shared_prefixes.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace brevitron {
namespace {

// An entry's columns: mode, links, owner and group, then its size and its
// date's pieces. The key stands for the mode, owner and group.
constexpr std::size_t kMode = 0;
constexpr std::size_t kLinks = 1;
constexpr std::size_t kOwner = 2;
constexpr std::size_t kGroup = 3;
// Fields from here on are written out in each row; of those before, the key covers all but the
// links.
constexpr std::size_t kFirstOwn = 4;
// A date of more pieces than "2024-03-11 10:00:00.000 +0000" is no listing's.
constexpr std::size_t kMaxDatePieces = 3;
// After the tag a header reads, for example, "2 entries (key links size month day time name):
// a=-rw-r--r-- root root, b=drwxr-xr-x root root".
constexpr std::string_view kEntriesOpen = " entries (";
constexpr std::string_view kLegendOpen = "): ";
constexpr std::string_view kLegendSeparator = ", ";
// The columns of a run that has the columns of the run before it.
constexpr std::string_view kAsAbove = "as above";

// Holds views, so the line, or on reading the resolved row and the key's value, must outlive the
// entry.
struct Entry {
  std::vector<std::string_view> fields;
  std::string_view name;
};

// The words of `s` between runs of blanks.
std::vector<std::string_view> words_of(std::string_view s) {
  std::vector<std::string_view> words;
  std::size_t at = 0;
  while (at < s.size()) {
    const std::size_t start = s.find_first_not_of(' ', at);
    if (start == std::string_view::npos) break;
    // The last word has no blank after it; min turns npos into the end of the text.
    const std::size_t end = std::min(s.find(' ', start), s.size());
    words.push_back(s.substr(start, end - start));
    at = end;
  }
  return words;
}

// Splits a line into its columns and its name, which keeps any blanks of its own; nullopt when the
// line is no long entry or has too few or too many columns.
std::optional<Entry> read_entry(std::string_view line) {
  const std::size_t name = long_entry_name_start(line);
  if (name == 0) return std::nullopt;
  const std::string_view head = line.substr(0, name);
  // words_of splits at blanks alone, so a tab would end up inside a field instead of parting two.
  if (head.contains('\t')) return std::nullopt;
  Entry entry{words_of(head), line.substr(name)};
  if (entry.fields.size() <= kFirstOwn || entry.fields.size() > kFirstOwn + 1 + kMaxDatePieces) return std::nullopt;
  return entry;
}

// The entries as the listing writes them: each column padded to its widest
// value, to the right where every value opens with a digit (links, sizes,
// days, times and years), else to the left (modes, owners, months).
std::vector<std::string> render(std::span<const Entry> entries) {
  // Needs at least one entry, and every entry must have as many fields as the first, as they are
  // indexed by its count.
  const std::size_t columns = entries.front().fields.size();
  std::vector<std::size_t> widths(columns, 0);
  std::vector<bool> right(columns, true);
  // A month's day and its time or year are written in fields of two and
  // five whatever the values ("Mar  1  2024"), not to the widest.
  constexpr std::size_t kMonthColumns = 4;
  // An ISO date with time and zone also makes eight fields; a first date piece that opens with no
  // digit tells the month form apart.
  if (columns == kFirstOwn + kMonthColumns && !text::is_ascii_digit(entries.front().fields[kFirstOwn + 1].front())) {
    widths[kFirstOwn + 2] = 2;
    widths[kFirstOwn + 3] = 5;
  }
  for (const Entry& entry : entries) {
    for (std::size_t j = 0; j < columns; ++j) {
      const std::string_view value = entry.fields[j];
      widths[j] = std::max(widths[j], value.size());
      if (value.empty() || !text::is_ascii_digit(value.front())) right[j] = false;
    }
  }
  std::vector<std::string> lines;
  lines.reserve(entries.size());
  for (const Entry& entry : entries) {
    std::string line;
    for (std::size_t j = 0; j < columns; ++j) {
      const std::string_view value = entry.fields[j];
      // Sizes "512" and "4096" give a width of 4, so the first gets one blank in front and the
      // second none.
      const std::size_t pad = widths[j] - value.size();
      if (right[j]) line.append(pad, ' ');
      line += value;
      if (!right[j]) line.append(pad, ' ');
      line.push_back(' ');
    }
    line += entry.name;
    lines.push_back(std::move(line));
  }
  return lines;
}

// What a reader is told the columns of an entry are, the key first and the name last.
std::string column_names(const Entry& entry) {
  // The one taken off is the size: eight fields leave 8 - 4 - 1 = 3 date pieces.
  const std::size_t pieces = entry.fields.size() - kFirstOwn - 1;
  std::string_view date;
  if (pieces == 1) {
    date = "date";
  } else if (pieces == 2) {
    date = "date time";
  } else if (!text::is_ascii_digit(entry.fields[kFirstOwn + 1].front())) {
    date = "month day time";
  } else {
    date = "date time zone";
  }
  return fmt::format("key links size {} name", date);
}

// Index 0 is "a" and 25 is "z"; after that a number follows the letter, so 26 is "a1", 27 is "b1"
// and 52 is "a2". No two indexes share a name.
std::string key_name(std::size_t index) {
  constexpr std::size_t kLetters = 26;
  std::string key(1, static_cast<char>('a' + index % kLetters));
  if (index >= kLetters) key += std::to_string(index / kLetters);
  return key;
}

// Joined by single blanks; the reader splits it again and declines a legend value that is not
// exactly three words.
std::string key_value(const Entry& entry) {
  return fmt::format("{} {} {}", entry.fields[kMode], entry.fields[kOwner], entry.fields[kGroup]);
}

using Keys = std::map<std::string, std::string, std::less<>>;

// The run written under its header; nullopt when that costs a model no less
// than the lines as they stand. New keys are added to `keys` only when written.
std::optional<std::vector<std::string>> write_run(std::span<const std::string_view> lines,
                                                  std::span<const Entry> entries, Keys& keys,
                                                  std::string& last_columns) {
  const std::string named = column_names(entries.front());
  const std::string_view columns = named == last_columns ? kAsAbove : std::string_view(named);
  Keys added;
  std::string legend;
  std::vector<std::string> out;
  // Holds the header's place, since the legend is known only after all entries have been seen.
  out.emplace_back();
  for (const Entry& entry : entries) {
    const std::string value = key_value(entry);
    // Writing looks keys up by value, first among those of earlier runs and then among this run's
    // own, so a value gets one name and one legend item.
    const auto given = keys.find(value);
    std::string key;
    if (given != keys.end()) {
      key = given->second;
    } else if (const auto added_here = added.find(value); added_here != added.end()) {
      key = added_here->second;
    } else {
      // Numbering goes on from earlier runs: with three keys known and one added here, the next
      // index is 4, "e".
      key = key_name(keys.size() + added.size());
      added.emplace(value, key);
      if (!legend.empty()) legend += kLegendSeparator;
      legend += fmt::format("{}={}", key, value);
    }
    std::string row = fmt::format("{} {}", key, entry.fields[kLinks]);
    // Padding is dropped and single blanks part the fields, which is what split_row relies on.
    for (std::size_t j = kFirstOwn; j < entry.fields.size(); ++j) fmt::format_to(std::back_inserter(row), " {}", entry.fields[j]);
    fmt::format_to(std::back_inserter(row), " {}", entry.name);
    out.push_back(std::move(row));
  }
  out.front() = fmt::format("{}{}{}{}", kSharedPrefixTag, entries.size(), kEntriesOpen, columns);
  // A run whose keys were all given by earlier headers has no legend and ends at the bracket.
  out.front() += legend.empty() ? std::string(")") : fmt::format("{}{}", kLegendOpen, legend);
  std::uint64_t before = 0;
  std::uint64_t after = 0;
  // One token is added per line for its line ending, on both sides alike; a tie counts as no gain.
  for (const std::string_view line : lines) before += estimated_model_tokens(line) + 1;
  for (const std::string& line : out) after += estimated_model_tokens(line) + 1;
  if (after >= before) return std::nullopt;
  // The caller's keys and column names change only past this point, so a declined run leaves no
  // trace in them.
  keys.merge(added);
  last_columns = named;
  return out;
}

// Splits `s` at single blanks into `count` words and the rest: nullopt when
// a word is empty or the rest is.
std::optional<std::vector<std::string_view>> split_row(std::string_view s, std::size_t count) {
  // For a count of 6, "a 1 4096 Mar 1 2024 my file" gives seven pieces, the last being "my file"
  // with its blank kept.
  std::vector<std::string_view> words;
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t blank = s.find(' ');
    if (blank == 0 || blank == std::string_view::npos) return std::nullopt;
    words.push_back(s.substr(0, blank));
    s.remove_prefix(blank + 1);
  }
  if (s.empty()) return std::nullopt;
  words.push_back(s);
  return words;
}

// Counts as write_run does, so the two forms of a run can be compared.
std::uint64_t tokens_of(std::span<const std::string> lines) {
  std::uint64_t tokens = 0;
  for (const std::string& line : lines) tokens += estimated_model_tokens(line) + 1;
  return tokens;
}

// A run written under the prefixes its entries share, as lines; nullopt when nothing pays.
std::optional<std::vector<std::string>> shared_prefix_run(std::span<const std::string_view> run) {
  std::string joined;
  for (const std::string_view line : run) joined.append(line).push_back('\n');
  const std::optional<std::string> written = write_shared_prefixes(joined);
  if (!written) return std::nullopt;
  std::vector<std::string> lines;
  // The lines are copied because the text they are cut from ends with this function.
  for (const std::string_view line : text::split_at_lf(*written)) lines.emplace_back(line);
  return lines;
}

}  // namespace

// Reads the run whose header is at line `i` and returns the index of the line after its last row,
// or nullopt when header or rows do not fit the form. `out` and `state` are touched only once
// every row has been read, so the caller can copy the line unchanged after a nullopt.
std::optional<std::size_t> read_long_entry_run(std::span<const std::string_view> lines, std::size_t i,
                                               const Dictionary& dict, LongEntryKeys& state, std::string& out) {
  // Reading goes from key name to value, the reverse of the map the writer fills.
  Keys& given = state.values;
  std::string last_columns = state.last_columns;
  std::string_view header = lines[i];
  if (!header.starts_with(kSharedPrefixTag)) return std::nullopt;
  // Declared out here because `header` goes on viewing it after the block.
  std::string resolved_header;
  if (header.contains('$')) {
    resolved_header = dict.resolve_recursive(header);
    header = resolved_header;
  }
  header.remove_prefix(kSharedPrefixTag.size());
  const std::size_t digits = ascii_digits_at(header, 0);
  // Nine digits at most keep the count from overflowing.
  if (digits == 0 || digits > 9 || !header.substr(digits).starts_with(kEntriesOpen)) return std::nullopt;
  std::size_t count = 0;
  for (std::size_t k = 0; k < digits; ++k) count = count * 10 + static_cast<std::size_t>(header[k] - '0');
  header.remove_prefix(digits + kEntriesOpen.size());
  const std::size_t close = header.find(')');
  if (close == std::string_view::npos) return std::nullopt;
  const std::string_view named = header.substr(0, close);
  if (named != kAsAbove) last_columns = named;
  const std::vector<std::string_view> columns = words_of(last_columns);
  // This wraps when there are no columns, as with "as above" before any named run, but the size
  // test below then returns before it is used.
  const std::size_t row_words = columns.size() - 1;
  if (columns.size() < 5 || columns.size() > 4 + kMaxDatePieces || columns.front() != "key" ||
      columns.back() != "name" || count == 0 || count > lines.size() - i - 1) {
    return std::nullopt;
  }
  header.remove_prefix(close);
  Keys added;
  if (header != ")") {
    if (!header.starts_with(kLegendOpen)) return std::nullopt;
    header.remove_prefix(kLegendOpen.size());
    while (!header.empty()) {
      const std::size_t end = std::min(header.find(kLegendSeparator), header.size());
      const std::string_view item = header.substr(0, end);
      header.remove_prefix(std::min(end + kLegendSeparator.size(), header.size()));
      const std::size_t eq = item.find('=');
      // The value is cut at the first "=" and must hold mode, owner and group, since three words
      // are indexed further down.
      if (eq == 0 || eq == std::string_view::npos || words_of(item.substr(eq + 1)).size() != 3) return std::nullopt;
      added.insert_or_assign(std::string(item.substr(0, eq)), std::string(item.substr(eq + 1)));
    }
  }
  // A key this header gives stands over one given before under that name:
  // a text may join listings written apart.
  const auto value_of = [&](std::string_view key) -> const std::string* {
    if (const auto here = added.find(key); here != added.end()) return &here->second;
    if (const auto before = given.find(key); before != given.end()) return &before->second;
    return nullptr;
  };
  // Sized up front: the entries hold views into these strings, which a growing vector would move.
  std::vector<std::string> resolved(count);
  std::vector<std::vector<std::string_view>> key_words(count);
  std::vector<Entry> entries(count);
  for (std::size_t k = 0; k < count; ++k) {
    std::string_view row = lines[i + 1 + k];
    if (row.contains('$')) {
      resolved[k] = dict.resolve_recursive(row);
      row = resolved[k];
    }
    const std::optional<std::vector<std::string_view>> words = split_row(row, row_words);
    if (!words) return std::nullopt;
    const std::string* value = value_of((*words)[0]);
    if (value == nullptr) return std::nullopt;
    key_words[k] = words_of(*value);
    Entry& entry = entries[k];
    // Puts the key's three words back around the links, in the order render expects; size and date
    // pieces follow, and the last word is the name.
    entry.fields = {key_words[k][0], (*words)[1], key_words[k][1], key_words[k][2]};
    entry.fields.insert(entry.fields.end(), words->begin() + 2, words->end() - 1);
    entry.name = words->back();
  }
  for (const std::string& line : render(entries)) {
    out.push_back(kLiteralMark);
    out += line;
    out.push_back('\n');
  }
  // Must come after render, as the entries view the strings moved here.
  for (auto& [key, value] : added) given.insert_or_assign(key, std::move(value));
  state.last_columns = std::move(last_columns);
  return i + 1 + count;
}

// Writes each run in its cheaper form and passes other lines through; `state` gains keys only from
// runs written with them.
std::vector<std::string> write_long_entry_lines(std::span<const std::string_view> lines, LongEntryKeys& state) {
  std::vector<std::string> out;
  out.reserve(lines.size());
  for (std::size_t i = 0; i < lines.size();) {
    std::vector<Entry> entries;
    std::size_t end = i;
    while (end < lines.size()) {
      std::optional<Entry> entry = read_entry(lines[end]);
      // A change in the number of fields starts a new run, since one header names the columns for
      // all its rows.
      if (!entry || (!entries.empty() && entry->fields.size() != entries.front().fields.size())) break;
      entries.push_back(std::move(*entry));
      ++end;
    }
    if (entries.empty()) {
      out.emplace_back(lines[i]);
      ++i;
      continue;
    }
    const std::span<const std::string_view> run = lines.subspan(i, end - i);
    const std::vector<std::string> rendered = render(entries);
    std::optional<std::vector<std::string>> compact = shared_prefix_run(run);
    // The reader rebuilds lines with render, so keys are tried only where render gives back the
    // very same bytes; a run padded otherwise can still take the shared-prefix form.
    if (std::equal(rendered.begin(), rendered.end(), run.begin(), run.end())) {
      // Keys pay over runs of many modes; one mode's run costs less under the prefix its entries share.
      LongEntryKeys tried = state;
      // Works on a copy: if the prefix form wins, this legend is never written, and later rows
      // must not use its keys.
      std::optional<std::vector<std::string>> keyed = write_run(run, entries, tried.keys, tried.last_columns);
      if (keyed && (!compact || tokens_of(*keyed) < tokens_of(*compact))) {
        compact = std::move(keyed);
        state = std::move(tried);
      }
    }
    if (compact) {
      out.insert(out.end(), std::make_move_iterator(compact->begin()), std::make_move_iterator(compact->end()));
    } else {
      out.insert(out.end(), run.begin(), run.end());
    }
    i = end;
  }
  return out;
}

std::optional<std::string> write_long_entries(std::string_view text) {
  // The reader puts this mark before each line it rebuilds, so text that already holds one is
  // declined.
  if (text.contains(kLiteralMark) || text.contains('\r')) return std::nullopt;
  const std::vector<std::string_view> lines = text::split_at_lf(text);
  const auto opens_with_tag = [](std::string_view line) { return line.starts_with(kSharedPrefixTag); };
  // A line opening with the tag could be taken for a header on the way back.
  if (std::any_of(lines.begin(), lines.end(), opens_with_tag)) return std::nullopt;
  LongEntryKeys keys;
  const std::vector<std::string> out = write_long_entry_lines(lines, keys);
  // The first keyed run always adds a key, so an empty map means none was written; runs that took
  // just the prefix form are then dropped too.
  if (keys.keys.empty()) return std::nullopt;
  return joined_lines(out, text.ends_with('\n'));
}

// Rebuilds every run it can read and copies other lines, including tagged ones that are no
// readable header; nullopt when nothing was rebuilt.
std::optional<std::string> restore_long_entries(std::string_view text, const Dictionary& dict) {
  if (!text.starts_with(kSharedPrefixTag) && !text.contains(std::string("\n").append(kSharedPrefixTag))) {
    return std::nullopt;
  }
  const std::vector<std::string_view> lines = text::split_at_lf(text);
  std::string out;
  out.reserve(text.size() * 2);
  LongEntryKeys keys;
  bool restored = false;
  for (std::size_t i = 0; i < lines.size();) {
    if (const std::optional<std::size_t> next = read_long_entry_run(lines, i, dict, keys, out)) {
      i = *next;
      restored = true;
      continue;
    }
    out += lines[i];
    out.push_back('\n');
    ++i;
  }
  if (!restored) return std::nullopt;
  // Each line was given a line feed above, so the last is taken off when the text did not end with
  // one.
  if (!text.ends_with('\n')) out.pop_back();
  return out;
}

}  // namespace brevitron

#include "plugins/ls_listing_plugin/shared_prefixes.hpp"

#include "core/common/regex.hpp"
#include "core/literal_lines/literal.hpp"
#include "core/text/ascii.hpp"
#include "core/text/lines.hpp"
#include "core/text/split.hpp"
#include "core/utils/model_tokens.hpp"
#include "plugins/ls_listing_plugin/long_entries.hpp"
#include "plugins/ls_listing_plugin/package_rows.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <span>
#include <utility>
#include <vector>

namespace brevitron {
namespace {

// Headers nest this deep at most: a path of a hundred directories repeated
// on two lines would otherwise nest (and be read back) a hundred deep.
constexpr int kMaxDepth = 8;
// A tree's drawing nests a header per level: deep trees (a source tree's
// packages) go further down than a path's directories are worth.
constexpr int kMaxTreeDepth = 24;
// What a header costs a model beyond its prefix: "[LS] 27 under " and its line
// break, in model tokens.
constexpr std::size_t kHeaderTokens = 7;
// What stands between a header's count and its prefix: the prefix opens each
// line, or follows the line's size column.
constexpr std::string_view kUnder = " under ";
constexpr std::string_view kSizedUnder = " sized under ";
// Or the prefix opens the lines that open with a blank, and the others stand
// as they are: a long listing's entries of one mode, links, owner and group
// (their size's padding opens the rest), among entries of another.
constexpr std::string_view kWith = " with ";
// Or the prefix opens each line after a blank one: the heads of the
// directories of a recursive listing under the first one's, each over its
// names. The count is of lines, as for every header, and says so: it is no
// count of directories.
constexpr std::string_view kDirsUnder = " lines, dirs under ";
// Where the lines under a header are not all entries that share its prefix
// (a header of a longer prefix stands among them, or a long listing's
// entries of another mode), the count is of the entries that share it and
// says so: "[LS] 8 entries under src/", over 8 names and the headers among them.
constexpr std::string_view kEntries = " entries";
// A directory's names on one line, split back at its blanks: "[LS] 3 names: a.txt b c.go".
constexpr std::string_view kNames = " names: ";

// About what a prefix costs a model each time it is written: paths split into
// pieces of about three bytes.
std::size_t prefix_tokens(std::size_t bytes) { return (bytes + 2) / 3; }

// The size column of a "du" line ("128\t" of "128\t./src/a.c"): its length,
// or 0 for a line without one.
std::size_t size_column(std::string_view line) {
  const std::size_t tab = line.find('\t');
  if (tab == 0 || tab == std::string_view::npos) return 0;
  return path_line_kind(line) == PathLineKind::kSized ? tab + 1 : 0;
}

// The lengths at which a tree's bracket of columns at `at` ("[-rw-r--r--
// root     root     4.1K]  a.cpp", as "tree -pugh" writes it) may be cut:
// one blank after each column but the last (whose padding differs from line
// to line), and past the blanks after the bracket. None where `line` holds
// no such bracket there: it closes with the two blanks tree writes before
// the name.
std::vector<std::size_t> bracket_cuts(std::string_view line, std::size_t at) {
  std::vector<std::size_t> cuts;
  if (at >= line.size() || line[at] != '[') return cuts;
  const std::size_t close = line.find("]  ", at);
  if (close == std::string_view::npos || line.substr(at + 1, close - at - 1).contains('[')) return cuts;
  for (std::size_t p = at + 1; p < close; ++p) {
    if (line[p] != ' ' && line[p + 1] == ' ') {
      const std::size_t next_word = line.find_first_not_of(' ', p + 1);
      if (next_word < close) cuts.push_back(p + 2);
    }
  }
  const std::size_t name = line.find_first_not_of(' ', close + 1);
  if (name != std::string_view::npos) cuts.push_back(name);
  return cuts;
}

// The lengths at which the path of `line` (after its size column, if any)
// may be cut into a prefix shared with the lines after it: after each "/",
// and after the ":" that ends the path of a search result. Every cut leaves
// some of the path.
std::vector<std::size_t> cuts_of(std::string_view line, std::size_t column) {
  std::vector<std::size_t> cuts;
  // A tree's line under a header of its drawing: its bracket of columns.
  if (column == 0 && line.starts_with('[')) {
    cuts = bracket_cuts(line, 0);
    if (!cuts.empty()) return cuts;
  }
  const PathLineKind kind = path_line_kind(line);
  if (kind == PathLineKind::kNone) return cuts;
  if (kind == PathLineKind::kLong) {
    cuts.push_back(long_entry_group_end(line));
    return cuts;
  }
  if (kind == PathLineKind::kTree) {
    // After each unit of the drawing, then after each "/" of a name that is
    // a path ("tree -f").
    cuts = drawing_unit_ends(line);
    const std::size_t name = cuts.back();
    const std::vector<std::size_t> columns = bracket_cuts(line, name);
    cuts.insert(cuts.end(), columns.begin(), columns.end());
    for (std::size_t p = line.find('/', name); p != std::string_view::npos; p = line.find('/', p + 1)) {
      if (p + 1 < line.size()) cuts.push_back(p + 1);
    }
    return cuts;
  }
  const std::string_view path = line.substr(column);
  const std::size_t path_end = kind == PathLineKind::kMatch ? search_result_path_end(path) : path.size();
  for (std::size_t p = path.find('/'); p != std::string_view::npos && p < path_end; p = path.find('/', p + 1)) {
    if (p + 1 < path.size()) cuts.push_back(p + 1);
  }
  if (kind == PathLineKind::kMatch && path[path_end] == ':') cuts.push_back(path_end + 1);
  return cuts;
}

// How far a run under the prefix `prefix` (a cut `cut` into `lines[i]`)
// reaches: the lines after it that share the prefix, or for a long listing
// (`with`) each line up to the last of its section that shares it with a
// blank after it, lines between that open with no blank standing as they are.
// The run's length, and the number of its lines that share the prefix.
std::pair<std::size_t, std::size_t> run_under(std::span<const std::string_view> lines, std::size_t i,
                                              std::size_t column, std::string_view prefix, bool with) {
  const std::size_t cut = prefix.size();
  std::size_t run = 1;
  std::size_t shared = 1;
  for (std::size_t k = i + 1; k < lines.size(); ++k) {
    const std::string_view next = lines[k];
    if (with) {
      if (next.empty()) break;
      if (next.size() > cut && next.starts_with(prefix) && next[cut] == ' ') {
        ++shared;
        run = k - i + 1;
      } else if (next.front() == ' ') {
        break;
      }
      continue;
    }
    const std::size_t next_column = size_column(next);
    if ((next_column == 0) != (column == 0)) break;
    const std::string_view path = next.substr(next_column);
    if (path.size() <= cut || !path.starts_with(prefix)) break;
    ++run;
    ++shared;
  }
  return {run, shared};
}

// The lines from `lines[i]` on that open with `prefix` and go on past it:
// the run's length, and the number of its lines that share the prefix.
std::pair<std::size_t, std::size_t> stamp_run(std::span<const std::string_view> lines, std::size_t i,
                                              std::string_view prefix) {
  std::size_t k = i + 1;
  while (k < lines.size() && lines[k].size() > prefix.size() && lines[k].starts_with(prefix)) ++k;
  return {k - i, k - i};
}

// Where a line may be cut into a prefix: a path's (cuts_of), or a log
// line's time (stamp_cuts).
enum class CutsOf { kPath, kStamp };

// The lengths at which a log line that opens with its time ("2026-05-09
// 07:29:25 status …", "2024/01/02 10:00:01.5 [error] …", "[2024-01-02T10:00:01Z]
// …", or a tool's name before it: "update-alternatives 2025-06-24 14:36:53: …")
// may be cut into a prefix that the lines logged in the same second share:
// after the second, its fraction and the zone, and after a ":" or "]" that
// closes the time. None for another line. (A cut at the day or the minute
// would leave the rest of the time on every line of its run.)
std::vector<std::size_t> stamp_cuts(std::string_view line) {
  std::vector<std::size_t> cuts;
  std::size_t p = 0;
  const auto digits = [&](std::size_t n) {
    for (std::size_t k = 0; k < n; ++k, ++p) {
      if (p >= line.size() || !text::is_ascii_digit(line[p])) return false;
    }
    return true;
  };
  const auto take = [&](std::string_view any) {
    if (p >= line.size() || any.find(line[p]) == std::string_view::npos) return false;
    ++p;
    return true;
  };
  if (p < line.size() && text::is_ascii_letter(line[p])) {
    // A tool's name and one blank before the time.
    while (p < line.size() && (text::is_ascii_word_byte(static_cast<unsigned char>(line[p])) || line[p] == '-' ||
                               line[p] == '.')) {
      ++p;
    }
    if (!take(" ")) return cuts;
  } else {
    take("[");
  }
  const std::size_t date = p;
  if (!(digits(4) && take("-/") && line[p - 1] == line[date + 4] && digits(2) && take("-/") &&
        line[p - 1] == line[date + 4] && digits(2))) {
    return cuts;
  }
  if (!(take(" T") && digits(2) && take(":") && digits(2) && take(":") && digits(2))) return {};
  cuts.push_back(p);
  if (take(".,")) {
    if (!digits(1)) return {};
    while (p < line.size() && text::is_ascii_digit(line[p])) ++p;
    cuts.push_back(p);
  }
  if (take("Z")) {
    cuts.push_back(p);
  } else if (p < line.size() && (line[p] == '+' || line[p] == '-')) {
    // "+0200" or "+02:00".
    const std::size_t zone = p++;
    const bool hours = digits(2);
    if (hours) take(":");
    if (hours && digits(2)) {
      cuts.push_back(p);
    } else {
      p = zone;
    }
  }
  if (take(":]")) cuts.push_back(p);
  // Every cut leaves some of the line.
  std::erase_if(cuts, [&](std::size_t cut) { return cut >= line.size(); });
  return cuts;
}

// Writes `lines` to `out`, each run that shares a prefix (the cut of the
// run's first line that saves the most) under a header, the run's rest
// grouped the same way one level down. The lines of a run have a size
// column all or none; the prefix is what follows it.
void group_lines(std::span<const std::string_view> lines, int depth, std::vector<std::string>& out,
                 CutsOf where = CutsOf::kPath) {
  std::size_t i = 0;
  while (i < lines.size()) {
    const std::string_view line = lines[i];
    const bool stamped = where == CutsOf::kStamp;
    const std::size_t column = stamped ? 0 : size_column(line);
    std::size_t best_cut = 0;
    std::size_t best_run = 0;
    std::size_t best_shared = 0;
    std::size_t best_saving = 0;
    const PathLineKind kind = stamped ? PathLineKind::kNone : path_line_kind(line);
    const bool with = kind == PathLineKind::kLong;
    // Columns are blanks and short words, which a model reads by the word.
    const bool counted_by_word = stamped || with || kind == PathLineKind::kTree ||
                                 (column == 0 && line.starts_with('[') && line.contains("]  "));
    // A tree nests one header per level of its drawing.
    if (depth < (kind == PathLineKind::kTree ? kMaxTreeDepth : kMaxDepth)) {
      for (const std::size_t cut : stamped ? stamp_cuts(line) : cuts_of(line, column)) {
        const std::string_view prefix = line.substr(column, cut);
        const auto [run, shared] = stamped ? stamp_run(lines, i, prefix) : run_under(lines, i, column, prefix, with);
        const std::size_t cost =
            counted_by_word ? std::max<std::size_t>(1, estimated_model_tokens(prefix)) : prefix_tokens(cut);
        const std::size_t written = shared * cost;
        const std::size_t header = kHeaderTokens + cost;
        if (shared >= 2 && written > header && written - header > best_saving) {
          best_saving = written - header;
          best_cut = cut;
          best_run = run;
          best_shared = shared;
        }
      }
    }
    if (best_run < 2) {
      out.emplace_back(line);
      ++i;
      continue;
    }
    const std::string_view prefix = line.substr(column, best_cut);
    std::vector<std::string> owned;
    owned.reserve(best_run);
    for (std::size_t j = i; j < i + best_run; ++j) {
      const std::size_t c = stamped ? 0 : size_column(lines[j]);
      if (with && !(lines[j].starts_with(prefix) && lines[j].size() > best_cut && lines[j][best_cut] == ' ')) {
        owned.emplace_back(lines[j]);
        continue;
      }
      owned.push_back(std::string(lines[j].substr(0, c)).append(lines[j].substr(c + best_cut)));
    }
    const std::vector<std::string_view> rest(owned.begin(), owned.end());
    const std::size_t header_at = out.size();
    out.emplace_back();
    if (stamped) {
      out.insert(out.end(), owned.begin(), owned.end());
    } else {
      group_lines(rest, depth + 1, out);
    }
    // Every line of a run shares the prefix but a long listing's entries of
    // another mode; where the lines written under the header are those
    // entries alone, their count is the count of lines too.
    const std::size_t lines_written = out.size() - header_at - 1;
    out[header_at] = fmt::format("{}{}{}{}{}", kSharedPrefixTag, best_shared,
                                 lines_written == best_shared ? "" : kEntries,
                                 with ? kWith : column > 0 ? kSizedUnder : kUnder, prefix);
    i += best_run;
  }
}

// The count and prefix of a header line.
struct Header {
  std::size_t count = 0;
  std::string_view prefix;
  bool sized = false;
  bool with = false;
  bool dirs = false;
  // The count is of entries, not of the lines under the header.
  bool entries = false;
};

std::optional<Header> read_header(std::string_view line) {
  if (!line.starts_with(kSharedPrefixTag)) return std::nullopt;
  line.remove_prefix(kSharedPrefixTag.size());
  const std::size_t n = ascii_digits_at(line, 0);
  Header header;
  std::string_view rest = line.substr(n);
  header.entries = rest.starts_with(kEntries) && !rest.starts_with(kDirsUnder);
  if (header.entries) rest.remove_prefix(kEntries.size());
  header.sized = rest.starts_with(kSizedUnder);
  header.with = rest.starts_with(kWith);
  header.dirs = !header.entries && rest.starts_with(kDirsUnder);
  const std::string_view under = header.sized ? kSizedUnder : header.with ? kWith : header.dirs ? kDirsUnder : kUnder;
  if (n == 0 || n > 9 || !rest.starts_with(under)) return std::nullopt;
  for (std::size_t k = 0; k < n; ++k) header.count = header.count * 10 + static_cast<std::size_t>(line[k] - '0');
  header.prefix = rest.substr(under.size());
  if (header.count == 0 || header.prefix.empty()) return std::nullopt;
  return header;
}

// A line read back: its text, and whether a header stood over it.
struct ReadLine {
  std::string text;
  bool restored = false;
};

// A recursive listing's lines read back under their "dirs" header: the heads
// after the first (each line after a blank one) with the prefix in front.
void expand_dirs(const Header& header, std::size_t first, std::vector<ReadLine>& out) {
  bool after_blank = false;
  for (std::size_t k = first; k < out.size(); ++k) {
    std::string& s = out[k].text;
    if (after_blank) s.insert(is_literal_line(s) ? 1 : 0, header.prefix);
    after_blank = s.empty();
  }
}

// The names of a names line, when it holds as many as it says.
std::optional<std::vector<std::string_view>> read_names(std::string_view line) {
  if (!line.starts_with(kSharedPrefixTag)) return std::nullopt;
  line.remove_prefix(kSharedPrefixTag.size());
  const std::size_t n = ascii_digits_at(line, 0);
  if (n == 0 || n > 9 || !line.substr(n).starts_with(kNames)) return std::nullopt;
  std::size_t count = 0;
  for (std::size_t k = 0; k < n; ++k) count = count * 10 + static_cast<std::size_t>(line[k] - '0');
  std::vector<std::string_view> names;
  std::string_view rest = line.substr(n + kNames.size());
  while (names.size() <= count) {
    const std::size_t blank = rest.find(' ');
    if (blank == 0) return std::nullopt;
    names.push_back(rest.substr(0, blank));
    if (blank == std::string_view::npos) break;
    rest.remove_prefix(blank + 1);
  }
  if (names.size() != count || count < 2 || names.back().empty()) return std::nullopt;
  return names;
}

// Whether a written line opens with a blank, past a literal mark: a long
// listing's entry under its "with" header.
bool opens_with_blank(std::string_view line) {
  const std::size_t at = is_literal_line(line) ? 1 : 0;
  return line.size() > at && line[at] == ' ';
}

// What the restore carries through the text: the dictionary, and the keys of
// the long entries read so far.
struct Reading {
  const Dictionary& dict;
  LongEntryKeys keys;
};

std::optional<std::size_t> expand_block(std::span<const std::string_view> lines, std::size_t i, int depth,
                                        Reading& reading, std::vector<ReadLine>& out);

// Reads back `lines[i]`: a names line, a header with the lines it governs,
// or a line as it stands. Returns where the next line to read back is.
std::size_t expand_one(std::span<const std::string_view> lines, std::size_t i, int depth, Reading& reading,
                       std::vector<ReadLine>& out) {
  std::string entries;
  if (const std::optional<std::size_t> end = read_long_entry_run(lines, i, reading.dict, reading.keys, entries)) {
    for (std::size_t at = 0; at < entries.size();) {
      const std::size_t lf = entries.find('\n', at);
      out.push_back({entries.substr(at, lf - at), true});
      at = lf + 1;
    }
    return *end;
  }
  if (const std::optional<std::size_t> end = read_package_run(lines, i, reading.dict, entries)) {
    for (std::size_t at = 0; at < entries.size();) {
      const std::size_t lf = entries.find('\n', at);
      out.push_back({entries.substr(at, lf - at), true});
      at = lf + 1;
    }
    return *end;
  }
  if (auto names = read_names(lines[i])) {
    for (const std::string_view name : *names) out.push_back({std::string(name), true});
    return i + 1;
  }
  if (const std::optional<std::size_t> end = expand_block(lines, i, depth, reading, out)) return *end;
  out.push_back({std::string(lines[i]), depth > 0});
  return i + 1;
}

// The lines that `lines` stand for, headers read back, each as its whole
// text; a literal line keeps its mark in front.
void expand_lines(std::span<const std::string_view> lines, int depth, Reading& reading, std::vector<ReadLine>& out) {
  for (std::size_t i = 0; i < lines.size();) i = expand_one(lines, i, depth, reading, out);
}

// The lines that the header `lines[i]` governs, read back with its prefix:
// where the lines after them start, or nullopt (and `out` as it was) when
// the line is no header or the lines do not hold what it counts.
std::optional<std::size_t> expand_block(std::span<const std::string_view> lines, std::size_t i, int depth,
                                        Reading& reading, std::vector<ReadLine>& out) {
  const std::optional<Header> header = depth <= kMaxTreeDepth ? read_header(lines[i]) : std::nullopt;
  if (!header) return std::nullopt;
  const std::size_t first = out.size();
  std::size_t end = i + 1;
  if (!header->entries) {
    // The count is of lines.
    if (header->count > lines.size() - i - 1) return std::nullopt;
    end += header->count;
    expand_lines(lines.subspan(i + 1, header->count), depth + 1, reading, out);
  } else {
    // The count is of the entries that take the prefix: every line read
    // back under the header, or a long listing's lines that open with a blank.
    std::size_t entries = 0;
    while (entries < header->count && end < lines.size()) {
      const std::size_t before = out.size();
      if (header->with && opens_with_blank(lines[end])) ++entries;
      end = expand_one(lines, end, depth + 1, reading, out);
      if (!header->with) entries += out.size() - before;
    }
    if (entries != header->count) {
      out.resize(first);
      return std::nullopt;
    }
  }
  if (header->dirs) {
    expand_dirs(*header, first, out);
    return end;
  }
  for (std::size_t k = first; k < out.size(); ++k) {
    std::string& s = out[k].text;
    std::size_t at = is_literal_line(s) ? 1 : 0;
    if (header->with && !opens_with_blank(s)) continue;
    if (header->sized) {
      const std::size_t tab = s.find('\t', at);
      if (tab != std::string::npos) at = tab + 1;
    }
    s.insert(at, header->prefix);
  }
  return end;
}

}  // namespace

std::optional<std::string> write_shared_prefixes(std::string_view text) {
  if (text.contains(kLiteralMark)) return std::nullopt;
  const std::vector<std::string_view> lines = text::split_at_lf(text);
  std::vector<std::string> out;
  out.reserve(lines.size());
  group_lines(lines, 0, out);
  if (out.size() == lines.size()) return std::nullopt;
  // Each header adds a line; every other written line stands for a line of
  // the text. The restore reads a line as a header only where it opens with
  // the tag, so the tag quoted inside a line ("src/a.cpp:12:  t = \"[LS] \";")
  // is harmless, while a written line of the text that opens with it would be
  // misread: then nothing is written.
  const std::size_t headers = out.size() - lines.size();
  const auto opens_with_tag = [](const std::string& line) { return line.starts_with(kSharedPrefixTag); };
  if (static_cast<std::size_t>(std::count_if(out.begin(), out.end(), opens_with_tag)) != headers) return std::nullopt;
  return joined_lines(out, text.ends_with('\n'));
}

std::optional<std::string> write_stamped_runs(std::string_view text) {
  if (text.contains(kLiteralMark)) return std::nullopt;
  const std::vector<std::string_view> lines = text::split_at_lf(text);
  std::vector<std::string> out;
  out.reserve(lines.size());
  group_lines(lines, 0, out, CutsOf::kStamp);
  if (out.size() == lines.size()) return std::nullopt;
  // As for path runs: a line of the text that opens with the tag would be misread.
  const std::size_t headers = out.size() - lines.size();
  const auto opens_with_tag = [](const std::string& line) { return line.starts_with(kSharedPrefixTag); };
  if (static_cast<std::size_t>(std::count_if(out.begin(), out.end(), opens_with_tag)) != headers) return std::nullopt;
  return joined_lines(out, text.ends_with('\n'));
}

std::size_t stamp_length(std::string_view line) {
  const std::vector<std::size_t> cuts = stamp_cuts(line);
  return cuts.empty() ? 0 : cuts.front();
}

namespace {

// A name that may stand among others on one line, split back at its blanks.
bool joinable_name(std::string_view line) {
  return !line.empty() && line.find_first_of(" \t\r") == std::string_view::npos && !has_listing_control_byte(line);
}

// A directory's names: on one line under their count where that costs a model
// less than a line each (a large directory's), else as lines, runs of them
// under the prefixes they share ("ls -lR": the mode, links, owner and group).
void write_names(std::span<const std::string_view> names, LongEntryKeys& keys, std::vector<std::string>& out) {
  // A long listing's entries ("ls -lR"), under the keys of their modes, owners and groups where that pays.
  if (std::any_of(names.begin(), names.end(), [](std::string_view line) { return is_long_entry(line); })) {
    std::vector<std::string> written = write_long_entry_lines(names, keys);
    out.insert(out.end(), std::make_move_iterator(written.begin()), std::make_move_iterator(written.end()));
    return;
  }
  if (names.size() >= 2 && std::all_of(names.begin(), names.end(), joinable_name)) {
    std::string joined = fmt::format("{}{}{}", kSharedPrefixTag, names.size(), kNames);
    std::string lines;
    for (std::size_t k = 0; k < names.size(); ++k) {
      if (k > 0) {
        joined.push_back(' ');
        lines.push_back('\n');
      }
      joined += names[k];
      lines += names[k];
    }
    if (estimated_model_tokens(joined) < estimated_model_tokens(lines)) {
      out.push_back(std::move(joined));
      return;
    }
  }
  group_lines(names, 1, out);
}

}  // namespace

namespace {

// What "[LS] 12 lines, dirs under " and its line break cost a model.
constexpr std::size_t kDirsHeaderTokens = 10;

// Runs of consecutive heads among `heads[first, end)` (each "dir/sub:",
// without the root) that share a directory deep enough that writing it once
// over them, "[LS] {n} lines, dirs under {dir}/", costs a model less than
// writing it on each. For each section that opens a run, the last section of
// the run and the prefix's length; for every other, its own index or less.
// One level: the heads of a run stand under its prefix as they are.
struct NestedRun {
  std::size_t last = 0;
  std::size_t prefix = 0;
};
std::vector<NestedRun> nested_dir_runs(std::span<const std::string_view> heads, std::size_t first, std::size_t end) {
  std::vector<NestedRun> last(heads.size());
  // Fewer heads than this do not pay for a header.
  constexpr std::size_t kMinRun = 3;
  for (std::size_t k = first; k < end;) {
    std::size_t best_end = k;
    std::size_t best_prefix = 0;
    std::size_t best_saving = 0;
    const std::string_view head = heads[k];
    for (std::size_t slash = head.find('/'); slash != std::string_view::npos; slash = head.find('/', slash + 1)) {
      const std::string_view prefix = head.substr(0, slash + 1);
      std::size_t j = k + 1;
      while (j < end && heads[j].starts_with(prefix) && heads[j].size() > prefix.size() + 1) ++j;
      const std::size_t run = j - k;
      if (run < kMinRun) break;
      // A head cut after its prefix may join its rest's first piece to the
      // prefix's last: a token of each cut is not saved. The header costs its
      // count, its words, the prefix and its line break.
      const std::size_t cost = estimated_model_tokens(prefix);
      const std::size_t saved = (run - 1) * (cost > 0 ? cost - 1 : 0);
      const std::size_t header = kDirsHeaderTokens + cost;
      if (saved > header && saved - header > best_saving) {
        best_saving = saved - header;
        best_end = j - 1;
        best_prefix = prefix.size();
      }
    }
    last[k] = NestedRun{best_end, best_prefix};
    k = best_end + 1;
  }
  return last;
}

// The runs of heads (a recursive listing's directories, a headed search's
// files) written under the directory they share: for each head, the runs it
// opens (outermost first) and how much of it the runs it does not open cut off.
struct OpenRun {
  std::size_t last;
  std::string_view prefix;
};
struct HeadRuns {
  std::span<const std::string_view> heads;
  std::vector<std::vector<OpenRun>> opens;
  std::vector<std::size_t> cut;
  // The runs open at the heads written so far: where each header stands in
  // the lines written, innermost last.
  std::vector<std::pair<const OpenRun*, std::size_t>> open = {};

  explicit HeadRuns(std::span<const std::string_view> all)
      : heads(all), opens(all.size()), cut(all.size(), 0) {}

  // Head `k` as it is written: after a line for the header of each run it
  // opens, without the directories of the runs it stands in.
  void write_head(std::size_t k, std::vector<std::string>& out) {
    for (const OpenRun& run : opens[k]) {
      open.emplace_back(&run, out.size());
      out.emplace_back();
    }
    out.emplace_back(heads[k].substr(cut[k]));
  }

  // The headers of the runs that end with head `k`'s section, now that `out`
  // holds it: each counts the lines under it.
  void close_runs(std::size_t k, std::vector<std::string>& out) {
    while (!open.empty() && open.back().first->last == k) {
      const auto [run, header] = open.back();
      out[header] = fmt::format("{}{}{}{}", kSharedPrefixTag, out.size() - header - 1, kDirsUnder, run->prefix);
      open.pop_back();
    }
  }

  // The runs among heads [first, end), which share their first `base` bytes.
  // A run's first head is written as it stands; those after it lose the
  // run's directory. Since a head that opens a run opens every run inside it
  // that holds it, what a head loses is always its front.
  void nest(std::size_t first, std::size_t end, std::size_t base, int depth) {
    if (depth >= kMaxDepth) return;
    std::vector<std::string_view> rests(end - first);
    for (std::size_t k = first; k < end; ++k) rests[k - first] = heads[k].substr(base);
    const std::vector<NestedRun> runs = nested_dir_runs(rests, 0, rests.size());
    for (std::size_t k = 0; k < rests.size(); ++k) {
      if (runs[k].last <= k) continue;
      const std::size_t at = first + k;
      const std::size_t last = first + runs[k].last;
      opens[at].push_back({last, rests[k].substr(0, runs[k].prefix)});
      for (std::size_t j = at + 1; j <= last; ++j) cut[j] += runs[k].prefix;
      nest(at, last + 1, base + runs[k].prefix, depth + 1);
    }
  }
};

}  // namespace

std::optional<std::string> write_recursive_listing(std::string_view text) {
  if (text.contains(kSharedPrefixTag) || text.contains(kLiteralMark)) return std::nullopt;
  const std::vector<std::string_view> lines = text::split_at_lf(text);
  std::size_t at = 0;
  if (!lines.empty() && !is_listing_directory_head(lines[0]) && is_listing_command(lines[0])) at = 1;
  if (at >= lines.size() || !is_listing_directory_head(lines[at])) return std::nullopt;
  // The heads under the first one's directory are written without it.
  std::string_view first = lines[at].substr(0, lines[at].size() - 1);
  const std::string root = first.ends_with('/') ? std::string(first) : std::string(first).append("/");
  // Sections: a head and its names, blank lines between them.
  struct Section {
    std::size_t head;
    std::size_t end;
  };
  std::vector<Section> sections;
  for (std::size_t i = at; i < lines.size();) {
    if (!is_listing_directory_head(lines[i])) return std::nullopt;
    std::size_t end = i + 1;
    while (end < lines.size() && !lines[end].empty()) ++end;
    sections.push_back({i, end});
    i = end;
    // One blank line stands between two sections; more would read back as heads.
    if (i < lines.size() && ++i < lines.size() && lines[i].empty()) return std::nullopt;
  }
  // The run of heads under the root, from the second section on.
  std::size_t under = 1;
  while (under < sections.size()) {
    const std::string_view head = lines[sections[under].head];
    if (head.size() <= root.size() + 1 || !head.starts_with(root)) break;
    ++under;
  }
  // Fewer heads do not pay for the header.
  constexpr std::size_t kMinHeadsUnder = 3;
  if (under <= kMinHeadsUnder) return std::nullopt;
  std::vector<std::string> out;
  LongEntryKeys keys;
  out.reserve(lines.size());
  for (std::size_t i = 0; i < at; ++i) out.emplace_back(lines[i]);
  const std::size_t header_at = out.size();
  out.emplace_back();
  // Heads under the root, without it: where a run of them shares a deeper
  // directory, that is written once over them too.
  std::vector<std::string_view> heads(sections.size());
  for (std::size_t k = 0; k < sections.size(); ++k) {
    heads[k] = lines[sections[k].head].substr(k > 0 && k < under ? root.size() : 0);
  }
  HeadRuns runs(heads);
  runs.nest(1, under, 0, 0);
  for (std::size_t k = 0; k < sections.size(); ++k) {
    const Section& section = sections[k];
    if (k > 0) out.emplace_back();
    runs.write_head(k, out);
    write_names(std::span(lines).subspan(section.head + 1, section.end - section.head - 1), keys, out);
    runs.close_runs(k, out);
    if (k + 1 == under) {
      out[header_at] = fmt::format("{}{}{}{}", kSharedPrefixTag, out.size() - header_at - 1, kDirsUnder, root);
    }
  }
  // A final blank line of the text is its last line break.
  if (sections.back().end < lines.size()) out.emplace_back();
  return joined_lines(out, text.ends_with('\n'));
}

namespace {

// A line under a file's head in a search result as "rg --heading" prints it:
// a line number and ":" (a matched line) or "-" (a line of context) before
// the line's text, or the "--" that stands between runs of context.
bool is_headed_match_line(std::string_view line) {
  if (line == "--") return true;
  std::size_t at = 0;
  while (at < line.size() && text::is_ascii_digit(line[at])) ++at;
  return at > 0 && at < line.size() && (line[at] == ':' || line[at] == '-');
}

// A file's head in such a result: a path ("src/a.c", "setup.py") that no
// line number opens; a recursive listing's head ends with ":" instead.
bool is_search_head(std::string_view line) {
  return !line.empty() && line.find_first_of("/.") != std::string_view::npos &&
         line.find_first_of(" \t\r") == std::string_view::npos && !line.ends_with(':') && !is_headed_match_line(line);
}

// "12:text": a matched line, as opposed to a line of context ("12-text").
bool is_matched_line(std::string_view line) {
  std::size_t at = 0;
  while (at < line.size() && text::is_ascii_digit(line[at])) ++at;
  return at > 0 && at < line.size() && line[at] == ':';
}

// The sections of a headed search result from `lines[at]` on: a head, the
// lines it found, and one blank line before the next head. Nullopt where a
// line is of no such shape; with `cut_ahead` the first section may have lost
// its head (the text was cut inside it).
struct HeadedSection {
  std::size_t head;
  std::size_t end;
};
std::optional<std::vector<HeadedSection>> headed_sections(std::span<const std::string_view> lines, std::size_t at,
                                                          bool cut_ahead) {
  std::vector<HeadedSection> sections;
  std::size_t end = lines.size();
  // The text's last line break leaves an empty last line.
  if (end > at && lines[end - 1].empty()) --end;
  std::size_t i = at;
  if (cut_ahead) {
    while (i < end && is_headed_match_line(lines[i])) ++i;
    if (i < end && lines[i].empty()) ++i;
  }
  while (i < end) {
    if (!is_search_head(lines[i])) return std::nullopt;
    std::size_t stop = i + 1;
    bool matched = false;
    for (; stop < end && is_headed_match_line(lines[stop]); ++stop) {
      if (is_matched_line(lines[stop])) matched = true;
    }
    // A head finds at least one line; the text may be cut after a head.
    if (!matched && stop < end) return std::nullopt;
    sections.push_back({i, stop});
    if (stop < end && !lines[stop].empty()) return std::nullopt;
    i = stop + 1;
  }
  return sections;
}

}  // namespace

bool is_headed_search(std::string_view text, std::size_t min_sections, bool cut_ahead) {
  const std::vector<std::string_view> lines = text::split_at_lf(text);
  const std::size_t at = !lines.empty() && is_listing_command(lines[0]) ? 1 : 0;
  const auto sections = headed_sections(lines, at, cut_ahead);
  return sections && sections->size() >= min_sections;
}

std::optional<std::string> write_headed_search(std::string_view text) {
  if (text.contains(kSharedPrefixTag) || text.contains(kLiteralMark)) return std::nullopt;
  const std::vector<std::string_view> lines = text::split_at_lf(text);
  const std::size_t at = !lines.empty() && is_listing_command(lines[0]) ? 1 : 0;
  const auto sections = headed_sections(lines, at, false);
  if (!sections || sections->size() < 2) return std::nullopt;
  // The heads of the files that share a directory are written under it, as a
  // recursive listing's directories are: the run's first head as it is, the
  // heads after it without the directory. Within a run, the runs that share
  // a deeper directory nest the same way.
  std::vector<std::string_view> heads(sections->size());
  for (std::size_t k = 0; k < heads.size(); ++k) heads[k] = lines[(*sections)[k].head];
  HeadRuns runs(heads);
  runs.nest(0, heads.size(), 0, 0);
  if (std::all_of(runs.opens.begin(), runs.opens.end(), [](const auto& opened) { return opened.empty(); })) {
    return std::nullopt;
  }
  std::vector<std::string> out;
  out.reserve(lines.size() + heads.size() / 2);
  for (std::size_t i = 0; i < at; ++i) out.emplace_back(lines[i]);
  for (std::size_t k = 0; k < heads.size(); ++k) {
    const HeadedSection& section = (*sections)[k];
    if (k > 0) out.emplace_back();
    runs.write_head(k, out);
    for (std::size_t i = section.head + 1; i < section.end; ++i) out.emplace_back(lines[i]);
    runs.close_runs(k, out);
  }
  // A final blank line of the text is its last line break.
  if (lines.back().empty()) out.emplace_back();
  return joined_lines(out, text.ends_with('\n'));
}

std::optional<std::string> write_name_lines(std::string_view text) {
  if (text.contains(kSharedPrefixTag) || text.contains(kLiteralMark)) return std::nullopt;
  const std::vector<std::string_view> lines = text::split_at_lf(text);
  std::size_t at = 0;
  if (!lines.empty() && is_listing_command(lines[0])) ++at;
  if (at < lines.size() && is_listing_directory_head(lines[at])) ++at;
  std::vector<std::string> out;
  LongEntryKeys keys;
  out.reserve(lines.size());
  for (std::size_t i = 0; i < at; ++i) out.emplace_back(lines[i]);
  bool joined_any = false;
  for (std::size_t i = at; i < lines.size();) {
    if (lines[i].empty()) {
      out.emplace_back();
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < lines.size() && joinable_name(lines[end]) && path_line_kind(lines[end]) == PathLineKind::kPath) {
      ++end;
    }
    // A name that holds a blank ("My Notes.txt") keeps its line.
    if (end == i) {
      out.emplace_back(lines[i]);
      ++i;
      continue;
    }
    const std::size_t before = out.size();
    write_names(std::span(lines).subspan(i, end - i), keys, out);
    joined_any = joined_any || out.size() < before + (end - i);
    i = end;
  }
  if (!joined_any) return std::nullopt;
  return joined_lines(out, text.ends_with('\n'));
}

std::string_view dependency_prefix(std::string_view line) {
  const std::size_t end = line.find_first_not_of(' ');
  if (end == 0 || end == std::string_view::npos) return line.substr(0, end);
  // "apt-cache depends" writes the kind of each dependency before its name,
  // after the indent and an alternative's "|": "  Depends: ", " |Suggests: ".
  const std::size_t field = line[end] == '|' ? end + 1 : end;
  const std::size_t colon = line.find(": ", field);
  if (colon == std::string_view::npos || colon == field || !text::is_ascii_upper(line[field])) return line.substr(0, end);
  for (std::size_t k = field; k < colon; ++k) {
    if (!text::is_ascii_letter(line[k])) return line.substr(0, end);
  }
  return line.substr(0, colon + 2);
}

std::optional<std::string> write_indented_names(std::string_view text) {
  if (text.contains(kSharedPrefixTag) || text.contains(kLiteralMark)) return std::nullopt;
  const std::vector<std::string_view> lines = text::split_at_lf(text);
  const auto indent_of = [](std::string_view line) { return dependency_prefix(line); };
  std::vector<std::string> out;
  LongEntryKeys keys;
  out.reserve(lines.size());
  bool joined_any = false;
  for (std::size_t i = 0; i < lines.size();) {
    const std::string_view indent = indent_of(lines[i]);
    std::size_t end = i;
    std::vector<std::string_view> names;
    while (!indent.empty() && end < lines.size() && indent_of(lines[end]) == indent &&
           joinable_name(lines[end].substr(indent.size()))) {
      names.push_back(lines[end].substr(indent.size()));
      ++end;
    }
    if (names.size() < 2) {
      out.emplace_back(lines[i]);
      ++i;
      continue;
    }
    // The run's names on one line under a header that gives their indent
    // back to each; where joining them does not pay, the lines as they stand.
    std::vector<std::string> written;
    write_names(names, keys, written);
    if (written.size() == 1 && read_names(written.front())) {
      out.push_back(fmt::format("{}1{}{}", kSharedPrefixTag, kUnder, indent));
      out.push_back(std::move(written.front()));
      joined_any = true;
    } else {
      for (std::size_t k = i; k < end; ++k) out.emplace_back(lines[k]);
    }
    i = end;
  }
  if (!joined_any) return std::nullopt;
  std::string joined = joined_lines(out, text.ends_with('\n'));
  if (estimated_model_tokens(joined) >= estimated_model_tokens(text)) return std::nullopt;
  return joined;
}

std::optional<std::string> restore_shared_prefixes(std::string_view text, const Dictionary& dict) {
  if (!text.starts_with(kSharedPrefixTag) && !text.contains(std::string("\n").append(kSharedPrefixTag))) {
    return std::nullopt;
  }
  const std::vector<std::string_view> lines = text::split_at_lf(text);
  std::vector<ReadLine> out;
  out.reserve(lines.size());
  Reading reading{dict, {}};
  expand_lines(lines, 0, reading, out);
  if (out.size() == lines.size()) return std::nullopt;
  // The lines that a header stood over are final: literal, their references
  // expanded. The others keep their bytes.
  std::string joined;
  joined.reserve(text.size() * 2);
  for (const ReadLine& line : out) {
    if (line.restored && !is_literal_line(line.text)) {
      append_literal_line(joined, line.text, dict);
    } else {
      joined += line.text;
      joined.push_back('\n');
    }
  }
  if (!text.ends_with('\n')) joined.pop_back();
  return joined;
}

std::string joined_lines(const std::vector<std::string>& lines, bool final_break) {
  std::size_t size = lines.size();
  for (const std::string& line : lines) size += line.size();
  std::string joined;
  joined.reserve(size);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) joined.push_back('\n');
    joined += lines[i];
  }
  if (final_break) joined.push_back('\n');
  return joined;
}

}  // namespace brevitron

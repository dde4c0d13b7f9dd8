#include "plugins/ls_listing_plugin/shared_prefixes.hpp"

#include "core/common/regex.hpp"
#include "core/literal_lines/literal.hpp"
#include "core/text/ascii.hpp"
#include "core/text/lines.hpp"
#include "core/utils/model_tokens.hpp"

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
// A directory's names on one line, split back at its blanks: "[LS] 3 names: a.txt b c.go".
constexpr std::string_view kNames = " names: ";
// Bytes that names seldom hold and records, code and prose often do: a CSV
// row (","), quotes, assignments.
constexpr std::string_view kNotInNames = ",\"'=<>|;{}*?`\\";
// Longer lines are no entries of a listing.
constexpr std::size_t kMaxPathLine = 4096;

// About what a prefix costs a model each time it is written: paths split into
// pieces of about three bytes.
std::size_t prefix_tokens(std::size_t bytes) { return (bytes + 2) / 3; }

// The units of a tree's branch drawing, each four columns wide: an
// ancestor's ("│   " beside a directory with more entries after it, blanks
// after its last) and the entry's own connector, as tree draws them in UTF-8
// (with two no-break spaces) and in ASCII.
constexpr std::string_view kAncestorUnits[] = {"\u2502\u00a0\u00a0 ", "\u2502   ", "    ", "|   ", "|\u00a0\u00a0 "};
constexpr std::string_view kConnectors[] = {"\u251c\u2500\u2500 ", "\u2514\u2500\u2500 ", "|-- ", "`-- "};

// The ends of the units of the branch drawing that opens `line`, the last
// one its connector's; empty when the line is no drawn entry with a name.
std::vector<std::size_t> drawing_units(std::string_view line) {
  std::vector<std::size_t> ends;
  std::size_t at = 0;
  for (;;) {
    const std::string_view rest = line.substr(at);
    bool found = false;
    for (const std::string_view c : kConnectors) {
      if (rest.starts_with(c)) {
        if (rest.size() == c.size() || rest[c.size()] == ' ') return {};
        ends.push_back(at + c.size());
        return ends;
      }
    }
    for (const std::string_view u : kAncestorUnits) {
      if (rest.starts_with(u)) {
        at += u.size();
        ends.push_back(at);
        found = true;
        break;
      }
    }
    if (!found) return {};
  }
}

// Whether a line may open with a long-listing mode: a file type letter and
// nine permission letters ("-rw-r--r--", "drwxr-xr-x", "crw-rw-rw-").
bool may_open_with_mode(std::string_view line) {
  constexpr std::size_t kModeBytes = 10;
  if (line.size() <= kModeBytes) return false;
  const char type = line[0];
  if (type != '-' && type != 'd' && type != 'l' && type != 'c' && type != 'b' && type != 'p' && type != 's') {
    return false;
  }
  const auto is_permission = [](char c) { return c == '-' || c == 'r' || c == 'w' || c == 'x' || c == 's' ||
                                                 c == 'S' || c == 't' || c == 'T'; };
  for (std::size_t i = 1; i < kModeBytes; ++i) {
    if (!is_permission(line[i])) return false;
  }
  return true;
}

// One entry of a long listing: mode, links, owner, group, size (or major
// and minor numbers), time, name.
const Regex& long_entry_re() {
  static const Regex& re = *new Regex(
      R"(^(?P<mode>[-dlcbps][-rwxsStT]{9}[.+@]?)\s+\d+\s+(?P<owner>\S+)\s+(?P<group>\S+)\s+)"
      R"((?P<size>\d+,\s*\d+|\d+(?:[.,]\d+)?[KMGTPEZY]?)\s+)"
      R"((?P<time>[A-Z][a-z]{2}\s+\d{1,2}\s+(?:\d{1,2}:\d{2}|\d{4})|)"
      R"(\d{4}-\d{2}-\d{2}(?:\s+\d{2}:\d{2}(?::\d{2}(?:\.\d+)?)?(?:\s+[+-]\d{4})?)?|\d{2}-\d{2}\s+\d{2}:\d{2}) )"
      R"((?P<name>\S.*)$)");
  return re;
}

// The end of the group column of a long-listing entry: what runs of entries
// of one mode, link count, owner and group share, all of it ahead of the
// size's padding; 0 for another line.
std::size_t long_entry_shared_end(std::string_view line) {
  if (!may_open_with_mode(line)) return 0;
  const std::optional<Captures> entry = long_entry_re().captures(line);
  if (!entry) return 0;
  const std::string_view group = entry->str("group");
  return static_cast<std::size_t>(group.data() - line.data()) + group.size();
}

// The number of ASCII digits at `pos` of `s`.
std::size_t digits_at(std::string_view s, std::size_t pos) {
  std::size_t end = pos;
  while (end < s.size() && text::is_ascii_digit(s[end])) ++end;
  return end - pos;
}

// The end of the path of a search-result line: the ":" of "path:12:" or the
// "-" of "path-12-" (a line of context); npos when the line has neither.
std::size_t match_path_end(std::string_view line) {
  for (std::size_t p = line.find(':'); p != std::string_view::npos; p = line.find(':', p + 1)) {
    if (p == 0) continue;
    const std::size_t n = digits_at(line, p + 1);
    if (n > 0 && p + 1 + n < line.size() && line[p + 1 + n] == ':') return p;
    // A blank in the path: prose ("Note: 12:"), not a file.
    if (line.substr(0, p).contains(' ')) break;
  }
  for (std::size_t p = line.find('-'); p != std::string_view::npos; p = line.find('-', p + 1)) {
    if (p == 0) continue;
    const std::size_t n = digits_at(line, p + 1);
    if (n > 0 && p + 1 + n < line.size() && line[p + 1 + n] == '-' && line.substr(0, p).contains('.')) return p;
  }
  return std::string_view::npos;
}

// Whether the text after "path:12:" opens like a compiler's or a type
// checker's diagnostic ("5: error: ...", " error: ..."): those tools have
// readers of their own.
bool opens_diagnostic(std::string_view rest) {
  const std::size_t column = digits_at(rest, 0);
  if (column > 0 && column < rest.size() && rest[column] == ':') return true;
  return rest.starts_with(" error:") || rest.starts_with(" warning:") || rest.starts_with(" note:");
}

bool has_control_byte(std::string_view line) {
  for (const char c : line) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 && c != '\t' && c != '\r') return true;
  }
  return false;
}

// The size column of a "du" line ("128\t" of "128\t./src/a.c"): its length,
// or 0 for a line without one.
std::size_t size_column(std::string_view line) {
  const std::size_t tab = line.find('\t');
  if (tab == 0 || tab == std::string_view::npos) return 0;
  return path_line_kind(line) == PathLineKind::kSized ? tab + 1 : 0;
}

// The lengths at which the path of `line` (after its size column, if any)
// may be cut into a prefix shared with the lines after it: after each "/",
// and after the ":" that ends the path of a search result. Every cut leaves
// some of the path.
std::vector<std::size_t> cuts_of(std::string_view line, std::size_t column) {
  std::vector<std::size_t> cuts;
  const PathLineKind kind = path_line_kind(line);
  if (kind == PathLineKind::kNone) return cuts;
  if (kind == PathLineKind::kLong) {
    cuts.push_back(long_entry_shared_end(line));
    return cuts;
  }
  if (kind == PathLineKind::kTree) {
    // After each unit of the drawing, then after each "/" of a name that is
    // a path ("tree -f").
    cuts = drawing_units(line);
    const std::size_t name = cuts.back();
    for (std::size_t p = line.find('/', name); p != std::string_view::npos; p = line.find('/', p + 1)) {
      if (p + 1 < line.size()) cuts.push_back(p + 1);
    }
    return cuts;
  }
  const std::string_view path = line.substr(column);
  const std::size_t path_end = kind == PathLineKind::kMatch ? match_path_end(path) : path.size();
  for (std::size_t p = path.find('/'); p != std::string_view::npos && p < path_end; p = path.find('/', p + 1)) {
    if (p + 1 < path.size()) cuts.push_back(p + 1);
  }
  if (kind == PathLineKind::kMatch && path[path_end] == ':') cuts.push_back(path_end + 1);
  return cuts;
}

// Writes `lines` to `out`, each run that shares a prefix (the cut of the
// run's first line that saves the most) under a header, the run's rest
// grouped the same way one level down. The lines of a run have a size
// column all or none; the prefix is what follows it.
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

// Writes `lines` to `out`, each run that shares a prefix (the cut of the
// run's first line that saves the most) under a header, the run's rest
// grouped the same way one level down. The lines of a run have a size
// column all or none; the prefix is what follows it.
void group_lines(std::span<const std::string_view> lines, int depth, std::vector<std::string>& out) {
  std::size_t i = 0;
  while (i < lines.size()) {
    const std::string_view line = lines[i];
    const std::size_t column = size_column(line);
    std::size_t best_cut = 0;
    std::size_t best_run = 0;
    std::size_t best_saving = 0;
    const PathLineKind kind = path_line_kind(line);
    const bool with = kind == PathLineKind::kLong;
    // A tree nests one header per level of its drawing.
    if (depth < (kind == PathLineKind::kTree ? kMaxTreeDepth : kMaxDepth)) {
      for (const std::size_t cut : cuts_of(line, column)) {
        const std::string_view prefix = line.substr(column, cut);
        const auto [run, shared] = run_under(lines, i, column, prefix, with);
        const std::size_t cost = with || kind == PathLineKind::kTree
                                     ? std::max<std::size_t>(1, estimated_model_tokens(prefix))
                                     : prefix_tokens(cut);
        const std::size_t written = shared * cost;
        const std::size_t header = kHeaderTokens + cost;
        if (shared >= 2 && written > header && written - header > best_saving) {
          best_saving = written - header;
          best_cut = cut;
          best_run = run;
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
      const std::size_t c = size_column(lines[j]);
      if (with && !(lines[j].starts_with(prefix) && lines[j].size() > best_cut && lines[j][best_cut] == ' ')) {
        owned.emplace_back(lines[j]);
        continue;
      }
      owned.push_back(std::string(lines[j].substr(0, c)).append(lines[j].substr(c + best_cut)));
    }
    const std::vector<std::string_view> rest(owned.begin(), owned.end());
    const std::size_t header_at = out.size();
    out.emplace_back();
    group_lines(rest, depth + 1, out);
    out[header_at] = fmt::format("{}{}{}{}", kSharedPrefixTag, out.size() - header_at - 1,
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
};

std::optional<Header> read_header(std::string_view line) {
  if (!line.starts_with(kSharedPrefixTag)) return std::nullopt;
  line.remove_prefix(kSharedPrefixTag.size());
  const std::size_t n = digits_at(line, 0);
  Header header;
  header.sized = line.substr(n).starts_with(kSizedUnder);
  header.with = line.substr(n).starts_with(kWith);
  header.dirs = line.substr(n).starts_with(kDirsUnder);
  const std::string_view under = header.sized ? kSizedUnder : header.with ? kWith : header.dirs ? kDirsUnder : kUnder;
  if (n == 0 || n > 9 || !line.substr(n).starts_with(under)) return std::nullopt;
  for (std::size_t k = 0; k < n; ++k) header.count = header.count * 10 + static_cast<std::size_t>(line[k] - '0');
  header.prefix = line.substr(n + under.size());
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
  const std::size_t n = digits_at(line, 0);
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

// The lines that `lines` stand for, headers read back, each as its whole
// text; a literal line keeps its mark in front.
void expand_lines(std::span<const std::string_view> lines, int depth, std::vector<ReadLine>& out) {
  std::size_t i = 0;
  while (i < lines.size()) {
    if (auto names = read_names(lines[i])) {
      for (const std::string_view name : *names) out.push_back({std::string(name), true});
      ++i;
      continue;
    }
    const std::optional<Header> header = depth <= kMaxTreeDepth ? read_header(lines[i]) : std::nullopt;
    if (!header || header->count > lines.size() - i - 1) {
      out.push_back({std::string(lines[i]), depth > 0});
      ++i;
      continue;
    }
    const std::size_t first = out.size();
    expand_lines(lines.subspan(i + 1, header->count), depth + 1, out);
    if (header->dirs) {
      expand_dirs(*header, first, out);
      i += 1 + header->count;
      continue;
    }
    for (std::size_t k = first; k < out.size(); ++k) {
      std::string& s = out[k].text;
      std::size_t at = is_literal_line(s) ? 1 : 0;
      if (header->with && (s.size() == at || s[at] != ' ')) continue;
      if (header->sized) {
        const std::size_t tab = s.find('\t', at);
        if (tab != std::string::npos) at = tab + 1;
      }
      s.insert(at, header->prefix);
    }
    i += 1 + header->count;
  }
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t lf = text.find('\n', start);
    if (lf == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, lf - start));
    start = lf + 1;
  }
  return lines;
}

// Whether a line is a command line that heads a tool's output: "$ find .",
// "grep -rn x src".
bool is_listing_command(std::string_view line) {
  if (line.starts_with("$ ")) line.remove_prefix(2);
  const std::size_t space = line.find(' ');
  const std::string_view word = line.substr(0, space);
  for (const std::string_view tool : {"find", "fd", "fdfind", "git", "grep", "egrep", "rg", "ls", "du", "tree"}) {
    if (word == tool) return true;
  }
  return false;
}

// What a search tells beside its results: "Binary file x.pyc matches",
// "grep: src/x: Permission denied", "rg: ./y: No such file or directory".
bool is_search_notice(std::string_view line) {
  if (line.ends_with('\r')) line.remove_suffix(1);
  return (line.starts_with("Binary file ") && line.ends_with(" matches")) || line.starts_with("grep: ") ||
         line.starts_with("rg: ");
}

}  // namespace

bool is_long_entry(std::string_view line) { return may_open_with_mode(line) && long_entry_re().is_match(line); }

PathLineKind path_line_kind(std::string_view line) {
  if (line.ends_with('\r')) line.remove_suffix(1);
  if (line.empty()) return PathLineKind::kNone;
  if (line.size() <= kMaxPathLine && !has_control_byte(line)) {
    if (!drawing_units(line).empty()) return PathLineKind::kTree;
    if (is_long_entry(line)) return PathLineKind::kLong;
  }
  const auto first = static_cast<unsigned char>(line.front());
  if (first == ' ' || first == '\t') return PathLineKind::kNone;
  const std::size_t path_end = match_path_end(line);
  if (path_end != std::string_view::npos) {
    // The matched line is the file's own text, of any length and bytes.
    const std::string_view path = line.substr(0, path_end);
    const std::size_t number_end = line.find(line[path_end], path_end + 1);
    // A time ("2024-03-11T10:00:00") opens with a digit and holds no "." or "/".
    const bool time_like = text::is_ascii_digit(path.front()) && path.find_first_of("./") == std::string_view::npos;
    if (path.size() > kMaxPathLine || time_like || path.find_first_of(kNotInNames) != std::string_view::npos ||
        path.contains(' ') || path.contains('\t') ||
        has_control_byte(path) || opens_diagnostic(line.substr(number_end + 1))) {
      return PathLineKind::kNone;
    }
    return PathLineKind::kMatch;
  }
  if (line.size() > kMaxPathLine || has_control_byte(line) || line.back() == ' ') return PathLineKind::kNone;
  if (const std::size_t tab = line.find('\t'); tab != std::string_view::npos) {
    // "du": a size ("128", "4.0K", "1,5M") and a tab before the path.
    const std::string_view size = line.substr(0, tab);
    const std::string_view path = line.substr(tab + 1);
    const bool is_size = !size.empty() && text::is_ascii_digit(size.front()) &&
                         size.find_first_not_of("0123456789.,KMGTPEZY") == std::string_view::npos;
    return is_size && !path.empty() && path.front() != ' ' && !path.contains('\t') ? PathLineKind::kSized
                                                                                     : PathLineKind::kNone;
  }
  // Blanks stand in names under an absolute or explicitly relative path only;
  // elsewhere a blank makes prose or a tool's report line.
  const bool rooted = line.starts_with('/') || line.starts_with("./") || line.starts_with("../");
  if (!rooted && line.contains(' ')) return PathLineKind::kNone;
  // A time or an address (":") is no name either.
  if (line.contains("  ") || line.contains(':') || line.find_first_of(kNotInNames) != std::string_view::npos) {
    return PathLineKind::kNone;
  }
  return PathLineKind::kPath;
}

bool is_path_listing(std::string_view text, std::size_t min_lines) {
  std::size_t entries = 0;
  std::size_t with_separator = 0;
  std::size_t odd = 0;
  bool first = true;
  bool listing = true;
  text::for_each_line(text, text::LineBreaks::kLf, [&](std::string_view line) {
    const bool head = first;
    first = false;
    if (line.empty() || line == "\r" || line == "--" || is_search_notice(line)) return true;
    if (head && is_listing_command(line)) return true;
    const PathLineKind kind = path_line_kind(line);
    if (kind == PathLineKind::kNone || kind == PathLineKind::kLong || kind == PathLineKind::kTree) {
      // A name with a byte that names seldom hold ("a:b", "x,y"), still under a directory.
      const bool odd_name = line.contains('/') && !line.contains("  ") && line.front() != ' ' && line.front() != '\t';
      if (!odd_name) {
        listing = false;
        return false;
      }
      ++odd;
    }
    ++entries;
    if (line.contains('/')) ++with_separator;
    return true;
  });
  // A few odd names among many paths; a text of them (records, addresses) is no listing.
  constexpr std::size_t kEntriesPerOddName = 50;
  return listing && entries >= min_lines && 2 * with_separator >= entries && odd * kEntriesPerOddName <= entries;
}

namespace {

// A few lines that are none of a listing's among many that are: a tool's
// complaint ("ls: cannot open directory"), a name the shapes miss.
constexpr std::size_t kEntriesPerOddLine = 50;

bool is_total_line(std::string_view line) {
  return line.size() > 6 && line.starts_with("total ") &&
         line.find_first_not_of("0123456789.,KMGTPEZY", 6) == std::string_view::npos;
}

// A directory's head in a recursive listing: "./src/img:", "/usr/share/doc:".
bool is_directory_head(std::string_view line) {
  return line.size() > 1 && line.ends_with(':') && line.front() != ' ' && !has_control_byte(line) &&
         line.size() <= kMaxPathLine;
}

// A tree's closing count: "12 directories, 140 files", "1 directory, 1 file", "3 directories".
bool is_tree_count(std::string_view line) {
  const std::size_t n = digits_at(line, 0);
  if (n == 0) return false;
  const std::string_view rest = line.substr(n);
  return rest.starts_with(" director") || rest.starts_with(" file");
}

// Calls `visit` with each line of `text` with its CR off, the command line
// at its head skipped.
template <typename Visit>
void for_each_listing_line(std::string_view text, Visit&& visit) {
  bool first = true;
  text::for_each_line(text, text::LineBreaks::kLf, [&](std::string_view line) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    const bool head = first;
    first = false;
    if (head && is_listing_command(line)) return;
    visit(line);
  });
}

bool enough(std::size_t entries, std::size_t odd, std::size_t min_lines) {
  return entries >= min_lines && odd * kEntriesPerOddLine <= entries;
}

}  // namespace

bool is_long_listing(std::string_view text, std::size_t min_lines) {
  std::size_t entries = 0;
  std::size_t odd = 0;
  for_each_listing_line(text, [&](std::string_view line) {
    if (line.empty() || is_total_line(line) || is_directory_head(line) || line.starts_with("ls: ")) return;
    if (is_long_entry(line)) {
      ++entries;
    } else {
      ++odd;
    }
  });
  return enough(entries, odd, min_lines);
}

bool is_tree_listing(std::string_view text, std::size_t min_lines, bool cut_ahead) {
  std::size_t entries = 0;
  std::size_t odd = 0;
  // Each tree opens with its root's line, which holds no drawing: the
  // first line, and a line after a blank one (a second root, or the count).
  bool root_may_follow = !cut_ahead;
  for_each_listing_line(text, [&](std::string_view line) {
    if (line.empty()) {
      root_may_follow = true;
      return;
    }
    const bool root = root_may_follow;
    root_may_follow = false;
    if (!drawing_units(line).empty()) {
      ++entries;
    } else if (!is_tree_count(line) && !(root && !has_control_byte(line))) {
      ++odd;
    }
  });
  return enough(entries, odd, min_lines);
}

bool is_recursive_listing(std::string_view text, std::size_t min_lines, bool cut_ahead) {
  std::size_t entries = 0;
  std::size_t heads = 0;
  std::size_t odd = 0;
  // Every directory's head lies under the first one's ("src:", "src/img:");
  // a text cut ahead knows its heads by their first directory alone.
  std::string_view root;
  // A head stands first and after each blank line; names fill the rest.
  bool head_next = !cut_ahead;
  for_each_listing_line(text, [&](std::string_view line) {
    if (line.empty()) {
      head_next = true;
      return;
    }
    if (line.starts_with("ls: ")) return;
    if (head_next) {
      head_next = false;
      const std::string_view dir = line.substr(0, line.size() - 1);
      if (!is_directory_head(line)) {
        ++odd;
      } else if (heads++ == 0) {
        root = cut_ahead ? dir.substr(0, dir.find('/') + 1) : dir;
        if (cut_ahead && root.empty()) ++odd;
      } else if (dir.size() <= root.size() || !dir.starts_with(root) ||
                 (!cut_ahead && !root.ends_with('/') && dir[root.size()] != '/')) {
        ++odd;
      }
      return;
    }
    if (has_control_byte(line) || line.size() > kMaxPathLine) {
      ++odd;
    } else {
      ++entries;
    }
  });
  // A whole text opens a second head under the first.
  return heads >= (cut_ahead ? 1 : 2) && odd == 0 && entries >= min_lines;
}

std::optional<std::string> write_shared_prefixes(std::string_view text) {
  if (text.contains(kSharedPrefixTag) || text.contains(kLiteralMark)) return std::nullopt;
  const std::vector<std::string_view> lines = split_lines(text);
  std::vector<std::string> out;
  out.reserve(lines.size());
  group_lines(lines, 0, out);
  if (out.size() == lines.size()) return std::nullopt;
  std::string joined;
  joined.reserve(text.size());
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (i > 0) joined.push_back('\n');
    joined += out[i];
  }
  if (text.ends_with('\n')) joined.push_back('\n');
  return joined;
}

namespace {

// A name that may stand among others on one line, split back at its blanks.
bool joinable_name(std::string_view line) {
  return !line.empty() && line.find_first_of(" \t\r") == std::string_view::npos && !has_control_byte(line);
}

// A directory's names: on one line under their count where that costs a model
// less than a line each (a large directory's), else as lines, runs of them
// under the prefixes they share ("ls -lR": the mode, links, owner and group).
void write_names(std::span<const std::string_view> names, std::vector<std::string>& out) {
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

std::string joined_lines(const std::vector<std::string>& out, bool final_break) {
  std::string joined;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (i > 0) joined.push_back('\n');
    joined += out[i];
  }
  if (final_break) joined.push_back('\n');
  return joined;
}

}  // namespace

std::optional<std::string> write_recursive_listing(std::string_view text) {
  if (text.contains(kSharedPrefixTag) || text.contains(kLiteralMark)) return std::nullopt;
  const std::vector<std::string_view> lines = split_lines(text);
  std::size_t at = 0;
  if (!lines.empty() && !is_directory_head(lines[0]) && is_listing_command(lines[0])) at = 1;
  if (at >= lines.size() || !is_directory_head(lines[at])) return std::nullopt;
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
    if (!is_directory_head(lines[i])) return std::nullopt;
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
  out.reserve(lines.size());
  for (std::size_t i = 0; i < at; ++i) out.emplace_back(lines[i]);
  const std::size_t header_at = out.size();
  out.emplace_back();
  for (std::size_t k = 0; k < sections.size(); ++k) {
    const Section& section = sections[k];
    if (k > 0) out.emplace_back();
    const bool in_block = k < under;
    out.emplace_back(lines[section.head].substr(in_block && k > 0 ? root.size() : 0));
    write_names(std::span(lines).subspan(section.head + 1, section.end - section.head - 1), out);
    if (k + 1 == under) {
      out[header_at] = fmt::format("{}{}{}{}", kSharedPrefixTag, out.size() - header_at - 1, kDirsUnder, root);
    }
  }
  // A final blank line of the text is its last line break.
  if (sections.back().end < lines.size()) out.emplace_back();
  return joined_lines(out, text.ends_with('\n'));
}

std::optional<std::string> restore_shared_prefixes(std::string_view text, const Dictionary& dict) {
  if (!text.starts_with(kSharedPrefixTag) && !text.contains(std::string("\n").append(kSharedPrefixTag))) {
    return std::nullopt;
  }
  const std::vector<std::string_view> lines = split_lines(text);
  std::vector<ReadLine> out;
  out.reserve(lines.size());
  expand_lines(lines, 0, out);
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

}  // namespace brevitron

#include "core/content_analyzer/listing_shapes.hpp"

#include "core/common/regex.hpp"
#include "core/text/ascii.hpp"
#include "core/text/lines.hpp"
#include "core/text/whitespace.hpp"

#include <algorithm>
#include <utility>
#include <vector>

namespace brevitron {
namespace {

// Bytes that names seldom hold and records, code and prose often do: a CSV
// row (","), quotes, assignments.
constexpr std::string_view kNotInNames = ",\"'=<>|;{}*?`\\";
// Longer lines are no entries of a listing.
constexpr std::size_t kMaxPathLine = 4096;

// The units of a tree's branch drawing, each four columns wide: an
// ancestor's ("│   " beside a directory with more entries after it, blanks
// after its last) and the entry's own connector, as tree draws them in UTF-8
// (with two no-break spaces) and in ASCII; and npm's dependency trees,
// whose units are two columns wide and whose connector says whether the
// entry has entries of its own ("├─┬ ").
constexpr std::string_view kAncestorUnits[] = {"\u2502\u00a0\u00a0 ", "\u2502   ", "    ", "|   ", "|\u00a0\u00a0 ",
                                               "\u2502 ",           "  "};
constexpr std::string_view kConnectors[] = {"\u251c\u2500\u2500 ", "\u2514\u2500\u2500 ", "|-- ", "`-- ",
                                            "\u251c\u2500\u252c ", "\u2514\u2500\u252c "};

}  // namespace

// The ends of the units of the branch drawing that opens `line`, the last
// one its connector's; empty when the line is no drawn entry with a name.
std::vector<std::size_t> drawing_unit_ends(std::string_view line) {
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

namespace {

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

}  // namespace

// The end of the group column of a long-listing entry: what runs of entries
// of one mode, link count, owner and group share, all of it ahead of the
// size's padding; 0 for another line.
std::size_t long_entry_group_end(std::string_view line) {
  if (!may_open_with_mode(line)) return 0;
  const std::optional<Captures> entry = long_entry_re().captures(line);
  if (!entry) return 0;
  const std::string_view group = entry->str("group");
  return static_cast<std::size_t>(group.data() - line.data()) + group.size();
}

// Where the name of a long-listing entry starts; 0 for another line.
std::size_t long_entry_name_start(std::string_view line) {
  if (!may_open_with_mode(line)) return 0;
  const std::optional<Captures> entry = long_entry_re().captures(line);
  if (!entry) return 0;
  return static_cast<std::size_t>(entry->str("name").data() - line.data());
}


// The number of ASCII digits at `pos` of `s`.
std::size_t ascii_digits_at(std::string_view s, std::size_t pos) {
  std::size_t end = pos;
  while (end < s.size() && text::is_ascii_digit(s[end])) ++end;
  return end - pos;
}


// The end of the path of a search-result line: the ":" of "path:12:" or the
// "-" of "path-12-" (a line of context); npos when the line has neither.
std::size_t search_result_path_end(std::string_view line) {
  for (std::size_t p = line.find(':'); p != std::string_view::npos; p = line.find(':', p + 1)) {
    if (p == 0) continue;
    const std::size_t n = ascii_digits_at(line, p + 1);
    if (n > 0 && p + 1 + n < line.size() && line[p + 1 + n] == ':') return p;
    // A blank in the path: prose ("Note: 12:"), not a file.
    if (line.substr(0, p).contains(' ')) break;
  }
  for (std::size_t p = line.find('-'); p != std::string_view::npos; p = line.find('-', p + 1)) {
    if (p == 0) continue;
    const std::size_t n = ascii_digits_at(line, p + 1);
    if (n > 0 && p + 1 + n < line.size() && line[p + 1 + n] == '-' && line.substr(0, p).contains('.')) return p;
  }
  return std::string_view::npos;
}

namespace {

// Whether the text after "path:12:" opens like a compiler's or a type
// checker's diagnostic ("5: error: ...", " error: ..."): those tools have
// readers of their own.
bool opens_diagnostic(std::string_view rest) {
  const std::size_t column = ascii_digits_at(rest, 0);
  if (column > 0 && column < rest.size() && rest[column] == ':') return true;
  return rest.starts_with(" error:") || rest.starts_with(" warning:") || rest.starts_with(" note:");
}

}  // namespace

bool has_listing_control_byte(std::string_view line) {
  for (const char c : line) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 && c != '\t' && c != '\r') return true;
  }
  return false;
}

// Whether a line is a command line that heads a tool's output: "$ find .",
// "grep -rn x src", "dpkg -L bash" (a package's files, one path a line).
bool is_listing_command(std::string_view line) {
  if (line.starts_with("$ ")) line.remove_prefix(2);
  const std::size_t space = line.find(' ');
  const std::string_view word = line.substr(0, space);
  for (const std::string_view tool : {"find", "fd", "fdfind", "git", "grep", "egrep", "rg", "ls", "du", "tree"}) {
    if (word == tool) return true;
  }
  if (word == "dpkg" || word == "dpkg-query") {
    const std::string_view rest = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
    return rest.starts_with("-L ") || rest.starts_with("--listfiles ");
  }
  return false;
}

namespace {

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
  if (line.size() <= kMaxPathLine && !has_listing_control_byte(line)) {
    if (!drawing_unit_ends(line).empty()) return PathLineKind::kTree;
    if (is_long_entry(line)) return PathLineKind::kLong;
  }
  const auto first = static_cast<unsigned char>(line.front());
  if (first == ' ' || first == '\t') return PathLineKind::kNone;
  std::size_t path_end = search_result_path_end(line);
  // A tab ends du's size column: "4.0K\tdoc/libgcr-3-1/copyright" holds a
  // package's version in its path, no search result's line number.
  if (path_end != std::string_view::npos && line.substr(0, path_end).contains('\t')) path_end = std::string_view::npos;
  if (path_end != std::string_view::npos) {
    // The matched line is the file's own text, of any length and bytes.
    const std::string_view path = line.substr(0, path_end);
    const std::size_t number_end = line.find(line[path_end], path_end + 1);
    // A time ("2024-03-11T10:00:00") opens with a digit and holds no "." or "/".
    const bool time_like = text::is_ascii_digit(path.front()) && path.find_first_of("./") == std::string_view::npos;
    if (path.size() > kMaxPathLine || time_like || path.find_first_of(kNotInNames) != std::string_view::npos ||
        path.contains(' ') || has_listing_control_byte(path) || opens_diagnostic(line.substr(number_end + 1))) {
      return PathLineKind::kNone;
    }
    return PathLineKind::kMatch;
  }
  if (line.size() > kMaxPathLine || has_listing_control_byte(line) || line.back() == ' ') return PathLineKind::kNone;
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

namespace {

// Whether the path of a search result in the searched directory itself
// ("setup.py:12:") names a file: a dot and a letter or digit after it ends
// its name, as a record's key ("INFO:12:") does not.
bool names_file(std::string_view line) {
  const std::string_view path = line.substr(0, search_result_path_end(line));
  const std::size_t dot = path.rfind('.');
  return dot != std::string_view::npos && dot > 0 && dot + 1 < path.size() &&
         text::is_ascii_alnum(path[dot + 1]);
}

}  // namespace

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
    if (line.contains('/') || (kind == PathLineKind::kMatch && names_file(line))) ++with_separator;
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

}  // namespace

// A directory's head in a recursive listing: "./src/img:", "/usr/share/doc:".
bool is_listing_directory_head(std::string_view line) {
  return line.size() > 1 && line.ends_with(':') && line.front() != ' ' && !has_listing_control_byte(line) &&
         line.size() <= kMaxPathLine;
}

namespace {

// A tree's closing count: "12 directories, 140 files", "1 directory, 1 file", "3 directories".
bool is_tree_count(std::string_view line) {
  const std::size_t n = ascii_digits_at(line, 0);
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
    if (line.empty() || is_total_line(line) || is_listing_directory_head(line) || line.starts_with("ls: ")) return;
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
    if (!drawing_unit_ends(line).empty()) {
      ++entries;
    } else if (!is_tree_count(line) && !(root && !has_listing_control_byte(line))) {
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
      if (!is_listing_directory_head(line)) {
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
    if (has_listing_control_byte(line) || line.size() > kMaxPathLine) {
      ++odd;
    } else {
      ++entries;
    }
  });
  // A whole text opens a second head under the first.
  return heads >= (cut_ahead ? 1 : 2) && odd == 0 && entries >= min_lines;
}

namespace {

// A listing of names or paths one a line, sizes beside them or not ("ls -1",
// "du -sh *", "find ."), the command line and a directory's head ("ls -R"
// of one directory) at its head aside: every other line is blank or an
// entry. Search results are no such listing: a linker's "a.c:12: undefined
// reference" reads as one.
bool is_name_listing(std::string_view text, std::size_t min_lines) {
  std::size_t entries = 0;
  bool listing = true;
  // 0: the command line may come, 1: a directory's head may, 2: entries only.
  int at = 0;
  text::for_each_line(text, text::LineBreaks::kLf, [&](std::string_view line) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty()) return true;
    if (at == 0 && is_listing_command(line)) {
      at = 1;
      return true;
    }
    if (at < 2 && entries == 0 && is_listing_directory_head(line) && !line.contains(' ')) {
      at = 2;
      return true;
    }
    at = 2;
    const PathLineKind kind = path_line_kind(line);
    if (kind != PathLineKind::kPath && kind != PathLineKind::kSized) {
      listing = false;
      return false;
    }
    ++entries;
    return true;
  });
  return listing && entries >= min_lines;
}

}  // namespace

bool is_find_ls_entry(std::string_view line) {
  // "   249529      4 -rw-r--r--   1 root root 3240 Apr 27  2026 include/a.h": an inode and a block count.
  for (int column = 0; column < 2; ++column) {
    const std::size_t start = line.find_first_not_of(' ');
    if (start == std::string_view::npos) return false;
    const std::size_t digits = ascii_digits_at(line, start);
    if (digits == 0 || start + digits >= line.size() || line[start + digits] != ' ') return false;
    line.remove_prefix(start + digits);
  }
  const std::size_t mode = line.find_first_not_of(' ');
  return mode != std::string_view::npos && is_long_entry(line.substr(mode));
}

bool is_find_ls_listing(std::string_view text, std::size_t min_lines) {
  std::size_t entries = 0;
  std::size_t odd = 0;
  for_each_listing_line(text, [&](std::string_view line) {
    if (line.empty() || line.starts_with("find: ")) return;
    if (is_find_ls_entry(line)) {
      ++entries;
    } else {
      ++odd;
    }
  });
  return enough(entries, odd, min_lines);
}

namespace {

// "a/b.py:12:5: F401 'os' imported but unused", "a.py:12: error: ... [misc]":
// a file with an extension or a directory ("/usr/bin/apt-key:5:8: warning:
// ... [SC2155]": scripts often have none), a line number and perhaps a
// column, each closed by a colon, then a blank and the message.
bool is_finding_line(std::string_view line) {
  const std::size_t colon = line.find(':');
  if (colon == 0 || colon == std::string_view::npos) return false;
  const std::string_view path = line.substr(0, colon);
  if (path.find_first_of(" \t") != std::string_view::npos || path.find_first_of("./") == std::string_view::npos) {
    return false;
  }
  std::size_t at = colon;
  for (int numbers = 0; numbers < 2; ++numbers) {
    const std::size_t digits = ascii_digits_at(line, at + 1);
    if (digits == 0) break;
    at += 1 + digits;
    if (at >= line.size() || line[at] != ':') return false;
  }
  return at > colon && at + 2 < line.size() && line[at + 1] == ' ' && line[at + 2] != ' ';
}

// The lines of `text` that `is_one` accepts and the others, leaving out blank
// lines and the command line at its head.
struct LineCounts {
  std::size_t ones = 0;
  std::size_t others = 0;
};
template <typename IsOne>
LineCounts count_lines_below_command(std::string_view text, const IsOne& is_one) {
  LineCounts counts;
  bool first = true;
  text::for_each_line(text, text::LineBreaks::kLf, [&](std::string_view line) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    const bool head = std::exchange(first, false);
    if (line.empty() || (head && line.starts_with("$ "))) return true;
    ++(is_one(line) ? counts.ones : counts.others);
    return true;
  });
  return counts;
}

}  // namespace

namespace {

// A line a linter writes around its findings: a module's head ("*************
// Module pkg.util"), the rule above a rating and the rating ("Your code has
// been rated at 7.14/10"), a type checker's closing count ("Found 3 errors in
// 1 file (checked 2 source files)", "Success: no issues found in 4 source files").
bool is_findings_frame_line(std::string_view line) {
  if (line.starts_with("************* Module ") || line.starts_with("Your code has been rated at ")) return true;
  if (line.starts_with("Success: no issues found in ")) return true;
  if (line.starts_with("Found ") && line.contains(" error") && line.contains(" in ")) return true;
  return line.size() >= 10 && line.find_first_not_of('-') == std::string_view::npos;
}

}  // namespace

bool reads_as_findings(std::string_view text, std::size_t min_lines) {
  std::size_t frames = 0;
  const auto [ones, others] = count_lines_below_command(text, [&frames](std::string_view line) {
    if (is_finding_line(line)) return true;
    if (!is_findings_frame_line(line)) return false;
    ++frames;
    return true;
  });
  // The frame lines count for neither; a rule's notes may stand among the findings.
  const std::size_t findings = ones - frames;
  return findings >= min_lines && findings >= 4 * others;
}

namespace {

// "a.sh:3:7: note: Double quote to prevent globbing ... [SC2086]": a shell
// linter's finding in a compiler's shape, closed by its rule's code.
bool ends_with_shell_rule(std::string_view line) {
  if (!line.ends_with(']')) return false;
  const std::size_t open = line.rfind("[SC");
  return open != std::string_view::npos && open + 4 < line.size() &&
         text::is_ascii_digits(line.substr(open + 3, line.size() - open - 4));
}

}  // namespace

bool reads_as_shell_lint(std::string_view text, std::size_t min_lines) {
  if (!text.contains("[SC") || !reads_as_findings(text, min_lines)) return false;
  const auto [ruled, others] = count_lines_below_command(text, ends_with_shell_rule);
  return ruled >= min_lines && others == 0;
}

bool reads_as_listing(std::string_view text, std::size_t min_lines) {
  return is_name_listing(text, min_lines) || is_long_listing(text, min_lines) ||
         is_tree_listing(text, min_lines, false) || is_recursive_listing(text, min_lines, false) ||
         is_find_ls_listing(text, min_lines) || is_package_table(text, min_lines);
}

namespace {

// An apt listing's row: "adduser/oldstable,now 3.134 all [installed,automatic]".
bool is_apt_listing_row(std::string_view line) {
  const std::size_t blank = line.find(' ');
  const std::size_t slash = line.find('/');
  return slash > 0 && slash < blank && blank != std::string_view::npos && line.ends_with(']') &&
         line.find(" [", blank) != std::string_view::npos;
}

bool is_apt_listing(std::string_view text, std::size_t min_rows) {
  std::size_t head = text.starts_with("Listing...") ? 0 : text.find("\nListing...");
  if (head == std::string_view::npos) return false;
  if (head > 0) ++head;
  std::size_t rows = 0;
  bool first = true;
  for (const std::string_view line : text::lines(text.substr(head), text::LineBreaks::kLf)) {
    if (first) {
      first = false;
      if (line != "Listing..." && line != "Listing... Done") return false;
      continue;
    }
    if (!is_apt_listing_row(line)) break;
    if (++rows >= min_rows) return true;
  }
  return false;
}

}  // namespace

bool is_package_table(std::string_view text, std::size_t min_rows) {
  if (is_apt_listing(text, min_rows)) return true;
  std::size_t head = text.starts_with("||/ ") ? 0 : text.find("\n||/ ");
  if (head == std::string_view::npos) return false;
  if (head > 0) ++head;
  std::size_t rows = 0;
  bool ruler = false;
  std::size_t seen = 0;
  for (const std::string_view line : text::lines(text.substr(head), text::LineBreaks::kLf)) {
    ++seen;
    if (seen == 1) continue;
    if (seen == 2) {
      ruler = line.starts_with("+++-=");
      if (!ruler) return false;
      continue;
    }
    // A row opens with its status: two or three letters, padded to three ("ii ", "rc ", "iHR").
    const bool row = line.size() > 4 && text::is_ascii_letter(line[0]) && text::is_ascii_letter(line[1]) &&
                     (line[2] == ' ' || text::is_ascii_letter(line[2])) && line[3] == ' ' && line[4] != ' ';
    if (!row) break;
    if (++rows >= min_rows) return true;
  }
  return ruler && rows >= min_rows;
}

namespace {

// A Debian package's name ("libc6", "g++-12", "libstdc++6:amd64"): a lower-case
// letter or digit, then at least one more of those or "+", "-", ".", and an
// optional ":arch".
bool is_package_name(std::string_view word) {
  if (const std::size_t colon = word.find(':'); colon != std::string_view::npos) {
    const std::string_view arch = word.substr(colon + 1);
    if (arch.empty() || !std::all_of(arch.begin(), arch.end(), [](char c) {
          return text::is_ascii_lower(c) || text::is_ascii_digit(c);
        })) {
      return false;
    }
    word = word.substr(0, colon);
  }
  if (word.size() < 2 || !(text::is_ascii_lower(word[0]) || text::is_ascii_digit(word[0]))) return false;
  return std::all_of(word.begin(), word.end(), [](char c) {
    return text::is_ascii_lower(c) || text::is_ascii_digit(c) || c == '+' || c == '-' || c == '.';
  });
}

// A time as dpkg's and the alternatives system's logs open their lines
// with it: "2026-12-16 22:40:28".
bool is_log_time(std::string_view s) {
  constexpr std::string_view kShape = "dddd-dd-dd dd:dd:dd";
  if (s.size() < kShape.size()) return false;
  for (std::size_t i = 0; i < kShape.size(); ++i) {
    if (kShape[i] == 'd' ? !text::is_ascii_digit(s[i]) : s[i] != kShape[i]) return false;
  }
  return true;
}

// A line of dpkg's own log: its time, then what it did ("status installed
// bash:amd64 5.2", "configure ...", "startup archives unpack").
bool is_dpkg_log_line(std::string_view line) {
  constexpr std::size_t kTime = 20;
  if (!is_log_time(line) || line.size() <= kTime || line[kTime - 1] != ' ') return false;
  return text::starts_with_any(line.substr(kTime), {"status ", "install ", "upgrade ", "configure ", "trigproc ",
                                                    "remove ", "purge ", "startup ", "conffile "});
}

// A line that only a package tool writes, and that says the text is its:
// a record's first field, a dependency, a dpkg or alternatives log line, a
// simulated step, the head of apt's history entry or of reverse dependencies.
bool opens_package_output(std::string_view line) {
  if (line.starts_with("update-alternatives ") && is_log_time(line.substr(20))) return true;
  if (is_dpkg_log_line(line)) return true;
  if (text::starts_with_any(line, {"Package: ", "Start-Date: ", "Reverse Depends:", "Reverse Provides:"})) return true;
  if (text::starts_with_any(line, {"Inst ", "Conf ", "Remv "})) {
    const std::size_t blank = line.find(' ', 5);
    if (blank == std::string_view::npos || !is_package_name(line.substr(5, blank - 5))) return false;
    std::string_view rest = line.substr(blank);
    // An upgrade, reinstall or removal names the installed version first:
    // "Inst libc6 [2.36-9] (2.36-9+deb12u4 ...)", "Remv zip [3.0-13]".
    if (rest.starts_with(" [")) {
      const std::size_t close = rest.find(']');
      if (close == std::string_view::npos) return false;
      rest.remove_prefix(close + 1);
      if (rest.empty()) return line.starts_with("Remv ");
    }
    return rest.starts_with(" (") && rest.ends_with(')');
  }
  if (!line.starts_with(' ')) return false;
  std::string_view dep = text::trim_start(line);
  if (dep.starts_with('|')) dep.remove_prefix(1);
  return text::starts_with_any(dep, {"Depends: ", "PreDepends: ", "Recommends: ", "Suggests: ", "Conflicts: ",
                                     "Breaks: ", "Replaces: ", "Enhances: "});
}

// A row of dpkg's package table ("ii  gcc  4:12.2.0-3  amd64  GNU C
// compiler"): the wanted state, the current state, the error flag or a
// blank, a blank; or one of the table's head lines.
bool is_package_table_line(std::string_view line) {
  constexpr std::string_view kWanted = "uihrp";
  constexpr std::string_view kState = "ncuifhwt";
  if (line.size() > 4 && kWanted.contains(line[0]) && kState.contains(line[1]) && (line[2] == ' ' || line[2] == 'R') &&
      line[3] == ' ') {
    return true;
  }
  return text::starts_with_any(line, {"Desired=", "| Status=", "|/ Err?=", "||/ ", "+++-"});
}

// A line of apt's own about what it reads and does ("Reading package
// lists...", "0 upgraded, 3 newly installed, ...").
bool is_apt_note(std::string_view line) {
  return text::starts_with_any(line, {"Reading package lists", "Building dependency tree", "Reading state information",
                                      "The following ", "NOTE: This is only a simulation", "apt-get has determined",
                                      "Need to get ", "After this operation", "Use 'apt autoremove'", "Sorting..", "Full Text Search..",
                                      "Suggested packages:", "Recommended packages:", "Reinstallation of "}) ||
         (!line.empty() && text::is_ascii_digit(line[0]) && line.contains(" upgraded, ") &&
          line.contains(" newly installed"));
}

// A field of a record ("Version: 5.2", "Depends: libc6"; "Description-md5:"):
// a letter, then letters, digits and dashes, a colon and a blank or the
// line's end.
bool is_record_field(std::string_view line) {
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos || colon == 0 || !text::is_ascii_letter(line.front())) return false;
  if (colon + 1 < line.size() && line[colon + 1] != ' ') return false;
  return std::all_of(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(colon),
                     [](char c) { return text::is_ascii_alnum(c) || c == '-'; });
}

// A line of "apt-cache search": "name - summary".
bool is_search_result(std::string_view line) {
  const std::size_t dash = line.find(" - ");
  return dash != std::string_view::npos && dash + 3 < line.size() && is_package_name(line.substr(0, dash));
}

// A package named alone on its line, as "apt-cache depends" heads each
// package's dependencies ("bash", "<awk>" for a virtual one) and lists
// their providers and reverse dependencies, indented ("    mawk",
// "  |libc6-dev").
bool is_bare_package(std::string_view line) {
  line = text::trim_start(line);
  if (line.starts_with('|')) line.remove_prefix(1);
  if (line.size() > 2 && line.starts_with('<') && line.ends_with('>')) line = line.substr(1, line.size() - 2);
  return is_package_name(line);
}

}  // namespace

bool reads_as_package_output(std::string_view text) {
  // At least this many filled lines, and at least 9 in 10 of them in its
  // shapes (a note of the tool, a warning may stand among them).
  constexpr std::size_t kMinLines = 2;
  constexpr std::size_t kShareNumerator = 9;
  constexpr std::size_t kShareDenominator = 10;
  // Search results and packages named alone need no other mark, but more
  // than a couple of them.
  constexpr std::size_t kMinNamedPackages = 3;
  std::size_t filled = 0;
  std::size_t package_lines = 0;
  std::size_t named = 0;
  bool opens = false;
  bool head = true;
  for (const std::string_view line : text::lines(text, text::LineBreaks::kLf)) {
    if (text::trim(line).empty()) continue;
    // The command line that heads the output is none of its lines.
    if (std::exchange(head, false) && (line.starts_with("$ ") || line.starts_with("# ") || is_listing_command(line))) {
      continue;
    }
    ++filled;
    const bool table_line = is_package_table_line(line) || line.starts_with("Listing...") || is_apt_listing_row(line);
    const bool opening = table_line || opens_package_output(line);
    // A bare name at the left edge heads a package's dependencies; alone it
    // could be any listing of names ("ls -1"), so only the indented and
    // virtual ones and search results count as the tool's mark.
    const bool bare = is_bare_package(line);
    // apt writes a virtual package ("<awk>") at the left edge; an indented
    // "<tr>" is markup.
    const bool indented = line.starts_with(' ');
    const bool virtual_package = text::trim_start(line).starts_with('<');
    const bool search = !opening && (is_search_result(line) || (bare && indented != virtual_package));
    opens = opens || opening;
    named += search ? 1 : 0;
    if (opening || search || bare || line.starts_with(' ') || is_record_field(line) ||
        is_apt_note(line) || line.starts_with("Log started: ") || line.starts_with("Log ended: ")) {
      ++package_lines;
    }
  }
  return (opens || named >= kMinNamedPackages) && filled >= kMinLines &&
         package_lines * kShareDenominator >= filled * kShareNumerator;
}

}  // namespace brevitron

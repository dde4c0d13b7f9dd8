#include "core/content_analyzer/run_ends.hpp"

#include "core/common/regex.hpp"
#include "core/text/ascii.hpp"
#include "core/text/whitespace.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace brevitron {

namespace {

// How many non-blank lines at the head of an input may come before a run's opening line.
constexpr std::size_t kHeadLines = 3;
// The first lines of a YAML document most of which are keys or items.
constexpr std::size_t kYamlOpeningLines = 8;
// The actions of the event that ends a package's part of a go test stream.
constexpr std::string_view kPackageResults[] = {"\"Action\":\"pass\"", "\"Action\":\"fail\"",
                                                "\"Action\":\"skip\""};

// The first non-blank lines of `text`, trimmed, at most `count`.
std::vector<std::string_view> first_lines(std::string_view text, std::size_t count) {
  std::vector<std::string_view> lines;
  for (std::size_t begin = 0; begin < text.size() && lines.size() < count;) {
    const std::size_t lf = text.find('\n', begin);
    const std::size_t end = lf == std::string_view::npos ? text.size() : lf;
    const std::string_view t = text::trim(text.substr(begin, end - begin));
    if (!t.empty()) lines.push_back(t);
    begin = end + 1;
  }
  return lines;
}

// "=== title ===": a line of "=" on both sides of its words.
std::string_view banner_words(std::string_view line) {
  // A line longer than the terminal keeps one "=" at each end ("= 290 failed, ... in 1.20s =").
  if (line.size() < 8 || !line.starts_with("=") || !line.ends_with("=")) return {};
  const std::size_t begin = line.find_first_not_of('=');
  const std::size_t end = line.find_last_not_of('=');
  if (begin == std::string_view::npos || end < begin) return {};
  return text::trim(line.substr(begin, end - begin + 1));
}

// A pytest session's final line: "=== 1 failed, 850 passed, 2 skipped in
// 3.21s ===" (or "(0:01:02)"), or "=== no tests ran in 0.01s ===".
bool is_pytest_summary(std::string_view line) {
  const std::string_view words = banner_words(line);
  const std::size_t in = words.rfind(" in ");
  if (in == std::string_view::npos || in + 4 >= words.size() || !text::is_ascii_digit(words[in + 4])) return false;
  const std::string_view outcomes = words.substr(0, in);
  static constexpr std::array<std::string_view, 10> kOutcomes = {
      "passed", "failed", "error", "skipped", "xfailed", "xpassed", "deselected", "warning", "rerun", "no tests ran"};
  return text::contains_any(outcomes, kOutcomes);
}

// Calls `fits` on every non-blank line of `text` that starts at its left
// edge (no leading blank), right ends trimmed; false at the first that does
// not fit. With `skip_first`, the text's first line (which may be the end
// of a line cut in two: a tail) is not looked at; nor is a last line without
// its line feed (which may be the start of one: a head). On an input short
// enough that its head and tail are all of it, each looks at what the other
// leaves.
template <typename Fits>
bool left_edge_lines_fit(std::string_view text, bool skip_first, Fits fits) {
  std::size_t begin = 0;
  if (skip_first) {
    const std::size_t lf = text.find('\n');
    if (lf == std::string_view::npos) return true;
    begin = lf + 1;
  }
  while (begin < text.size()) {
    const std::size_t lf = text.find('\n', begin);
    if (!skip_first && lf == std::string_view::npos) break;
    const std::size_t end = lf == std::string_view::npos ? text.size() : lf;
    std::string_view line = text.substr(begin, end - begin);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    if (!line.empty() && line.front() != ' ' && line.front() != '\t' && !fits(line)) return false;
    begin = end + 1;
  }
  return true;
}

// "key:" or "key: value" of a YAML mapping: a plain key (no blank before
// its colon, no indicator first) or a quoted one.
bool is_yaml_key_line(std::string_view line) {
  std::size_t colon = std::string_view::npos;
  if (line.front() == '"' || line.front() == '\'') {
    const std::size_t close = line.find(line.front(), 1);
    if (close == std::string_view::npos) return false;
    colon = close + 1;
    if (colon >= line.size() || line[colon] != ':') return false;
  } else {
    if (std::string_view("[]{}>|*&!%@`#,?:").find(line.front()) != std::string_view::npos) return false;
    // A plain key ends at its first colon: "main.py:11:module: x" is a place.
    colon = line.find(':');
    if (colon == std::string_view::npos || line.substr(0, colon).find_first_of(" \t#") != std::string_view::npos) {
      return false;
    }
  }
  return colon + 1 == line.size() || line[colon + 1] == ' ';
}

bool is_yaml_item_line(std::string_view line) {
  return line[0] == '-' && (line.size() == 1 || line[1] == ' ');
}

// Whether one of the first `count` non-blank lines of `text` is an indented key or item.
bool has_indented_yaml_line(std::string_view text, std::size_t count) {
  std::size_t seen = 0;
  for (std::size_t begin = 0; begin < text.size() && seen < count;) {
    const std::size_t lf = text.find('\n', begin);
    const std::size_t end = lf == std::string_view::npos ? text.size() : lf;
    const std::string_view line = text.substr(begin, end - begin);
    const std::string_view t = text::trim(line);
    if (!t.empty()) {
      ++seen;
      if ((line[0] == ' ') && (is_yaml_item_line(t) || is_yaml_key_line(t))) return true;
    }
    begin = end + 1;
  }
  return false;
}

// A line of a YAML document that may stand at its left edge.
bool is_yaml_left_edge_line(std::string_view line) {
  return line[0] == '#' || line.starts_with("---") || line == "..." || line[0] == '%' || is_yaml_item_line(line) ||
         is_yaml_key_line(line);
}

// A key that starts a line at the left edge of `text` ("kind:" in "\nkind: Pod").
bool has_left_edge_key(std::string_view text, std::string_view key) {
  return text.starts_with(key) || text.find("\n" + std::string(key)) != std::string_view::npos;
}

// "key = value" of TOML or INI (a bare, dotted or quoted key).
bool is_toml_assignment(std::string_view line) {
  const std::size_t eq = line.find('=');
  if (eq == 0 || eq == std::string_view::npos) return false;
  const std::string_view key = text::trim(line.substr(0, eq));
  if (key.empty()) return false;
  if (key.front() == '"' || key.front() == '\'') return key.size() >= 2 && key.back() == key.front();
  return std::all_of(key.begin(), key.end(), [](char c) {
    return text::is_ascii_letter(c) || text::is_ascii_digit(c) || c == '_' || c == '-' || c == '.' ||
           c == ' ';
  });
}

// "[package]", "[[bin]]", "[remote \"origin\"]": a TOML table header or an INI
// section, alone on its line but for a comment. A log's "[INFO] text" is none.
bool is_toml_table_line(std::string_view line) {
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
  const std::size_t comment = line.find(" #");
  if (comment != std::string_view::npos && line.find('"') == std::string_view::npos) {
    line = text::trim(line.substr(0, comment));
  }
  const bool array = line.starts_with("[[");
  const std::size_t brackets = array ? 2 : 1;
  if (line.size() < 2 * brackets + 1 || !line.ends_with(array ? "]]" : "]")) return false;
  const std::string_view name = line.substr(brackets, line.size() - 2 * brackets);
  return text::trim(name).size() == name.size() && std::all_of(name.begin(), name.end(), [](char c) {
           return text::is_ascii_letter(c) || text::is_ascii_digit(c) || c == '_' || c == '-' ||
                  c == '.' || c == ' ' || c == '"' || c == '\'' || c == '/' || c == ':' || c == '*' || c == '@';
         });
}

// A line that may stand at the left edge of a TOML or INI document.
bool is_toml_left_edge_line(std::string_view line) {
  return line[0] == '#' || line[0] == ';' || is_toml_table_line(line) || is_toml_assignment(line) || line[0] == ']' ||
         line[0] == '}';
}

}  // namespace

std::string_view first_filled_line(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  const std::vector<std::string_view> lines = first_lines(text, 1);
  return lines.empty() ? std::string_view{} : lines.front();
}

std::string_view last_filled_line(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0) {
    const std::size_t lf = text.rfind('\n', end - 1);
    const std::size_t begin = lf == std::string_view::npos ? 0 : lf + 1;
    const std::string_view t = text::trim(text.substr(begin, end - begin));
    if (!t.empty() || lf == std::string_view::npos) return t;
    end = lf;
  }
  return {};
}

bool is_whole_pytest_session(std::string_view head, std::string_view tail) {
  const std::vector<std::string_view> first = first_lines(head, kHeadLines);
  const bool opens = std::any_of(first.begin(), first.end(),
                                 [](std::string_view l) { return banner_words(l) == "test session starts"; });
  if (!opens) return false;
  return is_pytest_summary(last_filled_line(tail));
}

namespace {

// One line that is an event object of go test's stream, written as go test
// writes it: no blanks around its members' colons.
bool is_go_test_event_line(std::string_view line) {
  return line.starts_with('{') && line.ends_with('}') && line.find("\"Action\":\"") != std::string_view::npos &&
         line.find("\"Package\":\"") != std::string_view::npos;
}

}  // namespace

bool is_whole_go_test_stream(std::string_view head, std::string_view tail) {
  if (!is_go_test_event_line(first_filled_line(head))) return false;
  const std::string_view last = last_filled_line(tail);
  if (!is_go_test_event_line(last) || last.find("\"Test\":") != std::string_view::npos) return false;
  return text::contains_any(last, kPackageResults);
}

bool is_whole_json_document(std::string_view head, std::string_view tail) {
  const std::size_t open_at = head.find_first_not_of(" \t\r\n");
  const std::size_t close_at = tail.find_last_not_of(" \t\r\n");
  if (open_at == std::string_view::npos || close_at == std::string_view::npos) return false;
  const char open = head[open_at];
  const char close = tail[close_at];
  if (!((open == '{' && close == '}') || (open == '[' && close == ']'))) return false;
  // A SARIF report is JSON with a reader of its own, which takes it by its slices.
  if (head.find("sarif") != std::string_view::npos) return false;
  // What may follow the bracket that opens a value: a key, or a value.
  const std::size_t next_at = head.find_first_not_of(" \t\r\n", open_at + 1);
  if (next_at == std::string_view::npos) return false;
  const char next = head[next_at];
  if (open == '{' && next != '"' && next != '}') return false;
  if (open == '[' && std::string_view("{[\"-]tfn").find(next) == std::string_view::npos && !text::is_ascii_digit(next)) {
    return false;
  }
  // One line holds it all (a minified document), or its first line opens a
  // value that later lines go on with; a first line that closes itself
  // opens a stream of records, one a line, which are not one document.
  const std::size_t lf = head.find('\n', open_at);
  if (lf == std::string_view::npos || lf >= head.find_last_not_of(" \t\r\n")) return true;
  const std::string_view first = text::trim(head.substr(open_at, lf - open_at));
  const char end = first.back();
  return end == '{' || end == '[' || end == ',' || end == ':' || first.size() == 1;
}

bool opens_as_git_log(std::string_view text) {
  static const Regex& commit = *new Regex(R"(^commit [0-9a-f]{7,64}(?: \(.*\))?$)");
  static const Regex& graph = *new Regex(R"(^[*|/\\ ]*\* +(?:commit )?[0-9a-f]{7,64}\b)");
  static const Regex& row = *new Regex(R"(^[0-9a-f]{7,64} (?:\(.*\) )?\S)");
  const std::vector<std::string_view> lines = first_lines(text, 3);
  if (lines.empty()) return false;
  if (commit.is_match(lines[0])) {
    return lines.size() > 1 && (lines[1].starts_with("Author:") || lines[1].starts_with("Merge:"));
  }
  if (graph.is_match(lines[0])) {
    return lines.size() > 1 && std::all_of(lines.begin() + 1, lines.end(), [](std::string_view line) {
             return line.find_first_of("*|/\\") < line.find_first_not_of(" *|/\\_");
           });
  }
  // Three one-line or reflog rows. A checksum list has two blanks after its
  // digits and a log one; a column of plain numbers has no hex letter.
  if (lines.size() < 3) return false;
  const bool rows = std::all_of(lines.begin(), lines.end(), [](std::string_view line) { return row.is_match(line); });
  return rows && std::any_of(lines.begin(), lines.end(), [](std::string_view line) {
           const std::string_view id = line.substr(0, line.find(' '));
           return id.find_first_of("abcdef") != std::string_view::npos;
         });
}

bool opens_as_git_blame(std::string_view text) {
  static const Regex& row = *new Regex(
      R"(^\^?[0-9a-f]{7,64} (?:\S+ +)?\([^()]*? [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} [+-][0-9]{4} +[0-9]+\)(?: |$))");
  const std::vector<std::string_view> lines = first_lines(text, 2);
  return !lines.empty() &&
         std::all_of(lines.begin(), lines.end(), [](std::string_view line) { return row.is_match(line); });
}

bool opens_as_git_history(std::string_view text) {
  if (opens_as_git_log(text) || opens_as_git_blame(text)) return true;
  static const Regex& command = *new Regex(R"(^(?:[$#] +)?git(?: +-C +\S+)? +(?:log|blame|reflog|annotate)\b)");
  const std::size_t end = text.find('\n');
  if (end == std::string_view::npos || !command.is_match(text.substr(0, end))) return false;
  const std::string_view rest = text.substr(end + 1);
  return opens_as_git_log(rest) || opens_as_git_blame(rest);
}

namespace {

// The line starts of a log's commit headers and of a diff's file headers.
constexpr std::array<std::string_view, 26> kHistoryLineStarts = {
    "@@ ",          "diff ",        "index ",          "--- ",         "+++ ",          "new file mode ",
    "deleted file mode ", "old mode ", "new mode ",     "similarity index ", "dissimilarity index ",
    "rename from ", "rename to ",   "copy from ",      "copy to ",     "Binary files ", "Index: ",
    "=====",        "commit ",      "Author:",         "AuthorDate:",  "Commit:",       "CommitDate:",
    "Date:",        "Merge:",       "\\ No newline",
};

// A field of Mercurial's changeset header ("user:        Ann <a@b>"): its
// name, a colon, and the value at the thirteenth column, as hg pads it.
bool is_changeset_field(std::string_view line) {
  static constexpr std::array<std::string_view, 10> kFields = {
      "changeset:", "tag:", "branch:", "bookmark:", "parent:", "user:", "date:", "summary:", "phase:", "files:"};
  constexpr std::size_t kValueColumn = 13;
  if (line.size() <= kValueColumn || line[kValueColumn] == ' ' || line[kValueColumn - 1] != ' ') return false;
  return std::any_of(kFields.begin(), kFields.end(), [&](std::string_view field) {
    return line.starts_with(field) && line.substr(field.size(), kValueColumn - field.size()).find_first_not_of(' ') ==
                                          std::string_view::npos;
  });
}

bool is_history_line(std::string_view line) {
  if (line.empty() || line[0] == ' ' || line[0] == '\t' || line[0] == '+' || line[0] == '-') return true;
  return std::any_of(kHistoryLineStarts.begin(), kHistoryLineStarts.end(),
                     [&](std::string_view start) { return line.starts_with(start); }) ||
         is_changeset_field(line);
}

}  // namespace

bool is_version_control_piece(std::string_view text) {
  static const Regex& commit = *new Regex(R"(^commit [0-9a-f]{7,64}(?: \(.*\))?$)");
  static const Regex& changeset = *new Regex(R"(^changeset: +[0-9]+:[0-9a-f]{12,40}$)");
  bool anchored = false;
  bool first = true;
  for (std::size_t begin = 0; begin < text.size();) {
    const std::size_t lf = text.find('\n', begin);
    const std::size_t end = lf == std::string_view::npos ? text.size() : lf;
    std::string_view line = text.substr(begin, end - begin);
    begin = end + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (text::trim(line).empty()) continue;
    // The command line that printed the output may head it.
    const bool head = std::exchange(first, false);
    if (!is_history_line(line)) {
      if (head) continue;
      return false;
    }
    anchored = anchored || line.starts_with("@@ -") || (line.starts_with("commit ") && commit.is_match(line)) ||
               (line.starts_with("changeset:") && changeset.is_match(line));
  }
  return anchored;
}

bool is_whole_diff(std::string_view head, std::string_view tail) {
  const std::vector<std::string_view> first = first_lines(head, 7);
  const auto pair_at = [&](std::size_t i) {
    return first.size() > i + 1 && first[i].starts_with("--- ") && first[i + 1].starts_with("+++ ");
  };
  // cvs writes the archive, the revision and its diff command between the rule and the pair.
  const auto cvs_pair = [&] {
    return first.size() > 5 && first[2].starts_with("RCS file: ") && first[3].starts_with("retrieving revision ") &&
           first[4].starts_with("diff ") && pair_at(5);
  };
  // git's header, a bare pair, the command line `diff -ruN` and `hg diff`
  // write above the pair, bzr's "=== modified file 'x'", or svn's and cvs's "Index:" line and its rule of "=".
  if (first.empty()) return false;
  const bool opens = first[0].starts_with("diff --git a/") || pair_at(0) ||
                     ((first[0].starts_with("diff ") || first[0].starts_with("=== ")) && pair_at(1)) ||
                     (first[0].starts_with("Index: ") && first.size() > 1 && first[1].starts_with("====") &&
                      (pair_at(2) || cvs_pair()));
  if (!opens) return false;
  // The last line as it stands: a blank context line is a single space.
  // cvs's notes of the directories it went through ("cvs diff: Diffing .")
  // come on standard error, after the hunks when the streams are joined.
  std::string_view last;
  for (std::string_view rest = tail;;) {
    while (rest.ends_with('\n')) rest.remove_suffix(1);
    const std::size_t lf = rest.rfind('\n');
    last = rest.substr(lf == std::string_view::npos ? 0 : lf + 1);
    if (!last.starts_with("cvs diff: ") || lf == std::string_view::npos) break;
    rest = rest.substr(0, lf);
  }
  if (last.ends_with('\r')) last.remove_suffix(1);
  return !last.empty() && (last[0] == ' ' || last[0] == '+' || last[0] == '-' || last[0] == '\\' ||
                           last.starts_with("@@ ") || last.starts_with("Binary files "));
}

bool is_whole_yaml_document(std::string_view head, std::string_view tail) {
  // A header of comments (a licence, what the file is for) may come first.
  if (head.starts_with("\xEF\xBB\xBF")) head.remove_prefix(3);
  for (std::string_view line = first_filled_line(head); line.starts_with('#');) {
    const std::size_t lf = head.find('\n', head.find(line));
    if (lf == std::string_view::npos) return false;
    head.remove_prefix(lf + 1);
    line = first_filled_line(head);
  }
  const std::string_view first = first_filled_line(head);
  if (first.empty() || !(first.starts_with("---") || first[0] == '%' || is_yaml_item_line(first) ||
                         is_yaml_key_line(first))) {
    return false;
  }
  const std::string_view last = last_filled_line(tail);
  if (last.empty()) return false;
  // Its other readers know these documents by their keys.
  if ((has_left_edge_key(head, "apiVersion:") && has_left_edge_key(head, "kind:")) ||
      head.find("AWSTemplateFormatVersion") != std::string_view::npos ||
      head.find("Type: AWS::") != std::string_view::npos || head.find("Type: 'AWS::") != std::string_view::npos ||
      head.find("Type: \"AWS::") != std::string_view::npos || has_left_edge_key(head, "- hosts:") ||
      has_left_edge_key(head, "services:")) {
    return false;
  }
  // Most of its first lines are keys or items: a line or two of "key: value"
  // is as often a line of some tool's output.
  // And it nests (or says it is YAML): a log of "Category: message" lines
  // has keys at its left edge only.
  const std::vector<std::string_view> opening = first_lines(head, kYamlOpeningLines);
  const auto structured = static_cast<std::size_t>(std::count_if(opening.begin(), opening.end(), [](std::string_view l) {
    return is_yaml_item_line(l) || is_yaml_key_line(l);
  }));
  const bool nests = first.starts_with("---") || first[0] == '%' || is_yaml_item_line(first) ||
                     has_indented_yaml_line(head, kYamlOpeningLines);
  return nests && 2 * structured > opening.size() && opening.size() >= 3 &&
         left_edge_lines_fit(head, false, is_yaml_left_edge_line) &&
         left_edge_lines_fit(tail, true, is_yaml_left_edge_line);
}

bool is_whole_toml_document(std::string_view head, std::string_view tail) {
  const std::string_view first = first_filled_line(head);
  if (first.empty()) return false;
  // Comments may come first: the first line that is not one opens the document.
  std::size_t headers = 0;
  std::size_t assignments = 0;
  bool opened = false;
  bool opens_right = false;
  const bool head_fits = left_edge_lines_fit(head, false, [&](std::string_view line) {
    const bool header = is_toml_table_line(line);
    const bool assignment = !header && is_toml_assignment(line);
    if (!opened && line[0] != '#' && line[0] != ';') {
      opened = true;
      opens_right = header || assignment;
    }
    headers += header ? 1 : 0;
    assignments += assignment ? 1 : 0;
    return is_toml_left_edge_line(line);
  });
  const std::string_view last = last_filled_line(tail);
  return head_fits && opens_right && headers >= 1 && assignments >= 1 && !last.empty() &&
         left_edge_lines_fit(tail, true, is_toml_left_edge_line);
}

namespace {

// `rest` past the XML prolog: a declaration, processing instructions,
// comments and a document type, in any order; nullopt when one is not closed.
std::optional<std::string_view> past_xml_prolog(std::string_view rest) {
  for (;;) {
    rest = text::trim_start(rest);
    std::size_t end = std::string_view::npos;
    std::size_t closer = 0;
    if (rest.starts_with("<?")) {
      end = rest.find("?>");
      closer = 2;
    } else if (rest.starts_with("<!--")) {
      end = rest.find("-->");
      closer = 3;
    } else if (rest.starts_with("<!DOCTYPE") || rest.starts_with("<!doctype")) {
      // An internal subset holds declarations of its own, closed by "]>".
      const std::size_t subset = rest.find('[');
      const std::size_t close = rest.find('>');
      end = subset != std::string_view::npos && subset < close ? rest.find("]>") : close;
      if (end != std::string_view::npos) closer = rest[end] == ']' ? 2 : 1;
    } else {
      return rest;
    }
    if (end == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(end + closer);
  }
}

// A byte of a root element's name as the whole-document check reads it (ASCII only).
bool is_root_name_byte(char c) {
  return text::is_ascii_letter(c) || text::is_ascii_digit(c) || c == '_' || c == '-' || c == '.' ||
         c == ':';
}

// The name of the root element `rest` opens with ("<root"); empty when it opens none.
std::string_view xml_root_name(std::string_view rest) {
  if (rest.size() < 2 || rest[0] != '<') return {};
  const char first = rest[1];
  if (!(text::is_ascii_letter(first) || first == '_')) return {};
  std::size_t name_end = 1;
  while (name_end < rest.size() && is_root_name_byte(rest[name_end])) ++name_end;
  return rest.substr(1, name_end - 1);
}

bool is_xml_blank(char c) { return c == '\n' || c == '\r' || c == ' ' || c == '\t'; }

// `tail` ends with the root's end tag ("</root>", blanks allowed before the ">").
bool ends_with_end_tag(std::string_view tail, std::string_view root) {
  std::string_view end = tail;
  while (!end.empty() && is_xml_blank(end.back())) end.remove_suffix(1);
  if (!end.ends_with('>')) return false;
  end.remove_suffix(1);
  while (!end.empty() && is_xml_blank(end.back())) end.remove_suffix(1);
  return end.ends_with(root) && end.substr(0, end.size() - root.size()).ends_with("</");
}

}  // namespace

bool is_whole_xml_document(std::string_view head, std::string_view tail) {
  std::string_view rest = head;
  if (rest.starts_with("\xEF\xBB\xBF")) rest.remove_prefix(3);
  const std::optional<std::string_view> body = past_xml_prolog(rest);
  if (!body) return false;
  const std::string_view root = xml_root_name(*body);
  if (root.empty()) return false;
  // A web page is read by the plugins of the pages tools print (an error page, a report).
  if (root == "testsuites" || root == "testsuite" || root == "html" || root == "HTML") return false;
  return ends_with_end_tag(tail, root);
}

namespace {

// The line that starts at `begin`, without its line feed.
std::string_view line_from(std::string_view text, std::size_t begin) {
  const std::size_t lf = text.find('\n', begin);
  return text.substr(begin, (lf == std::string_view::npos ? text.size() : lf) - begin);
}

// The start of the line after the one that starts at `begin` (text.size() at the end).
std::size_t next_line_start(std::string_view text, std::size_t begin) {
  const std::size_t lf = text.find('\n', begin);
  return lf == std::string_view::npos ? text.size() : lf + 1;
}

// The start of the line that ends just before `end`, a line start after the first.
std::size_t previous_line_start(std::string_view text, std::size_t end) {
  if (end < 2) return 0;
  const std::size_t lf = text.rfind('\n', end - 2);
  return lf == std::string_view::npos ? 0 : lf + 1;
}

// ---- Diff hunks ----

// Reads the digits at `at`; nullopt when there are none.
std::optional<std::size_t> read_count(std::string_view line, std::size_t& at) {
  const std::size_t begin = at;
  std::size_t value = 0;
  while (at < line.size() && text::is_ascii_digit(line[at])) value = value * 10 + static_cast<std::size_t>(line[at++] - '0');
  if (at == begin) return std::nullopt;
  return value;
}

// The old and new line counts of a hunk header, "@@ -12,7 +12,9 @@" (a
// count left out is 1); nullopt for any other line.
std::optional<std::pair<std::size_t, std::size_t>> hunk_counts(std::string_view line) {
  if (!line.starts_with("@@ -")) return std::nullopt;
  std::size_t at = 4;
  std::array<std::size_t, 2> counts{1, 1};
  for (std::size_t side = 0; side < 2; ++side) {
    if (!read_count(line, at)) return std::nullopt;
    if (at < line.size() && line[at] == ',') {
      ++at;
      const std::optional<std::size_t> count = read_count(line, at);
      if (!count) return std::nullopt;
      counts[side] = *count;
    }
    if (side == 0) {
      if (!line.substr(at).starts_with(" +")) return std::nullopt;
      at += 2;
    }
  }
  if (!line.substr(at).starts_with(" @@")) return std::nullopt;
  return std::pair{counts[0], counts[1]};
}

// The end of the hunks of one file from the header at `begin`: each hunk's
// lines as its header counts them, the "\ No newline at end of file" notes,
// and the hunks that follow at once.
std::size_t hunks_end(std::string_view text, std::size_t begin) {
  std::size_t at = begin;
  while (at < text.size()) {
    const std::optional<std::pair<std::size_t, std::size_t>> counts = hunk_counts(line_from(text, at));
    if (!counts) break;
    auto [old_left, new_left] = *counts;
    at = next_line_start(text, at);
    while (at < text.size() && (old_left != 0 || new_left != 0)) {
      const std::string_view line = line_from(text, at);
      const char kind = line.empty() ? ' ' : line[0];
      if (kind == ' ' && old_left != 0 && new_left != 0) {
        --old_left;
        --new_left;
      } else if (kind == '-' && old_left != 0) {
        --old_left;
      } else if (kind == '+' && new_left != 0) {
        --new_left;
      } else if (kind != '\\') {
        return at;  // the hunk ends early: what follows is no part of it
      }
      at = next_line_start(text, at);
    }
    while (at < text.size() && text[at] == '\\') at = next_line_start(text, at);
  }
  return at;
}

// A line of a file's header in a diff, above its first hunk.
bool is_file_header_line(std::string_view line) {
  static constexpr std::array<std::string_view, 13> kHeads = {
      "diff ", "index ", "--- ", "+++ ", "new file mode", "deleted file mode", "old mode", "new mode",
      "similarity index", "dissimilarity index", "rename from", "rename to", "copy "};
  return text::starts_with_any(line, kHeads);
}

// The seam moved off the hunks of a file, or `seam` when it is not among them.
std::size_t diff_safe_seam(std::string_view text, std::size_t floor, std::size_t seam) {
  if (seam >= text.size() || seam <= floor) return seam;
  // Back over the hunk lines before the seam to the header of their hunk.
  std::size_t at = seam;
  while (at > floor) {
    const std::size_t begin = previous_line_start(text, at);
    const std::string_view line = text.substr(begin, at - 1 - begin);
    if (hunk_counts(line)) return std::max(seam, hunks_end(text, begin));
    if (line.empty() || std::string_view(" +-\\").find(line[0]) == std::string_view::npos) break;
    at = begin;
  }
  // A seam between a file's header and its first hunk goes before the header.
  if (!hunk_counts(line_from(text, seam))) return seam;
  std::size_t header = seam;
  while (header > floor) {
    const std::size_t begin = previous_line_start(text, header);
    if (!is_file_header_line(text.substr(begin, header - 1 - begin))) break;
    header = begin;
  }
  if (header > floor && header < seam) return header;
  return hunks_end(text, seam);
}

// ---- Runs ----

// Where a run of a tool opens and ends, by its lines.
struct RunKind {
  // Found anywhere in the line that opens the run (a timestamp may come first).
  std::string_view opener;
  bool (*opens)(std::string_view line);
  // Found in the line that ends it; the closer proper is checked by `closes`.
  std::string_view closer_mark;
  bool (*closes)(std::string_view line);
};

// A line of a runner's log, without the timestamp a GitHub log as downloaded puts first.
std::string_view after_timestamp(std::string_view line) {
  if (line.size() > 21 && text::is_ascii_digit(line[0]) && line[4] == '-' && line[10] == 'T') {
    const std::size_t blank = line.find(' ');
    if (blank != std::string_view::npos && line[blank - 1] == 'Z') return line.substr(blank + 1);
  }
  return line;
}

bool opens_pytest(std::string_view line) {
  const std::string_view t = text::trim(after_timestamp(line));
  return banner_words(t) == "test session starts";
}
bool closes_pytest(std::string_view line) { return is_pytest_summary(text::trim(after_timestamp(line))); }
bool opens_gitlab(std::string_view line) { return opens_gitlab_job(line); }
bool closes_gitlab(std::string_view line) {
  const std::string_view t = text::trim(line);
  return t.find("Job succeeded") != std::string_view::npos || t.find("ERROR: Job failed") != std::string_view::npos;
}
bool opens_github(std::string_view line) { return after_timestamp(line).starts_with("Current runner version"); }
bool closes_github(std::string_view line) {
  return after_timestamp(line).starts_with("Cleaning up orphan processes");
}
bool opens_jenkins(std::string_view line) {
  return line.starts_with("Started by ") || line.starts_with("[Pipeline] Start of Pipeline");
}
bool closes_jenkins(std::string_view line) { return line.starts_with("Finished: "); }
// A JSON document as printers indent it: its brackets alone on lines at the
// left edge, every line between them indented.
bool opens_json_object(std::string_view line) { return line == "{" || line == "{\r"; }
bool closes_json_object(std::string_view line) { return line == "}" || line == "}\r"; }
bool opens_json_array(std::string_view line) { return line == "[" || line == "[\r"; }
bool closes_json_array(std::string_view line) { return line == "]" || line == "]\r"; }

// The kind of a GitLab job, and at most how many lines its runner's header
// (the runner, the machine, feature flags) and a first section such as
// "resolve_secrets" take before the next section, which opens no job of its own.
constexpr std::size_t kGitlabJob = 1;
constexpr std::size_t kGitlabHeaderLines = 8;

// A closer mark that starts with a line feed is found at the start of the line after it.
constexpr std::array<RunKind, 6> kRunKinds = {{
    {"test session starts", opens_pytest, "=", closes_pytest},
    {"Running with gitlab-runner", opens_gitlab, "Job ", closes_gitlab},
    {"Current runner version", opens_github, "Cleaning up orphan processes", closes_github},
    {"Started by ", opens_jenkins, "Finished: ", closes_jenkins},
    {"{", opens_json_object, "\n}", closes_json_object},
    {"[", opens_json_array, "\n]", closes_json_array},
}};
// The kinds from this one on are documents: seams stay off them, and their
// readers take them by their slices (see runs_within).
constexpr std::size_t kFirstDocumentKind = 4;

// Runs of traces (a Python traceback, a Java stack trace, and the log lines
// between them) have no line that closes them: each trace ends where its
// frames do, and the run goes on while the next trace follows closely.
constexpr std::size_t kPythonTraces = kRunKinds.size();
constexpr std::size_t kJavaTraces = kPythonTraces + 1;
// A YAML document, or a stream of them, opened by "---" or a directive: it
// has no line that closes it but "...", and ends where its lines do.
constexpr std::size_t kYamlDocument = kJavaTraces + 1;
// An XML document with its declaration: it ends with its root's end tag.
constexpr std::size_t kXmlDocument = kYamlDocument + 1;
// A YAML document without "---", known by its shape (see yaml_block_end):
// it opens at the first of the YAML lines (a comment header, keys) before a
// key at the left edge whose block the next line nests.
constexpr std::size_t kYamlBlock = kXmlDocument + 1;
// A JSON document printed on one line (minified): a long line that opens
// with an object or array and closes it, among lines that are not JSON (a
// stream of records, one a line, is no document).
constexpr std::size_t kJsonLine = kYamlBlock + 1;
// A web server's access log (common or combined format): no line opens or
// closes it; it goes on while its lines do.
constexpr std::size_t kAccessLog = kJsonLine + 1;
// A TOML or INI document (a Cargo.toml, a systemd unit, a .cfg): it opens at
// its first table header, or the comments and keys just before it, and ends
// where its lines do.
constexpr std::size_t kTomlDocument = kAccessLog + 1;
constexpr std::size_t kNoRun = kTomlDocument + 1;
// A line of JSON shorter than this is a record of a log as often as a document.
constexpr std::size_t kJsonLineBytes = 256;
// A YAML document found by its shape has at least this many keys and items,
// and this many keys that open a block.
constexpr std::size_t kYamlBlockEntries = 6;
constexpr std::size_t kYamlBlockBlocks = 2;
// How many lines of comments and keys a YAML document found by its shape may
// have before the key that shows it.
constexpr std::size_t kYamlBlockLeadLines = 400;
// At most this many lines between one trace's end and the next trace for both to be one run.
constexpr std::size_t kTraceGapLines = 10;
// A run of traces is at least this many of them: one trace is one slice's read anyway.
constexpr std::size_t kTracesInARun = 2;

bool is_trace_kind(std::size_t kind) { return kind == kPythonTraces || kind == kJavaTraces; }
bool is_json_kind(std::size_t kind) { return (kind >= kFirstDocumentKind && kind < kRunKinds.size()) || kind == kJsonLine; }
bool is_document_kind(std::size_t kind) {
  return is_json_kind(kind) || kind == kYamlDocument || kind == kXmlDocument || kind == kYamlBlock ||
         kind == kAccessLog || kind == kTomlDocument;
}
// A TOML or INI document is at least this many keys under one table header or more.
constexpr std::size_t kTomlKeys = 2;
// An access log this long is read whole: a shorter one is seldom cut, and its
// slice reads it with the lines around it.
constexpr std::size_t kAccessLinesInARun = 32;

std::size_t find_bytes(std::string_view text, std::size_t from, std::size_t to, std::string_view needle) {
  if (from >= to) return std::string_view::npos;
  const void* hit = memmem(text.data() + from, to - from, needle.data(), needle.size());
  return hit == nullptr ? std::string_view::npos
                        : static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
}

std::size_t line_start_of(std::string_view text, std::size_t at) {
  const std::size_t lf = at == 0 ? std::string_view::npos : text.rfind('\n', at - 1);
  return lf == std::string_view::npos ? 0 : lf + 1;
}

std::string_view without_cr(std::string_view line) {
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

// The end of the YAML document (or stream) whose opening line starts at
// `begin`: just after "...", or after its last line before the first line
// that is not YAML (at the left edge: not a key, an item, a comment, a
// directive or "---"); blank lines before that line are not its own. npos
// when no line of YAML follows the opening.
std::size_t yaml_document_end(std::string_view text, std::size_t begin) {
  // Its header of comments, if it opens with one, comes before the opening line.
  while (begin < text.size() && (text[begin] == '#' || text::is_blank(without_cr(line_from(text, begin))))) {
    begin = next_line_start(text, begin);
  }
  std::size_t end = std::string_view::npos;
  for (std::size_t at = next_line_start(text, begin); at < text.size(); at = next_line_start(text, at)) {
    const std::string_view line = without_cr(line_from(text, at));
    if (text::is_blank(line)) continue;
    if (line == "...") return next_line_start(text, at);
    if (line[0] != ' ' && line[0] != '\t' && !is_yaml_left_edge_line(line)) break;
    end = next_line_start(text, at);
  }
  return end;
}

bool is_xml_name_byte(char c) {
  return text::is_ascii_letter(c) || text::is_ascii_digit(c) || c == '_' || c == '-' || c == '.' ||
         c == ':' || static_cast<unsigned char>(c) >= 0x80;
}

// The end of the XML document whose declaration starts at `begin`: just after
// the line that holds its root element's end tag (at the start of a line, as
// printers put it), npos when there is none. Elements inside it may close at
// the left edge too: only the root's name ends it.
std::size_t xml_document_end(std::string_view text, std::size_t begin) {
  // The root opens at the first "<" of the prolog that starts no
  // declaration, processing instruction, comment or document type; the
  // declaration's own line may hold it.
  std::size_t at = begin;
  for (;;) {
    at = text.find('<', at);
    if (at == std::string_view::npos || at + 1 >= text.size()) return std::string_view::npos;
    const char c = text[at + 1];
    if (c == '?') {
      at = text.find("?>", at);
    } else if (text.substr(at).starts_with("<!--")) {
      at = text.find("-->", at);
    } else if (c == '!') {
      // A document type, with its internal subset in brackets.
      const std::size_t bracket = text.find_first_of("[>", at);
      at = bracket != std::string_view::npos && text[bracket] == '[' ? text.find("]", bracket) : bracket;
    } else {
      break;
    }
    if (at == std::string_view::npos) return at;
  }
  std::size_t name_end = at + 1;
  while (name_end < text.size() && is_xml_name_byte(text[name_end])) ++name_end;
  if (name_end == at + 1) return std::string_view::npos;
  const std::string closer = "\n</" + std::string(text.substr(at + 1, name_end - at - 1));
  // The root's end tag comes before the next document's declaration: a
  // document whose root never closes must not reach into the next one.
  const std::size_t next_declaration = text.find("\n<?xml ", at);
  const std::size_t limit = next_declaration == std::string_view::npos ? text.size() : next_declaration + 1;
  for (std::size_t hit = text.find(closer, at); hit < limit; hit = text.find(closer, hit + 1)) {
    const std::size_t after = hit + closer.size();
    if (after < text.size() && (text[after] == '>' || text[after] == ' ' || text[after] == '\t')) {
      return next_line_start(text, hit + 1);
    }
  }
  // A report written without line breaks between its elements (as pytest
  // writes its JUnit report) ends with the line that the root's end tag ends.
  const std::string end_tag = closer.substr(1) + ">";
  for (std::size_t hit = text.find(end_tag, at); hit < limit; hit = text.find(end_tag, hit + 1)) {
    const std::size_t after = text.find_first_not_of(" \t\r", hit + end_tag.size());
    if (after == std::string_view::npos || text[after] == '\n') return next_line_start(text, hit);
  }
  return std::string_view::npos;
}

// A server's access record written as one JSON object (nginx's escape=json
// log format): the keys of a request's method and status, each as a key.
bool is_json_access_line(std::string_view line) {
  line = without_cr(line);
  if (line.size() < 2 || line.front() != '{' || line.back() != '}') return false;
  return text::contains_any(line, {"\"request_method\":", "\"method\":", "\"ClientRequestMethod\":"}) &&
         text::contains_any(line, {"\"status\":", "\"response_status\":", "\"EdgeResponseStatus\":"});
}

// "host ident user [time] \"request\" status size ...", or a JSON record of a
// request: a line of a web server's access log. The three fields before the
// time are told by their blanks, which rules out most other lines within a few bytes.
bool is_access_line(std::string_view line) {
  if (!line.empty() && line[0] == '{') return is_json_access_line(line);
  const auto first = static_cast<unsigned char>(line.empty() ? ' ' : line[0]);
  if (!text::is_ascii_digit(static_cast<char>(first)) && first != ':' && !text::is_ascii_letter(static_cast<char>(first))) {
    return false;
  }
  constexpr std::size_t kFieldBytes = 64;
  std::size_t at = 0;
  for (int field = 0; field < 3; ++field) {
    const std::size_t blank = line.substr(0, at + kFieldBytes).find(' ', at);
    if (blank == std::string_view::npos || blank == at) return false;
    at = blank + 1;
  }
  if (at >= line.size() || line[at] != '[') return false;
  const std::size_t close = line.substr(0, at + kFieldBytes).find("] \"", at);
  if (close == std::string_view::npos) return false;
  const std::size_t request_end = line.find("\" ", close + 3);
  if (request_end == std::string_view::npos) return false;
  const std::string_view rest = without_cr(line.substr(request_end + 2));
  return rest.size() >= 3 && text::is_ascii_digit(rest[0]) && text::is_ascii_digit(rest[1]) &&
         text::is_ascii_digit(rest[2]) && (rest.size() == 3 || rest[3] == ' ');
}

// The end of the access log whose lines go on at `begin` (just after its
// last line), and how many lines it holds.
std::pair<std::size_t, std::size_t> access_log_end(std::string_view text, std::size_t begin) {
  std::size_t lines = 0;
  std::size_t at = begin;
  while (at < text.size() && is_access_line(line_from(text, at))) {
    at = next_line_start(text, at);
    ++lines;
  }
  return {std::min(at, text.size()), lines};
}

// The seam moved past the end of the access log it would cut, or `seam`.
std::size_t access_log_safe_seam(std::string_view text, std::size_t floor, std::size_t seam) {
  if (seam <= floor || seam >= text.size() || !is_access_line(line_from(text, seam))) return seam;
  if (!is_access_line(line_from(text, previous_line_start(text, seam)))) return seam;
  return access_log_end(text, seam).first;
}

// The value after a key's ": " or an item's "- " opens a block scalar ("|", ">-", "|2").
bool opens_block_scalar(std::string_view entry) {
  while (entry.starts_with("- ")) entry = text::trim(entry.substr(2));
  const std::size_t colon = entry.find(": ");
  std::string_view value = text::trim(colon == std::string_view::npos ? entry : entry.substr(colon + 1));
  const std::size_t comment = value.find(" #");
  if (comment != std::string_view::npos) value = text::trim(value.substr(0, comment));
  if (value.empty() || (value[0] != '|' && value[0] != '>')) return false;
  return value.substr(1).find_first_not_of("+-0123456789") == std::string_view::npos;
}

// What the lines of a YAML text are: keys and items, those that open a
// block, those nested, and every line that is not a comment or a marker
// ("---", "...", a directive). A block scalar's text is none of them.
struct YamlShape {
  std::size_t lines = 0;
  std::size_t entries = 0;
  std::size_t nested = 0;
  std::size_t blocks = 0;
  bool fits = true;  // every line at the left edge may stand there in YAML
  // Enough keys and items, two blocks at least, half of the keys and items
  // or more nested, and most of its lines keys or items.
  bool is_document() const {
    return entries >= kYamlBlockEntries && blocks >= kYamlBlockBlocks && 2 * nested >= entries &&
           2 * entries > lines;
  }
};

YamlShape measure_yaml(std::string_view text) {
  YamlShape shape;
  // Lines more indented than this belong to a block scalar's text.
  std::size_t scalar_indent = std::string_view::npos;
  for (std::size_t at = 0; at < text.size(); at = next_line_start(text, at)) {
    const std::string_view line = without_cr(line_from(text, at));
    const std::string_view t = text::trim(line);
    if (t.empty()) continue;
    const std::size_t indent = line.find_first_not_of(' ');
    if (scalar_indent != std::string_view::npos && indent > scalar_indent) continue;
    scalar_indent = std::string_view::npos;
    if (indent == 0 && !is_yaml_left_edge_line(line)) {
      shape.fits = false;
      return shape;
    }
    if (t[0] == '#' || t.starts_with("---") || t == "..." || (indent == 0 && t[0] == '%')) continue;
    ++shape.lines;
    if (!is_yaml_key_line(t) && !is_yaml_item_line(t)) continue;
    ++shape.entries;
    if (t.back() == ':') ++shape.blocks;
    if (indent > 0 || (t.size() > 2 && t[0] == '-' && is_yaml_key_line(text::trim(t.substr(1))))) ++shape.nested;
    if (opens_block_scalar(t)) scalar_indent = indent;
  }
  return shape;
}

// The end of a YAML document without "---" that opens at `begin` (see
// kYamlBlock), npos when its lines do not have a document's shape (see
// YamlShape). A log's "Error: x" lines, with a "Summary:" and a few lines
// under it, are no document.
std::size_t yaml_block_end(std::string_view text, std::size_t begin) {
  const std::size_t end = yaml_document_end(text, begin);
  if (end == std::string_view::npos) return end;
  return measure_yaml(text.substr(begin, end - begin)).is_document() ? end : std::string_view::npos;
}

// Whether an assignment's value opens a multi-line string that its line does not close.
std::string_view opened_multiline_string(std::string_view line) {
  const std::size_t eq = line.find('=');
  if (eq == std::string_view::npos) return {};
  const std::string_view value = text::trim(line.substr(eq + 1));
  for (const std::string_view quotes : {std::string_view("\"\"\""), std::string_view("'''")}) {
    if (value.starts_with(quotes) && value.find(quotes, 3) == std::string_view::npos) return quotes;
  }
  return {};
}

// The end of the TOML or INI document that opens at `begin`: after its last
// line before the first line at the left edge that is none of its (a header,
// a key, a comment, a closing bracket); lines of a multi-line string are its
// own. npos when it holds no table header or fewer than kTomlKeys keys.
std::size_t toml_document_end(std::string_view text, std::size_t begin) {
  std::size_t end = std::string_view::npos;
  std::size_t headers = 0;
  std::size_t keys = 0;
  std::string_view open_string;
  for (std::size_t at = begin; at < text.size(); at = next_line_start(text, at)) {
    const std::string_view line = without_cr(line_from(text, at));
    if (!open_string.empty()) {
      if (line.find(open_string) != std::string_view::npos) open_string = {};
      end = next_line_start(text, at);
      continue;
    }
    if (text::is_blank(line)) continue;
    const bool indented = line[0] == ' ' || line[0] == '\t';
    if (!indented && !is_toml_left_edge_line(line)) break;
    const std::string_view t = text::trim(line);
    if (is_toml_table_line(t)) {
      ++headers;
    } else if (t[0] != '#' && t[0] != ';' && is_toml_assignment(t)) {
      ++keys;
      open_string = opened_multiline_string(t);
    }
    end = next_line_start(text, at);
  }
  return headers >= 1 && keys >= kTomlKeys ? end : std::string_view::npos;
}

// The table header that ends at `end` is followed by a key of its table (or a comment).
bool opens_toml_table(std::string_view text, std::size_t end) {
  if (end + 1 >= text.size()) return false;
  const std::string_view next = without_cr(line_from(text, end + 1));
  const std::string_view t = text::trim(next);
  return !t.empty() && (t[0] == '#' || t[0] == ';' || is_toml_assignment(t)) && !is_toml_table_line(t);
}

// Where a document that opens at `at` starts: at the first of the lines just
// before it that `belongs` takes (blank lines between; at most
// kYamlBlockLeadLines of them), not before `floor`.
template <typename Belongs>
std::size_t lead_start(std::string_view text, std::size_t floor, std::size_t at, Belongs belongs) {
  std::size_t start = at;
  for (std::size_t n = 0; at > floor && n < kYamlBlockLeadLines; ++n) {
    const std::size_t begin = previous_line_start(text, at);
    if (begin < floor) break;
    const std::string_view line = without_cr(text.substr(begin, at - 1 - begin));
    at = begin;
    if (text::is_blank(line)) continue;
    if (!belongs(line)) break;
    start = begin;
  }
  return start;
}

// Where the TOML or INI document whose first table header is at `header`
// starts: at the first of the comments and keys before it (its top-level
// keys, blank lines between), not before `floor`.
std::size_t toml_document_start(std::string_view text, std::size_t floor, std::size_t header) {
  return lead_start(text, floor, header, [](std::string_view line) {
    return line[0] != ' ' && line[0] != '\t' && line[0] != '[' && is_toml_left_edge_line(line);
  });
}

// The end of a document of `kind` (YAML or XML) that opens at `begin`.
std::size_t document_end(std::string_view text, std::size_t begin, std::size_t kind) {
  if (kind == kYamlBlock) return yaml_block_end(text, begin);
  if (kind == kTomlDocument) return toml_document_end(text, begin);
  if (kind == kJsonLine) return next_line_start(text, begin);
  return kind == kYamlDocument ? yaml_document_end(text, begin) : xml_document_end(text, begin);
}

// The line at [begin, end) is a key at the left edge that opens a block
// ("metadata:"), and the next line is a key or an item under it.
bool opens_yaml_block(std::string_view text, std::size_t begin, std::size_t end) {
  std::string_view line = text.substr(begin, end - begin);
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
  if (line.size() < 2 || line.back() != ':' || !is_yaml_key_line(line)) return false;
  const std::string_view next = without_cr(line_from(text, end + 1));
  const std::string_view t = text::trim(next);
  if (t.empty() || !(is_yaml_key_line(t) || is_yaml_item_line(t))) return false;
  return next[0] == ' ' || is_yaml_item_line(next);
}

// Where the YAML document whose block opens at `key` starts: at the first of
// the comments and top-level keys before it, blank lines between ("name:",
// "on:" and "permissions:" of a workflow, each a paragraph of its own), not
// before `floor`. `comments_only`: the document opens at `key` with "---" or
// a directive, and only its header of comments comes before it.
std::size_t yaml_block_start(std::string_view text, std::size_t floor, std::size_t key, bool comments_only = false) {
  return lead_start(text, floor, key, [comments_only](std::string_view line) {
    if (line[0] == ' ' || line[0] == '\t' || line.starts_with("---") || !is_yaml_left_edge_line(line)) return false;
    return !comments_only || line[0] == '#';
  });
}

// The line at [begin, end) is one JSON document printed on one line, with no
// line of JSON on either side.
bool opens_json_line(std::string_view text, std::size_t begin, std::size_t end) {
  const std::string_view line = without_cr(text.substr(begin, end - begin));
  if (line.size() < kJsonLineBytes) return false;
  const char close = line.back();
  if (!((line[0] == '{' && line[1] == '"' && close == '}') ||
        (line[0] == '[' && (line[1] == '{' || line[1] == '"' || line[1] == '[') && close == ']'))) {
    return false;
  }
  const auto jsonish = [](std::string_view l) { return !l.empty() && (l[0] == '{' || l[0] == '['); };
  const std::string_view before = begin == 0 ? std::string_view{} : line_from(text, previous_line_start(text, begin));
  const std::string_view after = end >= text.size() ? std::string_view{} : line_from(text, end + 1);
  return !jsonish(before) && !jsonish(after);
}

// The run kind a line's first byte points to, before that kind's own test.
// `settled`: the answer stands as it is (a document, a GitLab section, or a
// line no run opens).
struct OpeningGuess {
  std::size_t kind;
  bool settled;
};

// A line that opens with blanks, a control byte or a character of many
// bytes, which trimming may take away: only a banner may follow, and after
// blanks its "=" comes first.
OpeningGuess guess_after_lead(std::string_view line) {
  const std::size_t lead = line.find_first_not_of(" \t");
  if (lead == std::string_view::npos) return {kNoRun, true};
  const auto next = static_cast<unsigned char>(line[lead]);
  if (next != '=' && next >= ' ' && next < 0x80) return {kNoRun, true};
  return {0, false};
}

// Each opening line starts with its own words, a timestamp before them, the
// "=" of a banner, or blanks before one, so the first byte rules out most
// lines without a look further.
OpeningGuess guess_opening(std::string_view line) {
  const auto first = static_cast<unsigned char>(line[0]);
  switch (first) {
    case '=':
      return {0, false};
    case 'R':
      return {1, false};
    case 's':
      // A GitLab job kept without its runner header opens at the runner's first section.
      return {opens_gitlab(line) ? 1 : kNoRun, true};
    case 'C':
      return {2, false};
    case 'S':
      return {3, false};
    case '[':
      if (is_toml_table_line(without_cr(line))) return {kTomlDocument, true};
      return {opens_json_array(line) ? std::size_t{5} : std::size_t{3}, false};
    case '{':
      return {4, false};
    case '<':
      return {line.starts_with("<?xml ") ? kXmlDocument : kNoRun, true};
    case '-':
    case '%': {
      const std::string_view t = without_cr(line);
      return {t == "---" || t.starts_with("%YAML ") ? kYamlDocument : kNoRun, true};
    }
    default:
      break;
  }
  if (text::is_ascii_digit(static_cast<char>(first))) return {opens_github(line) ? std::size_t{2} : std::size_t{0}, false};
  if (first > ' ' && first < 0x7F) return {kNoRun, true};
  return guess_after_lead(line);
}

// The kind of run `line` opens, kNoRun for none.
std::size_t opening_kind(std::string_view line) {
  if (line.empty()) return kNoRun;
  const OpeningGuess guess = guess_opening(line);
  if (guess.settled) return guess.kind;
  const RunKind& run = kRunKinds[guess.kind];
  if (!run.opens(line) || find_bytes(line, 0, line.size(), run.opener) == std::string_view::npos) return kNoRun;
  return guess.kind;
}

// The start of the first line in [from, to) that `kind` says ends its run; npos when none does.
std::size_t find_closer(std::string_view text, std::size_t from, std::size_t to, const RunKind& kind) {
  const bool at_line_start = kind.closer_mark.front() == '\n';
  for (std::size_t at = find_bytes(text, from == 0 || !at_line_start ? from : from - 1, to, kind.closer_mark);
       at != std::string_view::npos;) {
    const std::size_t begin = at_line_start ? at + 1 : line_start_of(text, at);
    const std::size_t next = next_line_start(text, begin);
    if (begin >= from && kind.closes(line_from(text, begin))) return begin;
    at = find_bytes(text, at_line_start ? next - 1 : next, to, kind.closer_mark);
  }
  return std::string_view::npos;
}

// The first of `openings` (in order) of `kind` that starts at or after `from`; npos when none does.
std::size_t next_opening(std::span<const RunOpening> openings, std::size_t from, std::size_t kind) {
  const auto at = std::lower_bound(openings.begin(), openings.end(), from,
                                   [](const RunOpening& o, std::size_t pos) { return o.at < pos; });
  const auto hit = std::find_if(at, openings.end(), [&](const RunOpening& o) { return o.kind == kind; });
  return hit == openings.end() ? std::string_view::npos : hit->at;
}

// The end of the run of `kind` whose lines go on at `from`: just after the
// line that ends it, looked for up to the next run of its kind (runs of one
// kind do not nest); npos when it does not end (a run cut short, as a
// killed job's log is, is not known to be one).
std::size_t run_end(std::string_view text, std::size_t from, std::size_t kind, std::span<const RunOpening> openings) {
  const std::size_t next_run = next_opening(openings, from, kind);
  const std::size_t closer =
      find_closer(text, from, next_run == std::string_view::npos ? text.size() : next_run, kRunKinds[kind]);
  return closer == std::string_view::npos ? closer : next_line_start(text, closer);
}

// ---- Traces ----

constexpr std::string_view kPythonHeader = "Traceback (most recent call last):";

bool is_identifier_byte(char c) {
  return text::is_ascii_letter(c) || text::is_ascii_digit(c) || c == '_' || c == '$';
}

// "pkg.Name" or "pkg.Name: message": a dotted name of identifiers, alone or before ": ".
bool starts_with_raised_name(std::string_view line) {
  std::size_t at = 0;
  while (at < line.size() && (is_identifier_byte(line[at]) || (line[at] == '.' && at > 0))) ++at;
  if (at == 0 || text::is_ascii_digit(line[0]) || line[at - 1] == '.') return false;
  return at == line.size() || line.substr(at).starts_with(": ") || line.substr(at) == ":";
}


// The line at `begin` opens a Python traceback: its header, then a frame.
bool opens_python_trace(std::string_view text, std::size_t begin, std::size_t end) {
  if (without_cr(text.substr(begin, end - begin)) != kPythonHeader || end >= text.size()) return false;
  return text.substr(end + 1).starts_with("  File \"");
}

// A frame line of a Java trace: "\tat pkg.Class.method(File.java:12)".
bool is_java_frame_start(std::string_view text, std::size_t at) { return text.substr(at).starts_with("\tat "); }

// The line at `begin` opens a Java trace: an exception's line (perhaps after
// "Exception in thread "main" " or "Caused by: "), then a frame.
bool opens_java_trace(std::string_view text, std::size_t begin, std::size_t end) {
  if (end >= text.size() || !is_java_frame_start(text, end + 1)) return false;
  std::string_view line = without_cr(text.substr(begin, end - begin));
  if (line.empty() || line[0] == ' ' || line[0] == '\t') return false;
  if (line.starts_with("Exception in thread \"")) {
    const std::size_t close = line.find('"', 21);
    if (close == std::string_view::npos || close + 1 >= line.size() || line[close + 1] != ' ') return false;
    line.remove_prefix(close + 2);
  } else if (line.starts_with("Caused by: ")) {
    line.remove_prefix(11);
  }
  return line.find('.') != std::string_view::npos && starts_with_raised_name(line);
}

// The end of the trace whose head line starts at `begin` (just after its last
// line), npos when it is cut short before its end.
std::size_t trace_end(std::string_view text, std::size_t begin, std::size_t kind) {
  std::size_t at = next_line_start(text, begin);
  if (kind == kPythonTraces) {
    // Frames, and their source and caret lines, are indented; the exception's line is not.
    while (at < text.size() && text[at] == ' ') at = next_line_start(text, at);
    if (at >= text.size()) return std::string_view::npos;
    return starts_with_raised_name(without_cr(line_from(text, at))) ? next_line_start(text, at)
                                                                         : std::string_view::npos;
  }
  // Frames, "... 3 more", and the sections of causes and suppressed exceptions.
  while (at < text.size()) {
    const std::string_view line = line_from(text, at);
    const std::string_view t = text::trim_start(line);
    const bool indented = !line.empty() && (line[0] == '\t' || line[0] == ' ');
    const bool part = (indented && (t.starts_with("at ") || t.starts_with("... ") || t.starts_with("Caused by: ") ||
                                    t.starts_with("Suppressed: "))) ||
                      line.starts_with("Caused by: ");
    if (!part) break;
    at = next_line_start(text, at);
  }
  return at;
}

// A line that divides the sections of a tool's report ("=====", "-----", "_____ test_a _____").
bool is_divider_line(std::string_view line) {
  const std::string_view t = text::trim(line);
  if (t.size() < 10 || (t[0] != '=' && t[0] != '-' && t[0] != '_')) return false;
  // Its title, if any, stands between runs of the one character.
  return t.substr(0, 5).find_first_not_of(t[0]) == std::string_view::npos &&
         t.substr(t.size() - 5).find_first_not_of(t[0]) == std::string_view::npos;
}

// The sentence Python prints between the tracebacks of a chained exception.
bool is_chain_sentence(std::string_view line) {
  return line.starts_with("During handling of the above exception") ||
         line.starts_with("The above exception was the direct cause");
}

// The head of a record in java.util.logging's default form ("Dec 15, 2026
// 7:14:00 AM com.shop.Orders main"), which writes a blank line after each
// logged trace.
bool is_logging_record_head(std::string_view line) {
  std::size_t at = 0;
  const auto take_digits = [&](std::size_t least, std::size_t most) {
    std::size_t n = 0;
    for (; at < line.size() && n < most && text::is_ascii_digit(line[at]); ++at) ++n;
    return n >= least;
  };
  const auto take = [&](std::string_view literal) {
    if (!line.substr(at).starts_with(literal)) return false;
    at += literal.size();
    return true;
  };
  if (line.size() < 4 || line[0] < 'A' || line[0] > 'Z' || line[1] < 'a' || line[1] > 'z' || line[2] < 'a' ||
      line[2] > 'z' || line[3] != ' ') {
    return false;
  }
  at = 4;
  return take_digits(1, 2) && take(", ") && take_digits(4, 4) && take(" ") && take_digits(1, 2) && take(":") &&
         take_digits(2, 2) && take(":") && take_digits(2, 2) && (take(" AM ") || take(" PM "));
}

// Whether the lines in [begin, end) are few enough, and none of them a
// divider, to lie between two traces of one run. A blank line parts the
// sections of a tool's own report (Maven's test failures, each with its
// trace), unless it only sets off the sentence of a chained exception, or
// ends a logged trace before the next record's head or the next trace.
bool is_gap_between_traces(std::string_view text, std::size_t begin, std::size_t end) {
  std::size_t lines = 0;
  bool blank = false;
  bool chain = false;
  for (std::size_t at = begin; at < end; at = next_line_start(text, at)) {
    const std::string_view line = line_from(text, at);
    if (++lines > kTraceGapLines || is_divider_line(line)) return false;
    if (text::is_blank(line)) {
      // A blank line alone between two traces, or one before a logged
      // record's head, follows a logged trace.
      const std::size_t next = next_line_start(text, at);
      const bool alone = at == begin && next >= end;
      blank = blank || !(alone || (next < end && is_logging_record_head(without_cr(line_from(text, next)))));
    }
    chain = chain || is_chain_sentence(line);
  }
  return !blank || chain;
}

// The end of the run of traces whose first trace opens at `begin`, and how
// many traces it holds: trace after trace, while the next one (the first
// opening after the last trace's end, of any kind) is of this kind and
// close. npos when the first trace is cut short.
std::pair<std::size_t, std::size_t> trace_run_end(std::string_view text, std::size_t begin, std::size_t kind,
                                                  std::span<const RunOpening> openings) {
  std::size_t end = trace_end(text, begin, kind);
  if (end == std::string_view::npos) return {end, 0};
  std::size_t traces = 1;
  const auto by_place = [](const RunOpening& o, std::size_t pos) { return o.at < pos; };
  for (;;) {
    const auto next = std::lower_bound(openings.begin(), openings.end(), end, by_place);
    if (next == openings.end() || next->kind != kind || !is_gap_between_traces(text, end, next->at)) break;
    const std::size_t next_end = trace_end(text, next->at, kind);
    if (next_end == std::string_view::npos) break;
    end = next_end;
    ++traces;
  }
  return {end, traces};
}

// The seam moved past the end of the run of traces that one of the traces
// opened in [floor, seam) is part of, or `seam`: a trace and the traces
// after it stay together.
std::size_t trace_safe_seam(std::string_view text, std::size_t floor, std::size_t seam,
                            std::span<const RunOpening> openings) {
  const std::span<const RunOpening> in = openings_in(openings, floor, seam);
  const auto last = std::find_if(in.rbegin(), in.rend(), [](const RunOpening& o) { return is_trace_kind(o.kind); });
  if (last == in.rend()) return seam;
  const std::size_t end = trace_run_end(text, last->at, last->kind, openings).first;
  return end == std::string_view::npos || end <= seam ? seam : end;
}

// The seam moved past the end of the YAML or XML document one of whose
// openings ("---", a directive, a declaration) in [floor, seam) it would
// cut, or `seam`.
std::size_t document_safe_seam(std::string_view text, std::size_t floor, std::size_t seam,
                               std::span<const RunOpening> openings) {
  const std::span<const RunOpening> in = openings_in(openings, floor, seam);
  // A key found by its shape inside a document opened by "---" is no
  // document of its own: the opening before it is looked at then.
  constexpr std::size_t kLookBack = 4;
  std::size_t looked = 0;
  for (auto o = in.rbegin(); o != in.rend() && looked < kLookBack; ++o) {
    if (o->kind != kYamlDocument && o->kind != kXmlDocument && o->kind != kYamlBlock && o->kind != kTomlDocument) {
      continue;
    }
    ++looked;
    const std::size_t end = document_end(text, o->at, o->kind);
    if (end == std::string_view::npos && (o->kind == kYamlBlock || o->kind == kTomlDocument)) continue;
    return end == std::string_view::npos || end <= seam ? seam : end;
  }
  return seam;
}

// The seam moved past the end of a run of `kind` that opened in [floor, seam)
// and has not ended before the seam, or `seam`.
std::size_t run_kind_safe_seam(std::string_view text, std::size_t floor, std::size_t seam, std::size_t kind,
                               std::span<const RunOpening> openings) {
  std::size_t opened = std::string_view::npos;
  for (const RunOpening& o : openings_in(openings, floor, seam)) {
    if (o.kind != kind) continue;
    // A line the seam cuts opens a run before it only by the words before the cut.
    if (next_line_start(text, o.at) > seam &&
        find_bytes(text, o.at, seam, kRunKinds[kind].opener) == std::string_view::npos) {
      continue;
    }
    opened = o.at;
  }
  if (opened == std::string_view::npos) return seam;
  if (find_closer(text, next_line_start(text, opened), seam, kRunKinds[kind]) != std::string_view::npos) return seam;
  const std::size_t end = run_end(text, seam, kind, openings);
  return end == std::string_view::npos ? seam : end;
}

}  // namespace

bool opens_gitlab_job(std::string_view line) {
  if (line.starts_with("Running with gitlab-runner")) return true;
  if (!line.starts_with("section_start:")) return false;
  // "section_start:<time>:<name>", then a carriage return or the line's end.
  const std::size_t colon = line.find(':', 14);
  if (colon == std::string_view::npos) return false;
  const std::string_view name = line.substr(colon + 1);
  for (const std::string_view first : {std::string_view("prepare_executor"), std::string_view("resolve_secrets")}) {
    if (name.starts_with(first) && (name.size() == first.size() || name[first.size()] == '\r' ||
                                    name[first.size()] == '[')) {
      return true;
    }
  }
  return false;
}

namespace {

// Reads the lines of a stretch of text, one phase per way a run opens, and
// lists where each run opens.
class RunOpeningScanner {
 public:
  RunOpeningScanner(std::string_view text, std::size_t first) : text_(text), first_(first) {}

  void scan_line(std::size_t at, std::size_t end) {
    ++line_;
    std::size_t kind = opening_kind(text_.substr(at, end - at));
    if (kind == kNoRun) kind = trace_kind(at, end);
    std::size_t opens_at = at;
    kind = document_kind(kind, at, end, opens_at);
    if (kind == kNoRun) kind = block_or_json_line_kind(at, end, opens_at);
    kind = access_log_kind(kind, at, end);
    kind = gitlab_kind(kind, at, end);
    if (kind != kNoRun) found_.push_back(RunOpening{opens_at, static_cast<std::uint8_t>(kind)});
  }

  std::vector<RunOpening> take() { return std::move(found_); }

 private:
  // Openings stay in order: a document starts after the one before.
  std::size_t earliest_start() const {
    return found_.empty() ? first_ : next_line_start(text_, found_.back().at);
  }

  // A trace opens where its first frame follows: a byte or two of the next line tell most lines apart.
  std::size_t trace_kind(std::size_t at, std::size_t end) const {
    if (end + 1 >= text_.size()) return kNoRun;
    if (text_[at] == 'T' && opens_python_trace(text_, at, end)) return kPythonTraces;
    if (text_[end + 1] == '\t' && opens_java_trace(text_, at, end)) return kJavaTraces;
    return kNoRun;
  }

  std::size_t document_kind(std::size_t kind, std::size_t at, std::size_t end, std::size_t& opens_at) const {
    if (kind == kYamlDocument) {
      opens_at = yaml_block_start(text_, earliest_start(), at, true);
    } else if (kind == kTomlDocument && !opens_toml_table(text_, end)) {
      // A log's bare "[INFO]" line, with the log's lines after it, opens nothing.
      return kNoRun;
    } else if (kind == kTomlDocument) {
      opens_at = toml_document_start(text_, earliest_start(), at);
    }
    return kind;
  }

  std::size_t block_or_json_line_kind(std::size_t at, std::size_t end, std::size_t& opens_at) const {
    if (end <= at) return kNoRun;
    const char last = text_[end - 1] == '\r' && end - 1 > at ? text_[end - 2] : text_[end - 1];
    if (last == ':' && end + 1 < text_.size() && opens_yaml_block(text_, at, end)) {
      opens_at = yaml_block_start(text_, earliest_start(), at);
      return kYamlBlock;
    }
    if ((last == '}' || last == ']') && (text_[at] == '{' || text_[at] == '[') && opens_json_line(text_, at, end)) {
      return kJsonLine;
    }
    return kNoRun;
  }

  // An access log opens at its first line.
  std::size_t access_log_kind(std::size_t kind, std::size_t at, std::size_t end) {
    const bool access = kind == kNoRun && is_access_line(text_.substr(at, end - at));
    if (access && !in_access_log_) kind = kAccessLog;
    in_access_log_ = access;
    return kind;
  }

  // The line of the last GitLab job's opening: the runner's first section
  // just after its header opens no second job.
  std::size_t gitlab_kind(std::size_t kind, std::size_t at, std::size_t end) {
    const bool near_gitlab_opening =
        gitlab_line_ != std::string_view::npos && line_ - gitlab_line_ <= kGitlabHeaderLines;
    if (kind == kGitlabJob) {
      gitlab_line_ = line_;
      if (near_gitlab_opening) kind = kNoRun;
    } else if (near_gitlab_opening && closes_gitlab(text_.substr(at, end - at))) {
      // A short job ended: the next section opens the next job.
      gitlab_line_ = std::string_view::npos;
    }
    return kind;
  }

  std::string_view text_;
  std::size_t first_;
  std::vector<RunOpening> found_;
  bool in_access_log_ = false;
  std::size_t line_ = 0;
  std::size_t gitlab_line_ = std::string_view::npos;
};

}  // namespace

std::vector<RunOpening> run_openings(std::string_view text, std::size_t from, std::size_t to) {
  to = std::min(to, text.size());
  std::size_t at = from == 0 || from >= text.size() || text[from - 1] == '\n' ? from : next_line_start(text, from);
  RunOpeningScanner scanner(text, at);
  while (at < to) {
    const void* lf = std::memchr(text.data() + at, '\n', text.size() - at);
    const std::size_t end = lf == nullptr ? text.size() : static_cast<std::size_t>(static_cast<const char*>(lf) - text.data());
    scanner.scan_line(at, end);
    at = end + 1;
  }
  return scanner.take();
}

std::span<const RunOpening> openings_in(std::span<const RunOpening> openings, std::size_t from, std::size_t to) {
  const auto by_place = [](const RunOpening& o, std::size_t pos) { return o.at < pos; };
  const auto first = std::lower_bound(openings.begin(), openings.end(), from, by_place);
  const auto last = std::lower_bound(first, openings.end(), to, by_place);
  return {first, last};
}

std::size_t run_safe_seam(std::string_view text, std::size_t floor, std::size_t seam,
                          std::span<const RunOpening> openings) {
  std::size_t safe = seam;
  for (std::size_t kind = 0; kind < kRunKinds.size(); ++kind) {
    safe = std::max(safe, run_kind_safe_seam(text, floor, seam, kind, openings));
  }
  safe = std::max(safe, trace_safe_seam(text, floor, seam, openings));
  safe = std::max(safe, document_safe_seam(text, floor, seam, openings));
  safe = std::max(safe, access_log_safe_seam(text, floor, seam));
  return diff_safe_seam(text, floor, safe);
}

std::size_t run_safe_seam(std::string_view text, std::size_t floor, std::size_t seam) {
  return run_safe_seam(text, floor, seam, run_openings(text));
}

std::vector<RunExtent> runs_within(std::string_view text, std::span<const RunOpening> openings) {
  // Openings are in order and each line opens one kind at most: the runs are
  // found in order, and one that opens inside another is part of it.
  std::vector<RunExtent> runs;
  std::size_t reach = 0;
  for (const RunOpening& o : openings) {
    if (o.at < reach) continue;
    // A JSON document, or YAML found by its shape, right under a line of
    // other text (a hosting CLI's command line before its listing, the
    // "<!-- YAML" of a page's metadata) is read with that line, as before:
    // the line tells its reader what follows. One after a prompt, a blank
    // line or at the start is a document of its own.
    if ((is_json_kind(o.kind) || o.kind == kYamlBlock || o.kind == kTomlDocument) && o.at > 0) {
      const std::string_view before = without_cr(line_from(text, previous_line_start(text, o.at)));
      if (!text::is_blank(before) && !before.starts_with("$ ")) continue;
    }
    if (o.kind == kYamlDocument || o.kind == kXmlDocument || o.kind == kYamlBlock || o.kind == kJsonLine ||
        o.kind == kTomlDocument) {
      const std::size_t end = document_end(text, o.at, o.kind);
      if (end == std::string_view::npos) continue;
      runs.push_back(RunExtent{o.at, end, o.kind});
      reach = end;
      continue;
    }
    if (o.kind == kAccessLog) {
      const auto [end, lines] = access_log_end(text, o.at);
      reach = end;
      if (lines >= kAccessLinesInARun) runs.push_back(RunExtent{o.at, end, o.kind});
      continue;
    }
    if (is_trace_kind(o.kind)) {
      const auto [end, traces] = trace_run_end(text, o.at, o.kind, openings);
      if (end == std::string_view::npos) continue;
      // The traces of a run too short to be one are not looked at again, one by one.
      reach = end;
      if (traces >= kTracesInARun) runs.push_back(RunExtent{o.at, end, o.kind});
      continue;
    }
    const std::size_t end = run_end(text, next_line_start(text, o.at), o.kind, openings);
    if (end == std::string_view::npos) continue;
    runs.push_back(RunExtent{o.at, end, o.kind});
    reach = end;
  }
  return runs;
}

bool is_trace_run(const RunExtent& run) { return is_trace_kind(run.kind); }
bool is_document_run(const RunExtent& run) { return is_document_kind(run.kind); }
bool is_json_run(const RunExtent& run) { return is_json_kind(run.kind); }

std::vector<RunExtent> runs_within(std::string_view text) { return runs_within(text, run_openings(text)); }

bool has_yaml_document_shape(std::string_view text) {
  const YamlShape shape = measure_yaml(text);
  return shape.fits && shape.is_document();
}

bool is_whole_document(std::string_view text) {
  return is_whole_json_document(text, text) || is_whole_yaml_document(text, text) || has_yaml_document_shape(text) ||
         is_whole_toml_document(text, text) || is_whole_xml_document(text, text);
}

}  // namespace brevitron

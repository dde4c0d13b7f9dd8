#include "core/content_analyzer/run_ends.hpp"

#include "core/text/ascii.hpp"
#include "core/utils/text.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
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

// The last non-blank line of `text`, trimmed.
std::string_view last_line(std::string_view text) {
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

// "=== title ===": a line of "=" on both sides of its words.
std::string_view banner_words(std::string_view line) {
  if (line.size() < 8 || !line.starts_with("==") || !line.ends_with("==")) return {};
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
  return std::any_of(kOutcomes.begin(), kOutcomes.end(),
                     [&](std::string_view o) { return outcomes.find(o) != std::string_view::npos; });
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
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || text::is_ascii_digit(c) || c == '_' || c == '-' || c == '.' ||
           c == ' ';
  });
}

bool is_toml_header(std::string_view line) { return line.front() == '[' && line.find(']') != std::string_view::npos; }

bool is_toml_left_edge_line(std::string_view line) {
  return line[0] == '#' || line[0] == ';' || is_toml_header(line) || is_toml_assignment(line) || line[0] == ']' ||
         line[0] == '}';
}

// The first non-blank line of `text`, right ends trimmed; a leading byte-order mark is skipped.
std::string_view first_line(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  const std::vector<std::string_view> lines = first_lines(text, 1);
  return lines.empty() ? std::string_view{} : lines.front();
}

}  // namespace

bool is_whole_pytest_session(std::string_view head, std::string_view tail) {
  const std::vector<std::string_view> first = first_lines(head, kHeadLines);
  const bool opens = std::any_of(first.begin(), first.end(),
                                 [](std::string_view l) { return banner_words(l) == "test session starts"; });
  if (!opens) return false;
  return is_pytest_summary(last_line(tail));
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

bool is_whole_diff(std::string_view head, std::string_view tail) {
  const std::vector<std::string_view> first = first_lines(head, 2);
  const bool opens = (!first.empty() && first[0].starts_with("diff --git a/")) ||
                     (first.size() == 2 && first[0].starts_with("--- ") && first[1].starts_with("+++ "));
  if (!opens) return false;
  // The last line as it stands: a blank context line is a single space.
  std::string_view last = tail;
  while (last.ends_with('\n')) last.remove_suffix(1);
  last = last.substr(last.rfind('\n') == std::string_view::npos ? 0 : last.rfind('\n') + 1);
  if (last.ends_with('\r')) last.remove_suffix(1);
  return !last.empty() && (last[0] == ' ' || last[0] == '+' || last[0] == '-' || last[0] == '\\' ||
                           last.starts_with("@@ ") || last.starts_with("Binary files "));
}

bool is_whole_yaml_document(std::string_view head, std::string_view tail) {
  const std::string_view first = first_line(head);
  if (first.empty() || !(first.starts_with("---") || first[0] == '%' || is_yaml_item_line(first) ||
                         is_yaml_key_line(first))) {
    return false;
  }
  const std::string_view last = last_line(tail);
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
  const std::string_view first = first_line(head);
  if (first.empty()) return false;
  // Comments may come first: the first line that is not one opens the document.
  std::size_t headers = 0;
  std::size_t assignments = 0;
  bool opened = false;
  bool opens_right = false;
  const bool head_fits = left_edge_lines_fit(head, false, [&](std::string_view line) {
    const bool header = is_toml_header(line);
    const bool assignment = !header && is_toml_assignment(line);
    if (!opened && line[0] != '#' && line[0] != ';') {
      opened = true;
      opens_right = header || assignment;
    }
    headers += header ? 1 : 0;
    assignments += assignment ? 1 : 0;
    return is_toml_left_edge_line(line);
  });
  const std::string_view last = last_line(tail);
  return head_fits && opens_right && headers >= 1 && assignments >= 1 && !last.empty() &&
         left_edge_lines_fit(tail, true, is_toml_left_edge_line);
}

bool is_whole_xml_document(std::string_view head, std::string_view tail) {
  std::string_view rest = head;
  if (rest.starts_with("\xEF\xBB\xBF")) rest.remove_prefix(3);
  // The prolog: a declaration, processing instructions, comments and a document type, in any order.
  for (;;) {
    rest = text::trim_start(rest);
    if (rest.starts_with("<?")) {
      const std::size_t end = rest.find("?>");
      if (end == std::string_view::npos) return false;
      rest.remove_prefix(end + 2);
    } else if (rest.starts_with("<!--")) {
      const std::size_t end = rest.find("-->");
      if (end == std::string_view::npos) return false;
      rest.remove_prefix(end + 3);
    } else if (rest.starts_with("<!DOCTYPE") || rest.starts_with("<!doctype")) {
      // An internal subset holds declarations of its own, closed by "]>".
      const std::size_t subset = rest.find('[');
      const std::size_t close = rest.find('>');
      const std::size_t end = subset != std::string_view::npos && subset < close ? rest.find("]>") : close;
      if (end == std::string_view::npos) return false;
      rest.remove_prefix(end + (rest[end] == ']' ? 2 : 1));
    } else {
      break;
    }
  }
  if (rest.size() < 2 || rest[0] != '<') return false;
  const auto is_name_byte = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || text::is_ascii_digit(c) || c == '_' || c == '-' || c == '.' ||
           c == ':';
  };
  if (!((rest[1] >= 'a' && rest[1] <= 'z') || (rest[1] >= 'A' && rest[1] <= 'Z') || rest[1] == '_')) return false;
  std::size_t name_end = 1;
  while (name_end < rest.size() && is_name_byte(rest[name_end])) ++name_end;
  const std::string_view root = rest.substr(1, name_end - 1);
  // A web page is read by the plugins of the pages tools print (an error page, a report).
  if (root == "testsuites" || root == "testsuite" || root == "html" || root == "HTML") return false;
  // The input ends with the root's end tag ("</root>", blanks allowed before the ">").
  std::string_view end = tail;
  while (!end.empty() && (end.back() == '\n' || end.back() == '\r' || end.back() == ' ' || end.back() == '\t')) {
    end.remove_suffix(1);
  }
  if (!end.ends_with('>')) return false;
  end.remove_suffix(1);
  while (!end.empty() && (end.back() == ' ' || end.back() == '\t' || end.back() == '\n' || end.back() == '\r')) {
    end.remove_suffix(1);
  }
  return end.ends_with(root) && end.substr(0, end.size() - root.size()).ends_with("</");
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
  return std::any_of(kHeads.begin(), kHeads.end(), [&](std::string_view h) { return line.starts_with(h); });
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
bool opens_gitlab(std::string_view line) { return line.starts_with("Running with gitlab-runner"); }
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

constexpr std::array<RunKind, 4> kRunKinds = {{
    {"test session starts", opens_pytest, "==", closes_pytest},
    {"Running with gitlab-runner", opens_gitlab, "Job ", closes_gitlab},
    {"Current runner version", opens_github, "Cleaning up orphan processes", closes_github},
    {"Started by ", opens_jenkins, "Finished: ", closes_jenkins},
}};

constexpr std::size_t kNoRun = kRunKinds.size();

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

// The kind of run `line` opens, kNoRun for none. Each opening line starts
// with its own words, a timestamp before them, the "=" of a banner, or blanks
// before one, so the first byte rules out most lines without a look further.
std::size_t opening_kind(std::string_view line) {
  if (line.empty()) return kNoRun;
  const auto first = static_cast<unsigned char>(line[0]);
  std::size_t kind = kNoRun;
  if (first == '=') {
    kind = 0;
  } else if (first == 'R') {
    kind = 1;
  } else if (first == 'C') {
    kind = 2;
  } else if (first == 'S' || first == '[') {
    kind = 3;
  } else if (text::is_ascii_digit(static_cast<char>(first))) {
    kind = opens_github(line) ? 2 : 0;
  } else if (first > ' ' && first < 0x7F) {
    return kNoRun;
  } else {
    // Blanks, a control byte or a character of many bytes, which trimming may
    // take away: only a banner may follow, and after blanks its "=" comes first.
    const std::size_t lead = line.find_first_not_of(" \t");
    if (lead == std::string_view::npos) return kNoRun;
    const auto next = static_cast<unsigned char>(line[lead]);
    if (next != '=' && next >= ' ' && next < 0x80) return kNoRun;
    kind = 0;
  }
  const RunKind& run = kRunKinds[kind];
  if (!run.opens(line) || find_bytes(line, 0, line.size(), run.opener) == std::string_view::npos) return kNoRun;
  return kind;
}

// The start of the first line in [from, to) that `kind` says ends its run; npos when none does.
std::size_t find_closer(std::string_view text, std::size_t from, std::size_t to, const RunKind& kind) {
  for (std::size_t at = find_bytes(text, from, to, kind.closer_mark); at != std::string_view::npos;) {
    const std::size_t begin = line_start_of(text, at);
    const std::size_t next = next_line_start(text, begin);
    if (begin >= from && kind.closes(line_from(text, begin))) return begin;
    at = find_bytes(text, next, to, kind.closer_mark);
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

std::vector<RunOpening> run_openings(std::string_view text, std::size_t from, std::size_t to) {
  std::vector<RunOpening> found;
  to = std::min(to, text.size());
  std::size_t at = from == 0 || from >= text.size() || text[from - 1] == '\n' ? from : next_line_start(text, from);
  while (at < to) {
    const void* lf = std::memchr(text.data() + at, '\n', text.size() - at);
    const std::size_t end = lf == nullptr ? text.size() : static_cast<std::size_t>(static_cast<const char*>(lf) - text.data());
    const std::size_t kind = opening_kind(text.substr(at, end - at));
    if (kind != kNoRun) found.push_back(RunOpening{at, static_cast<std::uint8_t>(kind)});
    at = end + 1;
  }
  return found;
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
  return diff_safe_seam(text, floor, safe);
}

std::size_t run_safe_seam(std::string_view text, std::size_t floor, std::size_t seam) {
  return run_safe_seam(text, floor, seam, run_openings(text));
}

std::vector<RunExtent> runs_within(std::string_view text, std::span<const RunOpening> openings) {
  std::vector<RunExtent> found;
  for (const RunOpening& o : openings) {
    const std::size_t end = run_end(text, next_line_start(text, o.at), o.kind, openings);
    if (end != std::string_view::npos) found.push_back(RunExtent{o.at, end});
  }
  // Openings are in order and each line opens one kind at most: the runs are in order already.
  std::vector<RunExtent> runs;
  for (const RunExtent& run : found) {
    if (!runs.empty() && run.begin < runs.back().end) continue;
    runs.push_back(run);
  }
  return runs;
}

std::vector<RunExtent> runs_within(std::string_view text) { return runs_within(text, run_openings(text)); }

}  // namespace brevitron

#include "core/content_analyzer/run_ends.hpp"

#include "core/utils/mod.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>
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

bool is_digit(char c) { return c >= '0' && c <= '9'; }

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
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_digit(c) || c == '_' || c == '-' || c == '.' ||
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
  // "1 failed, 850 passed, 2 skipped in 3.21s" (or "(0:01:02)"), or "no tests ran in 0.01s".
  const std::string_view words = banner_words(last_line(tail));
  const std::size_t in = words.rfind(" in ");
  if (in == std::string_view::npos || in + 4 >= words.size() || !is_digit(words[in + 4])) return false;
  const std::string_view outcomes = words.substr(0, in);
  static constexpr std::array<std::string_view, 10> kOutcomes = {
      "passed", "failed", "error", "skipped", "xfailed", "xpassed", "deselected", "warning", "rerun", "no tests ran"};
  return std::any_of(kOutcomes.begin(), kOutcomes.end(),
                     [&](std::string_view o) { return outcomes.find(o) != std::string_view::npos; });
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
  if (open == '[' && std::string_view("{[\"-]tfn").find(next) == std::string_view::npos && !is_digit(next)) {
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
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_digit(c) || c == '_' || c == '-' || c == '.' ||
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

}  // namespace brevitron

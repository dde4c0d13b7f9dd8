#include "core/text_slicer/document.hpp"

#include "core/text/ascii.hpp"
#include "core/text/lines.hpp"
#include "core/text/whitespace.hpp"
#include "core/utils/json.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <optional>

namespace brevitron {
namespace {

// A header line longer than this is no header: it is data, or not text at all.
constexpr std::size_t kMaxHeaderLineBytes = 4096;
// A W3C block has four or five directives; a longer run of "#Name:" lines is
// comments, and only its first lines are kept.
constexpr std::size_t kMaxDirectiveLines = 16;
// How far back from a chunk's start the document's beginning and its latest
// directive block are looked for: the work per chunk stays bounded whatever
// the size of the input before it.
constexpr std::size_t kContextLookBackBytes = 256 * 1024;
// Lines of a document's head read for its directive block and column row.
constexpr std::size_t kContextHeadLines = 64;
// A commit id written out in a history header has at least this many hex digits.
constexpr std::size_t kMinCommitIdDigits = 7;
// Markdown headings go down to level six; "#######" is no heading.
constexpr std::size_t kMaxHeadingLevel = 6;
// Distinct kinds of Markdown evidence (heading, fence, list, link, table)
// that make a document Markdown: one alone is a YAML or shell comment, a
// bullet in a log, a bracket in a message.
constexpr int kMarkdownEvidenceKinds = 2;

bool is_space_or_tab(char c) { return c == ' ' || c == '\t'; }
bool is_indented(std::string_view line) { return !line.empty() && is_space_or_tab(line.front()); }

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if ((text[i] | 0x20) != (prefix[i] | 0x20)) return false;
  }
  return true;
}

// ---- Diffs and version histories ----

// "commit <id>" (git log, git show), the id perhaps followed by its refs.
bool is_commit_header(std::string_view line) {
  if (!line.starts_with("commit ")) return false;
  std::size_t i = 7;
  while (i < line.size() && text::is_ascii_hex(line[i])) ++i;
  return i - 7 >= kMinCommitIdDigits && (i == line.size() || line[i] == ' ');
}

bool is_history_header(std::string_view line) { return is_commit_header(line) || line.starts_with("changeset:"); }

// Reads a decimal number at `pos`; false when there is no digit there.
bool read_number(std::string_view text, std::size_t& pos, std::uint64_t& value) {
  const std::size_t start = pos;
  value = 0;
  while (pos < text.size() && text::is_ascii_digit(text[pos]) && pos - start < 18) value = value * 10 + (text[pos++] - '0');
  return pos > start;
}

// "@@ -a[,b] +c[,d] @@": the number of lines the hunk holds on each side (1
// when the count is left out).
bool parse_hunk_header(std::string_view line, std::uint64_t& old_count, std::uint64_t& new_count) {
  if (!line.starts_with("@@ -")) return false;
  std::size_t pos = 4;
  std::uint64_t first = 0;
  if (!read_number(line, pos, first)) return false;
  old_count = 1;
  if (pos < line.size() && line[pos] == ',' && !read_number(line, ++pos, old_count)) return false;
  if (line.substr(pos, 2) != " +") return false;
  pos += 2;
  if (!read_number(line, pos, first)) return false;
  new_count = 1;
  if (pos < line.size() && line[pos] == ',' && !read_number(line, ++pos, new_count)) return false;
  return line.substr(pos, 3) == " @@";
}

bool is_hunk_header(std::string_view line) {
  std::uint64_t old_count = 0;
  std::uint64_t new_count = 0;
  return parse_hunk_header(line, old_count, new_count);
}

// A line that begins a diff, a file of one, or a commit of a history.
bool opens_diff(std::string_view line) {
  return line.starts_with("diff -") || line.starts_with("Index: ") || is_hunk_header(line) || is_history_header(line);
}

// A line after a blank run that carries a diff or history on: the next
// file, hunk or commit, the header lines of a file, and (in a history) the
// commit message and file statistics, which are indented.
bool continues_diff(std::string_view line, bool history) {
  if (opens_diff(line)) return true;
  static constexpr std::array<std::string_view, 9> kFileLines = {
      "--- ",          "index ",         "new file mode ", "deleted file mode ", "similarity index ",
      "rename from ", "Binary files ", "Only in ",        "====",
  };
  for (std::string_view start : kFileLines) {
    if (line.starts_with(start)) return true;
  }
  return history && is_indented(line);
}

// ---- JSON ----

// The length of the JSON number at the start of `t`, 0 when there is none.
std::size_t json_number_length(std::string_view t) {
  std::size_t i = 0;
  if (i < t.size() && t[i] == '-') ++i;
  const std::size_t digits = i;
  while (i < t.size() && text::is_ascii_digit(t[i])) ++i;
  if (i == digits) return 0;
  if (i < t.size() && t[i] == '.') {
    const std::size_t fraction = ++i;
    while (i < t.size() && text::is_ascii_digit(t[i])) ++i;
    if (i == fraction) return 0;
  }
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    const std::size_t exponent = i;
    while (i < t.size() && text::is_ascii_digit(t[i])) ++i;
    if (i == exponent) return 0;
  }
  return i;
}

// A bare value (number, true, false, null) ends where a separator or the line does.
bool ends_json_value(std::string_view t, std::size_t at) {
  return at == t.size() || t[at] == ',' || t[at] == ']' || t[at] == '}' || is_space_or_tab(t[at]);
}

// A line that can stand in pretty-printed JSON: it starts with a bracket, a
// string or a bare value.
bool json_shaped(std::string_view line) {
  const std::string_view t = text::trim_start(line);
  if (t.empty()) return false;
  const char c = t.front();
  if (c == '{' || c == '}' || c == '[' || c == ']' || c == '"') return true;
  for (std::string_view literal : {"true", "false", "null"}) {
    if (t.starts_with(literal)) return ends_json_value(t, literal.size());
  }
  const std::size_t number = json_number_length(t);
  return number > 0 && ends_json_value(t, number);
}

// The first line of a JSON document: an object or array that opens here.
// "[INFO] ..." and "[2024-05-01 ...] ..." open nothing.
bool opens_json(std::string_view line) {
  const std::string_view t = text::trim(line);
  if (t.empty() || (t.front() != '{' && t.front() != '[')) return false;
  const std::string_view rest = text::trim_start(t.substr(1));
  if (rest.empty()) return true;
  if (t.front() == '{') return rest.front() == '"' || rest.front() == '}';
  return rest.front() == '{' || rest.front() == '[' || rest.front() == ']' || json_shaped(rest);
}

// ---- YAML ----

// The end of a "key:" at the start of `t` (a plain word or a quoted one,
// then a colon that ends the line or is followed by a blank); npos when there
// is none.
std::size_t yaml_key_end(std::string_view t) {
  std::size_t i = 0;
  if (!t.empty() && (t.front() == '"' || t.front() == '\'')) {
    const std::size_t close = t.find(t.front(), 1);
    if (close == std::string_view::npos) return std::string_view::npos;
    i = close + 1;
  } else {
    while (i < t.size() && (text::is_ascii_word_byte(static_cast<unsigned char>(t[i])) || t[i] == '-' ||
                            t[i] == '.' || t[i] == '/')) {
      ++i;
    }
    if (i == 0) return std::string_view::npos;
  }
  if (i >= t.size() || t[i] != ':') return std::string_view::npos;
  if (i + 1 < t.size() && !is_space_or_tab(t[i + 1])) return std::string_view::npos;
  return i + 1;
}

bool is_yaml_document_marker(std::string_view t) { return t == "---" || t.starts_with("--- ") || t == "..."; }

// A line that can stand in a YAML document at its outer level, or any
// indented line (nested blocks and block scalars hold any text).
bool yaml_shaped(std::string_view line) {
  if (is_indented(line)) return true;
  const std::string_view t = text::trim_end(line);
  if (t.empty()) return false;
  if (is_yaml_document_marker(t) || t.front() == '#' || t == "-" || t.starts_with("- ")) return true;
  return yaml_key_end(t) != std::string_view::npos;
}

// "key:" with nothing after it but a comment or a block scalar indicator: a
// nested block follows, which a line of prose or a log never announces.
bool opens_yaml_block(std::string_view line) {
  std::string_view t = text::trim(line);
  if (t.starts_with("- ")) t = text::trim_start(t.substr(2));
  const std::size_t end = yaml_key_end(t);
  if (end == std::string_view::npos) return false;
  const std::string_view rest = text::trim_start(t.substr(end));
  return rest.empty() || rest.front() == '#' || rest.front() == '|' || rest.front() == '>';
}

// ---- TOML and INI ----

bool is_name_byte(char c) {
  return text::is_ascii_word_byte(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '"' || c == '\'';
}

// "[table]", "[[array.of.tables]]", "[section name]".
bool is_table_header(std::string_view line) {
  std::string_view t = text::trim(line);
  if (t.size() < 3 || t.front() != '[' || t.back() != ']') return false;
  t = t.substr(1, t.size() - 2);
  if (t.size() >= 2 && t.front() == '[' && t.back() == ']') t = t.substr(1, t.size() - 2);
  return !text::trim(t).empty() && std::all_of(t.begin(), t.end(), [](char c) { return is_name_byte(c) || c == ' '; });
}

// "key = value" or "key=value".
bool is_assignment(std::string_view line) {
  const std::string_view t = text::trim_start(line);
  std::size_t i = 0;
  while (i < t.size() && is_name_byte(t[i])) ++i;
  if (i == 0) return false;
  while (i < t.size() && is_space_or_tab(t[i])) ++i;
  return i < t.size() && t[i] == '=';
}

bool is_config_comment(std::string_view t) { return !t.empty() && (t.front() == '#' || t.front() == ';'); }

bool toml_shaped(std::string_view line) {
  if (is_indented(line)) return true;  // the items of a multi-line array
  const std::string_view t = text::trim(line);
  if (t.empty()) return false;
  return is_config_comment(t) || t.front() == ']' || t.front() == '}' || is_table_header(t) || is_assignment(t);
}

// ---- XML ----

bool opens_xml(std::string_view line) {
  const std::string_view t = text::trim_start(line);
  return t.size() >= 2 && t.front() == '<' && (text::is_ascii_letter(t[1]) || t.starts_with("<?xml") || t.starts_with("<!"));
}

bool opens_html(std::string_view line) {
  const std::string_view t = text::trim_start(line);
  return starts_with_ignoring_case(t, "<!doctype html") || starts_with_ignoring_case(t, "<html");
}

// HTML elements that have no end tag.
bool is_void_element(std::string_view name) {
  static constexpr std::array<std::string_view, 14> kVoid = {"area", "base", "br",    "col",   "embed",  "hr",    "img",
                                                             "input", "link", "meta", "param", "source", "track", "wbr"};
  return std::any_of(kVoid.begin(), kVoid.end(), [&](std::string_view v) {
    return v.size() == name.size() && starts_with_ignoring_case(name, v);
  });
}

// ---- Markdown ----

// "# Title" to "###### Title": a run of one to six "#", a space, then text.
bool is_atx_heading(std::string_view line) {
  std::size_t hashes = 0;
  while (hashes < line.size() && line[hashes] == '#') ++hashes;
  if (hashes == 0 || hashes > kMaxHeadingLevel || hashes + 1 >= line.size() || line[hashes] != ' ') return false;
  return !text::trim(line.substr(hashes + 1)).empty();
}

// "```" or "~~~", perhaps indented a little and followed by a language name.
bool is_fence(std::string_view line) {
  const std::string_view t = text::trim_start(line);
  return t.starts_with("```") || t.starts_with("~~~");
}

// "- item", "* item", "+ item", "1. item", "2) item", indented or not.
bool is_list_item(std::string_view line) {
  const std::string_view t = text::trim_start(line);
  if (t.size() >= 2 && (t[0] == '-' || t[0] == '*' || t[0] == '+') && t[1] == ' ') return true;
  std::size_t i = 0;
  while (i < t.size() && text::is_ascii_digit(t[i])) ++i;
  return i > 0 && i + 1 < t.size() && (t[i] == '.' || t[i] == ')') && t[i + 1] == ' ';
}

// "[text](target)" or "![alt](target)" somewhere in the line.
bool has_inline_link(std::string_view line) {
  for (std::size_t close = line.find("]("); close != std::string_view::npos; close = line.find("](", close + 2)) {
    const std::size_t open = line.rfind('[', close);
    if (open != std::string_view::npos && line.find(')', close + 2) != std::string_view::npos) return true;
  }
  return false;
}

// "| a | b |" and its "|---|---|" rule.
bool is_table_row(std::string_view line) {
  const std::string_view t = text::trim(line);
  return t.size() >= 3 && t.front() == '|' && t.back() == '|';
}

// A line that only Markdown writes, each a piece of evidence on its own
// footing: a heading, a code fence, a list item, an inline link or image, a
// table row, a block quote.
bool markdown_marked(std::string_view line) {
  return is_atx_heading(line) || is_fence(line) || is_list_item(line) || has_inline_link(line) ||
         is_table_row(line) || line.starts_with("> ");
}

// Prose between the marked blocks of a Markdown document: text that opens
// no other document and is no log line (those start with a time or a digit,
// a bracket or a prompt).
bool markdown_prose(std::string_view line) {
  const std::string_view t = text::trim_start(line);
  if (t.empty() || is_indented(line)) return false;
  if (t.starts_with("<!--")) return true;
  if (opens_diff(t) || opens_json(t) || opens_xml(t) || t.starts_with("$ ")) return false;
  const char c = t.front();
  return text::is_ascii_letter(c) || c == '*' || c == '_' || c == '`' || c == '!' || c == '<';
}

// ---- Header lines ----

// "#Fields: ...", "#Software: ...": a W3C directive (a "#", a word, a colon).
bool is_directive(std::string_view line) {
  if (line.size() < 3 || line.front() != '#' || !text::is_ascii_letter(line[1])) return false;
  std::size_t i = 2;
  while (i < line.size() && (text::is_ascii_letter(line[i]) || line[i] == '-')) ++i;
  return i < line.size() && line[i] == ':';
}

// "+------+-----+", "|---|---|", "=====": the frame of a table, above or below its column row.
bool is_ruler(std::string_view t) {
  return !t.empty() && t.find_first_not_of("-+=|: ") == std::string_view::npos &&
         t.find_first_of("-=") != std::string_view::npos;
}

// The cell delimiter of a row: a comma, else a tab, else a vertical bar; 0 when it has none.
char row_delimiter(std::string_view t) {
  for (char d : {',', '\t', '|'}) {
    if (t.find(d) != std::string_view::npos) return d;
  }
  return 0;
}

// Calls `visit` with each cell of `row` split at `delimiter`; commas inside
// double quotes split nothing.
template <typename Visit>
void for_each_cell(std::string_view row, char delimiter, Visit&& visit) {
  bool quoted = false;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= row.size(); ++i) {
    if (i < row.size() && row[i] == '"' && delimiter == ',') quoted = !quoted;
    if (i == row.size() || (row[i] == delimiter && !quoted)) {
      visit(row.substr(start, i - start));
      start = i + 1;
    }
  }
}

// The cells of a row that hold something (a table's frame leaves empty ones at its ends).
std::size_t filled_cells(std::string_view row, char delimiter) {
  std::size_t n = 0;
  for_each_cell(row, delimiter, [&](std::string_view cell) { n += text::trim(cell).empty() ? 0 : 1; });
  return n;
}

// A row of column names: at least two cells, each a name (a letter, "_" or
// "@" first, perhaps quoted). Data rows hold numbers, times, addresses and
// paths, which a name never starts with.
bool is_column_row(std::string_view t) {
  if (t.size() > kMaxHeaderLineBytes) return false;
  const char delimiter = row_delimiter(t);
  if (delimiter == 0 || t.front() == '{' || t.front() == '[') return false;
  std::size_t names = 0;
  bool all_names = true;
  for_each_cell(t, delimiter, [&](std::string_view cell) {
    std::string_view name = text::trim(cell);
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = text::trim(name.substr(1, name.size() - 2));
    if (name.empty()) return;
    ++names;
    all_names = all_names && (text::is_ascii_letter(name.front()) || name.front() == '_' || name.front() == '@');
  });
  return all_names && names >= 2;
}

// The names of a "#Fields:" directive.
std::optional<std::size_t> field_count(std::string_view directives) {
  std::optional<std::size_t> count;
  text::for_each_line(directives, text::LineBreaks::kLf, [&](std::string_view line) {
    if (line.starts_with("#Fields:")) count = text::split_whitespace(line.substr(8)).size();
  });
  return count;
}

std::string join_header(std::string_view directives, std::string_view columns) {
  std::string out(directives);
  if (!out.empty() && !columns.empty()) out.push_back('\n');
  out += columns;
  return out;
}

// The line of `text` that ends just before `end` (at an LF, or at the end of
// the text), and where it begins.
std::string_view line_before(std::string_view text, std::size_t end, std::size_t& begin) {
  std::size_t stop = end;
  if (stop > 0 && text[stop - 1] == '\n') --stop;
  // A chunk's context walks back over up to kContextLookBackBytes line by
  // line: the C library's search reads many bytes per step where
  // string_view::rfind reads one.
  const void* lf = stop == 0 ? nullptr : memrchr(text.data(), '\n', stop);
  begin = lf == nullptr ? 0 : static_cast<std::size_t>(static_cast<const char*>(lf) - text.data()) + 1;
  std::string_view line = text.substr(begin, stop - begin);
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

}  // namespace

// ---- DocumentShape ----

void DocumentShape::add_line(std::string_view line) {
  switch (kind_) {
    case Kind::kNone: start(line); return;
    case Kind::kPlain:
      // A diff may follow a command line or the lines of a log.
      if (opens_diff(line)) {
        kind_ = Kind::kDiff;
        add_diff_line(line);
      }
      return;
    case Kind::kDiff: add_diff_line(line); return;
    case Kind::kJson:
      if (text::is_blank(line)) return;
      if (!json_shaped(line)) {
        kind_ = Kind::kPlain;
        return;
      }
      scan_json(line);
      return;
    case Kind::kXml: scan_xml(line); return;
    case Kind::kYaml:
      if (text::is_blank(line)) return;
      if (!yaml_shaped(line)) {
        kind_ = Kind::kPlain;
        return;
      }
      nested_ = nested_ || is_yaml_document_marker(text::trim_end(line)) || opens_yaml_block(line);
      return;
    case Kind::kToml:
      if (text::is_blank(line)) return;
      if (!toml_shaped(line)) {
        kind_ = Kind::kPlain;
        return;
      }
      nested_ = nested_ || is_table_header(line);
      return;
    case Kind::kMarkdown: add_markdown_line(line); return;
  }
}

void DocumentShape::start(std::string_view line) {
  if (text::is_blank(line)) return;
  // The command that printed the document may stand on its first line.
  if (!prompt_seen_ && line.starts_with("$ ")) {
    prompt_seen_ = true;
    return;
  }
  if (opens_diff(line)) {
    kind_ = Kind::kDiff;
    add_diff_line(line);
  } else if (opens_json(line)) {
    kind_ = Kind::kJson;
    scan_json(line);
  } else if (opens_xml(line)) {
    kind_ = Kind::kXml;
    html_ = opens_html(line);
    declared_ = text::trim_start(line).starts_with("<?xml");
    scan_xml(line);
  } else if (is_atx_heading(line) || is_fence(line)) {
    // A YAML or shell comment looks like a heading too: the lines that follow
    // decide (`add_markdown_line`).
    kind_ = Kind::kMarkdown;
    add_markdown_line(line);
  } else if (!is_indented(line) && yaml_shaped(line)) {
    kind_ = Kind::kYaml;
    nested_ = is_yaml_document_marker(text::trim_end(line)) || opens_yaml_block(line);
  } else if (!is_indented(line) && (is_table_header(line) || is_assignment(line))) {
    kind_ = Kind::kToml;
    nested_ = is_table_header(line);
  } else {
    kind_ = Kind::kPlain;
  }
}

void DocumentShape::add_diff_line(std::string_view line) {
  if (blank_is_content()) {
    const char sign = line.empty() ? ' ' : line.front();
    if (sign == ' ' || sign == '-' || sign == '+' || sign == '\\') {
      if (sign != '+' && sign != '\\' && old_left_ > 0) --old_left_;
      if (sign != '-' && sign != '\\' && new_left_ > 0) --new_left_;
      return;
    }
    // A hunk shorter than its header said: whatever this is, the hunk is over.
    old_left_ = 0;
    new_left_ = 0;
  }
  if (!parse_hunk_header(line, old_left_, new_left_)) {
    old_left_ = 0;
    new_left_ = 0;
  }
  history_ = history_ || is_history_header(line);
}

void DocumentShape::add_markdown_line(std::string_view line) {
  if (in_fence_) {
    in_fence_ = !is_fence(line);
    return;
  }
  if (text::is_blank(line)) return;
  if (!markdown_confirmed()) {
    // "key: value" or "- key: value" under a "# comment": a YAML document.
    std::string_view t = text::trim_end(line);
    if (t.starts_with("- ")) t = text::trim_start(t.substr(2));
    if (!is_indented(line) && yaml_key_end(t) != std::string_view::npos) {
      kind_ = Kind::kYaml;
      nested_ = opens_yaml_block(line);
      return;
    }
  }
  if (is_atx_heading(line)) markdown_seen_ |= kSeenHeading;
  if (is_fence(line)) {
    markdown_seen_ |= kSeenFence;
    in_fence_ = true;
  }
  if (is_list_item(line)) markdown_seen_ |= kSeenList;
  if (has_inline_link(line)) markdown_seen_ |= kSeenLink;
  if (is_table_row(line)) markdown_seen_ |= kSeenTable;
}

bool DocumentShape::markdown_confirmed() const { return std::popcount(markdown_seen_) >= kMarkdownEvidenceKinds; }

bool DocumentShape::may_continue() const {
  switch (kind_) {
    case Kind::kMarkdown:
    case Kind::kDiff:
    case Kind::kYaml:
    case Kind::kToml: return true;
    case Kind::kJson: return depth_ > 0;
    case Kind::kXml: return depth_ > 0 || markup_ != Markup::kText;
    case Kind::kNone:
    case Kind::kPlain: return false;
  }
  return false;
}

bool DocumentShape::continued_by(std::string_view line) const {
  switch (kind_) {
    case Kind::kDiff: return continues_diff(line, history_);
    case Kind::kJson: return depth_ > 0 && json_shaped(line);
    case Kind::kXml:
      // Inside a comment or CDATA section anything goes; between elements the
      // next line is markup, or indented text of the element still open. A
      // document that declares itself XML closes what it opens, so any line
      // is text of its open element (a test failure's output in a report).
      if (markup_ != Markup::kText) return true;
      return depth_ > 0 && (declared_ || text::trim_start(line).starts_with('<') || is_indented(line));
    case Kind::kMarkdown:
      // Inside a code fence anything goes. A heading alone may be a comment:
      // only a marked Markdown line (or, for YAML, a block) carries it on.
      // Once two kinds of evidence are in, prose paragraphs do too.
      if (in_fence_ || markdown_marked(line)) return true;
      if (markdown_confirmed()) return markdown_prose(line);
      return yaml_shaped(line) && (opens_yaml_block(line) || is_yaml_document_marker(text::trim_end(line)));
    case Kind::kYaml:
      // Flat "key: value" lines go on only into a block or another document:
      // two paragraphs of "Word: text" prose do not.
      return yaml_shaped(line) &&
             (nested_ || opens_yaml_block(line) || is_yaml_document_marker(text::trim_end(line)));
    case Kind::kToml: {
      // Settings before the first table may be followed by tables; after one,
      // by more settings and comments too.
      if (is_table_header(line)) return true;
      const std::string_view t = text::trim(line);
      return nested_ && (is_assignment(t) || is_config_comment(t));
    }
    case Kind::kNone:
    case Kind::kPlain: return false;
  }
  return false;
}

void DocumentShape::scan_json(std::string_view line) {
  // Strings do not run over a line end in JSON, so each line starts outside one.
  walk_json_brackets(line, 0, [&](std::size_t at) {
    if (line[at] == '{' || line[at] == '[') {
      ++depth_;
    } else if (depth_ > 0) {
      --depth_;
    }
    return true;
  });
}

void DocumentShape::scan_xml(std::string_view line) {
  // Closes what `end` marks at or after `pos`; false when it stays open past the line.
  const auto skip_past = [&](std::size_t& pos, std::string_view end) {
    const std::size_t at = line.find(end, pos);
    if (at == std::string_view::npos) {
      pos = line.size();
      return false;
    }
    pos = at + end.size();
    markup_ = Markup::kText;
    return true;
  };
  std::size_t pos = 0;
  while (pos < line.size()) {
    switch (markup_) {
      case Markup::kComment: skip_past(pos, "-->"); break;
      case Markup::kCData: skip_past(pos, "]]>"); break;
      case Markup::kInstruction: skip_past(pos, "?>"); break;
      case Markup::kDeclaration: skip_past(pos, ">"); break;
      case Markup::kTag:
        for (; pos < line.size(); ++pos) {
          const char c = line[pos];
          if (quote_ != 0) {
            if (c == quote_) quote_ = 0;
          } else if (c == '"' || c == '\'') {
            quote_ = c;
          } else if (c == '>') {
            if (tag_opens_ && tag_last_ != '/' && !tag_void_) ++depth_;
            markup_ = Markup::kText;
            ++pos;
            break;
          }
          if (!is_space_or_tab(c)) tag_last_ = c;
        }
        break;
      case Markup::kText: {
        const std::size_t lt = line.find('<', pos);
        if (lt == std::string_view::npos) return;
        const std::string_view rest = line.substr(lt);
        pos = lt + 1;
        if (rest.starts_with("<!--")) {
          markup_ = Markup::kComment;
          pos = lt + 4;
        } else if (rest.starts_with("<![CDATA[")) {
          markup_ = Markup::kCData;
          pos = lt + 9;
        } else if (rest.starts_with("<?")) {
          markup_ = Markup::kInstruction;
          pos = lt + 2;
        } else if (rest.starts_with("<!")) {
          markup_ = Markup::kDeclaration;
        } else if (rest.starts_with("</")) {
          if (depth_ > 0) --depth_;
          markup_ = Markup::kTag;
          tag_opens_ = false;
          tag_last_ = 0;
        } else if (rest.size() > 1 && (text::is_ascii_letter(rest[1]) || rest[1] == '_')) {
          std::size_t name_end = 1;
          while (name_end < rest.size() && !is_space_or_tab(rest[name_end]) && rest[name_end] != '>' &&
                 rest[name_end] != '/') {
            ++name_end;
          }
          markup_ = Markup::kTag;
          tag_opens_ = true;
          tag_void_ = html_ && is_void_element(rest.substr(1, name_end - 1));
          tag_last_ = 0;
        }
        break;
      }
    }
  }
}

// ---- DocumentHeader ----

void DocumentHeader::add_line(std::string_view line) {
  if (is_directive(line)) {
    if (!in_directives_) {
      directives_.clear();
      directive_count_ = 0;
      in_directives_ = true;
    }
    if (directive_count_ < kMaxDirectiveLines && line.size() <= kMaxHeaderLineBytes) {
      if (!directives_.empty()) directives_.push_back('\n');
      directives_ += line;
      ++directive_count_;
    }
    return;
  }
  in_directives_ = false;
  if (head_done_) return;
  const std::string_view t = text::trim(line);
  if (t.empty() || is_ruler(t)) return;
  head_done_ = true;
  if (is_column_row(t)) columns_ = line;
}

std::string DocumentHeader::text() const { return join_header(directives_, columns_); }

void DocumentHeader::resume(std::string_view context) {
  *this = DocumentHeader();
  text::for_each_line(context, text::LineBreaks::kLf, [&](std::string_view line) { add_line(line); });
  in_directives_ = false;
  head_done_ = true;
}

// ---- The context of a chunk ----

namespace {

// What a walk back from a chunk's offset found: the blank line (or the start
// of the text) after which the document begins, and the nearest run of
// directive lines.
struct DocumentLookBack {
  std::optional<std::size_t> document_begin;
  std::size_t run_begin = 0;
  std::size_t run_end = 0;  // 0: no run found
};

// Back from `offset`, line by line; nullopt when the line right before
// `offset` is blank: the document before has ended.
std::optional<DocumentLookBack> look_back(std::string_view text, std::size_t offset) {
  const std::size_t floor = offset > kContextLookBackBytes ? offset - kContextLookBackBytes : 0;
  DocumentLookBack found;
  bool run_closed = false;
  std::size_t end = offset;
  while (true) {
    if (end == 0) {
      found.document_begin = 0;
      break;
    }
    std::size_t begin = 0;
    const std::string_view line = line_before(text, end, begin);
    if (begin < floor) break;  // the document began further back than we look
    if (text::is_blank(line)) {
      if (end == offset) return std::nullopt;
      found.document_begin = end;
      break;
    }
    if (is_directive(line)) {
      if (!run_closed) {
        if (found.run_end == 0) found.run_end = end;
        found.run_begin = begin;
      }
    } else if (found.run_end != 0) {
      run_closed = true;
    }
    end = begin;
  }
  return found;
}

// The head of the document read from `pos`: its directive block and column row.
DocumentHeader read_document_head(std::string_view text, std::size_t pos, std::size_t offset) {
  DocumentHeader head;
  bool started = false;
  for (std::size_t n = 0; n < kContextHeadLines && pos < offset && !head.head_done(); ++n) {
    const std::size_t lf = text.find('\n', pos);
    const std::size_t stop = std::min(lf == std::string_view::npos ? text.size() : lf, offset);
    std::string_view line = text.substr(pos, stop - pos);
    if (line.ends_with('\r')) line.remove_suffix(1);
    // Where the document's start is not known, the head read is that of the
    // text, and a blank line after its first lines ends the head's document.
    if (text::is_blank(line)) {
      if (started) break;
    } else {
      started = true;
      head.add_line(line);
    }
    pos = stop + 1;
  }
  return head;
}

// The head may belong to another document than the one the text from
// `offset` continues: its header lines are kept only where they fit the
// first row there, cell for cell.
void keep_header_fitting_row(std::string_view text, std::size_t offset, std::string& directives,
                             std::string& columns) {
  std::size_t row_end = text.find('\n', offset);
  std::string_view row = text.substr(offset, row_end == std::string_view::npos ? row_end : row_end - offset);
  if (row.ends_with('\r')) row.remove_suffix(1);
  const std::string_view trimmed_columns = text::trim(columns);
  if (!columns.empty() &&
      filled_cells(row, row_delimiter(trimmed_columns)) != filled_cells(trimmed_columns, row_delimiter(trimmed_columns))) {
    columns.clear();
  }
  if (const auto fields = field_count(directives); fields && text::split_whitespace(row).size() != *fields) {
    directives.clear();
  }
}

}  // namespace

std::string document_context_before(std::string_view text, std::size_t offset) {
  if (offset == 0 || offset > text.size()) return {};
  const std::optional<DocumentLookBack> found = look_back(text, offset);
  if (!found) return {};
  const DocumentHeader head = read_document_head(text, found->document_begin.value_or(0), offset);
  std::string directives = head.directives();
  if (found->run_end != 0) {
    DocumentHeader run;
    text::for_each_line(text.substr(found->run_begin, found->run_end - found->run_begin), text::LineBreaks::kLf,
                        [&](std::string_view line) { run.add_line(line); });
    directives = run.directives();
  }
  std::string columns = head.columns();
  if (!found->document_begin) keep_header_fitting_row(text, offset, directives, columns);
  return join_header(directives, columns);
}

}  // namespace brevitron

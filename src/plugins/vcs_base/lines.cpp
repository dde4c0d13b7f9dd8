/*
 * Judges single lines of version-control output and rewrites their indentation and framing.
 * update_ws_context_from_line is to see the lines of a text in order and keeps in a WsContext
 * whether the current section is Python; with that flag set,
 * compact_leading_ws_with_language_guard leaves a line alone. The command helpers compare
 * lower-cased words, so that ensure_explicit_command_header puts raw's command line back only
 * where body does not open with a matching one. Apart from the patterns, which are built on first
 * use, nothing is kept between calls.
 */
#include "plugins/vcs_base/lines.hpp"

#include "core/common/regex.hpp"
#include "core/text/ascii.hpp"
#include "core/text/unicode.hpp"
#include "core/text/utf8.hpp"
#include "core/text/whitespace.hpp"
#include "plugins/vcs_base/command.hpp"

#include <algorithm>
#include <array>
#include <vector>

namespace brevitron {
namespace vcs {
namespace {

// Names that are paths even without a separator or a second dot.
constexpr std::array<std::string_view, 4> kWellKnownFiles = {"package.json", "Dockerfile", "Cargo.toml", "Makefile"};

constexpr std::string_view kStatusLetters = "?ACDMRTUX";

bool has_separator(std::string_view s) { return s.find_first_of("/\\") != std::string_view::npos; }

std::string_view strip_quotes(std::string_view s) {
  while (s.starts_with('"')) s.remove_prefix(1);
  while (s.ends_with('"')) s.remove_suffix(1);
  return s;
}

void strip_repeated_prefix(std::string_view& s, std::string_view prefix) {
  while (s.starts_with(prefix)) s.remove_prefix(prefix.size());
}

bool is_python_path(std::string_view path) {
  // A quoted "+++" path may still carry its "b/" here, because the quote hid the prefix from the
  // caller; only the ending counts, so that does not change the answer.
  path = strip_quotes(path);
  if (path.empty()) return false;
  const std::string lower = text::to_ascii_lower(path);
  return lower.ends_with(".py") || lower.ends_with(".pyi");
}

std::vector<std::string> lower_words(std::string_view text) {
  std::vector<std::string> words;
  for (std::string_view word : text::split_whitespace(text)) words.push_back(text::to_ascii_lower(word));
  return words;
}

}  // namespace

const Regex& status_path_re() {
  // The object is never deleted, so the pattern stays usable while other statics are being
  // destroyed at exit.
  static const Regex& re = *new Regex(R"(^\s*(?:modified|new file|deleted|renamed|copied):\s+(?P<path>.+)$)");
  return re;
}

const Regex& short_status_re() {
  static const Regex& re = *new Regex(R"(^(?:[ MADRCU?!~I]{1,2})\s+(?P<path>.+)$)");
  return re;
}

const Regex& p4_path_re() {
  static const Regex& re = *new Regex(R"(^\.\.\.\s+(?P<path>//[^#\s]+))");
  return re;
}

// A leading directory name starts where its run of name characters starts
// (or where the search does), so a long run without "/" is scanned once.
const Regex& generic_path_re() {
  static const Regex& re = *new Regex(R"((?P<path>(?:[a-zA-Z]:\\|//|[./]|(?:\G|(?<![\w.-]))[\w.-]+/)[\w./\\-]+(?:\.[\w-]+)?))");
  return re;
}

bool is_hex_word(std::string_view word, std::size_t min_size) {
  return word.size() >= min_size && std::all_of(word.begin(), word.end(), text::is_ascii_hex);
}

bool looks_like_vcs_path(std::string_view candidate) {
  const std::string_view s = strip_quotes(candidate);
  if (s.empty()) return false;
  if (s.find('@') != std::string_view::npos) return false;
  if (s.starts_with("http://") || s.starts_with("https://")) return false;
  if (s.find_first_of("();=<>") != std::string_view::npos) return false;
  const bool separator = has_separator(s);
  // A dot and one plain word is refused: ".gitignore" fails here, while ".eslintrc.json" goes on
  // because of its second dot.
  if (s.starts_with('.') && !separator &&
      std::all_of(s.begin() + 1, s.end(), [](char c) { return text::is_ascii_alnum(c) || c == '_'; })) {
    return false;
  }
  const bool special = std::find(kWellKnownFiles.begin(), kWellKnownFiles.end(), s) != kWellKnownFiles.end();
  const auto dots = std::count(s.begin(), s.end(), '.');
  // One dot is too weak a sign: "v1.2" and "main.c" are refused unless listed. The suffix test
  // below therefore decides only for names with two dots or more, where it lets blanks through, as
  // in "my notes.v2.md".
  if (dots == 1 && !separator && !special) return false;
  if (separator) return true;
  if (s.ends_with(".rs") || s.ends_with(".md") || s.ends_with(".lock")) return true;
  return special ||
         (s.find(' ') == std::string_view::npos && dots > 0 && std::any_of(s.begin(), s.end(), text::is_ascii_letter)) ||
         s.starts_with('.');
}

bool looks_like_git_name_status_line(std::string_view line) {
  const std::vector<std::string_view> words = text::split_whitespace(line);
  if (words.size() < 2) return false;
  const std::string_view status = words[0];
  if (status.size() > 2) return false;
  if (!std::all_of(status.begin(), status.end(),
                   [](char c) { return kStatusLetters.find(c) != std::string_view::npos; })) {
    return false;
  }
  return looks_like_vcs_path(words[1]);
}

std::optional<std::pair<std::string, std::size_t>> parse_git_path_token(std::string_view text) {
  if (text.empty()) return std::nullopt;
  if (text.front() == '"') {
    std::string path;
    // Each byte stands for the character of the same code, as the tool's quoting writes them.
    const auto append_byte = [&](unsigned char byte) { text::append_utf8(path, static_cast<char32_t>(byte)); };
    std::size_t i = 1;
    while (i < text.size()) {
      const char c = text[i];
      // A backslash makes the next byte literal, so an escaped quote does not close the token. The
      // count returned at the closing quote covers both quotes: "a b" with its quotes uses 5
      // bytes.
      if (c == '\\' && i + 1 < text.size()) {
        append_byte(static_cast<unsigned char>(text[i + 1]));
        i += 2;
      } else if (c == '"') {
        return std::pair{std::move(path), i + 1};
      } else {
        append_byte(static_cast<unsigned char>(c));
        ++i;
      }
    }
    return std::nullopt;
  }
  std::size_t pos = 0;
  while (pos < text.size()) {
    // decode_at moves `next` past one character; `pos` follows only when that is no white space,
    // so the token ends before a multi-byte blank.
    std::size_t next = pos;
    if (text::is_unicode_whitespace(text::decode_at(text, next))) break;
    pos = next;
  }
  // Leading white space gives an empty token, which is why the second path of a header is trimmed
  // before it is parsed.
  if (pos == 0) return std::nullopt;
  return std::pair{std::string(text.substr(0, pos)), pos};
}

// in_diff is set here and not cleared; language_guard keeps its value until a later header names
// another path.
void update_ws_context_from_line(std::string_view line, WsContext& context) {
  const std::string_view t = text::trim(line);
  if (t.starts_with("diff --git") || t.starts_with("Index: ") || line.starts_with("+++") || line.starts_with("---")) {
    context.in_diff = true;
  }
  if (t.size() < 3) return;
  if (t.starts_with("+++")) {
    std::string_view path = text::trim(t.substr(3));
    strip_repeated_prefix(path, "b/");
    strip_repeated_prefix(path, "a/");
    // A deleted file has /dev/null here, so the answer taken from its "diff --git" line stays:
    // x.py remains guarded.
    if (path.empty() || path == "/dev/null") return;
    context.language_guard = is_python_path(path);
    return;
  }
  if (t.starts_with("diff --git ")) {
    std::string_view rest = t.substr(std::string_view("diff --git ").size());
    const auto first = parse_git_path_token(rest);
    if (!first) return;
    rest = text::trim_start(rest.substr(first->second));
    const auto second = parse_git_path_token(rest);
    if (!second) return;
    std::string_view path = second->first;
    strip_repeated_prefix(path, "b/");
    if (path.empty()) return;
    context.language_guard = is_python_path(path);
  }
}

std::string compact_leading_ws_with_language_guard(std::string_view line, bool language_guard) {
  if (language_guard) return std::string(line);
  const std::string_view t = text::trim_start(line);
  // Such a line loses its whole indentation: "  1a2b..3c4d" starts at the first column afterwards.
  if (!t.empty() && text::is_ascii_alnum(t.front()) && t.find("..") != std::string_view::npos) return std::string(t);
  if (line.starts_with("+++") || line.starts_with("---") || line.starts_with("@@") || line.starts_with("diff --")) {
    return std::string(line);
  }
  const char first = line.empty() ? '\0' : line.front();
  if (text::char_count(line) > 1 && (first == ' ' || first == '+' || first == '-')) {
    // The first character is kept as the marker and k counts the blanks after it; an odd k, or one
    // below 2, leaves the line as it is.
    std::size_t k = 0;
    while (1 + k < line.size() && line[1 + k] == ' ') ++k;
    if (k < 2 || k % 2 == 1) return std::string(line);
    // Multiples of 4 shrink to a quarter, other even widths to half: 8 blanks become 2, 4 become
    // 1, and 6 become 3.
    const std::size_t kept = k % 4 == 0 ? k / 4 : k / 2;
    std::string out(1, first);
    out.append(kept, ' ');
    out += line.substr(1 + k);
    return out;
  }
  // Longer lines opening with a blank, "+" or "-" have returned by now, so this folds other
  // leading white space, such as two tabs into one blank.
  if (line.size() - t.size() > 1) {
    std::string out(1, ' ');
    out += t;
    return out;
  }
  return std::string(line);
}

std::optional<std::string_view> first_explicit_command_line(std::string_view text) {
  std::string_view line = first_non_empty_line(text);
  if (line.empty()) return std::nullopt;
  if (!infer_tool_from_explicit_command(line)) return std::nullopt;
  while (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

bool command_lines_equivalent(std::string_view a, std::string_view b) { return lower_words(a) == lower_words(b); }

bool command_lines_share_verb(std::string_view a, std::string_view b) {
  const std::vector<std::string> x = lower_words(a);
  const std::vector<std::string> y = lower_words(b);
  if (x.empty() || y.empty() || x[0] != y[0]) return false;
  // A bare program name matches just another bare one: "git" and "git log" differ, while "git log
  // -5" and "git log --stat" share their verb.
  if (x.size() == 1 || y.size() == 1) return x.size() == 1 && y.size() == 1;
  return x[1] == y[1];
}

std::string ensure_explicit_command_header(std::string_view raw, std::string body) {
  const auto cmd = first_explicit_command_line(raw);
  if (!cmd) return body;
  std::string_view first = first_non_empty_line(body);
  while (first.ends_with('\r')) first.remove_suffix(1);
  if (!first.empty() && (command_lines_equivalent(first, *cmd) || command_lines_share_verb(first, *cmd))) {
    return body;
  }
  if (text::is_blank(body)) return std::string(*cmd);
  // The blank case has returned, so a position is found and append gets a valid start. Only line
  // breaks are dropped; the first line keeps its indentation.
  const std::size_t start = body.find_first_not_of("\r\n");
  std::string out(*cmd);
  out.push_back('\n');
  out.append(body, start);
  return out;
}

std::string align_trailing_newline_with_raw(std::string_view raw, std::string body) {
  if (raw.ends_with('\n')) {
    if (!body.ends_with('\n')) body.push_back('\n');
    return body;
  }
  while (body.ends_with('\n')) body.pop_back();
  if (body.ends_with('\r')) body.pop_back();
  return body;
}

}  // namespace vcs
}  // namespace brevitron

// One build-log line at a time into a tagged record: Ninja progress, CTest
// results, CMake configuration, linker errors, compiler diagnostics, make's
// directory changes and "skipping" lines. Anything else keeps its text with
// its paths made tokens.

#include "plugins/gcc_log_plugin/gcc_log_plugin.hpp"

#include "core/common/aho_corasick.hpp"
#include "core/common/arena.hpp"
#include "core/common/regex.hpp"
#include "core/dictionary/dictionary_engine.hpp"
#include "core/text/ascii.hpp"
#include "core/text/utf8.hpp"
#include "core/text/whitespace.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <string>

namespace brevitron {
namespace {

using namespace gcc_log;

// The offset runs to the first ")"; of the ":(" before that ")" only the last
// can lead to a match (the others reach the same ")" and fail alike), so the
// offset stops at any other ":(" instead of scanning on to the ")" from each.
const Regex& linker_source_ref_re() {
  static const Regex& re =
      *new Regex(R"(^(?P<file>.+):\((?P<offset>(?=[^)])(?:[^):\n]|:(?!\((?!\))))*+(?:\n[^)]*+)?)\): undefined reference to [`'](?P<sym>[^`']+)[`'])");
  return re;
}

// Possessive blanks: giving some back never helps, and a long blank line
// would otherwise be split between the two runs in every way.
const Regex& header_re() {
  static const Regex& re =
      *new Regex(R"(^\s*+(?:[^\s:]+:\d+:\d+:|\d+:\d+:)?\s*+(?:fatal error|error|warning|note):|^\s*+-->)");
  return re;
}

enum class Reading { kNo, kYes, kAskPattern };

// The position after ASCII digits and a ":" from `at`, or npos. A byte beyond
// ASCII where the digits stop may be a digit to a Unicode-aware "\d": `unsure`
// is set then.
std::size_t after_digits_and_colon(std::string_view line, std::size_t at, bool& unsure) {
  std::size_t i = at;
  while (i < line.size() && text::is_ascii_digit(line[i])) ++i;
  if (i < line.size() && static_cast<unsigned char>(line[i]) >= 0x80) unsure = true;
  return i > at && i < line.size() && line[i] == ':' ? i + 1 : std::string_view::npos;
}

// A hand reading of header_re over one line. Its "\s", "\d" and "[^\s:]" are
// Unicode-aware, so a byte beyond ASCII met where one of them decides makes
// the reading unsure.
class HeaderReading {
 public:
  explicit HeaderReading(std::string_view line) : line_(line) {}

  bool unsure() const { return unsure_; }

  // The position after the blanks from `at`.
  std::size_t skip_space(std::size_t at) {
    while (at < line_.size() && text::is_ascii_whitespace(byte(at))) ++at;
    if (at < line_.size() && byte(at) >= 0x80) unsure_ = true;
    return at;
  }

  // Blanks and a level with its ":" from `at`. Only one level can start at a
  // place, and "fatal error" is the only one spelled with a blank.
  bool level_follows(std::size_t at) {
    const std::string_view rest = line_.substr(skip_space(at));
    return rest.starts_with("error:") || rest.starts_with("warning:") || rest.starts_with("note:") ||
           rest.starts_with("fatal error:");
  }

  // "12:5:" from `at`, then a level.
  bool numbers_then_level(std::size_t at) {
    std::size_t after = after_digits_and_colon(line_, at, unsure_);
    if (after != std::string_view::npos) after = after_digits_and_colon(line_, after, unsure_);
    return after != std::string_view::npos && level_follows(after);
  }

  // "file:12:5:" from `start`, then a level: the name runs to the first blank
  // or ":", and no shorter name or number can be followed by the ":" after it.
  bool file_numbers_then_level(std::size_t start) {
    const std::size_t n = line_.size();
    std::size_t end = start;
    while (end < n && byte(end) != ':' && !text::is_ascii_whitespace(byte(end)) && byte(end) < 0x80) ++end;
    if (end < n && byte(end) >= 0x80) {
      unsure_ = true;
      return false;
    }
    return end > start && end < n && line_[end] == ':' && numbers_then_level(end + 1);
  }

 private:
  unsigned char byte(std::size_t i) const { return static_cast<unsigned char>(line_[i]); }

  std::string_view line_;
  bool unsure_ = false;
};

// header_re read by hand: the pattern costs thousands of steps on each
// diagnostic line. The reading answers "yes" only along a path of ASCII
// bytes, which the pattern takes too.
Reading read_header(std::string_view line) {
  HeaderReading reading(line);
  const std::size_t start = reading.skip_space(0);
  if (reading.unsure()) return Reading::kAskPattern;
  if (line.substr(start).starts_with("-->")) return Reading::kYes;
  if (reading.file_numbers_then_level(start)) return Reading::kYes;
  if (reading.numbers_then_level(start)) return Reading::kYes;  // "12:5:" alone
  if (reading.level_follows(start)) return Reading::kYes;
  return reading.unsure() ? Reading::kAskPattern : Reading::kNo;
}

const Regex& gcc_diagnostic_context_re() {
  static const Regex& re = *new Regex(R"(^\s*(?:\d+\s+\|.*|\|.*)$)");
  return re;
}

// Only the ASCII space becomes "_": names keep tabs and other white space.
std::string underscored(std::string_view text) {
  std::string out(text);
  std::replace(out.begin(), out.end(), ' ', '_');
  return out;
}

// `text` up to the first `stop`, or all of it.
std::string_view before(std::string_view text, std::string_view stop) {
  return text.substr(0, std::min(text.find(stop), text.size()));
}

std::string_view strip_all_prefixes(std::string_view text, std::string_view prefix) {
  while (text.starts_with(prefix)) text.remove_prefix(prefix.size());
  return text;
}

std::string_view strip_all_suffixes(std::string_view text, std::string_view suffix) {
  while (text.ends_with(suffix)) text.remove_suffix(suffix.size());
  return text;
}

// The line without a leading bracketed prefix ("[ 40%] ", "[3/9] ").
std::string_view body_of(std::string_view line) {
  const std::size_t close = line.find(']');
  if (!line.starts_with('[') || close == std::string_view::npos) return line;
  return text::trim_start(line.substr(close + 1));
}

// The line up to and including its first "]", or empty.
std::string_view bracket_prefix(std::string_view line) {
  const std::size_t close = line.find(']');
  return close == std::string_view::npos ? std::string_view{} : line.substr(0, close + 1);
}

std::string path_token(std::string_view path, const DictionaryEngine& dict) { return dict.add_path_layered(path); }

// Whether the text holds " - ": looked for from its "-", far rarer than the blank.
bool holds_spaced_dash(std::string_view text) {
  for (std::size_t dash = text.find('-', 1); dash != std::string_view::npos && dash + 1 < text.size();
       dash = text.find('-', dash + 1)) {
    if (text[dash - 1] == ' ' && text[dash + 1] == ' ') return true;
  }
  return false;
}

std::optional<std::string> compress_ctest_failure_entry(std::string_view trimmed) {
  const std::size_t dash = trimmed.find(" - ");
  if (dash == std::string_view::npos) return std::nullopt;
  const std::string_view number = text::trim(trimmed.substr(0, dash));
  if (!text::is_ascii_digits(number)) return std::nullopt;
  const std::string_view rest = trimmed.substr(dash + 3);
  std::string_view status;
  if (rest.contains("Timeout")) {
    status = "timeout";
  } else if (rest.contains("Failed")) {
    status = "fail";
  } else {
    return std::nullopt;
  }
  return fmt::format("$CTEST {} {} {}", status, number, underscored(text::trim(before(rest, "("))));
}

// CTest's "Start 2: net_io": "Start ", the test's number and a colon. Any
// other line that opens with the word ("Start of Pipeline") is no test.
bool is_ctest_start(std::string_view trimmed) {
  if (!trimmed.starts_with("Start ")) return false;
  const std::string_view rest = text::trim_start(trimmed.substr(6));
  const std::size_t colon = rest.find(':');
  return colon != std::string_view::npos && text::is_ascii_digits(rest.substr(0, colon));
}

std::optional<std::string> compress_ctest_result(std::string_view trimmed) {
  if (!trimmed.contains("Test #") && !trimmed.contains(" Test ") && !is_ctest_start(trimmed)) {
    return std::nullopt;
  }
  std::string_view status;
  if (trimmed.contains("***Failed")) {
    status = "fail";
  } else if (trimmed.contains("Timeout")) {
    status = "timeout";
  } else if (trimmed.contains(" Passed ") || trimmed.ends_with(" Passed")) {
    status = "pass";
  } else if (is_ctest_start(trimmed)) {
    status = "start";
  } else {
    return std::nullopt;
  }
  const std::size_t test = trimmed.find("Test #");
  if (test == std::string_view::npos) return fmt::format("$CTEST {} {}", status, underscored(trimmed));

  const std::string_view after = trimmed.substr(test + 6);
  const std::size_t colon = after.find(':');
  const std::string_view number = text::trim(before(after, ":"));
  std::string_view name_part = after;
  if (colon != std::string_view::npos) name_part = before(after.substr(colon + 1), ":");
  const std::string name = underscored(text::trim(before(name_part, "...")));
  return fmt::format("$CTEST {} #{} {}", status, number, name);
}

std::string_view store(Arena& arena, const std::string& text) { return arena.store(text); }

// The number of a named group: the records below read groups by number, looked
// up once per pattern, since a lookup by name on every match scans the name table.
std::size_t group(const Regex& re, std::string_view name) { return *re.group_index(name); }

// The groups of diagnostic_re by number.
struct DiagnosticGroups {
  std::size_t file;
  std::size_t line;
  std::size_t col;
  std::size_t lvl;
  std::size_t msg;
};

const DiagnosticGroups& diagnostic_groups() {
  static const DiagnosticGroups groups{group(diagnostic_re(), "file"), group(diagnostic_re(), "line"),
                                       group(diagnostic_re(), "col"), group(diagnostic_re(), "lvl"),
                                       group(diagnostic_re(), "msg")};
  return groups;
}

// The groups of a diagnostic match: views into the line.
struct DiagnosticFields {
  std::string_view file;
  std::string_view line;
  std::string_view col;
  std::string_view lvl;
  std::string_view msg;
};

// The file name of a diagnostic read from `after`: the line start, or the
// place after a "]" (`after_bracket`), whose blanks come first. kYes with the
// name from `name` to the ":" at `end`; kNo where no name can be read; and
// kAskPattern where only the pattern can tell.
Reading read_diagnostic_name(std::string_view line, std::size_t after, bool after_bracket, std::size_t& name,
                             std::size_t& end) {
  const std::size_t n = line.size();
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(line[i]); };
  const auto is_letter = [](unsigned char c) { return text::is_ascii_letter(static_cast<char>(c)); };
  std::size_t start = after;
  if (after_bracket) {
    while (start < n && text::is_ascii_whitespace(byte(start))) ++start;
  }
  if (start + 1 < n && is_letter(byte(start)) && line[start + 1] == ':') return Reading::kAskPattern;
  // One look-up a byte: where the name stops, or where a byte beyond ASCII leaves it to the pattern.
  static constexpr auto kNameEnds = [] {
    std::array<bool, 256> table{};
    table[':'] = table['['] = table[']'] = true;
    for (std::size_t c = 0x80; c < table.size(); ++c) table[c] = true;
    return table;
  }();
  end = start;
  for (;;) {
    while (end < n && !kNameEnds[byte(end)]) ++end;
    if (end == n || line[end] != '[') break;
    // A bracketed word inside the name: after a byte that is no blank nor
    // bracket, holding none of them nor a ":", and followed by a byte that is
    // none of them either.
    const auto blank_or_bracket = [&](std::size_t i) {
      return text::is_ascii_whitespace(byte(i)) || line[i] == '[' || line[i] == ']';
    };
    if (end == start || blank_or_bracket(end - 1)) break;
    if (byte(end - 1) >= 0x80) return Reading::kAskPattern;
    std::size_t close = end + 1;
    while (close < n && !kNameEnds[byte(close)] && !text::is_ascii_whitespace(byte(close))) ++close;
    if (close < n && byte(close) >= 0x80) return Reading::kAskPattern;
    if (close == n || line[close] != ']' || close + 1 == n) break;
    if (byte(close + 1) >= 0x80) return Reading::kAskPattern;
    if (blank_or_bracket(close + 1) || line[close + 1] == ':') break;
    end = close + 1;
  }
  if (end < n && byte(end) >= 0x80) return Reading::kAskPattern;
  if (end == n || line[end] != ':') return Reading::kNo;
  // An empty name takes back the last blank after the "]", if there is one.
  if (end == start && start == after) return Reading::kNo;
  name = end == start ? start - 1 : start;
  return Reading::kYes;
}

// A level with its ": " and an ASCII message to the end, opening `rest`.
Reading read_level_and_message(std::string_view rest, std::string_view& level, std::string_view& msg) {
  static constexpr std::string_view kLevels[] = {"error", "warning", "note", "fatal error"};
  for (const std::string_view candidate : kLevels) {
    if (!rest.starts_with(candidate) || !rest.substr(candidate.size()).starts_with(": ")) continue;
    msg = rest.substr(candidate.size() + 2);
    if (!text::is_ascii(msg)) return Reading::kAskPattern;
    level = rest.substr(0, candidate.size());
    return Reading::kYes;
  }
  return Reading::kNo;
}

// diagnostic_re read by hand from one place where a match may start: the line
// start (`bracket` npos) or the "]" at `bracket`. From there (and the blanks
// after the "]") the name runs to the first ":", "[" or "]": no shorter name
// can be followed by a ":", and the look-ahead after the "]" asks for that
// same ":". The numbers run to the first non-digit, then come blanks, a level
// with ": ", and the message to the end. The blanks after a "]" may be given
// back to the name, so a name of one blank matches where no other does. What
// the pattern could read otherwise goes to it: a name that opens with a drive
// letter (tried with and without it), a byte beyond ASCII before the message
// (its digits and white space are Unicode-aware), and a message beyond ASCII
// ("." takes no invalid UTF-8; with LF the newline, it takes every other
// ASCII byte).
Reading read_diagnostic_from(std::string_view line, std::size_t bracket, DiagnosticFields& out) {
  const std::size_t after = bracket == std::string_view::npos ? 0 : bracket + 1;
  std::size_t name = 0;
  std::size_t end = 0;
  if (const Reading reading = read_diagnostic_name(line, after, bracket != std::string_view::npos, name, end);
      reading != Reading::kYes) {
    return reading;
  }
  bool unsure = false;
  const std::size_t col_at = after_digits_and_colon(line, end + 1, unsure);
  const std::size_t level_at =
      col_at == std::string_view::npos ? col_at : after_digits_and_colon(line, col_at, unsure);
  if (unsure) return Reading::kAskPattern;
  if (level_at == std::string_view::npos) return Reading::kNo;
  std::size_t at = level_at;
  while (at < line.size() && text::is_ascii_whitespace(static_cast<unsigned char>(line[at]))) ++at;
  if (at < line.size() && static_cast<unsigned char>(line[at]) >= 0x80) return Reading::kAskPattern;
  std::string_view level;
  std::string_view msg;
  const Reading reading = read_level_and_message(line.substr(at), level, msg);
  if (reading == Reading::kYes) {
    out = DiagnosticFields{line.substr(name, end - name), line.substr(end + 1, col_at - end - 2),
                           line.substr(col_at, level_at - col_at - 1), level, msg};
  }
  return reading;
}

// The leftmost diagnostic_re match of a line read by hand: the places where
// one may start are tried in order, and the first that matches, or that only
// the pattern can decide, settles it. A line feed goes to the pattern: its
// blanks may cross one.
Reading read_diagnostic(std::string_view line, DiagnosticFields& out) {
  if (line.contains('\n')) return Reading::kAskPattern;
  Reading reading = read_diagnostic_from(line, std::string_view::npos, out);
  for (std::size_t from = 0; reading == Reading::kNo;) {
    const std::size_t bracket = line.find(']', from);
    if (bracket == std::string_view::npos) break;
    reading = read_diagnostic_from(line, bracket, out);
    from = bracket + 1;
  }
  return reading;
}

// The diagnostic match of a line; the process-wide pattern is read by hand
// where that is sure, and its groups by number.
std::optional<DiagnosticFields> diagnostic_fields(const Regex& diagnostic, std::string_view line) {
  const bool own = &diagnostic == &diagnostic_re();
  if (own) {
    DiagnosticFields fields;
    switch (read_diagnostic(line, fields)) {
      case Reading::kYes:
        return fields;
      case Reading::kNo:
        return std::nullopt;
      case Reading::kAskPattern:
        break;
    }
  }
  const std::optional<Captures> c = diagnostic.captures(line);
  if (!c) return std::nullopt;
  if (!own) return DiagnosticFields{c->str("file"), c->str("line"), c->str("col"), c->str("lvl"), c->str("msg")};
  const DiagnosticGroups& groups = diagnostic_groups();
  return DiagnosticFields{c->str(groups.file), c->str(groups.line), c->str(groups.col), c->str(groups.lvl),
                          c->str(groups.msg)};
}

}  // namespace

std::optional<std::string> GccLogPlugin::compress_ctest_line(std::string_view trimmed) {
  // Every record below needs the list header, "Test" ("CTest", "Test #",
  // " Test "), a failure entry's " - " or a "Start " opening.
  if (!trimmed.contains("Test") && !holds_spaced_dash(trimmed) && !trimmed.starts_with("Start ") &&
      trimmed != "The following tests FAILED:") {
    return std::nullopt;
  }
  if (trimmed == "The following tests FAILED:") return "$CTEST failed:";
  if (trimmed.contains("Errors while running CTest")) return "$CTEST error";
  if (std::optional<std::string> entry = compress_ctest_failure_entry(trimmed)) return entry;
  // A failure-list shape without a status word is not retried as a result line.
  const std::size_t dash = trimmed.find(" - ");
  if (dash != std::string_view::npos && text::is_ascii_digits(text::trim(trimmed.substr(0, dash)))) return std::nullopt;
  return compress_ctest_result(trimmed);
}

std::optional<std::string> GccLogPlugin::compress_cmake_line(std::string_view body, const DictionaryEngine& dict) {
  const std::string_view trimmed = text::trim(body);
  if (!trimmed.starts_with("-- ")) return std::nullopt;
  const std::string_view message = text::trim(strip_all_prefixes(trimmed, "-- "));

  if (message.contains("compiler identification")) {
    const std::string_view language = message.starts_with("The CXX ") ? "CXX" : "C";
    std::string_view value = message;
    if (const std::size_t is = message.find(" is "); is != std::string_view::npos) {
      value = before(message.substr(is + 4), " is ");
    }
    return fmt::format("$CMAKE {}={}", language, text::trim(value));
  }
  // Too short to be one of the messages below.
  constexpr std::size_t kMinMessageBytes = 10;
  if (message.size() < kMinMessageBytes) return std::nullopt;
  // "Detecting C compiler ABI info - done" stays as CMake wrote it: a model
  // reads those words for fewer tokens than any record of them.
  constexpr std::string_view kCheck = "Check for working ";
  if (message.starts_with(kCheck) && message.ends_with(" - skipped")) {
    // "CXX compiler: /usr/bin/c++": which compiler CMake took is the line's news.
    const std::string_view subject = strip_all_suffixes(message.substr(kCheck.size()), " - skipped");
    const std::size_t colon = subject.find(": ");
    if (colon == std::string_view::npos) return fmt::format("$CMAKE check:skip {}", subject);
    return fmt::format("$CMAKE check:skip {} {}", subject.substr(0, colon),
                       path_token(text::trim(subject.substr(colon + 2)), dict));
  }
  if (message == "Generating done") return "$CMAKE generated";
  if (message == "Configuring done") return "$CMAKE configured";
  constexpr std::string_view kBuildDir = "Build files have been written to: ";
  if (message.starts_with(kBuildDir)) {
    return fmt::format("$CMAKE build_dir {}", path_token(message.substr(kBuildDir.size()), dict));
  }
  return std::nullopt;
}

std::string GccLogPlugin::compress_linker_line(std::string_view line, const DictionaryEngine& dict) {
  constexpr std::string_view kLinker = "/usr/bin/ld:";
  const std::size_t at = line.find(kLinker);
  if (at == std::string_view::npos) return std::string(line);
  const std::string_view rest = text::trim_start(line.substr(at + kLinker.size()));
  const std::size_t colon = rest.find(':');
  if (colon == std::string_view::npos) return std::string(line);
  const std::string object = path_token(text::trim(rest.substr(0, colon)), dict);
  const std::string_view after = text::trim(rest.substr(colon + 1));

  const std::size_t open = after.find('\'');
  const std::size_t close = open == std::string_view::npos ? open : after.find('\'', open + 1);
  if (after.starts_with("in function") && close != std::string_view::npos) {
    const std::string_view function = after.substr(open + 1, close - open - 1);
    std::string_view tail = text::trim(after.substr(close + 1));
    if (tail.starts_with(':')) tail = text::trim_start(tail.substr(1));
    return fmt::format("$LD {}:{} {}", object, function, tail);
  }
  return fmt::format("$LD {} {}", object, after);
}

std::optional<std::string> GccLogPlugin::compress_linker_source_ref(std::string_view body,
                                                                     const DictionaryEngine& dict) {
  if (!body.contains("undefined reference")) return std::nullopt;
  const std::optional<Captures> c = linker_source_ref_re().captures(body);
  if (!c) return std::nullopt;
  static const std::size_t kFile = group(linker_source_ref_re(), "file");
  static const std::size_t kOffset = group(linker_source_ref_re(), "offset");
  static const std::size_t kSym = group(linker_source_ref_re(), "sym");
  return fmt::format("$LD {} {} undef {}", path_token(c->str(kFile), dict), c->str(kOffset), c->str(kSym));
}

namespace gcc_log {

std::string_view compress_line_standardized(const Regex& make_dir, const Regex& diagnostic, std::string_view line,
                                            const DictionaryEngine& dict, Arena& arena) {
  const std::string_view trimmed = text::trim(line);
  if (trimmed.empty()) return line;
  // Ninja's "[3/40] Building CXX object ..." stays as written: a record of it
  // costs a model a token more than Ninja's own words.
  if (auto record = GccLogPlugin::compress_ctest_line(trimmed)) return store(arena, *record);

  const std::string_view body = body_of(line);
  if (auto record = GccLogPlugin::compress_cmake_line(body, dict)) return store(arena, *record);
  if (body.contains("/usr/bin/ld:") && body.contains("undefined reference")) {
    return store(arena, GccLogPlugin::compress_linker_line(line, dict));
  }
  if (auto record = GccLogPlugin::compress_linker_source_ref(body, dict)) return store(arena, *record);

  if (level_markers_of(body).any()) {
    if (const std::optional<DiagnosticFields> d = diagnostic_fields(diagnostic, line)) {
      const std::string file = path_token(d->file, dict);
      const std::string_view message = GccLogPlugin::replace_paths_in_text(d->msg, dict, arena);
      // "[prefix] $GCC file:line:col level message", joined by appends.
      std::string record;
      if (line.starts_with('[') && line.contains("]")) record.append(bracket_prefix(line)).append(1, ' ');
      record.append("$GCC ").append(file).append(1, ':').append(d->line).append(1, ':');
      record.append(d->col).append(1, ' ').append(d->lvl).append(1, ' ');
      record.append(message);
      return store(arena, record);
    }
  }
  if (body.starts_with("make[")) {
    if (const std::optional<Captures> c = make_dir.captures(line)) {
      const std::string_view direction = body.contains("Entering") ? "Entering" : "Leaving";
      return store(arena, fmt::format("{} $MAKE {} {} {}", bracket_prefix(line), c->str("lv"), direction,
                                      path_token(c->str("dir"), dict)));
    }
  }
  constexpr std::string_view kSkipping = "skipping ";
  if (body.starts_with(kSkipping)) {
    return store(arena,
                 fmt::format("{} $SKIP {}", bracket_prefix(line), path_token(body.substr(kSkipping.size()), dict)));
  }
  return GccLogPlugin::replace_paths_in_text(line, dict, arena);
}

namespace {

// The first place where a diagnostic_re match of a text of several lines may
// start. Such a match ends at the text's end, and only its blanks cross line
// feeds: those after a "]" and those after the column. So its file name stands
// on the last line, or on the line of the last byte before the blanks that
// reach the last line (ending in the column's ":"); and the match starts at a
// "]" followed by blanks only up to that name, or at the text's start when the
// name opens the text. The pattern, asked from here, reads the rest of the
// text as from its start ("^" is the text's start still). A byte beyond ASCII
// in the blanks walked may be wider white space: the text is read whole then.
std::size_t first_diagnostic_start(std::string_view text) {
  const auto blanks_before = [&](std::size_t at) -> std::optional<std::size_t> {
    while (at > 0 && text::is_ascii_whitespace(static_cast<unsigned char>(text[at - 1]))) --at;
    if (at > 0 && static_cast<unsigned char>(text[at - 1]) >= 0x80) return std::nullopt;
    return at;
  };
  const std::size_t last_line = text.rfind('\n') + 1;
  const std::optional<std::size_t> before_last = blanks_before(last_line);
  if (!before_last || *before_last == 0) return 0;
  const std::size_t lf = text.rfind('\n', *before_last - 1);
  const std::size_t name_line = lf == std::string_view::npos ? 0 : lf + 1;
  const std::optional<std::size_t> before_name = blanks_before(name_line);
  if (!before_name || *before_name == 0) return 0;
  return *before_name - 1;
}

}  // namespace

bool matches_diagnostic(std::string_view text) {
  if (!text.contains('\n')) return diagnostic_fields(diagnostic_re(), text).has_value();
  return diagnostic_re().find(text, first_diagnostic_start(text)).has_value();
}

bool is_gcc_diagnostic_header_line(std::string_view line) {
  switch (read_header(line)) {
    case Reading::kYes:
      return true;
    case Reading::kNo:
      return false;
    case Reading::kAskPattern:
      break;
  }
  // A header holds a level and its ":" ("fatal error:" holds "error:") or "-->".
  const bool may_match = line.contains("error:") || line.contains("warning:") || line.contains("note:") ||
                         line.contains("-->");
  return may_match && header_re().is_match(line);
}

bool is_gutter_label_line(std::string_view line) {
  const std::string_view t = text::trim(line);
  if (!t.starts_with('|')) return false;
  return t.substr(1).find_first_not_of(" \t^-~+|_/\\") != std::string_view::npos;
}

bool is_gcc_diagnostic_context_line(std::string_view line) {
  // Both forms of an excerpt line hold the "|" of the gutter.
  return line.contains('|') && gcc_diagnostic_context_re().is_match(line);
}

}  // namespace gcc_log
}  // namespace brevitron

#include "plugins/pytest_plugin/pytest_plugin.hpp"

#include "core/common/aho_corasick.hpp"
#include "core/common/regex.hpp"
#include "core/compression/slice_profile.hpp"
#include "core/content_analyzer/listing_shapes.hpp"
#include "core/content_analyzer/run_ends.hpp"
#include "core/dictionary/dictionary_engine.hpp"
#include "core/text/ascii.hpp"
#include "core/text/decimal.hpp"
#include "core/text/lines.hpp"
#include "core/text/terminal_escapes.hpp"
#include "core/text/whitespace.hpp"
#include "core/text_slicer/slice.hpp"
#include "core/utils/model_tokens.hpp"
#include "core/utils/roi.hpp"
#include "plugins/infra_tools_common/line_compaction.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace brevitron {
namespace {

using infra_tools_common::compact_spaces;

// Compiled once, then shared read-only by every worker. Applied to one
// trimmed line at a time.
// The test id is the whole first word when it holds "::" (the blank after it
// says so): checked once instead of rescanning the word from every "::".
const Regex& test_status_re() {
  static const Regex& re =
      *new Regex(R"(^(?P<test>(?=\S+::\S)\S++)\s+(?P<status>PASSED|FAILED|SKIPPED|ERROR|XFAIL|XPASS|RERUN)\b)");
  return re;
}

const Regex& xdist_status_re() {
  static const Regex& re =
      *new Regex(R"(^\[gw\d+\]\s+\[\s*\d+%\]\s+(?P<status>PASSED|FAILED|SKIPPED|ERROR|RERUN)\s+(?P<test>\S+::\S+))");
  return re;
}

// A count starts where a run of digits starts (or where the search does): a
// match inside the run implies one at its start, and trying every digit of a
// long run costs its length each time.
const Regex& summary_count_re() {
  static const Regex& re = *new Regex(
      R"((?i)(?:\G|(?<!\d))(?P<count>\d+)\s+(?P<kind>failed|passed|skipped|error|errors|xfailed|xpassed|rerun|reruns|warnings?))");
  return re;
}

// Numbers of the named groups, looked up once per pattern: a lookup by name
// on every match scans the pattern's name table.
struct TestGroups {
  std::size_t test;
  std::size_t status;
};

const TestGroups& status_groups() {
  static const TestGroups groups{*test_status_re().group_index("test"), *test_status_re().group_index("status")};
  return groups;
}

const TestGroups& xdist_groups() {
  static const TestGroups groups{*xdist_status_re().group_index("test"), *xdist_status_re().group_index("status")};
  return groups;
}

constexpr float kConfidence = 0.9F;
// Entries that make a text of names, sizes or long entries a listing rather
// than a few lines of a run.
constexpr std::size_t kMinListingLines = 5;
// The marks pytest sets before the failing source line and the exception lines.
constexpr std::string_view kFailureSourceMark = ">   ";
constexpr std::string_view kFailureErrorMark = "E   ";
constexpr std::size_t kMaxInfoLines = 8;
// Quoted lines of one failure ("E ..." lines, a native traceback's message,
// captured output) written before the rest is counted: the first lines of an
// assertion diff say what differs, the later ones repeat the values in full.
constexpr std::size_t kMaxQuotedLines = 12;
// Test ids listed under one run's warnings, before the rest is counted; every
// warning's own place and message is written.
constexpr std::size_t kMaxWarningIds = 12;
// Durations listed before the rest is counted: the slowest come first, and
// "--durations=0" lists every test of the run.
constexpr std::size_t kMaxDurationLines = 12;

// pytest's closing line, "4 failed, 2 passed, 1 warning in 0.24s" (with or
// without its "=" padding): its counts are the run's own.
const Regex& final_summary_re() {
  static const Regex& re = *new Regex(
      R"(^(?:\d+ (?:failed|passed|skipped|deselected|errors?|xfailed|xpassed|warnings?|rerun|reruns)(?:, |(?= in ))|no tests ran)+ in [0-9.]+s\b)");
  return re;
}

// A place pytest prints in a failure: "tests/test_cart.py:9: AssertionError",
// "shop/cart.py:10: in add", "tests/test_cart.py:14: " and, with --tb=line,
// "/src/shop/cart.py:23: ValueError: quantity must be positive".
const Regex& place_re() {
  static const Regex& re = *new Regex(R"(^[^\s:]+\.py:\d+:(?: |$))");
  return re;
}

bool contains(std::string_view text, std::string_view needle) { return text.find(needle) != std::string_view::npos; }

struct Counts {
  std::uint64_t passed = 0;
  std::uint64_t failed = 0;
  std::uint64_t skipped = 0;
  std::uint64_t errors = 0;
  std::uint64_t xfail = 0;
  std::uint64_t xpass = 0;
  std::uint64_t reruns = 0;

  // The rerun count is no outcome of its own: a rerun test ends in one of the others.
  bool any_outcome() const {
    return passed != 0 || failed != 0 || skipped != 0 || errors != 0 || xfail != 0 || xpass != 0;
  }
  bool any() const { return any_outcome() || reruns != 0; }
};

// One result line's outcome added to the counts; failures, errors and reruns
// also name the test in the details.
void count_status(std::string_view status, std::string_view test, DictionaryManager* manager, Counts& counts,
                  std::vector<std::string>& details) {
  if (status == "PASSED") {
    ++counts.passed;
  } else if (status == "SKIPPED") {
    ++counts.skipped;
  } else if (status == "XFAIL") {
    ++counts.xfail;
  } else if (status == "XPASS") {
    ++counts.xpass;
  } else {
    std::uint64_t& counter = status == "FAILED" ? counts.failed : status == "ERROR" ? counts.errors : counts.reruns;
    ++counter;
    std::string detail(status);
    detail += ' ';
    detail += PytestPlugin::compact_test_id(test, manager);
    details.push_back(std::move(detail));
  }
}

// A count the pattern matched; 0 when it overflows or holds digits outside ASCII.
std::uint64_t parse_u64_or_zero(std::string_view digits) { return text::parse_decimal(digits).value_or(0); }

// The counts of one summary line ("2 failed, 8 passed, 1 warning in 0.52s")
// added to `counts`; warnings have no counter.
void add_summary_counts(std::string_view line, Counts& counts) {
  static const std::size_t kCount = *summary_count_re().group_index("count");
  static const std::size_t kKind = *summary_count_re().group_index("kind");
  summary_count_re().for_each(line, [&](const Captures& c) {
    const std::uint64_t count = parse_u64_or_zero(c.str(kCount));
    const std::string kind = text::to_ascii_lower(c.str(kKind));
    if (kind == "passed") {
      counts.passed += count;
    } else if (kind == "failed") {
      counts.failed += count;
    } else if (kind == "skipped") {
      counts.skipped += count;
    } else if (kind == "error" || kind == "errors") {
      counts.errors += count;
    } else if (kind == "xfailed") {
      counts.xfail += count;
    } else if (kind == "xpassed") {
      counts.xpass += count;
    } else if (kind == "rerun" || kind == "reruns") {
      counts.reruns += count;
    }
    return true;
  });
}

// A part of a run without pytest's closing line reports its outcomes, when at
// all, in the last line of the form "N failed, M passed in 1.2s".
void count_summary_line(const std::vector<std::string_view>& lines, Counts& counts) {
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    const std::string_view line = *it;
    if (!contains(line, " in ") || !summary_count_re().is_match(line)) continue;
    add_summary_counts(line, counts);
    return;
  }
}

// Whether the text holds a word of pytest's output in any ASCII case: what
// searching the text lower-cased with text::to_ascii_lower finds, without the
// copy and in one pass.
// Whether the text's first line opens a CI job (a runner's opening line,
// a timestamp perhaps before it) rather than a pytest session.
bool opens_ci_job(std::string_view text) {
  const std::string_view first = text.substr(0, text.find('\n'));
  return first.find("test session starts") == std::string_view::npos && !run_openings(first).empty();
}

// Whether a line runs pytest: "pytest -x", "python3 -m pytest -q",
// after a shell's "$ " or a trace's "+ " perhaps.
bool runs_pytest(std::string_view line) {
  std::string_view command = text::trim_start(line);
  if (command.starts_with("$ ") || command.starts_with("+ ")) command = text::trim_start(command.substr(2));
  const auto is_word_end = [](std::string_view rest) { return rest.empty() || rest.front() == ' '; };
  constexpr std::string_view kTool = "pytest";
  if (command.starts_with(kTool) && is_word_end(command.substr(kTool.size()))) return true;
  if (!command.starts_with("python")) return false;
  const std::size_t module = command.find(" -m pytest");
  return module != std::string_view::npos && is_word_end(command.substr(module + 10)) &&
         command.substr(0, module).find(' ') == std::string_view::npos;
}

// Whether the text holds a line of pytest's own: its banners, its header
// ("platform linux -- Python 3.11.2, pytest-7.2.1, pluggy-1.0.0"), a test
// id, its usage error, or a command line that runs it. The bare
// word is no run: package lists, install logs and commit subjects name pytest too.
bool holds_pytest_word(std::string_view text) {
  static const AhoCorasick& words = *new AhoCorasick(
      {"test session starts", "collected ", "short test summary info", "::test_", "while loading conftest",
       ", pytest-", "pytest: error", "usage: pytest"},
      /*ascii_case_insensitive=*/true);
  if (words.contains_any(text)) return true;
  if (text.find("pytest") == std::string_view::npos) return false;
  bool command = false;
  text::for_each_line(text, text::LineBreaks::kLf, [&](std::string_view line) {
    command = command || runs_pytest(line);
  });
  return command;
}

// pytest's own failure detail, which a part of a long run holds without any
// of the words above: the failing source line under ">" and the exception
// under "E", each followed by a run of spaces.
bool holds_failure_detail(std::string_view text) {
  bool source = false;
  bool error = false;
  text::for_each_line(text, text::LineBreaks::kLf, [&](std::string_view line) {
    source = source || line.starts_with(kFailureSourceMark);
    error = error || line.starts_with(kFailureErrorMark);
  });
  return source && error;
}

// The words that the lower-cased line is searched for in compact_pytest, in
// any ASCII case ("--junitxml" and "junitxml=" hold "junitxml").
bool holds_lowered_word(std::string_view line) {
  static const AhoCorasick& words = *new AhoCorasick({"created:", "scheduling tests via", "generated xml file:",
                                                      "junitxml", "coverage failure", "required test coverage",
                                                      "failed to generate report"},
                                                     /*ascii_case_insensitive=*/true);
  return words.contains_any(line);
}

// A line that test_status_re matches: views into the line.
struct StatusLine {
  std::string_view test;
  std::string_view status;
};

enum class Reading { kNone, kFound, kAskPattern };

// Where a test id that starts at `begin` ends: at the first blank outside the
// brackets of its parameters ("test_rate[us east]" holds a blank), or at its
// first blank when its brackets do not close on the line.
std::size_t test_id_end(std::string_view line, std::size_t begin) {
  const auto blank = [&](std::size_t i) { return text::is_ascii_whitespace(static_cast<unsigned char>(line[i])); };
  std::size_t first_blank = begin;
  while (first_blank < line.size() && !blank(first_blank)) ++first_blank;
  std::size_t depth = 0;
  for (std::size_t i = begin; i < line.size(); ++i) {
    if (line[i] == '[') {
      ++depth;
    } else if (line[i] == ']' && depth > 0) {
      --depth;
    } else if (depth == 0 && blank(i)) {
      return i;
    }
  }
  return depth == 0 ? line.size() : first_blank;
}

// test_status_re read by hand, since the pattern costs thousands of steps on
// every result line. The pattern's "\s", "\S" and "\b" are Unicode-aware, and
// the reading is only sure while the bytes it looks at are ASCII: on any other
// byte there it asks the pattern.
Reading read_test_status(std::string_view line, StatusLine& out) {
  // The look-ahead wants "::" in the first word.
  if (!contains(line, "::")) return Reading::kNone;
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(line[i]); };
  std::size_t end = 0;
  for (; end < line.size() && !text::is_ascii_whitespace(byte(end)); ++end) {
    if (byte(end) >= 0x80) return Reading::kAskPattern;
  }
  // A parametrized id may hold blanks inside its brackets; the pattern, which
  // takes the first word only, is asked only where those bytes are not ASCII.
  for (const std::size_t id_end = test_id_end(line, 0); end < id_end; ++end) {
    if (byte(end) >= 0x80) return Reading::kAskPattern;
  }
  const std::string_view word = line.substr(0, end);
  // "::" with a byte of the word on either side; the leftmost such "::" decides.
  const std::size_t sep = word.find("::", 1);
  if (sep == std::string_view::npos || sep + 2 >= word.size()) return Reading::kNone;
  std::size_t at = end;
  for (; at < line.size() && text::is_ascii_whitespace(byte(at)); ++at) {
  }
  if (at == end) return Reading::kNone;
  if (at < line.size() && byte(at) >= 0x80) return Reading::kAskPattern;
  static constexpr std::string_view kStatuses[] = {"PASSED", "FAILED", "SKIPPED", "ERROR", "XFAIL", "XPASS", "RERUN"};
  const std::string_view rest = line.substr(at);
  for (const std::string_view status : kStatuses) {
    if (!rest.starts_with(status)) continue;
    if (status.size() < rest.size()) {
      const unsigned char next = byte(at + status.size());
      if (next >= 0x80) return Reading::kAskPattern;
      if (text::is_ascii_word_byte(next)) continue;
    }
    out = StatusLine{word, rest.substr(0, status.size())};
    return Reading::kFound;
  }
  return Reading::kNone;
}

// The title of a banner line pytest pads with `pad` ("==== FAILURES ====",
// "____ test_total ____", "---- Captured stdout call ----", "!!!! Interrupted:
// 1 error !!!!"), or nullopt. The "_ _ _" line between two frames is no banner.
std::optional<std::string_view> banner_title(std::string_view t, char pad) {
  if (t.size() < 5 || t.front() != pad || t.back() != pad) return std::nullopt;
  const std::size_t begin = t.find_first_not_of(pad);
  const std::size_t end = t.find_last_not_of(pad);
  if (begin == std::string_view::npos || t[begin] != ' ' || t[end] != ' ') return std::nullopt;
  const std::string_view title = text::trim(t.substr(begin, end - begin + 1));
  if (title.empty() || title.find_first_not_of("_ ") == std::string_view::npos) return std::nullopt;
  return title;
}

bool is_frame_separator(std::string_view t) { return t.starts_with("_ _") && t.find_first_not_of("_ ") == t.npos; }

// A line that states why a failure happened without a mark of its own: an
// exception line of a native traceback ("AssertionError: assert 1 == 2", a bare
// "KeyboardInterrupt") or pytest's own words ("ImportError while loading
// conftest '...'."). Locals ("qty = -1") are not.
bool is_reason_line(std::string_view t) {
  if (contains(t, "Error") || contains(t, "Exception") || contains(t, "Warning")) return true;
  const auto letter = [](char c) { return text::is_ascii_letter(c) || c == '_'; };
  if (t.empty() || !letter(t.front())) return false;
  std::size_t at = 0;
  while (at < t.size() && (text::is_ascii_word_byte(static_cast<unsigned char>(t[at])) || t[at] == '.')) ++at;
  return at > 0 && (at == t.size() || t.substr(at).starts_with(": "));
}

enum class Section { kOpen, kSession, kFailures, kWarnings, kPasses, kShortSummary, kDurations, kOther };

Section section_of(std::string_view title) {
  if (title == "test session starts") return Section::kSession;
  // "slowest 5 durations", "slowest durations".
  if (title.starts_with("slowest ") && title.ends_with(" durations")) return Section::kDurations;
  if (title == "FAILURES" || title == "ERRORS") return Section::kFailures;
  if (title == "warnings summary") return Section::kWarnings;
  if (title == "PASSES") return Section::kPasses;
  if (title == "short test summary info") return Section::kShortSummary;
  return Section::kOther;
}

// A detail line; a verbose result line carries its outcome and raw test id
// as a key, and gives way to the short test summary's line for the same test.
struct Detail {
  std::string text;
  std::string key;
};

// Reads a run line by line into counts, info and detail lines. Every failure
// keeps its header, its places, its failing source line and its first quoted
// lines; what a failure or the warnings summary leaves out is counted in one
// "… N lines omitted" line at its end.
class RunReader {
 public:
  explicit RunReader(DictionaryManager* manager) : manager_(manager) {}

  // `shown` marks the line written above the counts as the output's anchor:
  // a reader sees it, so it is not among the lines a block's note says were left out.
  void read(std::string_view line, bool shown = false);
  // Closes the last block; the counts are pytest's closing line's when it has one.
  void finish(const std::vector<std::string_view>& lines);

  const Counts& counts() const { return counts_; }
  // Whether any line had a shape of pytest's own: a result, a section
  // banner, the closing line, a quoted "E" line or a place.
  bool recognised() const { return recognised_; }
  std::vector<std::string>& info() { return info_; }
  // The details in the order of the text.
  std::vector<std::string> details();

 private:
  void close_block();
  void omit() {
    if (!reading_shown_) ++omitted_;
  }
  // A kept line is written as pytest wrote it: a message, an assertion or a
  // test id may hold runs of spaces that are what the failure is about.
  void keep(std::string_view t) { details_.push_back({std::string(t), {}}); }
  void quote(std::string_view t);
  bool read_banner(std::string_view t);
  bool read_result(std::string_view t);
  bool read_info(std::string_view t);
  void read_duration_line(std::string_view t);
  void read_failure_line(std::string_view line, std::string_view t);
  void read_warning_line(std::string_view line, std::string_view t);
  void read_summary_line(std::string_view t);

  DictionaryManager* manager_;
  Section section_ = Section::kOpen;
  Counts counts_;
  Counts closing_counts_;
  bool closing_seen_ = false;
  // The last line read was, or followed, a closing line.
  bool after_run_ = false;
  bool recognised_ = false;
  bool reading_shown_ = false;
  std::vector<std::string> info_;
  std::vector<Detail> details_;
  std::vector<std::string> summarised_;
  // State of the open block (a failure, the warnings summary, the passes).
  std::size_t quoted_ = 0;
  std::size_t omitted_ = 0;
  std::size_t warning_ids_ = 0;
  std::size_t durations_ = 0;
  bool in_captured_ = false;
  bool saw_frame_ = false;
  bool after_exception_ = false;
  // A short traceback's place ("cart.py:15: in add") was kept: the indented
  // line under it is the source line that failed.
  bool source_pending_ = false;
};

void RunReader::close_block() {
  if (omitted_ != 0) {
    details_.push_back({fmt::format("\u2026 {} {} omitted", omitted_, omitted_ == 1 ? "line" : "lines"), {}});
  }
  quoted_ = omitted_ = warning_ids_ = durations_ = 0;
  in_captured_ = saw_frame_ = after_exception_ = source_pending_ = false;
}

void RunReader::quote(std::string_view t) {
  if (quoted_ < kMaxQuotedLines) {
    keep(t);
    ++quoted_;
  } else {
    omit();
  }
}

bool RunReader::read_banner(std::string_view t) {
  // A quiet run's closing line has no padding.
  const std::optional<std::string_view> title = banner_title(t, '=');
  const std::string_view closing = title ? *title : t;
  if (final_summary_re().is_match(closing)) {
    close_block();
    add_summary_counts(closing, closing_counts_);
    closing_seen_ = true;
    after_run_ = true;
    recognised_ = true;
    keep(closing);
    section_ = Section::kOther;
    return true;
  }
  if (title) {
    close_block();
    section_ = section_of(*title);
    recognised_ = recognised_ || section_ != Section::kOther;
    // The durations the run was asked for: the banner says which.
    if (section_ == Section::kDurations) keep(*title);
    return true;
  }
  if (const std::optional<std::string_view> note = banner_title(t, '!')) {
    close_block();
    keep(*note);
    return true;
  }
  if (const std::optional<std::string_view> test = banner_title(t, '_')) {
    close_block();
    if (section_ != Section::kPasses) keep(fmt::format("_ {} _", *test));
    return true;
  }
  if (const std::optional<std::string_view> captured = banner_title(t, '-');
      captured && captured->starts_with("Captured ")) {
    if (section_ == Section::kPasses) {
      omit();
    } else {
      keep(*captured);
    }
    in_captured_ = true;
    return true;
  }
  return false;
}

bool RunReader::read_result(std::string_view t) {
  StatusLine status_line;
  std::optional<Captures> pattern_match;
  const Reading reading = read_test_status(t, status_line);
  if (reading == Reading::kAskPattern && (pattern_match = test_status_re().captures(t))) {
    status_line = {pattern_match->str(status_groups().test), pattern_match->str(status_groups().status)};
  } else if (reading != Reading::kFound && t.starts_with("[gw") && (pattern_match = xdist_status_re().captures(t))) {
    // The id runs on past the pattern's first word where its parameters hold blanks ("test_p[us east]").
    const std::size_t id_start = pattern_match->match(xdist_groups().test)->start;
    status_line = {t.substr(id_start, test_id_end(t, id_start) - id_start), pattern_match->str(xdist_groups().status)};
  } else if (reading != Reading::kFound) {
    return false;
  }
  recognised_ = true;
  std::vector<std::string> named;
  count_status(status_line.status, status_line.test, manager_, counts_, named);
  for (std::string& text : named) {
    details_.push_back({std::move(text), fmt::format("{} {}", status_line.status, status_line.test)});
  }
  return true;
}

bool RunReader::read_info(std::string_view t) {
  // Each test below that reads the lower-cased line looks for one of these
  // words, so a line without any of them needs no copy: an empty one fails
  // them all alike.
  const std::string lt = holds_lowered_word(t) ? text::to_ascii_lower(t) : std::string();
  if ((contains(lt, "created:") && contains(lt, "worker")) || contains(lt, "scheduling tests via")) {
    info_.push_back("XDIST: " + compact_spaces(t));
  } else if (lt.starts_with("generated xml file:") || contains(lt, "--junitxml") || contains(lt, "junitxml=")) {
    info_.push_back("JUNITXML: " + compact_spaces(t));
  } else if (t.starts_with("TOTAL ") && contains(t, "%")) {
    info_.push_back("COVERAGE: " + compact_spaces(t));
  } else if (contains(lt, "coverage failure") || contains(lt, "required test coverage") ||
             contains(lt, "failed to generate report")) {
    keep(t);
  } else {
    return false;
  }
  return true;
}

void RunReader::read_failure_line(std::string_view line, std::string_view t) {
  if (is_frame_separator(t)) return;
  const bool source_line = std::exchange(source_pending_, false) && !in_captured_ && !t.starts_with("E ") &&
                           text::is_ascii_whitespace(static_cast<unsigned char>(line.front()));
  // A message, an assertion's diff and captured output end where they end:
  // their trailing blanks are the values compared ("E     -   ").
  const std::string_view message = text::trim_start(line);
  if (source_line) {
    keep(t);
  } else if (in_captured_) {
    quote(message);
  } else if (t.starts_with("E ") || t == "E") {
    recognised_ = true;
    quote(message);
  } else if (t.starts_with('>') || place_re().is_match(t)) {
    recognised_ = recognised_ || !t.starts_with('>');
    if (t.starts_with('>')) {
      keep(t);
    } else {
      keep(t);
      source_pending_ = contains(t, ": in ");
    }
    after_exception_ = false;
  } else if (t.starts_with("File \"") && line.size() != t.size()) {
    // A frame of a native traceback.
    keep(t);
    saw_frame_ = true;
    after_exception_ = false;
  } else if (!text::is_ascii_whitespace(static_cast<unsigned char>(line.front()))) {
    if (t == "Traceback (most recent call last):" || t == "Traceback:") return;
    // A strict xfail that passed fails with its reason as the whole report.
    if (is_reason_line(t) || t.starts_with("[XPASS(strict)]")) {
      keep(t);
      after_exception_ = saw_frame_;
    } else {
      omit();
    }
  } else if (after_exception_) {
    // The rest of a native traceback's message, an assertion diff.
    quote(message);
  } else {
    omit();
  }
}

void RunReader::read_warning_line(std::string_view line, std::string_view t) {
  if (t.starts_with("-- Docs:")) return;
  if (!text::is_ascii_whitespace(static_cast<unsigned char>(line.front()))) {
    // The tests that raised the warning below.
    if (warning_ids_++ < kMaxWarningIds) {
      keep(t);
    } else {
      omit();
    }
  } else if (place_re().is_match(t)) {
    keep(t);
  } else {
    omit();
  }
}

void RunReader::read_duration_line(std::string_view t) {
  // pytest's own note ("(3 durations < 0.005s hidden.  Use -vv to show these
  // durations.)") says what it left out, and stays.
  if (t.starts_with('(')) {
    keep(t);
  } else if (durations_++ < kMaxDurationLines) {
    // "0.02s call     tests/test_a.py::test_b": the blanks only align the ids.
    details_.push_back({compact_spaces(t), {}});
  } else {
    omit();
  }
}

void RunReader::read_summary_line(std::string_view t) {
  // Passing tests are in the counts; the lines that named them are left out,
  // and the block's note says how many.
  if (t.starts_with("PASSED ")) {
    omit();
    return;
  }
  const std::size_t status_end = t.find(' ');
  const std::size_t id_end = status_end == std::string_view::npos ? t.size() : test_id_end(t, status_end + 1);
  summarised_.emplace_back(t.substr(0, id_end));
  keep(t);
}

// Whether a line states how the run's command or job ended ("The command
// "pytest" exited with 1.", "ERROR: Job failed: exit code 1"): the shell's or
// a CI runner's words, which are the run's result and stay.
bool states_run_end(std::string_view t) {
  if (t.starts_with("E ") || (!contains(t, "xit") && !contains(t, "Job failed") && !t.starts_with("Finished: "))) {
    return false;
  }
  const std::string lt = text::to_ascii_lower(t);
  return contains(lt, "exit code") || contains(lt, "exited with") || contains(lt, "exit status") ||
         contains(lt, "job failed") || lt.starts_with("finished: ");
}

// Whether a line opens a part of a pytest run: a section banner of its own
// ("test session starts", "FAILURES", "short test summary info"), or its
// closing line, with or without padding.
bool opens_pytest_part(std::string_view t) {
  const std::optional<std::string_view> title = banner_title(t, '=');
  if (title && section_of(*title) != Section::kOther) return true;
  return final_summary_re().is_match(title ? *title : t);
}

void RunReader::read(std::string_view line, bool shown) {
  reading_shown_ = shown;
  const std::string_view t = text::trim(line);
  // After the closing line the run is over: what follows is another
  // command's (a prompt, a report printed by cat, a shell's lines) and comes
  // back as written, until a run of pytest's own opens again.
  if (closing_seen_ && after_run_) {
    if (!opens_pytest_part(t)) {
      keep(line);
      return;
    }
    after_run_ = false;
  }
  // A prompt is the user's command line, wherever it stands.
  if (infra_tools_common::is_prompt_line(line)) {
    close_block();
    keep(line);
    return;
  }
  if (t.empty() || read_banner(t) || read_result(t)) return;
  if (!in_captured_ && states_run_end(t)) {
    keep(t);
    return;
  }
  if (section_ == Section::kShortSummary) {
    read_summary_line(t);
    return;
  }
  // The short test summary's lines, and a log's error lines, wherever they stand.
  if (t.starts_with("FAILED ") || t.starts_with("ERROR ")) {
    keep(t);
    return;
  }
  if (read_info(t)) return;
  switch (section_) {
    case Section::kOpen:
    case Section::kFailures:
    case Section::kOther:
      read_failure_line(line, t);
      break;
    case Section::kWarnings:
      read_warning_line(line, t);
      break;
    case Section::kDurations:
      read_duration_line(t);
      break;
    case Section::kPasses:
      omit();
      break;
    case Section::kSession:
    case Section::kShortSummary:
      // Platform, root directory, plugins and progress lines: the counts stand for them.
      break;
  }
}

void RunReader::finish(const std::vector<std::string_view>& lines) {
  close_block();
  if (closing_seen_) {
    counts_ = closing_counts_;
  } else if (!counts_.any_outcome()) {
    count_summary_line(lines, counts_);
  }
}

std::vector<std::string> RunReader::details() {
  std::vector<std::string> out;
  out.reserve(details_.size());
  for (Detail& detail : details_) {
    if (!detail.key.empty() && std::find(summarised_.begin(), summarised_.end(), detail.key) != summarised_.end()) {
      continue;
    }
    out.push_back(std::move(detail.text));
  }
  return out;
}

}  // namespace

Detection PytestPlugin::detect(const Slice& slice) const {
  const std::string_view text = slice.text();
  // A JUnit report names pytest as its suite, but markup is no console run:
  // the report is the artifact summary's input.
  if (text::trim_start(text).starts_with('<')) return Detection{false, kConfidence};
  // A CI job that runs pytest is the job's: read as a session, its step
  // headers and the runner's lines would be dropped with the session's noise.
  if (opens_ci_job(text)) return Detection{false, kConfidence};
  // A commit log or blame names pytest in its subjects and code, but is no run.
  if (opens_as_git_history(text) || is_version_control_piece(text)) return Detection{false, kConfidence};
  // A listing names a "pytest" binary or a "test_x.py" file, but is no run.
  const bool run = holds_pytest_word(text) || holds_failure_detail(text);
  return Detection{run && !reads_as_listing(text, kMinListingLines) && !reads_as_findings(text, kMinListingLines),
                   kConfidence};
}

bool PytestPlugin::may_detect(const Slice& /*slice*/, const SliceProfile& profile) const {
  // The detector's own words, which it also finds in any ASCII case, each
  // looked up only where a byte it holds occurs ("summary info" and "session
  // starts" stand for the banner lines).
  return (profile.has_byte(':') && profile.may_contain("::test_")) ||
         ((profile.has_byte('y') || profile.has_byte('Y')) && profile.may_contain_any({"pytest", "summary info"})) ||
         profile.may_contain_any({"session starts", "collected ", "loading conftest"}) ||
         (profile.may_contain(kFailureSourceMark) && profile.may_contain(kFailureErrorMark));
}

std::string PytestPlugin::compact_test_id(std::string_view id, DictionaryManager* manager) {
  const std::size_t sep = id.find("::");
  if (sep == std::string_view::npos) return std::string(id);
  const std::string_view file = id.substr(0, sep);
  std::string compact = manager != nullptr ? to_readable_path_token(*manager, file) : std::string(file);
  compact.append("::").append(id.substr(sep + 2));
  return compact;
}

std::string PytestPlugin::compact_pytest(std::string_view text, DictionaryManager* manager) {
  std::vector<std::string> out;
  infra_tools_common::push_anchor(out, text);
  const std::vector<std::string_view> lines = text::lines(text, text::LineBreaks::kLf);

  // "collected 9 items", or "collecting ... collected 9 items" in a verbose run.
  std::optional<std::string> collected;
  std::size_t collected_at = lines.size();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = text::trim_start(lines[i]);
    if (!line.starts_with("collect")) continue;
    const std::size_t at = line.find("collected ");
    if (at == 0 || (at != std::string_view::npos && line.starts_with("collecting "))) {
      collected = compact_spaces(line.substr(at));
      collected_at = i;
      break;
    }
  }

  RunReader reader(manager);
  // The anchor is the first line that is not blank.
  std::size_t anchor_at = 0;
  while (anchor_at < lines.size() && text::trim(lines[anchor_at]).empty()) ++anchor_at;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i != collected_at) reader.read(lines[i], i == anchor_at);
  }
  reader.finish(lines);
  // Another tool's output (a TAP stream, a unittest report, a listing whose
  // paths name pytest) that reached this plugin comes back as it is: its
  // lines have none of the shapes read here, whatever words they hold.
  if (!reader.recognised()) return std::string(text);
  const Counts& counts = reader.counts();

  if (collected) out.push_back(std::move(*collected));
  if (counts.any()) {
    std::string line = fmt::format("PYTEST: passed={} failed={} skipped={} errors={} xfail={} xpass={}", counts.passed,
                                   counts.failed, counts.skipped, counts.errors, counts.xfail, counts.xpass);
    if (counts.reruns != 0) fmt::format_to(std::back_inserter(line), " reruns={}", counts.reruns);
    out.push_back(std::move(line));
  }
  std::vector<std::string>& info = reader.info();
  for (std::size_t i = 0; i < info.size() && i < kMaxInfoLines; ++i) out.push_back(std::move(info[i]));
  if (info.size() > kMaxInfoLines) out.push_back(fmt::format("\u2026 {} lines omitted", info.size() - kMaxInfoLines));
  // Every failing test, its places and its reason are written, however many
  // failures there are: which tests failed, where and why is what the run is read for.
  std::vector<std::string> details = reader.details();
  // The anchor may be a failure's own line (a conftest's import error): it is written once.
  const bool anchor_again = !details.empty() && !out.empty() && details.front() == out.front();
  for (std::size_t i = anchor_again ? 1 : 0; i < details.size(); ++i) out.push_back(std::move(details[i]));
  return infra_tools_common::fallback_if_anchor_only(std::move(out), text);
}

namespace {

// `text` with each run of a rule byte ("=", "-", "_") cut to three bytes.
std::string with_short_rules(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    run = (i > 0 && c == text[i - 1]) ? run + 1 : 1;
    if (run > 3 && (c == '=' || c == '-' || c == '_')) continue;
    out.push_back(c);
  }
  return out;
}

// Whether the compact form saves on `input` even where a tokenizer reads
// pytest's banner rules for a token or two each, as current ones do however
// wide they are: on a short run the counts line written in their place may
// cost more than the rules it replaced.
bool saves_on(std::string_view input, std::string_view compacted) {
  return estimated_model_tokens(compacted) < estimated_model_tokens(with_short_rules(input));
}

}  // namespace

PluginResult PytestPlugin::compress(const Slice& slice, const DictionaryEngine& dict, DedupEngine& /*dedup*/,
                                    Arena& /*arena*/) const {
  const std::string_view input = slice.text();
  const std::string clean = text::strip_ansi(input);
  std::string compacted = infra_tools_common::keep_error_signal(clean, compact_pytest(clean, dict.manager()));
  if (!saves_on(input, compacted)) return CompressResult::single_text(std::string(input), name());
  return CompressResult::single_text(prefer_non_expanding(input, std::move(compacted)), name());
}

}  // namespace brevitron

#include "plugins/pytest_plugin/types.hpp"

#include "core/common/aho_corasick.hpp"
#include "core/common/regex.hpp"
#include "core/compression/slice_profile.hpp"
#include "core/dictionary_engine/types.hpp"
#include "core/text_slicer/slice.hpp"
#include "core/utils/mod.hpp"
#include "core/utils/roi.hpp"
#include "plugins/infra_tools_common/types.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <optional>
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
// The marks pytest sets before the failing source line and the exception lines.
constexpr std::string_view kFailureSourceMark = ">   ";
constexpr std::string_view kFailureErrorMark = "E   ";
constexpr std::size_t kMaxInfoLines = 8;
// Quoted error lines ("E   ...", "> ...") written at most, before the ones after them are dropped.
constexpr std::size_t kMaxQuotedLines = 12;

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

// pytest's crash location of a failure, "path.py:12: AssertionError" (the
// exception's name alone after the line number): where the test failed. The
// "path.py:12: in helper" lines of the frames above it are not.
bool is_failure_location(std::string_view t) {
  const std::size_t py = t.find(".py:");
  if (py == std::string_view::npos || py == 0 || t.find(' ') < py) return false;
  std::size_t at = py + 4;
  const std::size_t digits = at;
  while (at < t.size() && t[at] >= '0' && t[at] <= '9') ++at;
  if (at == digits || !t.substr(at).starts_with(": ")) return false;
  const std::string_view name = t.substr(at + 2);
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return text::is_ascii_word_byte(static_cast<unsigned char>(c)) || c == '.';
  });
}

std::uint64_t parse_u64_or_zero(std::string_view digits) {
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  return ec == std::errc() && end == digits.data() + digits.size() ? value : 0;
}

// A quiet run reports its outcomes only in the closing "N failed, M passed in 1.2s" line.
void count_summary_line(const std::vector<std::string_view>& lines, Counts& counts) {
  static const std::size_t kCount = *summary_count_re().group_index("count");
  static const std::size_t kKind = *summary_count_re().group_index("kind");
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    const std::string_view line = *it;
    if (!contains(line, " in ") || !summary_count_re().is_match(line)) continue;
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
    return;
  }
}

// Whether the text holds a word of pytest's output in any ASCII case: what
// searching the text lower-cased with text::to_ascii_lower finds, without the
// copy and in one pass.
bool holds_pytest_word(std::string_view text) {
  static const AhoCorasick& words = *new AhoCorasick(
      {"pytest", "test session starts", "collected ", "short test summary info", "::test_"}, /*ascii_case_insensitive=*/true);
  return words.contains_any(text);
}

// pytest's own failure detail, which a part of a long run holds without any
// of the words above: the failing source line under ">" and the exception
// under "E", each followed by a run of spaces.
bool holds_failure_detail(std::string_view text) {
  bool source = false;
  bool error = false;
  text::for_each_line(text, [&](std::string_view line) {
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

}  // namespace

Detection PytestPlugin::detect(const Slice& slice) const {
  const std::string_view text = slice.text();
  // A JUnit report names pytest as its suite, but markup is no console run:
  // the report is the artifact summary's input.
  if (text::trim_start(text).starts_with('<')) return Detection{false, kConfidence};
  return Detection{holds_pytest_word(text) || holds_failure_detail(text), kConfidence};
}

bool PytestPlugin::may_detect(const Slice& /*slice*/, const SliceProfile& profile) const {
  // The detector's own words, which it also finds in any ASCII case, each
  // looked up only where a byte it holds occurs ("summary info" and "session
  // starts" stand for the banner lines).
  return (profile.has_byte(':') && profile.may_contain("::test_")) ||
         ((profile.has_byte('y') || profile.has_byte('Y')) && profile.may_contain_any({"pytest", "summary info"})) ||
         profile.may_contain_any({"session starts", "collected "}) ||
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
  const std::vector<std::string_view> lines = text::lines(text);

  std::optional<std::string> collected;
  for (std::string_view line : lines) {
    if (text::trim_start(line).starts_with("collected ")) {
      collected = compact_spaces(line);
      break;
    }
  }

  Counts counts;
  std::vector<std::string> info;
  std::vector<std::string> details;
  std::size_t quoted = 0;
  for (std::string_view line : lines) {
    const std::string_view t = text::trim(line);
    // Both status patterns are anchored; an xdist line opens with its worker "[gw".
    StatusLine status_line;
    const Reading reading = read_test_status(t, status_line);
    if (reading == Reading::kFound) {
      count_status(status_line.status, status_line.test, manager, counts, details);
      continue;
    }
    if (const std::optional<Captures> c =
            reading == Reading::kAskPattern ? test_status_re().captures(t) : std::nullopt) {
      count_status(c->str(status_groups().status), c->str(status_groups().test), manager, counts, details);
      continue;
    }
    if (const std::optional<Captures> x = t.starts_with("[gw") ? xdist_status_re().captures(t) : std::nullopt) {
      count_status(x->str(xdist_groups().status), x->str(xdist_groups().test), manager, counts, details);
      continue;
    }
    // Each test below that reads the lower-cased line looks for one of these
    // words, so a line without any of them needs no copy: an empty one fails
    // them all alike.
    const std::string lt = holds_lowered_word(t) ? text::to_ascii_lower(t) : std::string();
    if (t.starts_with("FAILED ") || t.starts_with("ERROR ") || is_failure_location(t)) {
      details.push_back(compact_spaces(t));
    } else if ((contains(lt, "created:") && contains(lt, "worker")) || contains(lt, "scheduling tests via")) {
      info.push_back("XDIST: " + compact_spaces(t));
    } else if (lt.starts_with("generated xml file:") || contains(lt, "--junitxml") || contains(lt, "junitxml=")) {
      info.push_back("JUNITXML: " + compact_spaces(t));
    } else if (t.starts_with("TOTAL ") && contains(t, "%")) {
      info.push_back("COVERAGE: " + compact_spaces(t));
    } else if (contains(lt, "coverage failure") || contains(lt, "required test coverage") ||
               contains(lt, "failed to generate report")) {
      details.push_back(compact_spaces(t));
    } else if (t.starts_with("E   ") || t.starts_with('>') ||
               (contains(t, "Error") && (contains(t, "AssertionError") || contains(t, "ModuleNotFoundError") ||
                                         contains(t, "FixtureLookupError")))) {
      // Quoted lines can run to hundreds: only the first few are worth their room.
      if (quoted < kMaxQuotedLines) {
        details.push_back(compact_spaces(t));
        ++quoted;
      }
    }
  }
  if (!counts.any_outcome()) count_summary_line(lines, counts);

  if (collected) out.push_back(std::move(*collected));
  if (counts.any()) {
    std::string line = fmt::format("PYTEST: passed={} failed={} skipped={} errors={} xfail={} xpass={}", counts.passed,
                                   counts.failed, counts.skipped, counts.errors, counts.xfail, counts.xpass);
    if (counts.reruns != 0) fmt::format_to(std::back_inserter(line), " reruns={}", counts.reruns);
    out.push_back(std::move(line));
  }
  for (std::size_t i = 0; i < info.size() && i < kMaxInfoLines; ++i) out.push_back(std::move(info[i]));
  // Every failing test id and failure location is written, however many
  // there are: which tests failed, and where, is what the run is read for.
  for (std::string& detail : details) out.push_back(std::move(detail));
  return infra_tools_common::fallback_if_anchor_only(std::move(out), text);
}

PluginResult PytestPlugin::compress(const Slice& slice, const DictionaryEngine& dict, DedupEngine& /*dedup*/,
                                    Arena& /*arena*/) const {
  const std::string_view input = slice.text();
  const std::string clean = text::strip_ansi(input);
  std::string compacted = infra_tools_common::keep_error_signal(clean, compact_pytest(clean, dict.manager()));
  return CompressResult::single_text(prefer_non_expanding(input, std::move(compacted)), name());
}

}  // namespace brevitron

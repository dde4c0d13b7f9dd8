#include "plugins/rust_go_plugin/rust_go_plugin.hpp"

#include "core/common/aho_corasick.hpp"
#include "core/common/regex.hpp"
#include "core/compression/slice_profile.hpp"
#include "core/content_analyzer/run_ends.hpp"
#include "core/dictionary/dictionary_engine.hpp"
#include "core/dictionary/token_registry.hpp"
#include "core/text/ascii.hpp"
#include "core/text/lines.hpp"
#include "core/text/utf8.hpp"
#include "core/text/whitespace.hpp"
#include "core/text_slicer/slice.hpp"
#include "core/utils/roi.hpp"
#include "plugins/gcc_log_plugin/gcc_log_plugin.hpp"
#include "plugins/infra_tools_common/counts.hpp"
#include "plugins/infra_tools_common/line_compaction.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <span>
#include <unordered_map>

namespace brevitron {
namespace {

// Compiled once, then shared read-only by every worker. Applied to one line at
// a time, so "^" and "$" are the line's ends. The file name may start with a
// blank, so the blanks after "-->" can be split in as many ways as there are
// blanks; the look-ahead checks the rest of the line once.
const Regex& location_re() {
  static const Regex& re = *new Regex(R"(^(?=\s*+-->\s*+[^:]*+:\d+:\d+$)(?P<prefix>\s*-->\s*)(?P<file>[^:]+):(?P<line>\d+):(?P<col>\d+)$)");
  return re;
}

const Regex& goroutine_header_re() {
  static const Regex& re = *new Regex(R"(^goroutine\s+(?P<id>\d+)\s+\[(?P<state>[^\]]+)\]:$)");
  return re;
}

// The file name may start with a blank, so the leading blanks can be split in
// as many ways as there are blanks, each trying the rest of the line; the
// look-ahead checks that rest once.
const Regex& goroutine_frame_re() {
  static const Regex& re =
      *new Regex(R"(^(?=\s++[^:]*+:\d+(?:\s+\+0x[0-9a-fA-F]+)?$)\s+(?P<file>[^:]+):(?P<line>\d+)(?:\s+\+(?P<offset>0x[0-9a-fA-F]+))?$)");
  return re;
}

const Regex& test_result_re() {
  static const Regex& re = *new Regex(R"((\d+)\s+passed;\s+(\d+)\s+failed;\s+(\d+)\s+ignored)");
  return re;
}

const Regex& dot_progress_re() {
  static const Regex& re = *new Regex(R"(^[.iIsSuUeEfF]{1,}(?:\s+\d+/\d+)?$)");
  return re;
}

const Regex& warn_render_noise_re() {
  static const Regex& re = *new Regex(R"(^\s*(\d+\s+)?\|[\s^]*$)");
  return re;
}

const Regex& error_pattern_re() {
  static const Regex& re = *new Regex(R"(error\[(?P<code>E\d+)\])");
  return re;
}

// Group numbers of the patterns above, in the order the groups are written.
constexpr std::size_t kLocPrefix = 1, kLocFile = 2, kLocLine = 3, kLocCol = 4;
constexpr std::size_t kHeaderId = 1, kHeaderState = 2;
constexpr std::size_t kFrameFile = 1, kFrameLine = 2, kFrameOffset = 3;

// A failed go test keeps at most this many lines of what it logged.
constexpr std::size_t kFailureOutputLines = 10;
// Skipped tests named with why, before the rest are only counted.
constexpr std::size_t kSkippedTestsShown = 10;

// Detection reads no further than this into a slice.
constexpr std::size_t kSampleLines = 15;
constexpr float kMatchRatio = 0.15F;

bool contains(std::string_view text, std::string_view needle) { return text.find(needle) != std::string_view::npos; }

// The same test for a phrase whose first byte is common in logs (a blank, a
// lower-case letter): the search steps from one occurrence of the phrase's
// byte at `anchor`, a rare one, to the next, and compares only there.
bool contains_by_rare_byte(std::string_view text, std::string_view needle, std::size_t anchor) {
  for (std::size_t at = text.find(needle[anchor], anchor); at != std::string_view::npos;
       at = text.find(needle[anchor], at + 1)) {
    const std::size_t start = at - anchor;
    if (start + needle.size() > text.size()) return false;
    // The byte before the anchor rules out most places without a call.
    if (anchor > 0 && text[at - 1] != needle[anchor - 1]) continue;
    if (text.substr(start, needle.size()) == needle) return true;
  }
  return false;
}

// "unexpected argument" and " test result:" by their "x" and "u".
bool has_unexpected_argument(std::string_view line) { return contains_by_rare_byte(line, "unexpected argument", 2); }
// The summary opens its line in real cargo output; a runner that prefixes
// its lines puts a blank before it.
bool has_test_result(std::string_view line) {
  return line.starts_with("test result:") || contains_by_rare_byte(line, " test result:", 9);
}

// starts_with, looking at the first byte before any call: detection asks a
// dozen of these of every sample line, and most lines fail on that byte.
bool starts(std::string_view text, std::string_view prefix) {
  return !text.empty() && text.front() == prefix.front() && text.starts_with(prefix);
}

// A byte that can begin a "\s" character: ASCII white space, or any non-ASCII lead byte.
bool may_start_space(char c) {
  const auto b = static_cast<unsigned char>(c);
  return text::is_ascii_whitespace(b) || b >= 0x80;
}

// A byte that can end a goroutine frame line: its line number ("\d", which takes
// other scripts' digits too) or its hex offset.
bool may_end_frame(char c) {
  const auto b = static_cast<unsigned char>(c);
  return text::is_ascii_hex(b) || b >= 0x80;
}

// A byte that can begin a dot-progress line: one of its status letters.
bool may_start_progress(std::string_view trimmed) {
  return !trimmed.empty() && std::string_view(".iIsSuUeEfF").find(trimmed.front()) != std::string_view::npos;
}

void increment(std::int32_t& count) {
  if (count < std::numeric_limits<std::int32_t>::max()) ++count;
}

// A goroutine frame names Go source (or assembly, or the compiler's own
// wrappers): "     7  src/app.ts:3", a row of tsc's table of errors per file,
// has the same shape and keeps its count.
std::optional<rust_go::GoroutineFrame> go_frame(std::string_view line) {
  std::optional<rust_go::GoroutineFrame> frame = rust_go::goroutine_frame(line);
  if (frame && !frame->file.ends_with(".go") && !frame->file.ends_with(".s") && frame->file != "<autogenerated>") {
    return std::nullopt;
  }
  return frame;
}

// Appends the re-rendered form of a location, goroutine header or goroutine
// frame line (without LF) and returns true; false for any other line. The
// substring tests first spare the patterns the lines that cannot match.
template <typename MapFile>
bool render_known_line(std::string_view line, const MapFile& map_file, std::string& out) {
  if (contains(line, "-->")) {
    if (const std::optional<Captures> c = location_re().captures(line)) {
      out += c->str(kLocPrefix);
      out += map_file(c->str(kLocFile));
      fmt::format_to(std::back_inserter(out), ":{}:{}", c->str(kLocLine), c->str(kLocCol));
      return true;
    }
  }
  if (starts(line, "goroutine")) {
    if (const std::optional<Captures> c = goroutine_header_re().captures(line)) {
      fmt::format_to(std::back_inserter(out), "goroutine {} [{}]:", c->str(kHeaderId), c->str(kHeaderState));
      return true;
    }
  }
  if (!line.empty() && may_start_space(line.front()) && may_end_frame(line.back()) && contains(line, ":")) {
    if (const std::optional<rust_go::GoroutineFrame> frame = go_frame(line)) {
      out.push_back('\t');
      out += map_file(frame->file);
      out.push_back(':');
      out += frame->line;
      if (frame->offset) {
        out += " +";
        out += *frame->offset;
      }
      return true;
    }
  }
  return false;
}

// Whether render_known_line renders `line`, tested without rendering it:
// detection asks this of every sample line of every slice.
bool is_known_line(std::string_view line) {
  if (contains(line, "-->") && location_re().is_match(line)) return true;
  if (starts(line, "goroutine") && goroutine_header_re().is_match(line)) return true;
  return !line.empty() && may_start_space(line.front()) && may_end_frame(line.back()) && contains(line, ":") &&
         go_frame(line).has_value();
}

// A failed cargo test prints a paragraph per test (its "---- name stdout ----"
// head, the panic, a backtrace) and a "failures:" list; none of these
// paragraphs repeats the run's head or its result line. `head` is `line`
// without its leading blanks.
int test_failure_points(std::string_view line, std::string_view head) {
  if (starts(line, "thread '") && contains(line, " panicked at ")) return 4;
  if (starts(line, "---- ") && line.ends_with(" stdout ----")) return 4;
  if (line == "failures:" || line == "stack backtrace:") return 4;
  // A backtrace frame, "  12: crate::module::function", or the place under
  // it, "      at ./src/lib.rs:65:25".
  if (head.size() < line.size() && !head.empty()) {
    if (starts(head, "at ") && contains(head, ".rs:")) return 1;
    const std::size_t colon = head.find(": ");
    if (colon != std::string_view::npos && colon > 0 &&
        head.substr(0, colon).find_first_not_of("0123456789") == std::string_view::npos &&
        contains(head.substr(colon), "::")) {
      return 1;
    }
  }
  return 0;
}

// Points of one sample line; within a group only the first row that applies counts.
int line_points(std::string_view line) {
  int points = 0;
  if (starts(line, "error[E")) {
    points += 4;
  } else if (starts(line, "warning: ") || starts(line, "panic: ")) {
    points += has_unexpected_argument(line) ? 4 : 2;
  } else if (text::starts_with_any(line, {"error:", "Usage:", "tip:"}) || has_unexpected_argument(line) ||
             (starts(line, "cargo ") && contains(line, " test"))) {
    points += 2;
  }
  if (has_test_result(line)) points += 2;
  // A line that opens with an ASCII byte other than white space has nothing to trim.
  const std::string_view head = line.empty() || may_start_space(line.front()) ? text::trim_start(line) : line;
  if (starts(head, "Compiling ") || (starts(head, "Finished ") && contains(line, "] target(s) in"))) {
    points += 2;
  }
  // The trimmed line is the head trimmed at its end, and opens with the head's first byte.
  if (may_start_progress(head) && dot_progress_re().is_match(text::trim_end(head))) points += 1;
  if (text::starts_with_any(line, {"=== RUN", "--- PASS", "--- FAIL", "PASS"})) points += 2;
  // go build and go vet: "cart/cart.go:10:15: undefined: x". Their package
  // headers ("# example.com/shop/cart") read as Markdown too, so do not score.
  if (rust_go::is_go_diagnostic(line.starts_with("vet: ") ? line.substr(5) : line)) points += 2;
  if (starts(line, "note:")) points += 1;
  if (is_known_line(line)) points += 1;
  points += test_failure_points(line, head);
  return points;
}

// Folding steps of apply_advanced_compression: each reads the lines from `i`,
// appends its text and returns how many lines it consumed.

std::size_t fold_cargo_compiling(const std::vector<std::string_view>& lines, std::size_t i, std::string& out) {
  std::size_t end = i;
  while (end < lines.size() && text::trim(lines[end]).starts_with("Compiling ")) ++end;
  const std::size_t count = end - i;
  // One crate is the project's own: its name and version are the news, and
  // a count of one would cost as much.
  if (count == 1) {
    out.append(lines[i]).push_back('\n');
  } else {
    fmt::format_to(std::back_inserter(out), "[CARGO] Compiling {} crates (details suppressed)\n", count);
  }
  if (end < lines.size()) {
    const std::string_view finished = text::trim(lines[end]);
    if (finished.starts_with("Finished ")) {
      fmt::format_to(std::back_inserter(out), "[CARGO] {}\n", finished);
      ++end;
    }
  }
  return end - i;
}

std::size_t compress_cargo_warning(const std::vector<std::string_view>& lines, std::size_t i, std::string& out) {
  out += text::trim_end(lines[i]);
  out.push_back('\n');
  std::vector<std::string_view> notes;
  std::size_t j = i + 1;
  for (; j < lines.size(); ++j) {
    if (text::is_blank(lines[j])) break;
    const std::string_view te = text::trim_end(lines[j]);
    std::string_view ts = text::trim_start(te);
    if (warn_render_noise_re().is_match(te)) continue;
    if (ts.starts_with("= note") || ts.starts_with("= help")) {
      while (ts.starts_with('=')) ts.remove_prefix(1);
      notes.push_back(text::trim_start(ts));
      continue;
    }
    out += te;
    out.push_back('\n');
  }
  // Notes and help go after the block, where they read as its conclusion.
  for (std::string_view note : notes) fmt::format_to(std::back_inserter(out), "  = {}\n", note);
  return j - i;
}

// The declared count of "running N tests" / "running N test".
std::optional<std::uint64_t> declared_test_count(std::string_view line) {
  constexpr std::string_view kHead = "running ";
  if (!line.starts_with(kHead)) return std::nullopt;
  std::size_t suffix = 0;
  if (line.ends_with(" tests")) {
    suffix = 6;
  } else if (line.ends_with(" test")) {
    suffix = 5;
  } else {
    return std::nullopt;
  }
  if (line.size() < kHead.size() + suffix) return std::nullopt;
  return infra_tools_common::parse_count(text::trim(line.substr(kHead.size(), line.size() - kHead.size() - suffix)));
}

// The run's list of results ("test name ... ok") becomes counts and the
// failed names. cargo's own "test result:" line, and the failures paragraphs
// before it (each test's panic place and message), pass through as they are:
// when the run has that line, its counts are cargo's and no second count is
// written; without it the counts are those of the listed results.
std::size_t compress_cargo_test(const std::vector<std::string_view>& lines, std::size_t i, std::string& out) {
  const std::optional<std::uint64_t> declared = declared_test_count(lines[i]);
  if (!declared) return 0;
  std::vector<std::string_view> failed_names;
  rust_go::TestCounts listed;
  std::size_t j = i + 1;
  for (; j < lines.size(); ++j) {
    const std::string_view line = lines[j];
    if (text::is_blank(line) || dot_progress_re().is_match(text::trim(line))) continue;
    if (!line.starts_with("test ") || !contains(line, " ... ")) break;
    const std::string_view status = text::trim(line.substr(line.rfind(" ... ") + 5));
    if (status == "ok") {
      ++listed.passed;
    } else if (status == "ignored" || status.starts_with("ignored,")) {
      ++listed.ignored;
    } else if (status == "FAILED") {
      ++listed.failed;
      const std::string_view name = line.substr(5);
      failed_names.push_back(name.substr(0, name.rfind(" ... ")));
    } else {
      break;
    }
  }
  // The blank lines after the list stay with what follows it.
  while (j > i + 1 && text::is_blank(lines[j - 1])) --j;
  bool has_result = false;
  for (std::size_t k = j; k < lines.size() && !rust_go::is_cargo_test_head(lines[k]); ++k) {
    if (has_test_result(lines[k]) && rust_go::parse_test_result(lines[k])) {
      has_result = true;
      break;
    }
  }
  fmt::format_to(std::back_inserter(out), "[TEST] Running {} tests\n", *declared);
  if (!has_result) {
    fmt::format_to(std::back_inserter(out), "[TEST] {} passed, {} failed, {} ignored{}\n", listed.passed,
                   listed.failed, listed.ignored, failed_names.empty() ? "" : " (details below)");
  }
  for (std::string_view name : failed_names) fmt::format_to(std::back_inserter(out), "test {} ... FAILED\n", name);
  return j - i;
}

// The test name of a "--- FAIL: name (0.00s)" line after its prefix.
std::string_view go_test_name(std::string_view rest) { return rest.substr(0, rest.find(' ')); }

// A go test run read line by line: the counts, the failed tests and
// subtests, and what each test logged.
class GoTestRun {
 public:
  // What a line does to the run: it goes on, the line is the run's last, or
  // the line is no longer the run's.
  enum class Step { kNext, kLast, kStop };

  Step read(std::string_view line) {
    if (line.starts_with("=== RUN   ")) {
      current_ = text::trim(line.substr(10));
      running_.push_back(current_);
    } else if (line.starts_with("=== PAUSE ")) {
      // A parallel test waits for the serial ones; it goes on after a
      // "=== CONT" line, inside the same run.
      std::erase(running_, text::trim(line.substr(10)));
    } else if (line.starts_with("=== CONT  ") || line.starts_with("=== NAME  ")) {
      // The output below is the named test's again.
      current_ = text::trim(line.substr(10));
      if (line.starts_with("=== CONT  ")) running_.push_back(current_);
    } else if (line.starts_with("--- PASS: ")) {
      increment(passed_);
      finished(line.substr(10));
      current_ = {};
    } else if (line.starts_with("--- SKIP: ")) {
      // A skipped test is part of the run: stopping here would cut one
      // package's results into two blocks, each with part of its counts.
      increment(skipped_);
      skipped_names_.push_back(go_test_name(line.substr(10)));
      finished(line.substr(10));
      current_ = {};
    } else if (line.starts_with("--- FAIL: ")) {
      increment(failed_);
      failed_names_.push_back(go_test_name(line.substr(10)));
      finished(line.substr(10));
      // Output printed after the result line is the failed test's too.
      current_ = failed_names_.back();
    } else if (const std::string_view verdict = text::trim(line); verdict == "PASS" || verdict == "FAIL") {
      // The run's bare verdict ends it; "FAIL\texample.com/shop/cart\t0.004s"
      // names the failing package, and stays after the block.
      return Step::kLast;
    } else if (line.starts_with("ok  \t")) {
      duration_ = text::split_whitespace(line).back();
      return Step::kLast;
    } else if (text::is_blank(line)) {
      // Looked at, kept with nothing.
    } else if (line.starts_with("    ")) {
      read_indented(text::trim_start(line), line);
    } else {
      // A panic outside a test's own goroutine, a fatal runtime error or a
      // timeout ends the test binary before the running tests print a
      // result: they are the ones that failed.
      crashed_ = line.starts_with("panic: ") || line.starts_with("fatal error: ");
      // What a running test prints itself (fmt.Println) stands at the margin too.
      if (crashed_ || running_.empty() || current_.empty()) return Step::kStop;
      output_[current_].push_back(line);
    }
    return Step::kNext;
  }

  // Counts the tests that were running when the binary crashed as failed.
  void finish() {
    if (!crashed_) return;
    for (std::string_view name : running_) {
      if (name.find('/') == std::string_view::npos) {
        increment(failed_);
        failed_names_.push_back(name);
      } else {
        failed_subtests_.push_back(name);
      }
    }
    running_.clear();
  }

  void write(std::string& out) const {
    fmt::format_to(std::back_inserter(out), "[GO TEST] {} passed, {} failed", passed_, failed_);
    if (skipped_ > 0) fmt::format_to(std::back_inserter(out), ", {} skipped", skipped_);
    if (!duration_.empty()) fmt::format_to(std::back_inserter(out), " ({})", duration_);
    out.push_back('\n');
    for (std::string_view name : failed_names_) write_failure(name, out);
    write_skipped(out);
  }

 private:
  // The test of a result line ("TestRate/us (0.00s)") has ended.
  void finished(std::string_view rest) { std::erase(running_, go_test_name(rest)); }

  // An indented line: a subtest's result, or what the current test logged.
  void read_indented(std::string_view t, std::string_view line) {
    if (t.starts_with("--- FAIL: ")) {
      failed_subtests_.push_back(go_test_name(t.substr(10)));
      finished(t.substr(10));
      current_ = failed_subtests_.back();
    } else if (t.starts_with("--- ")) {
      if (t.starts_with("--- PASS: ") || t.starts_with("--- SKIP: ")) finished(t.substr(10));
      current_ = {};
    } else if (!current_.empty()) {
      output_[current_].push_back(line);
    }
  }

  // Each skipped test with the line it logged on skipping (the place and
  // the reason, "db_test.go:12: no database"); past a few, a count.
  void write_skipped(std::string& out) const {
    const std::size_t shown = std::min(skipped_names_.size(), kSkippedTestsShown);
    for (std::size_t k = 0; k < shown; ++k) {
      fmt::format_to(std::back_inserter(out), "--- SKIP: {}\n", skipped_names_[k]);
      if (const auto found = output_.find(skipped_names_[k]); found != output_.end() && !found->second.empty()) {
        out += found->second.front();
        out.push_back('\n');
      }
    }
    if (skipped_names_.size() > shown) {
      fmt::format_to(std::back_inserter(out), "\u2026 {} more skipped\n", skipped_names_.size() - shown);
    }
  }

  // One failed test: the first lines it and its failing subtests logged (why
  // it failed), then its result and theirs.
  void write_failure(std::string_view name, std::string& out) const {
    // The failing subtests of this test: "TestRate/us" under "TestRate".
    std::vector<std::string_view> subtests;
    for (std::string_view sub : failed_subtests_) {
      if (sub.size() > name.size() && sub.starts_with(name) && sub[name.size()] == '/') subtests.push_back(sub);
    }
    fmt::format_to(std::back_inserter(out), "=== RUN   {}\n", name);
    std::size_t shown = 0;
    std::size_t omitted = 0;
    const auto show = [&](std::string_view test) {
      const auto found = output_.find(test);
      if (found == output_.end()) return;
      for (std::string_view logged : found->second) {
        if (shown == kFailureOutputLines) {
          ++omitted;
          continue;
        }
        out += logged;
        out.push_back('\n');
        ++shown;
      }
    };
    show(name);
    for (std::string_view sub : subtests) show(sub);
    // What the cap left out is counted, so the lines above read as a part.
    if (omitted != 0) fmt::format_to(std::back_inserter(out), "    \u2026 {} more lines logged\n", omitted);
    fmt::format_to(std::back_inserter(out), "--- FAIL: {}\n", name);
    for (std::string_view sub : subtests) fmt::format_to(std::back_inserter(out), "    --- FAIL: {}\n", sub);
  }

  std::int32_t passed_ = 0;
  std::int32_t failed_ = 0;
  std::int32_t skipped_ = 0;
  std::vector<std::string_view> failed_names_;
  std::vector<std::string_view> failed_subtests_;
  std::vector<std::string_view> skipped_names_;
  // The indented output of each test: what it logged, such as the
  // "cart_test.go:7: got 4, want 5" of a failing check.
  std::unordered_map<std::string_view, std::vector<std::string_view>> output_;
  std::string_view current_;
  std::string_view duration_;
  // Tests started and not yet ended, in the order they started.
  std::vector<std::string_view> running_;
  bool crashed_ = false;
};

std::size_t compress_go_test(const std::vector<std::string_view>& lines, std::size_t i, std::string& out) {
  GoTestRun run;
  std::size_t j = i;
  for (; j < lines.size(); ++j) {
    const GoTestRun::Step step = run.read(lines[j]);
    if (step == GoTestRun::Step::kStop) break;
    if (step == GoTestRun::Step::kLast) {
      ++j;
      break;
    }
  }
  run.finish();
  run.write(out);
  return j - i;
}

}  // namespace

namespace rust_go {

// goroutine_frame_re read by hand: the pattern costs thousands of steps a
// line, and a goroutine dump is mostly frame lines. Its "\s" and "\d" are
// Unicode-aware, so a line with a byte beyond ASCII goes to the pattern. The
// blanks run to the file, which runs to the first ":" (a file of blanks only
// takes back the last one); then come the line number and either the end or
// blanks, "+0x", hex digits and the end.
std::optional<GoroutineFrame> goroutine_frame(std::string_view line) {
  // A numbered frame, "    #0 0x4f3a in main /src/app.c:12" of a sanitizer
  // or a debugger, is C's, not a goroutine's: its indentation stays as it is.
  if (text::trim_start(line).starts_with('#')) return std::nullopt;
  if (!text::is_ascii(line)) {
    const std::optional<Captures> c = goroutine_frame_re().captures(line);
    if (!c) return std::nullopt;
    return GoroutineFrame{c->str(kFrameFile), c->str(kFrameLine), c->get(kFrameOffset)};
  }
  const auto is_space = [&](std::size_t i) { return text::is_ascii_whitespace(static_cast<unsigned char>(line[i])); };
  const auto is_digit = [&](std::size_t i) { return text::is_ascii_digit(line[i]); };
  const auto is_hex = [&](std::size_t i) {
    const auto b = static_cast<unsigned char>(line[i] | 0x20);
    return is_digit(i) || (b >= 'a' && b <= 'f');
  };
  std::size_t file = 0;
  while (file < line.size() && is_space(file)) ++file;
  const std::size_t colon = line.find(':', file);
  if (file == 0 || colon == std::string_view::npos) return std::nullopt;
  if (colon == file) {
    if (file < 2) return std::nullopt;
    --file;
  }
  std::size_t end = colon + 1;
  while (end < line.size() && is_digit(end)) ++end;
  if (end == colon + 1) return std::nullopt;
  GoroutineFrame frame{line.substr(file, colon - file), line.substr(colon + 1, end - colon - 1), std::nullopt};
  if (end == line.size()) return frame;
  std::size_t plus = end;
  while (plus < line.size() && is_space(plus)) ++plus;
  if (plus == end || !line.substr(plus).starts_with("+0x")) return std::nullopt;
  std::size_t hex_end = plus + 3;
  while (hex_end < line.size() && is_hex(hex_end)) ++hex_end;
  if (hex_end == plus + 3 || hex_end != line.size()) return std::nullopt;
  frame.offset = line.substr(plus + 1, hex_end - plus - 1);
  return frame;
}

bool is_go_diagnostic(std::string_view line) {
  const std::size_t go = line.find(".go:");
  if (go == std::string_view::npos || line.substr(0, go).find(' ') != std::string_view::npos) return false;
  std::size_t at = go + 4;
  const std::size_t digits = at;
  while (at < line.size() && text::is_ascii_digit(line[at])) ++at;
  if (!(at > digits && at < line.size() && line[at] == ':')) return false;
  // A column ("12:5: undefined") or a message (a test's "12: got 3"); a
  // search result's matched code follows the line number at once ("12:func").
  ++at;
  return at == line.size() || line[at] == ' ' || text::is_ascii_digit(line[at]);
}

bool is_cargo_test_head(std::string_view line) {
  if (!starts(line, "running ")) return false;
  const std::vector<std::string_view> parts = text::split_whitespace(line.substr(8));
  return parts.size() >= 2 && infra_tools_common::parse_count(parts[0]).has_value() && (parts[1] == "test" || parts[1] == "tests");
}

std::optional<TestCounts> parse_test_result(std::string_view line) {
  const std::optional<Captures> c = test_result_re().captures(line);
  if (!c) return std::nullopt;
  // "\d" also takes other scripts' digits; those do not read as a count.
  const std::optional<std::uint64_t> passed = infra_tools_common::parse_count(c->str(1));
  const std::optional<std::uint64_t> failed = infra_tools_common::parse_count(c->str(2));
  const std::optional<std::uint64_t> ignored = infra_tools_common::parse_count(c->str(3));
  if (!passed || !failed || !ignored) return std::nullopt;
  return TestCounts{*passed, *failed, *ignored};
}

}  // namespace rust_go

Detection RustGoPlugin::detect(const Slice& slice) const {
  const std::string_view text = slice.text();
  // A fixed array: no allocation per slice.
  std::array<std::string_view, kSampleLines> lines;
  std::size_t count = 0;
  text::for_each_head_line(text, text::LineBreaks::kLf, kSampleLines, [&](std::string_view line) { lines[count++] = line; });
  const std::span<const std::string_view> sample(lines.data(), count);
  if (sample.empty()) return Detection{false, 1.0F};
  if (std::any_of(sample.begin(), sample.end(), rust_go::is_cargo_test_head)) return Detection{true, 1.0F};
  int score = 0;
  for (std::string_view line : sample) score += line_points(line);
  const float ratio = static_cast<float>(score) / static_cast<float>(sample.size());
  return Detection{ratio >= kMatchRatio, std::min(ratio, 1.0F)};
}

namespace {

// The line tests of detection that look at how a line opens: with one of
// these words, with a progress letter (either case), or with a blank (an
// indented line, such as a goroutine frame): the ASCII blanks and the UTF-8
// lead bytes of the other Unicode blanks.
constexpr std::string_view kScoringOpenings[] = {"running ", "error[E", "error:", "warning: ", "panic: ",
                                                 "Usage:",   "tip:",    "note:",  "cargo ",    "=== RUN",
                                                 "--- PASS", "--- FAIL", "PASS",  "goroutine"};
constexpr std::string_view kProgressLetters = ".isuef";
constexpr std::string_view kOpeningBlanks = "\t\v\f\r \xC2\xE1\xE2\xE3";

char fold_ascii_case(char c) { return text::ascii_lower(c); }
bool is_one_of(std::string_view set, char c) { return set.find(c) != std::string_view::npos; }

bool opens_with_scoring_word(std::string_view text) {
  return std::any_of(std::begin(kScoringOpenings), std::end(kScoringOpenings), [&](std::string_view opening) {
    return opening.front() == text.front() && text.starts_with(opening);
  });
}

// A text of one line that opens with a blank, as the detector cuts it: a
// goroutine frame ends with a digit or a hex digit, and a progress line opens
// with a letter after its blanks (a Unicode blank is not skipped here, so it
// lets through). `lf` is where the line ends.
bool indented_line_may_score(const SliceProfile& profile, std::string_view text, std::size_t lf) {
  std::string_view line = text.substr(0, lf);
  if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
  if (profile.has_byte(':') && !line.empty() && may_end_frame(line.back())) return true;
  // A frame of a Rust backtrace names a path of modules: "  1: core::panicking::panic_fmt".
  if (profile.may_contain("::")) return true;
  const std::size_t first = line.find_first_not_of("\t\v\f\r ");
  return first != std::string_view::npos &&
         (static_cast<unsigned char>(line[first]) >= 0x80 || is_one_of(kProgressLetters, fold_ascii_case(line[first])));
}

// The first line looked at a byte further than its first letter: a letter
// followed by anything else opens no progress line.
bool may_open_progress(std::string_view text) {
  return is_one_of(kProgressLetters, fold_ascii_case(text[0])) &&
         (text.size() == 1 || text[1] == '\n' || is_one_of(kOpeningBlanks, text[1]) ||
          is_one_of(kProgressLetters, fold_ascii_case(text[1])));
}

// A line after a line feed opens with a scoring word, a progress letter or a blank.
bool later_line_may_score(const SliceProfile& profile) {
  for (std::string_view opening : kScoringOpenings) {
    // The line feed and the opening, as one word.
    std::array<char, 16> word{'\n'};
    opening.copy(word.data() + 1, word.size() - 1);
    if (profile.may_contain(std::string_view(word.data(), opening.size() + 1))) return true;
  }
  const auto opens_a_line = [&](char c) {
    const char pair[2] = {'\n', c};
    return profile.may_contain(std::string_view(pair, 2));
  };
  return std::any_of(kProgressLetters.begin(), kProgressLetters.end(), opens_a_line) ||
         std::any_of(kOpeningBlanks.begin(), kOpeningBlanks.end(), opens_a_line);
}

}  // namespace

bool RustGoPlugin::may_detect(const Slice& /*slice*/, const SliceProfile& profile) const {
  // One point in a short slice is enough, so every scoring line counts.
  if (profile.may_contain_any({"unexpected argument", "test result:", "-->", "Compiling ", "] target(s) in",
                               " panicked at ", " stdout ----", "failures:", "stack backtrace:", ".go:"})) {
    return true;
  }
  // The other line tests look at how a line opens: the text's first line, or one after a line feed.
  const std::string_view text = profile.text();
  if (text.empty()) return false;
  if (opens_with_scoring_word(text)) return true;
  const std::size_t lf = text.find('\n');
  const bool one_line = lf == std::string_view::npos || lf + 1 == text.size();
  if (is_one_of(kOpeningBlanks, text[0])) return !one_line || indented_line_may_score(profile, text, lf);
  if (may_open_progress(text)) return true;
  return !one_line && later_line_may_score(profile);
}

std::string RustGoPlugin::apply_advanced_compression(std::string_view text) {
  const std::vector<std::string_view> lines = text::lines(text, text::LineBreaks::kLf);
  std::string out;
  out.reserve(text.size() + 1);
  for (std::size_t i = 0; i < lines.size();) {
    const std::string_view line = lines[i];
    if (text::trim(line).starts_with("Compiling ")) {
      i += fold_cargo_compiling(lines, i, out);
    } else if (text::trim_start(line).starts_with("warning:")) {
      i += compress_cargo_warning(lines, i, out);
    } else if (std::size_t consumed = 0;
               rust_go::is_cargo_test_head(line) && (consumed = compress_cargo_test(lines, i, out)) > 0) {
      i += consumed;
    } else if (line.starts_with("=== RUN   ")) {
      i += compress_go_test(lines, i, out);
    } else {
      out += line;
      out.push_back('\n');
      ++i;
    }
  }
  return out;
}

std::string RustGoPlugin::rewrite_lines(std::string_view text, DictionaryManager* manager) {
  const auto readable = [manager](std::string_view file) {
    return manager != nullptr ? to_readable_path_token(*manager, file) : std::string(file);
  };
  std::string out;
  out.reserve(text.size() + 1);
  for (std::string_view line : text::lines(text, text::LineBreaks::kLf)) {
    if (render_known_line(line, readable, out)) {
      out.push_back('\n');
      continue;
    }
    // Source-gutter lines ("  |", "  |     ^^^") only point into the numbered
    // line above them; the ones with a label ("  |     ^^^ expected `u64`,
    // found `u32`") say what is wrong there and stay.
    if (text::trim_start(line).starts_with('|') && !gcc_log::is_gutter_label_line(line)) continue;
    out += line;
    out.push_back('\n');
  }
  return out;
}

std::optional<std::string> RustGoPlugin::extract_error_code_stats(std::string_view text) {
  if (!contains(text, "error[")) return std::nullopt;
  // First-seen order, so that codes of equal count keep the order they appeared in.
  std::vector<std::pair<std::string_view, std::size_t>> counts;
  std::unordered_map<std::string_view, std::size_t> index;
  const std::vector<std::string_view> lines = text::lines(text, text::LineBreaks::kLf);
  for (std::string_view line : lines) {
    if (!contains(line, "error[")) continue;
    const std::optional<Captures> c = error_pattern_re().captures(line);
    if (!c) continue;
    const std::string_view code = c->str("code");
    const auto [it, added] = index.emplace(code, counts.size());
    if (added) counts.emplace_back(code, 0);
    ++counts[it->second].second;
  }
  std::erase_if(counts, [](const auto& entry) { return entry.second < 2; });
  if (counts.empty()) return std::nullopt;
  std::stable_sort(counts.begin(), counts.end(), [](const auto& a, const auto& b) { return a.second > b.second; });

  std::string summary = "[ERROR_STATS] ";
  bool first = true;
  const auto add_item = [&](std::string_view item) {
    if (!first) summary += "; ";
    summary += item;
    first = false;
  };
  for (const auto& [code, count] : counts) add_item(fmt::format("error[{}] occurred {} times", code, count));
  constexpr std::size_t kMinErrorLine = 6;
  constexpr std::size_t kMinMoreInfoLine = 20;
  for (std::string_view line : lines) {
    const std::string_view t = text::trim(line);
    if ((t.size() >= kMinErrorLine && t.starts_with("error:")) ||
        (t.size() >= kMinMoreInfoLine && t.starts_with("For more information"))) {
      add_item(t);
    }
  }
  summary.push_back('\n');
  return summary;
}

namespace {

// A verbose go test run: it opens with a test starting ("=== RUN", after the
// command's prompt) and closes with a package's verdict ("ok  \t<pkg>",
// "FAIL\t<pkg>" or the bare "PASS" / "FAIL"). Read in pieces, each piece
// counts its own part of a package's tests under a count line of its own.
bool is_whole_go_test_run(std::string_view head, std::string_view tail) {
  std::string_view first;
  for (std::string_view line : text::lines(head, text::LineBreaks::kLf)) {
    const std::string_view t = text::trim(line);
    if (t.empty() || (t.starts_with("$ ") && contains(t, "go test"))) continue;
    first = line;
    break;
  }
  if (!first.starts_with("=== RUN   ")) return false;
  const std::string_view last = last_filled_line(tail);
  return last == "PASS" || last == "FAIL" || last.starts_with("ok  \t") || last.starts_with("FAIL\t");
}

}  // namespace

bool RustGoPlugin::reads_whole(std::string_view head, std::string_view tail) const {
  return is_whole_go_test_run(head, tail);
}

PluginResult RustGoPlugin::compress(const Slice& slice, const DictionaryEngine& dict, DedupEngine& /*dedup*/,
                                    Arena& /*arena*/) const {
  const std::string_view whole = slice.text();
  // Another command after a prompt comes back as written, and the build's
  // statistics stay above it.
  static const AhoCorasick& own_words = *new AhoCorasick({"cargo", "rustc", "go ", "go:", "go/", "--- FAIL",
                                                          "=== RUN", "error[E", "panicked", "FAIL\t", "ok  \t",
                                                          "error:", "warning:", ".rs:", ".go:"});
  const auto is_build_part = [](std::string_view part) { return own_words.contains_any(part); };
  const auto compact = [&](std::string_view input) {
    std::string rewritten = rewrite_lines(apply_advanced_compression(input), dict.manager());
    if (std::optional<std::string> summary = extract_error_code_stats(input)) {
      // The statistics follow the compacted errors rather than replace them:
      // which file and line each error names is what a reader acts on.
      if (!rewritten.empty() && rewritten.back() != '\n') rewritten.push_back('\n');
      rewritten += *summary;
      std::string kept = infra_tools_common::keep_error_signal(input, std::move(rewritten));
      return prefer_non_expanding(input, std::move(kept));
    }
    return infra_tools_common::keep_error_signal(input, prefer_non_expanding(input, std::move(rewritten)));
  };
  return CompressResult::single_text(
      prefer_non_expanding(whole, infra_tools_common::compact_own_parts(whole, is_build_part, compact)), name());
}

}  // namespace brevitron

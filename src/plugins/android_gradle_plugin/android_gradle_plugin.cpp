#include "plugins/android_gradle_plugin/android_gradle_plugin.hpp"

#include "core/common/aho_corasick.hpp"
#include "core/common/ordered_map.hpp"
#include "core/common/regex.hpp"
#include "core/compression/slice_profile.hpp"
#include "core/content_analyzer/listing_shapes.hpp"
#include "core/text/ascii.hpp"
#include "core/text/lines.hpp"
#include "core/text/whitespace.hpp"
#include "core/text_slicer/slice.hpp"
#include "core/utils/roi.hpp"
#include "plugins/infra_tools_common/line_compaction.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <unordered_set>

namespace brevitron {
namespace {

// Compiled once, then shared read-only by every worker; applied to one line at a time.
const Regex& resource_warning_re() {
  static const Regex& re = *new Regex(
      R"((?P<pre>warn: removing resource )(?P<pkg>[\w\.]+):(?P<type>\w+)/(?P<name>\w+)(?P<post> without default value\.))");
  return re;
}

const Regex& actionable_count_re() {
  // Starts only where a run of digits starts (or where the search does), so a
  // long run of digits is not rescanned from each of them.
  static const Regex& re = *new Regex(R"((?:\G|(?<!\d))(?P<count>\d+)\s+(?P<label>executed|up-to-date|from cache|skipped))");
  return re;
}

const Regex& env_var_re() {
  static const Regex& re = *new Regex(R"(^([A-Z0-9_]+)=(.*)$)");
  return re;
}

// Runs of resource warnings or variables up to these lengths are kept as they are.
constexpr std::size_t kMaxKeptResourceWarnings = 5;
constexpr std::size_t kMaxKeptEnvVars = 8;
// With fewer task lines the output is not a Gradle task stream worth summarising.
constexpr std::size_t kMinTaskLines = 5;
// A whole run's: its test failures' Java frames are its own, not a trace to read apart.
constexpr float kRunConfidence = 0.95F;

// Variables that identify a CI build; the folded line keeps them.
constexpr std::string_view kKeyVariables[] = {"JOB_NAME",     "WORKSPACE",    "GIT_BRANCH",
                                              "BUILD_NUMBER", "ANDROID_HOME", "BUILD_TIMESTAMP"};

bool contains(std::string_view text, std::string_view needle) { return text.find(needle) != std::string_view::npos; }

// The output lines of the Gradle pass. A line added with push_unique is
// dropped when the list already holds it; the set keeps that test constant
// time, so logs with many kept lines stay linear.
class OutputLines {
 public:
  void push(std::string line) {
    seen_.insert(line);
    lines_.push_back(std::move(line));
  }
  void push_unique(std::string_view line) {
    if (seen_.find(line) == seen_.end()) push(std::string(line));
  }
  bool holds(std::string_view line) const { return seen_.find(line) != seen_.end(); }
  std::string joined() const { return fmt::format("{}", fmt::join(lines_, "\n")); }

 private:
  std::vector<std::string> lines_;
  std::unordered_set<std::string, StringViewHash, std::equal_to<>> seen_;
};

// Gradle 4's plain console names a task without "> Task ": ":app:compileJava",
// ":test FAILED". A task that prints output has it glued after its name
// (":testWARNING: ..."), which is output, not a task line.
bool is_plain_task_line(std::string_view t) {
  if (t.size() < 2 || t[0] != ':' || !std::isalpha(static_cast<unsigned char>(t[1]))) return false;
  const std::size_t end = t.find(' ');
  const std::string_view path = t.substr(0, end);
  const bool path_only = std::all_of(path.begin(), path.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == ':' || c == '_' || c == '-' || c == '.';
  });
  if (!path_only) return false;
  if (end == std::string_view::npos) return true;
  const std::string_view outcome = t.substr(end + 1);
  return outcome == "UP-TO-DATE" || outcome == "NO-SOURCE" || outcome == "FAILED" || outcome == "SKIPPED" ||
         outcome == "FROM-CACHE";
}

// A task line of either console form, trimmed.
bool is_task(std::string_view t) { return t.starts_with("> Task ") || is_plain_task_line(t); }

bool is_task_line(std::string_view line) { return is_task(text::trim(line)); }

// "2 errors", "1 warning": javac's and kotlinc's totals.
bool is_compiler_total(std::string_view t) {
  const std::size_t digits = t.find_first_not_of("0123456789");
  if (digits == 0 || digits == std::string_view::npos) return false;
  const std::string_view word = t.substr(digits);
  return word == " error" || word == " errors" || word == " warning" || word == " warnings";
}

// A compiler's located diagnostic ("/src/Cart.java:5: error: cannot find symbol"):
// the lines under it that are indented (the source line, its caret, javac's
// "symbol:" and "location:") belong to it.
bool is_located_diagnostic(std::string_view t) {
  return text::contains_any(t, {": error: ", ": warning: "}) || t.starts_with("error: ");
}

struct TaskCounts {
  std::uint64_t tasks = 0;
  std::uint64_t executed = 0;
  std::uint64_t up_to_date = 0;
  std::uint64_t from_cache = 0;
  std::uint64_t skipped = 0;
};

// The total and the four counts of a "N actionable tasks: ..." line; nullopt
// when the total is missing or a count does not fit 64 bits.
std::optional<TaskCounts> parse_actionable_summary(std::string_view trimmed) {
  const std::size_t colon = trimmed.find(':');
  const std::string_view rest = colon == std::string_view::npos ? std::string_view{} : trimmed.substr(colon + 1);
  TaskCounts counts;
  // "31 actionable tasks" ("1 actionable task"): the total as Gradle states it.
  const std::string_view total = colon == std::string_view::npos ? std::string_view{} : trimmed.substr(0, colon);
  const std::size_t digits_end = total.find_first_not_of("0123456789");
  if (digits_end == 0 || digits_end == std::string_view::npos) return std::nullopt;
  const auto [total_end, total_ec] = std::from_chars(total.data(), total.data() + digits_end, counts.tasks);
  if (total_ec != std::errc()) return std::nullopt;
  bool overflow = false;
  actionable_count_re().for_each(rest, [&](const Captures& c) {
    const std::string_view digits = c.str("count");
    std::uint64_t value = 0;
    const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec == std::errc::result_out_of_range) {
      overflow = true;
      return false;
    }
    // Digits outside ASCII match "\d" but do not parse: they count as 0.
    if (ec != std::errc() || ptr != digits.data() + digits.size()) value = 0;
    const std::string_view label = c.str("label");
    if (label == "executed") {
      counts.executed = value;
    } else if (label == "up-to-date") {
      counts.up_to_date = value;
    } else if (label == "from cache") {
      counts.from_cache = value;
    } else {
      counts.skipped = value;
    }
    return true;
  });
  if (overflow) return std::nullopt;
  return counts;
}

// The lines before the first task, or that task line itself when there are
// none; returns the task line that stood in, if one did.
std::string_view leading_semantic_context(const std::vector<std::string_view>& lines, OutputLines& out) {
  std::vector<std::string_view> context;
  std::string_view first_task;
  for (const std::string_view line : lines) {
    const std::string_view trimmed = text::trim(line);
    if (trimmed.empty() || trimmed.starts_with("Download ")) continue;
    if (is_task(trimmed)) {
      first_task = trimmed;
      break;
    }
    context.push_back(trimmed);
  }
  const std::string_view stood_in = context.empty() ? first_task : std::string_view{};
  if (context.empty()) context.push_back(first_task);
  for (const std::string_view line : context) out.push_unique(line);
  return stood_in;
}

// Gradle's own "N actionable tasks: ..." figures, when the text holds that line:
// the counts of the task lines seen are not the tool's (a log cut into pieces
// shows each piece only some of them), so they are not stated as if they were.
std::string gradle_task_summary(const TaskCounts& counts, std::size_t failed) {
  std::vector<std::string> fields{fmt::format("tasks={}", counts.tasks), fmt::format("executed={}", counts.executed)};
  const auto add = [&](std::string_view label, std::uint64_t value) {
    if (value != 0) fields.push_back(fmt::format("{}={}", label, value));
  };
  add("up_to_date", counts.up_to_date);
  add("from_cache", counts.from_cache);
  add("skipped", counts.skipped);
  add("failed", failed);
  return fmt::format("[GRADLE] {}", fmt::join(fields, " "));
}

// A line that tells a failure's place or reason: a compiler's warning or
// error, a frame, an assertion, a signing or packaging step's result.
bool is_diagnostic_detail(std::string_view t) {
  // "w: " and "e: " are the Kotlin compiler's warnings and errors, "warn: " aapt's (folded or not).
  if (text::starts_with_any(t, {"warning:", "e: ", "w: ", "warn: ", "[RES_WARN_AGG", "at ", "java.", "org.", "com.",
                          "Error in ", "Signed APK:",
                          "Zip aligning ", "Zip aligned APK:", "> A failure occurred while executing ", "D8:",
                          "Deprecated Gradle features", "You can use '--warning-mode", "Publishing build scan",
                          "http://", "https://"})) {
    return true;
  }
  if (text::contains_any(t, {"AssertionError", "AssertionFailedError"})) return true;
  const std::string lowered = text::to_ascii_lower(t);
  return text::contains_any(lowered, {"expected", "unresolved reference", "type mismatch", "not found"});
}

// A CI runner's context or verdict around a Gradle run, or a test run's failure count.
bool is_ci_gradle_signal(std::string_view t) {
  if (text::starts_with_any(t, {"$ ./gradlew", "Run ./gradlew", "GitHub Actions runner ", "Current runner version:",
                          "Running with gitlab-runner ", "Preparing the ", "Using Docker image ",
                          "Azure Pipelines hosted agent ", "Bitrise step ", "::error", "ERROR: Job failed",
                          "Error: Process completed with exit code", "There were failing tests.",
                          "See the report at:", "Buildkite agent ", "CircleCI received job "})) {
    return true;
  }
  const std::string lowered = text::to_ascii_lower(t);
  if (text::starts_with_any(t, {"Starting ", "Finished "}) && contains(lowered, " tests on ")) return true;
  if (text::contains_any(t, {" FAILED", "FAILURE"})) return true;
  return text::contains_any(lowered, {"tests failed", "failed test", "connectedandroidtest", "test report"});
}

// A Gradle run: five or more task lines (of either console form) and Gradle's verdict.
bool is_gradle_run(std::string_view text) {
  if (!text::contains_any(text, {"BUILD FAILED in ", "BUILD SUCCESSFUL in "})) return false;
  std::size_t tasks = 0;
  text::for_each_line(text, text::LineBreaks::kLf, [&](std::string_view line) {
    if (tasks < kMinTaskLines && is_task_line(line)) ++tasks;
  });
  return tasks >= kMinTaskLines;
}

// `head` opens a Gradle run (a task line among its first lines) and `tail`
// ends one (its last line is the verdict or the count of actionable tasks).
bool is_whole_gradle_run(std::string_view head, std::string_view tail) {
  // The JVM's or the wrapper's notes may come before the first task.
  constexpr std::size_t kOpeningLines = 12;
  std::size_t seen = 0;
  bool opens = false;
  text::for_each_line(head, text::LineBreaks::kLf, [&](std::string_view line) {
    if (opens || seen >= kOpeningLines || text::trim(line).empty()) return;
    ++seen;
    opens = is_task_line(line);
  });
  if (!opens) return false;
  std::string_view last = text::trim(tail);
  const std::size_t lf = last.rfind('\n');
  last = text::trim(last.substr(lf == std::string_view::npos ? 0 : lf + 1));
  if (last.empty()) return false;
  return last.starts_with("BUILD FAILED in ") || last.starts_with("BUILD SUCCESSFUL in ") ||
         (std::isdigit(static_cast<unsigned char>(last.front())) && contains(last, " actionable task"));
}

bool keeps_line(std::string_view t) {
  if (is_task(t) || t.starts_with("Download ")) return false;
  if (text::starts_with_any(t, {"BUILD ", "FAILURE:", "* What went wrong:", "Execution failed"})) return true;
  if (contains(t, " actionable task") || t.starts_with("Gradle build daemon")) return true;
  // A failure's place and reason as the compiler or the test run states it,
  // and the totals they print: "2 errors", "5 tests completed, 2 failed".
  if (is_located_diagnostic(t) || is_compiler_total(t) || contains(t, " tests completed")) return true;
  // A skipped test is named as a failed one is; an outcome printed on its own
  // line after a task's output is that task's.
  if (t.ends_with(" SKIPPED") || t == "FAILED") return true;
  return is_diagnostic_detail(t) || is_ci_gradle_signal(t);
}

// The task lines of a run: how many, and the failed ones (trimmed).
struct TaskLines {
  std::size_t count = 0;
  std::vector<std::string_view> failed;
};

TaskLines read_task_lines(const std::vector<std::string_view>& lines) {
  TaskLines tasks;
  for (const std::string_view line : lines) {
    if (!is_task_line(line)) continue;
    const std::string_view t = text::trim(line);
    ++tasks.count;
    if (contains(t, " FAILED")) tasks.failed.push_back(t);
  }
  return tasks;
}

// The figures of the first "N actionable tasks: ..." line that reads as one.
std::optional<TaskCounts> reported_task_counts(const std::vector<std::string_view>& lines) {
  for (const std::string_view line : lines) {
    const std::string_view t = text::trim(line);
    if (!contains(t, " actionable task")) continue;
    if (const std::optional<TaskCounts> parsed = parse_actionable_summary(t)) return parsed;
  }
  return std::nullopt;
}

// The run's context, its task summary, its count of downloads and its failed tasks.
void write_run_head(const std::vector<std::string_view>& lines, const TaskLines& tasks, OutputLines& out) {
  const std::optional<TaskCounts> reported = reported_task_counts(lines);
  const auto downloads = std::count_if(lines.begin(), lines.end(), [](std::string_view l) {
    return text::trim_start(l).starts_with("Download ");
  });
  const std::string_view stood_in = leading_semantic_context(lines, out);
  if (reported) {
    out.push(gradle_task_summary(*reported, tasks.failed.size()));
  } else {
    // Without Gradle's own count, the task lines that go are counted as lines;
    // the failed ones stay below.
    const std::size_t shown = tasks.failed.size() + (!stood_in.empty() && !contains(stood_in, " FAILED") ? 1 : 0);
    out.push(fmt::format("[GRADLE] \u2026 {} task lines omitted", tasks.count - shown));
  }
  if (downloads != 0) out.push(fmt::format("[GRADLE] downloads={}", downloads));
  for (const std::string_view line : tasks.failed) out.push_unique(line);
}

// A frame of an assertion library: where every failed assertion raises, so
// the frame that tells is the first one below it, the test's own.
bool is_assertion_frame(std::string_view t) {
  return text::starts_with_any(t, {"at org.junit.", "at junit.", "at org.opentest4j.", "at org.assertj.",
                                   "at org.hamcrest.", "at kotlin.test."});
}

// A test's failure as the test task prints it: "demo.CartTest > total FAILED",
// "CartTest > total() FAILED".
bool is_failed_test(std::string_view t) {
  return t.ends_with(" FAILED") && contains(t, " > ") && !is_task(t);
}

// Keeps the lines that carry signal, and the detail under a failure; returns
// how many other lines (not blank, not tasks or downloads, not written
// already) were left out.
std::size_t keep_signal_lines(const std::vector<std::string_view>& lines, OutputLines& out) {
  std::size_t omitted = 0;
  // The lines under a located diagnostic, or under "* What went wrong:",
  // up to the next line at the left edge or blank line: the failure's detail.
  bool in_diagnostic = false;
  bool in_what_went_wrong = false;
  // Under a failed test ("demo.CartTest > total FAILED"): its message lines
  // and its first frame outside an assertion library (where it raised) are
  // the test's own, kept under it even when an earlier test failed with the
  // same words.
  bool in_failed_test = false;
  bool framed = false;
  for (const std::string_view line : lines) {
    const std::string_view t = text::trim(line);
    const bool indented = !line.empty() && (line.front() == ' ' || line.front() == '\t');
    in_diagnostic = in_diagnostic && indented && !t.empty();
    in_what_went_wrong = in_what_went_wrong && !t.empty();
    in_failed_test = in_failed_test && indented && !t.empty();
    if (in_failed_test && !framed) {
      if (t.starts_with("at ") && is_assertion_frame(t)) {
        out.push_unique(t);
      } else {
        framed = t.starts_with("at ");
        out.push(std::string(t));
      }
      continue;
    }
    if (is_failed_test(t)) {
      in_failed_test = true;
      framed = false;
    }
    if (keeps_line(t) || (in_what_went_wrong && t.starts_with("> "))) {
      out.push_unique(t);
    } else if (in_diagnostic) {
      // The source line and its caret keep their columns.
      out.push_unique(line);
    } else if (!t.empty() && !is_task(t) && !t.starts_with("Download ") && !out.holds(t)) {
      // A context line above is written already.
      ++omitted;
    }
    if (is_located_diagnostic(t)) in_diagnostic = true;
    if (t == "* What went wrong:") in_what_went_wrong = true;
  }
  return omitted;
}

// Six or more consecutive resource-removal warnings of one package become one
// line. Every output line ends with an LF.
std::string optimize_resource_warnings(std::string_view text) {
  const std::vector<std::string_view> lines = text::lines(text, text::LineBreaks::kLf);
  std::string out;
  out.reserve(text.size() + 1);
  for (std::size_t i = 0; i < lines.size();) {
    const std::optional<Captures> first =
        contains(lines[i], "warn: removing resource ") ? resource_warning_re().captures(lines[i]) : std::nullopt;
    if (!first) {
      out += lines[i++];
      out.push_back('\n');
      continue;
    }
    const std::string_view pkg = first->str("pkg");
    std::string_view last_name = first->str("name");
    std::size_t end = i + 1;
    for (; end < lines.size(); ++end) {
      const std::optional<Captures> next = resource_warning_re().captures(lines[end]);
      if (!next || next->str("pkg") != pkg) break;
      last_name = next->str("name");
    }
    const std::size_t run = end - i;
    if (run > kMaxKeptResourceWarnings) {
      fmt::format_to(std::back_inserter(out),
                     "[RES_WARN_AGG: warn removing resource without default value; {}: [{}, ..., {}] (total {})]\n",
                     pkg, first->str("name"), last_name, run);
    } else {
      for (std::size_t k = i; k < end; ++k) {
        out += lines[k];
        out.push_back('\n');
      }
    }
    i = end;
  }
  return out;
}

// The task stream of a run with five or more task lines reduced to context,
// summary, failed tasks and signal lines; other text comes back unchanged.
std::string optimize_generic_gradle(std::string_view text) {
  const std::vector<std::string_view> lines = text::lines(text, text::LineBreaks::kLf);
  const TaskLines tasks = read_task_lines(lines);
  if (tasks.count < kMinTaskLines) return std::string(text);
  OutputLines out;
  write_run_head(lines, tasks, out);
  // Lines that are neither blank, tasks nor downloads (the summary counts
  // those) and are not kept: a count of them closes the text.
  const std::size_t omitted = keep_signal_lines(lines, out);
  if (omitted != 0) out.push(fmt::format("\u2026 {} {} omitted", omitted, omitted == 1 ? "line" : "lines"));
  return prefer_non_expanding(text, out.joined());
}


// Runs of nine or more NAME=value lines become one line. Every output line ends with an LF.
std::string optimize_jenkins_env(std::string_view text) {
  const std::vector<std::string_view> lines = text::lines(text, text::LineBreaks::kLf);
  if (lines.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size() + 1);
  std::vector<Captures> block;
  for (std::size_t i = 0; i < lines.size();) {
    block.clear();
    std::size_t end = i;
    for (; end < lines.size(); ++end) {
      std::optional<Captures> c = env_var_re().captures(lines[end]);
      if (!c) break;
      block.push_back(std::move(*c));
    }
    if (block.empty()) {
      out += lines[i++];
      out.push_back('\n');
      continue;
    }
    if (block.size() <= kMaxKeptEnvVars) {
      for (const Captures& c : block) fmt::format_to(std::back_inserter(out), "{}={}\n", c.str(1), c.str(2));
    } else {
      // A text that is nothing but the dump keeps every variable.
      const bool whole_text = i == 0 && end == lines.size();
      std::vector<std::string> keys;
      for (const Captures& c : block) {
        const std::string_view key = c.str(1);
        if (whole_text || std::find(std::begin(kKeyVariables), std::end(kKeyVariables), key) !=
                              std::end(kKeyVariables)) {
          keys.push_back(fmt::format("{}={}", key, c.str(2)));
        }
      }
      fmt::format_to(std::back_inserter(out), "[ENV_BLOCK: {} vars (key_info: {})]\n", block.size(),
                     fmt::join(keys, ", "));
    }
    i = end;
  }
  return out;
}

// Gradle's own verdict and failure report, which close a build after a blank
// line and name no task: the build's result, so they stay with its reader.
const AhoCorasick& gradle_verdict_phrases() {
  static const AhoCorasick& phrases =
      *new AhoCorasick({"BUILD FAILED in ", "BUILD SUCCESSFUL in ", "FAILURE: Build failed with an exception",
                        "* What went wrong:"});
  return phrases;
}

// Whether the text holds a word of a Gradle build ("Task :", "android",
// "gradle").
bool holds_build_word(std::string_view text) {
  // "droid" stands in for "android", whose "a" is common in logs. A slice
  // without any of these has none of the words, and one scan tells.
  static const AhoCorasick& parts = *new AhoCorasick({"Task :", "droid", "gradle"});
  return parts.contains_any(text) && text::contains_any(text, {"Task :", "android", "gradle"});
}

// A command's part of a session that is Gradle's: a build's words or verdict.
bool is_gradle_part(std::string_view part) {
  return holds_build_word(part) || gradle_verdict_phrases().contains_any(part);
}

}  // namespace

Detection AndroidGradlePlugin::detect(const Slice& slice) const {
  const std::string_view text = slice.text();
  const bool build = holds_build_word(text);
  const bool verdict = gradle_verdict_phrases().contains_any(text);
  // A package tool's output names gradle and android among its packages
  // and runs no build.
  if ((build || verdict) && reads_as_package_output(text)) return Detection{false, 0.8F};
  if (build && verdict && is_gradle_run(text)) return Detection{true, kRunConfidence};
  return Detection{build || verdict, 0.8F};
}

bool AndroidGradlePlugin::reads_whole(std::string_view head, std::string_view tail) const {
  return is_whole_gradle_run(head, tail);
}

bool AndroidGradlePlugin::may_detect(const Slice& /*slice*/, const SliceProfile& profile) const {
  // The detector's case-sensitive words.
  return (profile.has_byte('T') && profile.has_byte(':') && profile.may_contain("Task :")) ||
         profile.may_contain_any({"android", "gradle"}) ||
         // The verdict phrases' capitals, which most prose lacks, before their letters.
         (profile.has_byte('B') && profile.has_byte('U') && profile.has_byte('D') &&
          profile.may_contain_any({"BUILD FAILED in ", "BUILD SUCCESSFUL in "})) ||
         (profile.has_byte('F') && profile.has_byte('R') &&
          profile.may_contain("FAILURE: Build failed with an exception")) ||
         (profile.has_byte('*') && profile.has_byte('W') && profile.may_contain("* What went wrong:"));
}

PluginResult AndroidGradlePlugin::compress(const Slice& slice, const DictionaryEngine& /*dict*/,
                                           DedupEngine& /*dedup*/, Arena& /*arena*/) const {
  const std::string_view content = slice.text();
  // Another command's output after a prompt ("$ psql ...") is not the build's
  // and comes back as written.
  std::string text = infra_tools_common::compact_own_parts(content, is_gradle_part, [](std::string_view part) {
    return optimize_jenkins_env(
        optimize_generic_gradle(optimize_resource_warnings(part)));
  });
  return CompressResult::single_text(prefer_non_expanding(content, std::move(text)), name());
}

}  // namespace brevitron

#include "plugins/ci_log_plugin/ci_log_plugin.hpp"

#include "core/common/aho_corasick.hpp"
#include "core/compression/slice_profile.hpp"
#include "core/content_analyzer/run_ends.hpp"
#include "core/literal_lines/literal.hpp"
#include "core/text/ascii.hpp"
#include "core/text/line_search.hpp"
#include "core/text/lines.hpp"
#include "core/text/terminal_escapes.hpp"
#include "core/text/utf8.hpp"
#include "core/text/whitespace.hpp"
#include "core/text_slicer/slice.hpp"
#include "core/utils/roi.hpp"
#include "plugins/infra_tools_common/line_compaction.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <span>

namespace brevitron {
namespace {

using infra_tools_common::compact_spaces;

// Every keyword test is an ASCII case-insensitive substring test, which is the
// same as searching the lower-cased line, without making the copy. Only the
// process-wide tables below call this, once each; the matchers are never freed.
const AhoCorasick& keywords(std::initializer_list<const char*> words) {
  return *new AhoCorasick(std::vector<std::string>(words.begin(), words.end()), /*ascii_case_insensitive=*/true);
}

constexpr std::string_view kDetectMarkers[] = {
    "::group::", "::endgroup::", "::error", "running with gitlab-runner", "section_start:", "section_end:",
    "[pipeline]", "##[section]", "##[error]", "circleci", "buildkite-agent", "##teamcity[", "travis_fold:",
    "travis_time:", "travis job", "[ci]", "[zizu-za]", "### step:", ">>> [", "process completed with exit code",
    "finished: failure", "finished: unstable", "error: job failed", "exited with code",
};

const AhoCorasick& detect_markers() {
  static const AhoCorasick& m = *new AhoCorasick(
      std::vector<std::string>(std::begin(kDetectMarkers), std::end(kDetectMarkers)), /*ascii_case_insensitive=*/true);
  return m;
}

// A part of each marker above that opens with a byte rarer in logs than the
// marker's own first byte ("running with gitlab-runner" opens with a common
// "r"). Text without any part has no marker: this scan leaves its fast
// skipping loop far less often than the markers' own.
const AhoCorasick& marker_parts() {
  static const AhoCorasick& m = keywords({
      "::group::", "::endgroup::", "::error", "with gitlab-runner", "_start:", "_end:", "[pipeline]", "##[section]",
      "##[error]", "circleci", "kite-agent", "##teamcity[", "_fold:", "_time:", "vis job", "[ci]", "[zizu-za]",
      "### step:", ">>> [", "with exit code", "hed: failure", "hed: unstable", "job failed", "with code",
  });
  return m;
}

// "worker process 19066 exited with code 0": a server (nginx, say) reports in
// its own log that a child of its own ended. Said of a process by its id, the
// words are no CI step's result, as "web-1 exited with code 1" is.
bool is_child_process_exit(std::string_view text, const PatternMatch& m) {
  std::string_view before = text.substr(0, m.start);
  if (!before.ends_with(' ')) return false;
  before.remove_suffix(1);
  std::size_t digits = 0;
  while (digits < before.size() && text::is_ascii_digit(before[before.size() - 1 - digits])) {
    ++digits;
  }
  return digits != 0 && before.substr(0, before.size() - digits).ends_with("process ");
}

// A marker's words inside a document's or a program's own text: "::error"
// or "::group::" ending a path of code ("io::Error", "std::error::Error"),
// and "[CI]" as the text of a Markdown link or image ("[![CI](https://…)]").
bool is_word_of_code_or_link(std::string_view text, const PatternMatch& m) {
  const std::string_view marker = text.substr(m.start, m.end - m.start);
  if (marker.starts_with("::")) {
    if (m.start == 0) return false;
    const char before = text[m.start - 1];
    return text::is_ascii_alnum(before) || before == '_' || before == '>' || before == ':';
  }
  if (marker.size() == 4 && marker.front() == '[' && marker.back() == ']') {
    return m.end < text.size() && (text[m.end] == '(' || text[m.end] == '[');
  }
  return false;
}

// Markers a CI console writes at the head of a line; said inside a line ("echo '[Pipeline] sh'", a message
// quoting "::group::", "see section_start: in the docs") they are another tool's words.
constexpr std::string_view kLineHeadMarkers[] = {
    "::group::", "::endgroup::", "::error", "running with gitlab-runner", "section_start:", "section_end:",
    "[pipeline]", "##[section]", "##[error]", "##teamcity[", "travis_fold:", "travis_time:", "[ci]", "[zizu-za]",
    "### step:", ">>> [", "finished: failure", "finished: unstable", "error: job failed",
};

// Markers that name a CI service: within a path or a longer word (".circleci/config.yml") they name a file.
constexpr std::string_view kServiceNameMarkers[] = {"circleci", "buildkite-agent"};

bool in_list(std::span<const std::string_view> list, std::string_view marker) {
  return std::find(list.begin(), list.end(), marker) != list.end();
}

// Whether only what a console puts before a line's text stands between the line's start and `at`: blanks,
// a carriage return, terminal escapes and a timestamp ("2024-01-15T10:00:00.1Z ", "[10:00:00] "). A log
// downloaded by job and step puts their names first, each ended by a tab.
bool at_line_head(std::string_view text, std::size_t at) {
  std::string_view before = text::line_before(text, at);
  if (const std::size_t tab = before.rfind('\t'); tab != std::string_view::npos) before.remove_prefix(tab + 1);
  const std::string plain = text::strip_ansi(before);
  return std::all_of(plain.begin(), plain.end(), [](char c) {
    return text::is_ascii_digit(c) || std::string_view(" \t\r-:.,+/[]TZ").find(c) != std::string_view::npos;
  });
}

bool within_path_or_word(std::string_view text, const PatternMatch& m) {
  const auto path_char = [](char c) {
    return text::is_ascii_alnum(c) || c == '.' || c == '/' || c == '_' || c == '-' || c == '\\';
  };
  return (m.start > 0 && path_char(text[m.start - 1])) || (m.end < text.size() && (text[m.end] == '/' ||
                                                                                 text[m.end] == '.' ||
                                                                                 text::is_ascii_alnum(text[m.end])));
}

// Whether the marker found stands where its tool writes it.
bool marker_in_place(std::string_view text, const PatternMatch& m) {
  const std::string_view marker = kDetectMarkers[m.pattern];
  if (in_list(kLineHeadMarkers, marker)) return at_line_head(text, m.start);
  if (in_list(kServiceNameMarkers, marker)) return !within_path_or_word(text, m);
  return true;
}

bool has_detect_marker(std::string_view text) {
  if (!marker_parts().contains_any(text)) return false;
  static const std::size_t kExitedWithCode = static_cast<std::size_t>(
      std::find(std::begin(kDetectMarkers), std::end(kDetectMarkers), "exited with code") - std::begin(kDetectMarkers));
  for (std::size_t from = 0;;) {
    const std::optional<PatternMatch> m = detect_markers().find(text, from);
    if (!m) return false;
    const bool other_words = (m->pattern == kExitedWithCode && is_child_process_exit(text, *m)) ||
                             is_word_of_code_or_link(text, *m) || !marker_in_place(text, *m);
    if (!other_words) return true;
    from = m->end;
  }
}

struct ProviderGroup {
  const char* name;
  const AhoCorasick* markers;
};

// Providers in the order they are tried: the first group with a marker in the log wins.
const std::array<ProviderGroup, 10>& provider_groups() {
  static const std::array<ProviderGroup, 10>& groups = *new std::array<ProviderGroup, 10>{{
      // A downloaded GitHub log writes its commands as "##[group]" and
      // "##[error]", as Azure Pipelines does; its runner's own lines tell it.
      {"github_actions", &keywords({"github actions", "::group::", "::error", "gh run view", "current runner version",
                                    "process completed with exit code", "cleaning up orphan processes"})},
      {"gitlab_ci", &keywords({"running with gitlab-runner", "section_start:"})},
      {"jenkins", &keywords({"[pipeline]", "finished: failure", "jenkins", "start of pipeline"})},
      {"azure_pipelines", &keywords({"##[section]", "##[error]", "azure pipelines"})},
      {"circleci", &keywords({"circleci", "circleci received exit code"})},
      {"buildkite", &keywords({"buildkite-agent", "buildkite", "^^^ +++"})},
      {"act", &keywords({"act -j", "[build/"})},
      {"teamcity", &keywords({"##teamcity["})},
      {"travis_ci", &keywords({"travis_fold:", "travis_time:", "travis job"})},
      {"custom_ci", &keywords({"[zizu-za]", "### step:", ">>> [", "[ci]"})},
  }};
  return groups;
}

// The word groups a job's line is tested for, a bit each (see line_words).
enum LineWord : std::uint8_t {
  kCacheWord,
  kArtifactWord,
  kRetryWord,
  kWarningWord,
  kZeroFailureWord,  // a line that reports zero failures mentions failure without being one
  kErrorWord,
  kFailedStatusWord,
  kSuccessStatusWord,
  // The lines in which a CI system states the job's (or a step's) result, as
  // against a word such as "success" in the output of a step ("Cache saved
  // successfully" after a failed step): a stated failure decides the status.
  kJobFailedWord,
  kJobSucceededWord,
  kUnstableStatusWord,
  kCanceledStatusWord,
  kTestResultWord,
  kExitPhraseWord,  // a phrase stated_exit_code reads a code after
  kLineWordCount,
};

// Phrases that CI systems put before a step's or job's exit code.
// Azure's Bash task quotes the code ("Bash exited with code '1'."); Travis
// and Buildkite write "exited with 1." and "exited with status 1".
constexpr std::string_view kExitCodePhrases[] = {"process completed with exit code ", "exited with code ",
                                                 "exited with status ", "exited with ", "exit status ",
                                                 "exit code "};
constexpr std::string_view kTestResult = "test result:";

// Every group's words (lower case), in LineWord order.
const std::array<std::vector<std::string_view>, kLineWordCount>& line_word_groups() {
  static const std::array<std::vector<std::string_view>, kLineWordCount> groups{{
      {"restore cache", "restoring cache", "saving cache", "save cache", "cache hit", "cache miss",
       "setting up build cache", "store cache"},
      {"uploading artifact", "uploading artifacts", "download artifact", "downloading artifact", "store_artifacts",
       "artifacts uploaded", "publish artifacts", "publishing artifacts"},
      {"retrying", "re-running", "job retry", "retry attempt"},
      {"::warning", "##[warning]", "warning:", "warn ", "status='warning'"},
      {"failures: 0", "failure: 0", "errors: 0", "failed: 0", "0 failed", "0 failures", "0 errors"},
      {"::error", "##[error]", "error:", "failed", "failure", "exception", "exited with code", "exit code 1",
       "finished: failure", "buildproblem", "status='error'", "status='failure'", "errored", "the command"},
      {"process completed with exit code 1", "error: job failed", "finished: failure", "failed", "exited with code 1",
       "exit status 1", "travis job failed", "buildstatus status='failure'", "status='failure'"},
      {"process completed with exit code 0", "finished: success", "job succeeded", "success", "travis job succeeded",
       "buildstatus status='success'", "status='success'"},
      {"job failed", "finished: failure", "travis job failed", "buildstatus status='failure'", "status='failure'"},
      {"job succeeded", "finished: success", "travis job succeeded", "buildstatus status='success'",
       "status='success'"},
      {"finished: unstable", "unstable"},
      {"canceled", "cancelled"},
      {kTestResult},
      {std::begin(kExitCodePhrases), std::end(kExitCodePhrases)},
  }};
  return groups;
}

// All groups' words in one matcher, so that a line is read once whatever the
// number of groups: a group is in a line when one of its pattern bits is.
// Each word is an ASCII case-insensitive substring test, the same as
// searching the lower-cased line without making the copy.
struct LineWords {
  std::unique_ptr<AhoCorasick> matcher;
  std::array<std::uint64_t, kLineWordCount> group_bits{};
};

const LineWords& line_words() {
  static const LineWords& words = *[] {
    auto* built = new LineWords;
    std::vector<std::string> patterns;
    const auto& groups = line_word_groups();
    for (std::size_t g = 0; g < groups.size(); ++g) {
      for (std::string_view word : groups[g]) {
        // A word that holds another word of its group adds nothing to the
        // group's test, and leaving it out keeps the patterns within the
        // matcher's limit.
        const bool holds_another = std::any_of(groups[g].begin(), groups[g].end(), [&](std::string_view other) {
          return other != word && word.find(other) != std::string_view::npos;
        });
        if (holds_another) continue;
        auto at = std::find(patterns.begin(), patterns.end(), word);
        if (at == patterns.end()) at = patterns.emplace(patterns.end(), word);
        built->group_bits[g] |= std::uint64_t{1} << static_cast<std::size_t>(at - patterns.begin());
      }
    }
    if (patterns.size() > AhoCorasick::kMaxOccurring) std::abort();
    built->matcher = std::make_unique<AhoCorasick>(patterns, /*ascii_case_insensitive=*/true);
    return built;
  }();
  return words;
}

// The groups whose words occur in `line`, a bit per LineWord.
std::uint32_t line_word_hits(std::string_view line) {
  const LineWords& words = line_words();
  const std::uint64_t occurring = words.matcher->occurring(line);
  std::uint32_t hits = 0;
  for (std::size_t g = 0; g < kLineWordCount; ++g) {
    if ((occurring & words.group_bits[g]) != 0) hits |= 1U << g;
  }
  return hits;
}

// The exit code a lower-cased line states, when it states one.
std::optional<std::uint64_t> stated_exit_code(std::string_view lower) {
  for (std::string_view phrase : kExitCodePhrases) {
    const std::size_t at = lower.find(phrase);
    if (at == std::string_view::npos) continue;
    std::size_t end = at + phrase.size();
    if (end < lower.size() && (lower[end] == '\'' || lower[end] == '"')) ++end;
    const std::size_t start = end;
    while (end < lower.size() && text::is_ascii_digit(lower[end])) ++end;
    std::uint64_t code = 0;
    const auto [ptr, ec] = std::from_chars(lower.data() + start, lower.data() + end, code);
    if (end > start && ec == std::errc()) return code;
  }
  return std::nullopt;
}

// The count written right before `keyword` ("1 failed" in "FAILED. 3 passed;
// 1 failed"), at its first occurrence that has one.
std::optional<std::uint64_t> count_next_to(std::string_view text, std::string_view keyword) {
  for (std::size_t at = text.find(keyword); at != std::string_view::npos; at = text.find(keyword, at + 1)) {
    std::size_t end = at;
    while (end > 0 && text[end - 1] == ' ') --end;
    std::size_t start = end;
    while (start > 0 && text::is_ascii_digit(text[start - 1])) --start;
    std::uint64_t value = 0;
    const auto [ptr, ec] = std::from_chars(text.data() + start, text.data() + end, value);
    if (start < end && ec == std::errc()) return value;
  }
  return std::nullopt;
}

constexpr std::size_t kMaxStepRecords = 6;
// Characters that wrap step names in the various header syntaxes.
constexpr std::string_view kNameWrapping = "\"'():[]";
constexpr std::string_view kPipelinePrefix = "[Pipeline] ";
// How far before the "Z" of a timestamp prefix its "T" may stand (fractions of seconds included).
constexpr std::size_t kTimestampTWindow = 20;

// The first bytes are compared before the rest: most lines differ there.
bool contains(std::string_view text, std::string_view needle) { return text.find(needle) != std::string_view::npos; }

std::optional<std::size_t> find_ascii_ci(std::string_view text, std::string_view lower_needle) {
  const auto it = std::search(text.begin(), text.end(), lower_needle.begin(), lower_needle.end(), [](char a, char b) {
    return text::ascii_lower(a) == b;
  });
  if (it == text.end() && !lower_needle.empty()) return std::nullopt;
  return static_cast<std::size_t>(it - text.begin());
}

// The groups of `line_word_hits`, less the words a test runner's counts put
// in a line without any failure or cancellation: pytest's "1 xfailed" is a
// test expected to fail that did, and node's "# cancelled 0" counts none.
std::uint32_t job_line_word_hits(std::string_view line) {
  std::uint32_t hits = line_word_hits(line);
  if ((hits & (1U << kCanceledStatusWord)) != 0) {
    const std::string lower = text::to_ascii_lower(line);
    const std::size_t at = lower.find("cancel");
    const std::size_t word_end = lower.find_first_of(" :", at);
    const std::size_t count = lower.find_first_not_of(" :", word_end);
    if (word_end != std::string::npos && count != std::string::npos && text::is_ascii_digit(lower[count])) {
      hits &= ~(1U << kCanceledStatusWord);
    }
  }
  if ((hits & (1U << kFailedStatusWord)) != 0 && find_ascii_ci(line, "xfail")) {
    std::string lower = text::to_ascii_lower(line);
    for (std::size_t at = lower.find("xfail"); at != std::string::npos; at = lower.find("xfail", at)) {
      lower.erase(at, 5);
    }
    hits = line_word_hits(lower);
  }
  return hits;
}

// Every occurrence of `needle` removed in one left-to-right pass.
std::string remove_all(std::string_view text, std::string_view needle) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  for (std::size_t hit; (hit = text.find(needle, pos)) != std::string_view::npos; pos = hit + needle.size()) {
    out.append(text.substr(pos, hit - pos));
  }
  out.append(text.substr(pos));
  return out;
}

// Every occurrence of `needle` that does not continue a word removed.
std::string remove_words(std::string_view text, std::string_view needle) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  for (std::size_t hit = text.find(needle); hit != std::string_view::npos; hit = text.find(needle, hit + 1)) {
    if (hit < pos) continue;
    if (hit > 0 && std::isalnum(static_cast<unsigned char>(text[hit - 1])) != 0) continue;
    out.append(text.substr(pos, hit - pos));
    pos = hit + needle.size();
  }
  out.append(text.substr(pos));
  return out;
}

std::string_view detect_provider(std::string_view input) {
  for (const ProviderGroup& group : provider_groups()) {
    if (group.markers->contains_any(input)) return group.name;
  }
  return "ci";
}

// The length of a "2024-01-15T10:00:00.1234567Z " prefix (blank included), or 0.
std::size_t timestamp_prefix_length(std::string_view piece) {
  if (piece.size() <= 4) return 0;
  for (std::size_t i = 0; i < 4; ++i) {
    if (!text::is_ascii_digit(piece[i])) return 0;
  }
  if (piece[4] != '-') return 0;
  const std::size_t z = piece.find('Z');
  if (z == std::string_view::npos || z + 1 >= piece.size() || piece[z + 1] != ' ') return 0;
  const std::size_t from = z > kTimestampTWindow ? z - kTimestampTWindow : 0;
  if (!contains(piece.substr(from, z - from), "T")) return 0;
  return z + 2;
}

// A line without the prefixes a CI console puts before it: a timestamp, then "[Pipeline] ".
std::string_view without_ci_prefixes(std::string_view piece) {
  std::string_view rest = piece.substr(timestamp_prefix_length(piece));
  if (rest.starts_with(kPipelinePrefix)) rest.remove_prefix(kPipelinePrefix.size());
  return rest;
}

// The first-error message of an error line (the trimmed line, not lower-cased).
std::string error_message(std::string_view line) {
  std::string text = remove_all(line, "::error::");
  text = remove_all(text, "##[error]");
  // A leading "Error:" word goes; the tail of a name ("AssertionError:") is the reason itself.
  text = remove_words(text, "ERROR:");
  text = remove_words(text, "Error:");
  if (auto value = ci_log::extract_service_value(text, "text")) text = std::string(*value);
  // "::error file=a.c,line=3::message": the message; a test id's "::" is part of the id.
  if (const std::size_t sep = text.find("::"); sep != std::string::npos && text.starts_with("::")) {
    text.erase(0, sep + 2);
  }
  return ci_log::truncate(compact_spaces(text));
}

// How many non-blank lines at each end of an input are read to tell a whole job.
constexpr std::size_t kJobEndLines = 6;
// The bytes at each end read for them, at most.
constexpr std::size_t kJobEndBytes = 64 * 1024;
// The field that ends the summary of a whole job, before the number of its lines.
constexpr std::string_view kWholeJobLinesField = " lines=";
constexpr std::string_view kSummaryTag = "CI|SUMMARY|";
constexpr std::string_view kStepTag = "CI|STEP|";
constexpr RestoreTrigger kRestored[] = {{kSummaryTag, true}, {kStepTag, true}};

// The first (or last) `count` non-blank lines of `text`, in text order, each
// without terminal escapes and timestamp prefix, trimmed; only the first (or
// last) kJobEndBytes are read.
std::vector<std::string> end_lines(std::string_view text, std::size_t count, bool from_end) {
  const std::string_view part =
      from_end ? text.substr(text.size() - std::min(text.size(), kJobEndBytes)) : text.substr(0, kJobEndBytes);
  std::vector<std::string> lines;
  const auto take = [&](std::string_view piece) {
    const std::string clean = text::strip_ansi(piece);
    const std::string_view t = text::trim(std::string_view(clean).substr(timestamp_prefix_length(clean)));
    if (!t.empty()) lines.emplace_back(t);
    return lines.size() < count;
  };
  if (from_end) {
    std::size_t end = part.size();
    while (end > 0) {
      const std::size_t lf = part.rfind('\n', end - 1);
      const std::size_t begin = lf == std::string_view::npos ? 0 : lf + 1;
      if (!take(part.substr(begin, end - begin)) || lf == std::string_view::npos) break;
      end = lf;
    }
    std::reverse(lines.begin(), lines.end());
  } else {
    for (std::size_t begin = 0; begin < part.size();) {
      const std::size_t lf = part.find('\n', begin);
      const std::size_t end = lf == std::string_view::npos ? part.size() : lf;
      if (!take(part.substr(begin, end - begin))) break;
      begin = end + 1;
    }
  }
  return lines;
}

// A whole job larger than this keeps its remarkable lines and the edges of
// the runs of other lines between them (see append_job_lines); a smaller one
// keeps every line.
constexpr std::size_t kWholeJobKeptBytes = 64 * 1024;
// Runs of unremarkable lines longer than this are cut to their first and
// last kRunEdgeLines lines and a count of the rest.
constexpr std::size_t kFoldRunLines = 12;
constexpr std::size_t kRunEdgeLines = 3;

// Words of the lines a reader of a failed job looks for: what failed, where and why.
const AhoCorasick& remarkable_words() {
  static const AhoCorasick& m =
      keywords({"error", "fail", "panic", "assert", "exception", "traceback", "warning", "fatal", "exit code",
                "exit status", "undefined", "expected", "not ok", "timed out", "timeout", "abort", "denied",
                "cannot", "could not", "unable to", "segmentation", "killed", "stopped", "cancel"});
  return m;
}

// Words of the lines in which a step's own tool says what failed, where and why.
const AhoCorasick& failure_words() {
  static const AhoCorasick& m =
      keywords({"error", "fail", "panic", "assert", "exception", "traceback", "fatal", "undefined", "not ok",
                "timed out", "abort", "denied", "cannot", "could not", "unable to", "segmentation"});
  return m;
}

// Whether `line` is the summary written in front of a whole job: it ends with its line count.
bool is_whole_job_summary(std::string_view line) {
  if (!line.starts_with(kSummaryTag)) return false;
  const std::size_t at = line.rfind(kWholeJobLinesField);
  if (at == std::string_view::npos) return false;
  const std::string_view count = line.substr(at + kWholeJobLinesField.size());
  return text::is_ascii_digits(count);
}

}  // namespace

namespace ci_log {
namespace {

// Whether `t` is "path:line[:col]: rest", the path without blanks and with a
// dot or slash in it; `rest` receives what follows the place.
bool located(std::string_view t, std::string_view& rest) {
  const std::size_t colon = t.find(':');
  if (colon == 0 || colon == std::string_view::npos) return false;
  const std::string_view path = t.substr(0, colon);
  if (path.find_first_of(" \t") != std::string_view::npos || path.find_first_of("./") == std::string_view::npos) {
    return false;
  }
  std::size_t at = colon + 1;
  std::size_t numbers = 0;
  while (numbers < 2) {
    std::size_t end = at;
    while (end < t.size() && text::is_ascii_digit(t[end])) ++end;
    if (end == at || end >= t.size() || t[end] != ':') break;
    at = end + 1;
    ++numbers;
  }
  if (numbers == 0 || at >= t.size() || t[at] != ' ') return false;
  rest = text::trim(t.substr(at));
  return !rest.empty();
}

// The number right before `word` in a totals line ("2 failed"), when there is one.
std::optional<std::uint64_t> total_before(std::string_view lower, std::string_view word) {
  for (std::size_t at = lower.find(word); at != std::string_view::npos; at = lower.find(word, at + 1)) {
    if (at < 2 || lower[at - 1] != ' ' || !text::is_ascii_digit(lower[at - 2])) continue;
    std::size_t start = at - 1;
    while (start > 0 && text::is_ascii_digit(lower[start - 1])) --start;
    std::uint64_t value = 0;
    const auto [ptr, ec] = std::from_chars(lower.data() + start, lower.data() + at - 1, value);
    if (ec == std::errc()) return value;
  }
  return std::nullopt;
}

// The number right after `label` ("failures: 1"), when there is one.
std::optional<std::uint64_t> number_after(std::string_view lower, std::string_view label) {
  const std::size_t at = lower.find(label);
  if (at == std::string_view::npos) return std::nullopt;
  std::uint64_t value = 0;
  const char* begin = lower.data() + at + label.size();
  const auto [ptr, ec] = std::from_chars(begin, lower.data() + lower.size(), value);
  if (ec != std::errc() || ptr == begin) return std::nullopt;
  return value;
}

}  // namespace

namespace {

ErrorFigure listed_figure() {
  ErrorFigure figure;
  figure.listed = 1;
  return figure;
}

// A located line "file:line: message", unless it is indented: then it is a
// test's log line ("    cart_test.go:7: want 1500"), its failure's reason.
std::optional<ErrorFigure> located_figure(std::string_view t, bool indented) {
  std::string_view rest;
  if (indented || !located(t, rest)) return std::nullopt;
  // A compiler's warnings and notes, and the context lines it prints, are no errors.
  const bool diagnostic = rest.starts_with("error") || rest.starts_with("fatal error");
  const bool aside = rest.starts_with("warning") || rest.starts_with("note") || rest.starts_with("In ") ||
                     rest.starts_with("required from") || rest.starts_with("instantiated from");
  // A lint code ("F401", "E501") or any other message a located line gives (go build, go vet).
  return (diagnostic || !aside) ? listed_figure() : ErrorFigure{};
}

bool is_make_target_failure(std::string_view t) {
  return (t.starts_with("make: *** ") || (t.starts_with("make[") && contains(t, "]: *** "))) &&
         contains(t, "] Error ");
}

// A compiler's own error line, not its closing summary of them.
bool is_compiler_error(std::string_view t) {
  if (t.starts_with("error[")) return true;
  return t.starts_with("error: ") && !contains(t, "previous error") && !contains(t, "could not compile") &&
         !contains(t, "test failed") && !contains(t, "aborting due to");
}

// TeamCity's error messages and build problems are its own error annotations.
bool is_teamcity_error(std::string_view t) {
  return t.starts_with("##teamcity[buildProblem") ||
         (t.starts_with("##teamcity[message") && contains(text::to_ascii_lower(t), "status='error'"));
}

// Lines whose kind alone says what they count: a failed test, a failed make
// target, a compiler's or a runner's error annotation.
std::optional<ErrorFigure> marked_figure(std::string_view t) {
  if (t.starts_with("--- FAIL: ")) return listed_figure();
  if (is_make_target_failure(t)) {
    ErrorFigure figure;
    figure.targets = 1;
    return figure;
  }
  if (is_compiler_error(t) || is_teamcity_error(t)) return listed_figure();
  if (t.starts_with("##[error]") || t.starts_with("::error")) {
    // The runner's own statement of a step's exit code is no error of the step's tools.
    const std::string lower = text::to_ascii_lower(t);
    return stated_exit_code(lower) ? ErrorFigure{} : listed_figure();
  }
  return std::nullopt;
}

// pytest's "==== 2 failed, 8 passed, 1 error in 0.52s ====".
std::optional<ErrorFigure> pytest_totals_figure(std::string_view t, std::string_view lower) {
  if (!(t.starts_with("=") && t.ends_with("=") && contains(lower, " in "))) return std::nullopt;
  ErrorFigure figure;
  const std::optional<std::uint64_t> failed = total_before(lower, "failed");
  const std::optional<std::uint64_t> errors =
      total_before(lower, "errors").has_value() ? total_before(lower, "errors") : total_before(lower, "error");
  if (failed || errors || total_before(lower, "passed")) figure.stated = failed.value_or(0) + errors.value_or(0);
  return figure;
}

// Maven's totals "[ERROR] Tests run: 43, Failures: 1, Errors: 0, Skipped: 0"; a test class's own line
// ("..., Time elapsed: 0.4 s <<< FAILURE! - in ...") is part of them.
std::optional<ErrorFigure> maven_totals_figure(std::string_view lower) {
  const std::size_t run = lower.find("tests run: ");
  if (run == std::string_view::npos || !contains(lower, ", failures: ") || contains(lower, "time elapsed")) {
    return std::nullopt;
  }
  ErrorFigure figure;
  const std::string_view totals = lower.substr(run);
  const std::optional<std::uint64_t> failures = number_after(totals, "failures: ");
  const std::optional<std::uint64_t> errors = number_after(totals, "errors: ");
  if (failures) figure.stated = *failures + errors.value_or(0);
  return figure;
}

// jest's "Tests:       2 failed, 5 passed, 7 total".
ErrorFigure jest_totals_figure(std::string_view lower) {
  ErrorFigure figure;
  if (lower.starts_with("tests:") && contains(lower, " total")) {
    figure.stated = total_before(lower, "failed").value_or(0);
  }
  return figure;
}

}  // namespace

ErrorFigure error_figure(std::string_view t, bool indented) {
  if (auto figure = located_figure(t, indented)) return *figure;
  if (auto figure = marked_figure(t)) return *figure;
  const std::string lower = text::to_ascii_lower(t);
  if (auto figure = pytest_totals_figure(t, lower)) return *figure;
  if (auto figure = maven_totals_figure(lower)) return *figure;
  return jest_totals_figure(lower);
}

std::optional<std::uint64_t> step_errors(const CiStep& step) {
  if (step.stated_errors) return *step.stated_errors;
  // The compiler's errors are what make's failed targets failed of.
  if (step.error_count != 0) return step.error_count;
  if (step.failed_targets != 0) return step.failed_targets;
  if (step.unfigured_lines == 0) return 0;
  return std::nullopt;
}

namespace {

// A figure, or "?" where the tools gave none.
std::string figure_text(std::optional<std::uint64_t> figure) {
  return figure ? fmt::format("{}", *figure) : std::string("?");
}

bool is_interesting(const CiStep& step) {
  return step.failed || step.error_lines != 0 || step.error_count != 0 || step.warning_count != 0;
}

std::string step_record(const CiStep& step) {
  std::string record = fmt::format("CI|STEP|n={} st={} l={} e={} w={}", step.name, step.failed ? "failed" : "ok",
                                   step.line_count, figure_text(step_errors(step)), step.warning_count);
  if (step.tests_passed != 0 || step.tests_failed != 0) {
    fmt::format_to(std::back_inserter(record), " t={} f={}", step.tests_passed, step.tests_failed);
  }
  return record;
}

// The GitLab section name: the text after the marker's "]", else the third ":" field up to its "[".
std::optional<std::string> gitlab_section_name(std::string_view t) {
  // The title follows the marker's escapes; with them stripped, it follows the carriage return before them.
  const std::size_t close = t.find(']');
  const std::size_t cr = t.rfind('\r');
  const std::size_t title = close != std::string_view::npos ? close + 1 : cr != std::string_view::npos ? cr + 1 : t.size();
  const std::string_view after = text::trim(t.substr(title));
  if (!after.empty()) return clean_step_name(after);
  const std::size_t first = t.find(':');
  const std::size_t second = first == std::string_view::npos ? first : t.find(':', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  std::string_view third = t.substr(second + 1);
  third = third.substr(0, third.find(':'));
  return clean_step_name(third.substr(0, third.find('[')));
}

std::optional<std::string> name_after(std::string_view t, std::string_view marker) {
  const std::size_t at = t.find(marker);
  if (at == std::string_view::npos) return std::nullopt;
  return clean_step_name(t.substr(at + marker.size()));
}

}  // namespace

namespace {

// What a job log's records are written for.
enum class JobForm : std::uint8_t {
  kCompact,   // the records alone
  kEnvelope,  // the records of a peeled envelope: the first error from the decoration only
  kWhole,     // the records in front of the whole job's lines
  kPart,      // the records in front of a part of a job: its lines, long quiet runs folded
  kShort,     // the records, which stay, in front of a short job's lines less the CI system's own
};

// Whether a line of a whole job stays whatever the job's size: the CI
// system's own lines, and lines that say what failed, where and why.
bool is_remarkable(std::string_view line) {
  const std::string_view t = text::trim(line);
  if (t.empty()) return false;
  // A located line ("codes_test.go:13: Sum(1717) = 6, want 10") is a tool's
  // statement about a place: a failing test's reason, in its own words.
  std::string_view rest;
  return parse_step_name(t) || is_step_end(t) || is_ci_skin_marker(t) || remarkable_words().contains_any(t) ||
         located(t, rest);
}

// The job's lines: all of them, or in a large job (or a part of one, when
// `fold` says so), each run of more than kFoldRunLines unremarkable lines (a
// thousand passing tests) cut to its edges and a count of the lines left out.
void append_job_lines(std::string& out, std::string_view job, bool fold) {
  if (!fold && job.size() <= kWholeJobKeptBytes) {
    out.append(job);
    return;
  }
  // The current run of unremarkable lines is job[run_begin, run_end): its
  // lines follow one another, so only its bounds, the end of its first
  // kRunEdgeLines lines and the starts of its last ones are kept.
  std::size_t run_begin = 0;
  std::size_t run_end = 0;
  std::size_t run_lines = 0;
  std::size_t head_end = 0;
  std::array<std::size_t, kRunEdgeLines> tail_starts{};
  const auto flush = [&] {
    if (run_lines > kFoldRunLines) {
      out.append(job.substr(run_begin, head_end - run_begin));
      fmt::format_to(std::back_inserter(out), "\u2026 {} lines omitted\n", run_lines - 2 * kRunEdgeLines);
      // The oldest of the last kRunEdgeLines starts sits where the next would be written.
      const std::size_t tail_begin = tail_starts[run_lines % kRunEdgeLines];
      out.append(job.substr(tail_begin, run_end - tail_begin));
    } else if (run_lines != 0) {
      out.append(job.substr(run_begin, run_end - run_begin));
    }
    run_lines = 0;
  };
  for (std::size_t begin = 0; begin < job.size();) {
    const std::size_t lf = job.find('\n', begin);
    const std::size_t end = lf == std::string_view::npos ? job.size() : lf + 1;
    const std::string_view piece = job.substr(begin, end - begin);
    if (is_remarkable(piece)) {
      flush();
      out.append(piece);
    } else {
      if (run_lines == 0) run_begin = begin;
      tail_starts[run_lines % kRunEdgeLines] = begin;
      ++run_lines;
      if (run_lines == kRunEdgeLines) head_end = end;
      run_end = end;
    }
    begin = end;
  }
  // The marker ends with a line feed; a job that did not end with one gets none.
  flush();
}

// The lines a runner writes in every job, word for word, around the job's
// own: they tell nothing of this job that its summary does not.
bool is_runner_chatter(std::string_view t) {
  static constexpr std::string_view kExact[] = {
      "Getting source from Git repository", "Executing \"step_script\" stage of the job script",
      "Cleaning up project directory and file based variables", "Post job cleanup.", "Cleaning up orphan processes",
      "shell: /usr/bin/bash -e {0}", "Generating script.", "Script contents:", "Spin up environment", "Checkout code",
      "#!/bin/bash -eo pipefail", "Start of Pipeline", "End of Pipeline"};
  if (std::find(std::begin(kExact), std::end(kExact), t) != std::end(kExact)) return true;
  return text::starts_with_any(t, {"Preparing the \"", "Current runner version", "Task         : ",
                                   "Description  : ", "=========================="}) ||
         (t.size() > 20 && t.find_first_not_of('=') == std::string_view::npos);
}

// A short job's lines less the CI system's own step headers and ends and
// fixed words, which the records in front of them restate; its statement of
// the result stays.
void append_tool_lines(std::string& out, std::string_view job) {
  text::for_each_line(job, text::LineBreaks::kLf, [&](std::string_view line) {
    const std::string_view t = text::trim(without_ci_prefixes(line));
    if (is_runner_chatter(t)) return;
    if (!t.empty() && (parse_step_name(t) || is_step_end(t))) return;
    out.append(line).push_back('\n');
  });
  if (!job.empty() && job.back() != '\n' && !out.empty() && out.back() == '\n') out.pop_back();
}

// What the lines of a job log tell, read one at a time: its steps, the
// failures and figures its tools and its CI system state, and its status.
class JobReader {
 public:
  JobReader(std::string_view provider, JobForm form)
      : errors_from_decoration_(form == JobForm::kEnvelope),
        // The job's lines follow its records: a step's output is read as the step's.
        with_lines_(form == JobForm::kWhole || form == JobForm::kPart || form == JobForm::kShort),
        jenkins_(provider == "jenkins"),
        provider_(provider) {}

  void read(std::string_view line);
  // The job's status and error figure, once every line is read.
  void finish();
  // The summary record's fields after "CI|SUMMARY|".
  std::string summary() const;

  const CiStepList& steps() const { return list_; }
  const std::optional<std::string>& first_error() const { return first_error_; }
  std::uint64_t failed_exit_code() const { return failed_exit_code_; }

 private:
  // Whether the (trimmed) line opens, closes or titles a step: such a line is no step's output.
  bool read_step_marker(std::string_view t);
  // A "test result:" line (cargo's), read whole when it states its counts.
  bool read_test_result(CiStep& step, std::string_view t, std::uint32_t hits, bool recordable);
  void read_errors(CiStep& step, std::string_view line, std::string_view t, std::uint32_t hits, bool recordable);
  void read_status(CiStep& step, std::string_view t, std::uint32_t hits);

  const bool errors_from_decoration_;
  const bool with_lines_;
  const bool jenkins_;
  const std::string_view provider_;
  bool first_line_ = true;
  // The status the words of the log suggest, the last one winning. A failure
  // the CI system states ("exit code 101", "Job failed") or tests that failed
  // keep it from reading "success" unless the CI system states a success
  // after them: a later "Cache saved successfully" is no result of the job.
  std::string_view status_ = "unknown";
  bool failure_pending_ = false;
  // The non-zero exit code a failure stated; 0 while none is pending.
  std::uint64_t failed_exit_code_ = 0;
  CiStepList list_;
  std::size_t current_ = 0;
  bool in_step_ = false;
  // Lines holding error words: a job with some and no stated status failed.
  std::uint64_t error_lines_ = 0;
  // Whether a tool listed or stated an error.
  bool tools_failed_ = false;
  std::uint64_t warnings_ = 0;
  std::uint64_t artifacts_ = 0;
  std::uint64_t cache_ = 0;
  std::uint64_t retries_ = 0;
  std::optional<std::string> first_error_;
  // The last GitHub step ("Run ..." header) opened.
  std::optional<std::size_t> run_step_;
  bool section_title_pending_ = false;
  // The job's errors: its steps' figures, nullopt where one step has none.
  std::optional<std::uint64_t> errors_ = 0;
};

bool JobReader::read_step_marker(std::string_view t) {
  std::optional<std::string> header = parse_step_name(t);
  // A whole Jenkins job comes without its "[Pipeline] " prefixes: "{ (Test)" opens its stage.
  if (!header && with_lines_ && jenkins_ && t.starts_with("{ (") && t.ends_with(")")) {
    header = clean_step_name(t.substr(3, t.size() - 4));
  }
  // GitLab writes a section's title after a carriage return, which may come
  // here as a line break: the title is the runner's words, not the step's
  // output ("Uploading artifacts for failed job").
  if (!header && section_title_pending_) {
    section_title_pending_ = false;
    const std::uint32_t hits = line_word_hits(t);
    cache_ += (hits >> kCacheWord) & 1U;
    artifacts_ += (hits >> kArtifactWord) & 1U;
    return true;
  }
  section_title_pending_ =
      header && t.starts_with("section_start:") && t.find_first_of("]\r") == std::string_view::npos;
  if (header) {
    current_ = push_step(list_, *header);
    in_step_ = true;
    if (header->starts_with("Run ")) run_step_ = current_;
    return true;
  }
  if (t == "::endgroup::" || t == "##[endgroup]") {
    // A GitHub step's group holds only its command: what the command
    // printed follows the group, and belongs to the step until the next
    // one; a group inside a step (the checkout's "Getting Git version
    // info") goes back to the step it is in.
    in_step_ = run_step_.has_value();
    if (run_step_) current_ = *run_step_;
    return true;
  }
  if (is_step_end(t) || (with_lines_ && jenkins_ && t == "}")) {
    in_step_ = false;
    return true;
  }
  return false;
}

bool JobReader::read_test_result(CiStep& step, std::string_view t, std::uint32_t hits, bool recordable) {
  if ((hits & (1U << kTestResultWord)) == 0) return false;
  const std::optional<std::size_t> at = find_ascii_ci(t, kTestResult);
  if (!at) return false;
  const std::string rest = text::to_ascii_lower(t.substr(*at + kTestResult.size()));
  // "test result: FAILED. 3 passed; 1 failed": the counts are the numbers
  // next to their words, and the verdict word alone says it failed.
  const std::optional<std::uint64_t> passed = count_next_to(rest, "passed");
  if (!passed) return false;
  const std::uint64_t failed = count_next_to(rest, "failed").value_or(0);
  step.tests_passed = *passed;
  step.tests_failed = failed;
  // The failed tests are the step's errors, as the test runner counts them.
  step.stated_errors = step.stated_errors.value_or(0) + failed;
  if (failed != 0 || text::trim_start(rest).starts_with("failed")) {
    failure_pending_ = true;
    step.failed = true;
    ++error_lines_;
    if (!first_error_ && recordable) {
      first_error_ = fmt::format("s={} msg=test failed: passed={} failed={}", step.name, *passed, failed);
    }
  }
  return true;
}

void JobReader::read_errors(CiStep& step, std::string_view line, std::string_view t, std::uint32_t hits,
                            bool recordable) {
  const auto has = [hits](LineWord group) { return (hits & (1U << group)) != 0; };
  // "0 failed" and its kin keep a line from counting as an error, and equally
  // from marking the job failed: a passing test summary says "failed" too.
  const bool reports_zero_failures = has(kZeroFailureWord);
  const std::string_view unprefixed = line.substr(timestamp_prefix_length(line));
  const ErrorFigure figure =
      error_figure(t, !unprefixed.empty() && (unprefixed.front() == ' ' || unprefixed.front() == '\t'));
  step.error_count += figure.listed;
  step.failed_targets += figure.targets;
  if (figure.stated) step.stated_errors = step.stated_errors.value_or(0) + *figure.stated;
  // An error a tool lists or states is a failure of its step, whatever its words.
  if (figure.listed != 0 || figure.targets != 0 || figure.stated.value_or(0) != 0) {
    step.failed = true;
    tools_failed_ = true;
  }
  if (reports_zero_failures || !has(kErrorWord)) return;
  // "The command "make" exited with 0.": a step that ended well.
  if (has(kExitPhraseWord) && stated_exit_code(text::to_ascii_lower(t)) == std::optional<std::uint64_t>(0)) return;
  ++error_lines_;
  ++step.error_lines;
  // A line that only states an exit code or the job's result ("Finished: FAILURE") is no error of its own.
  const bool figured = figure.listed != 0 || figure.targets != 0 || figure.stated.has_value();
  const bool result =
      t.starts_with("Finished: ") || (has(kExitPhraseWord) && stated_exit_code(text::to_ascii_lower(t)));
  if (!figured && !result) ++step.unfigured_lines;
  step.failed = true;
  if (!first_error_ && recordable) first_error_ = fmt::format("s={} msg={}", step.name, error_message(t));
}

void JobReader::read_status(CiStep& step, std::string_view t, std::uint32_t hits) {
  const auto has = [hits](LineWord group) { return (hits & (1U << group)) != 0; };
  // Only a line with one of the phrases states a code: no other is lower-cased.
  const std::optional<std::uint64_t> exit_code =
      has(kExitPhraseWord) ? stated_exit_code(text::to_ascii_lower(t)) : std::nullopt;
  if ((exit_code && *exit_code != 0) || has(kJobFailedWord)) {
    failure_pending_ = true;
    if (exit_code && *exit_code != 0) failed_exit_code_ = *exit_code;
    step.failed = true;
  } else if ((exit_code && *exit_code == 0) || has(kJobSucceededWord)) {
    failure_pending_ = false;
    failed_exit_code_ = 0;
  }
  if (!has(kZeroFailureWord) && has(kFailedStatusWord)) {
    status_ = "failed";
    step.failed = true;
  } else if (has(kSuccessStatusWord)) {
    status_ = "success";
  } else if (has(kUnstableStatusWord)) {
    status_ = "unstable";
  } else if (has(kCanceledStatusWord)) {
    status_ = "canceled";
  }
}

void JobReader::read(std::string_view line) {
  const std::string_view t = text::trim(line);
  // Whether this line may give the error record.
  const bool recordable = !errors_from_decoration_ || first_line_ || is_ci_skin_marker(t);
  first_line_ = false;
  if (t.empty() || read_step_marker(t)) return;
  CiStep& step = list_.steps[in_step_ ? current_ : push_step(list_, "job")];
  ++step.line_count;
  // Jenkins' note on a stage it never ran is no failure of that stage.
  if (jenkins_ && t.starts_with("Stage \"") && t.ends_with("skipped due to earlier failure(s)")) return;
  // One pass over the line tells every word group in it.
  const std::uint32_t hits = job_line_word_hits(t);
  if (read_test_result(step, t, hits, recordable)) return;
  const auto has = [hits](LineWord group) { return (hits & (1U << group)) != 0; };
  if (has(kCacheWord)) ++cache_;
  if (has(kArtifactWord)) ++artifacts_;
  if (has(kRetryWord)) ++retries_;
  if (has(kWarningWord)) {
    ++warnings_;
    ++step.warning_count;
  }
  read_errors(step, line, t, hits, recordable);
  read_status(step, t, hits);
}

void JobReader::finish() {
  if (status_ == "unknown") status_ = error_lines_ != 0 || tools_failed_ ? "failed" : "success";
  // The job's errors are its steps' figures; one step without a figure leaves the job without one.
  errors_ = 0;
  for (const CiStep& step : list_.steps) {
    const std::optional<std::uint64_t> figure = step_errors(step);
    errors_ = errors_ && figure ? std::optional<std::uint64_t>(*errors_ + *figure) : std::nullopt;
  }
  if (failure_pending_ && status_ == "success") status_ = "failed";
}

std::string JobReader::summary() const {
  return fmt::format("CI|SUMMARY|provider={} status={} steps={} errors={} warn={} art={} cache={} retry={}",
                     provider_, status_, list_.steps.size(), figure_text(errors_), warnings_, artifacts_, cache_,
                     retries_);
}

// A whole job or a part of one: the summary counts the job's lines, which
// follow it: all of them, or in a large job every remarkable one, so that
// every step's failures keep their names, places and reasons. Only failed
// steps get a record, the first few of them.
std::string records_before_lines(const JobReader& job, std::string_view input, JobForm form) {
  const auto line_count = static_cast<std::uint64_t>(std::count(input.begin(), input.end(), '\n')) +
                          (input.empty() || input.back() == '\n' ? 0 : 1);
  std::string out = job.summary();
  if (job.failed_exit_code() != 0) fmt::format_to(std::back_inserter(out), " exit={}", job.failed_exit_code());
  // A short job's records stay when it is read back: they stand for the lines it leaves out.
  if (form == JobForm::kShort) {
    out.push_back('\n');
  } else {
    fmt::format_to(std::back_inserter(out), "{}{}\n", kWholeJobLinesField, line_count);
  }
  std::size_t listed = 0;
  for (const CiStep& step : job.steps().steps) {
    if (listed == kMaxStepRecords) break;
    if (!step.failed) continue;
    out.append(step_record(step)).push_back('\n');
    ++listed;
  }
  if (form == JobForm::kShort) {
    append_tool_lines(out, input);
  } else {
    append_job_lines(out, input, form == JobForm::kPart);
  }
  return out;
}

// The records alone: the summary, the steps that went wrong (or a clean
// job's first steps) and the first error.
std::string records_alone(const JobReader& job, std::string_view input) {
  std::vector<std::string> out;
  infra_tools_common::push_anchor(out, input);
  out.push_back(job.summary());
  // The exit code a failed job stated: the one number a reader of the job looks for.
  if (job.failed_exit_code() != 0) fmt::format_to(std::back_inserter(out.back()), " exit={}", job.failed_exit_code());
  const std::vector<CiStep>& steps = job.steps().steps;
  const bool any_interesting = std::any_of(steps.begin(), steps.end(), is_interesting);
  std::size_t listed = 0;
  for (const CiStep& step : steps) {
    if (listed == kMaxStepRecords) break;
    if (any_interesting && !is_interesting(step)) continue;
    out.push_back(step_record(step));
    ++listed;
  }
  if (job.first_error()) out.push_back("!CI|ERROR|" + *job.first_error());
  return infra_tools_common::fallback_if_anchor_only(std::move(out), input);
}

std::string compact_job(std::string_view input, JobForm form) {
  JobReader job(detect_provider(input), form);
  text::for_each_line(input, text::LineBreaks::kLf, [&](std::string_view line) { job.read(line); });
  job.finish();
  if (form == JobForm::kWhole || form == JobForm::kPart || form == JobForm::kShort) {
    return records_before_lines(job, input, form);
  }
  return records_alone(job, input);
}

}  // namespace

std::string compact_ci_log(std::string_view input) { return compact_job(input, JobForm::kCompact); }

std::string compact_ci_envelope(std::string_view job) { return compact_job(job, JobForm::kEnvelope); }

std::string whole_job(std::string_view job) { return compact_job(job, JobForm::kWhole); }

std::string job_part(std::string_view part) { return compact_job(part, JobForm::kPart); }

std::string short_job(std::string_view job) { return compact_job(job, JobForm::kShort); }

bool output_tells_failure(std::string_view text) {
  bool found = false;
  text::for_each_line(text, text::LineBreaks::kLf, [&](std::string_view line) {
    if (found) return;
    const std::string_view t = text::trim(line);
    if (t.empty() || parse_step_name(t) || is_step_end(t) || is_ci_skin_marker(t)) return;
    // "0 failed" and its kin report that nothing failed.
    found = failure_words().contains_any(t) && (line_word_hits(t) & (1U << kZeroFailureWord)) == 0;
  });
  return found;
}

bool is_whole_job(std::string_view head, std::string_view tail) {
  const std::vector<std::string> first = end_lines(head, kJobEndLines, /*from_end=*/false);
  if (first.empty()) return false;
  const std::string_view opener = first.front();
  const bool opens =
      opens_gitlab_job(opener) || opener.starts_with("Current runner version") ||
      opener.starts_with("##[group]Run ") ||
      (opener.starts_with("Started by ") && std::any_of(first.begin(), first.end(), [](std::string_view l) {
         // Read as it came, or with its "[Pipeline] " prefixes taken off.
         return l.starts_with(kPipelinePrefix) || l == "Start of Pipeline";
       })) ||
      opener.starts_with("[Pipeline] Start of Pipeline") || opener == "Start of Pipeline" ||
      // Azure Pipelines, Travis CI and CircleCI (whose job page opens with its first step).
      opener.starts_with("##[section]Starting: ") || opener.starts_with("travis_fold:start:") ||
      opener == "Spin up environment";
  if (!opens) return false;
  // The runner's statement of the result is the job's last line: text after it is no part of the job.
  const std::vector<std::string> last = end_lines(tail, 1, /*from_end=*/true);
  return !last.empty() &&
         text::starts_with_any(last.back(), {"Job succeeded", "ERROR: Job failed", "Finished: ", "Cleaning up orphan processes",
                                       "##[error]Process completed with exit code", "Process completed with exit code",
                                       "##[section]Finishing: ", "Done. Your build exited with ",
                                       "CircleCI received exit code "});
}

namespace {

// Each reader below gives the step name a header of its kind names, or
// nullopt when the line is no such header. `first` is the line's first byte:
// the headers open with their marker, so it rules out all but a few of them,
// and most lines (a job's own output) all.
using StepNameReader = std::optional<std::string> (*)(std::string_view t, char first);

std::optional<std::string> runner_group_name(std::string_view t, char first) {
  const bool hash_or_colon = first == '#' || first == ':';
  if (hash_or_colon && (t.starts_with("::group::") || t.starts_with("##[group]"))) return clean_step_name(t.substr(9));
  if (first == '#' && t.starts_with("##[section]Starting:")) return clean_step_name(t.substr(20));
  if (first == '#' && t.starts_with("##[section]") && !t.starts_with("##[section]Finishing:")) {
    return clean_step_name(t.substr(11));
  }
  return std::nullopt;
}

// "--- FAIL: TestX (0.00s)" is go test's verdict on a test, not a step.
std::optional<std::string> dashed_header_name(std::string_view t, char first) {
  if ((first == '-' || first == '+') && (t.starts_with("--- ") || t.starts_with("+++ ")) &&
      !text::starts_with_any(t, {"--- FAIL:", "--- PASS:", "--- SKIP:"})) {
    return clean_step_name(t.substr(4));
  }
  return std::nullopt;
}

std::optional<std::string> pipeline_stage_name(std::string_view t, char first) {
  if (first != '[' || !t.starts_with("[Pipeline] { (")) return std::nullopt;
  std::string_view rest = t.substr(14);
  while (rest.ends_with(')')) rest.remove_suffix(1);
  return clean_step_name(rest);
}

std::optional<std::string> gitlab_step_name(std::string_view t, char first) {
  if (first != 's' || !t.starts_with("section_start:")) return std::nullopt;
  return gitlab_section_name(t);
}

std::optional<std::string> teamcity_step_name(std::string_view t, char first) {
  if (first != '#') return std::nullopt;
  if (t.starts_with("##teamcity[blockOpened")) {
    if (const std::optional<std::string_view> value = extract_service_value(t, "name")) return clean_step_name(*value);
  }
  if (t.starts_with("##teamcity[compilationStarted")) {
    const std::optional<std::string_view> compiler = extract_service_value(t, "compiler");
    if (!compiler) return std::string("compile");
    return clean_step_name(fmt::format("compile {}", *compiler));
  }
  return std::nullopt;
}

std::optional<std::string> travis_fold_name(std::string_view t, char first) {
  if (first != 't' || !t.starts_with("travis_fold:start:")) return std::nullopt;
  return clean_step_name(t.substr(18));
}

std::optional<std::string> step_marker_name(std::string_view t, char /*first*/) {
  for (std::string_view marker : {std::string_view("### Step:"), std::string_view("[ci] step:"),
                                  std::string_view("[ZIZU-ZA] STEP ")}) {
    if (std::optional<std::string> name = name_after(t, marker)) return name;
  }
  return std::nullopt;
}

std::optional<std::string> bracketed_stage_name(std::string_view t, char /*first*/) {
  if (!t.starts_with(">>> [")) return std::nullopt;
  const std::string_view rest = t.substr(5);
  const std::size_t close = rest.find(']');
  if (close == std::string_view::npos) return std::nullopt;
  return clean_step_name(rest.substr(0, close));
}

// "Run " headers are short commands; a long line that starts so is output.
std::optional<std::string> run_header_name(std::string_view t, char /*first*/) {
  constexpr std::size_t kMaxRunHeaderBytes = 119;
  if (t.size() > kMaxRunHeaderBytes || !t.starts_with("Run ")) return std::nullopt;
  std::string_view rest = t;
  while (rest.starts_with("Run ")) rest.remove_prefix(4);
  return clean_step_name(rest);
}

// In order: the first reader that knows the line names the step.
constexpr StepNameReader kStepNameReaders[] = {
    runner_group_name,  dashed_header_name, pipeline_stage_name,  gitlab_step_name, teamcity_step_name,
    travis_fold_name,   step_marker_name,   bracketed_stage_name, run_header_name,
};

}  // namespace

std::optional<std::string> parse_step_name(std::string_view t) {
  const char first = t.empty() ? '\0' : t.front();
  for (const StepNameReader read : kStepNameReaders) {
    if (std::optional<std::string> name = read(t, first)) return name;
  }
  return std::nullopt;
}

bool is_step_end(std::string_view t) {
  return t == "::endgroup::" || t == "[Pipeline] }" ||
         text::starts_with_any(t, {"section_end:", "##[endgroup]", "travis_fold:end:", "##[section]Finishing:",
                             "##teamcity[blockClosed", "##teamcity[compilationFinished"});
}

bool is_ci_skin_marker(std::string_view line) {
  const std::string_view t = text::trim(line);
  static constexpr std::array<std::string_view, 21> kPrefixes = {
      "::", "##[", "section_start:", "section_end:", "##teamcity[", "travis_fold:", "travis_time:", "[pipeline]",
      "finished:", "process completed with exit code", "error: script returned", "error: job failed",
      "running with gitlab-runner", "runner image:", "preparing workflow directory", "### step:", ">>> [",
      "[ci] step:", "[zizu-za]", "circleci", "buildkite-agent",
  };
  constexpr std::size_t kLongestPrefix = 32;
  if (t.size() < 2) return false;
  // Only the head of the line can match, so only the head is lower-cased.
  std::array<char, kLongestPrefix> head{};
  const std::size_t n = std::min(t.size(), kLongestPrefix);
  for (std::size_t i = 0; i < n; ++i) head[i] = text::ascii_lower(t[i]);
  const std::string_view lowered(head.data(), n);
  return std::any_of(kPrefixes.begin(), kPrefixes.end(),
                     [&](std::string_view p) { return lowered.front() == p.front() && lowered.starts_with(p); });
}

std::string clean_step_name(std::string_view name) {
  const std::string compacted = compact_spaces(name);
  std::string_view s = compacted;
  while (!s.empty() && kNameWrapping.find(s.front()) != std::string_view::npos) s.remove_prefix(1);
  while (!s.empty() && kNameWrapping.find(s.back()) != std::string_view::npos) s.remove_suffix(1);
  if (s.empty()) return "step";
  return truncate(s);
}

std::size_t push_step(CiStepList& list, std::string_view name) {
  if (const auto it = list.index.find(name); it != list.index.end()) return it->second;
  CiStep& step = list.steps.emplace_back();
  step.name = std::string(name);
  list.index.emplace(std::string(name), list.steps.size() - 1);
  return list.steps.size() - 1;
}

std::optional<std::string_view> extract_service_value(std::string_view line, std::string_view key) {
  const std::string opener = fmt::format("{}='", key);
  const std::size_t at = line.find(opener);
  if (at == std::string_view::npos) return std::nullopt;
  const std::size_t start = at + opener.size();
  const std::size_t close = line.find('\'', start);
  if (close == std::string_view::npos) return std::nullopt;
  return line.substr(start, close - start);
}

std::string truncate(std::string_view text) {
  constexpr std::size_t kMaxChars = 64;
  constexpr std::size_t kKeptChars = kMaxChars - 3;
  if (text.size() <= kMaxChars) return std::string(text);
  std::size_t pos = 0;
  std::size_t chars = 0;
  std::size_t cut = 0;
  while (pos < text.size()) {
    if (chars == kKeptChars) cut = pos;
    text::decode_at(text, pos);
    if (++chars > kMaxChars) return std::string(text.substr(0, cut)) + "...";
  }
  return std::string(text);
}

}  // namespace ci_log

namespace {

// A code-hosting CLI's report headed by its command line ("gh run view 71 --log-failed") names its jobs, steps
// and failing tests in the CLI's own layout: the version-control plugin reads it and keeps them all.
bool headed_by_hosting_cli(std::string_view text) {
  const std::size_t start = text.find_first_not_of(" \t\r\n");
  if (start == std::string_view::npos) return false;
  const std::string_view head = text.substr(start, 24);
  return text::starts_with_any(head, {"gh ", "glab ", "bitbucket ", "az pipelines ", "az repos "});
}

}  // namespace

Detection CiLogPlugin::detect(const Slice& slice) const {
  // The same confidence whether or not the log matched; only the flag tells.
  constexpr float kConfidence = 0.94F;
  const std::string_view text = slice.text();
  // A piece of a commit log or diff quotes CI markers in its code and messages; it is no job.
  return Detection{has_detect_marker(text) && !headed_by_hosting_cli(text) && !is_version_control_piece(text),
                   kConfidence};
}

// A match needs one of the markers, in any ASCII case.
bool CiLogPlugin::may_detect(const Slice& /*slice*/, const SliceProfile& profile) const {
  return std::any_of(std::begin(kDetectMarkers), std::end(kDetectMarkers),
                     [&](std::string_view marker) { return profile.may_contain(marker); });
}

PluginResult CiLogPlugin::compress(const Slice& slice, const DictionaryEngine& /*dict*/, DedupEngine& /*dedup*/,
                                   Arena& /*arena*/) const {
  const std::string_view input = slice.text();
  // A whole job keeps its lines behind its records; the pipeline passes the
  // job through instead should that make it longer than it came.
  if (ci_log::is_whole_job(input, input)) {
    const std::string plain = text::strip_ansi(input);
    std::string whole = ci_log::whole_job(plain);
    // Records in front of all of a short job's lines would make it longer
    // than it came, and the pipeline would keep it as it came, without them.
    // A GitHub or Jenkins job came with the prefixes its lines lost (see
    // unwrap): against those, its whole form is no longer.
    const std::string_view provider = detect_provider(plain);
    if (whole.size() >= input.size() && provider != "github_actions" && provider != "jenkins") {
      whole = ci_log::short_job(plain);
    }
    return CompressResult::single_text(std::move(whole), name());
  }
  // The records alone say only that a step failed: where its own tool's
  // lines say what failed, where and why, they stay behind the records.
  const std::string plain = text::strip_ansi(input);
  if (ci_log::output_tells_failure(plain)) {
    return CompressResult::single_text(prefer_non_expanding(input, ci_log::job_part(plain)), name());
  }
  std::string compacted = ci_log::compact_ci_log(plain);
  compacted = infra_tools_common::keep_error_signal(input, std::move(compacted));
  return CompressResult::single_text(prefer_non_expanding(input, std::move(compacted)), name());
}

std::optional<std::string> CiLogPlugin::unwrap(std::string_view text) const {
  // Offered every input of every call: most have neither prefix anywhere, and
  // leave after two substring scans.
  if (!contains(text, "Z ") && !contains(text, kPipelinePrefix)) return std::nullopt;
  // The first line that loses a prefix, looked for before the markers: that
  // search reads the whole input, while an input with a "Z " only inside its
  // lines (a JSON log's times, say) leaves here after one pass over its lines.
  std::size_t first = std::string_view::npos;
  for (std::size_t start = 0;;) {
    const std::size_t lf = text.find('\n', start);
    const std::string_view piece = text.substr(start, lf == std::string_view::npos ? lf : lf - start);
    if (without_ci_prefixes(piece).size() != piece.size()) {
      first = start;
      break;
    }
    if (lf == std::string_view::npos) break;
    start = lf + 1;
  }
  if (first == std::string_view::npos) return std::nullopt;
  // Only a CI console loses its line prefixes: an application or database log
  // whose lines start with ISO timestamps (MySQL's error log, say) keeps them,
  // since they are its data and its own plugin recognises its lines by them.
  if (!has_detect_marker(text) && !contains(text, "##[")) return std::nullopt;
  // Nothing before the first line that loses a prefix changes.
  std::string out;
  out.reserve(text.size());
  out.append(text.substr(0, first));
  for (std::size_t start = first;;) {
    const std::size_t lf = text.find('\n', start);
    out.append(without_ci_prefixes(text.substr(start, lf == std::string_view::npos ? lf : lf - start)));
    if (lf == std::string_view::npos) break;
    out.push_back('\n');
    start = lf + 1;
  }
  return out;
}

std::optional<std::pair<std::string, std::string>> CiLogPlugin::peel_document(std::string_view text) const {
  // Only a CI log has a CI envelope: without any CI marker in the text, or
  // without a decoration line besides the first, the summary of the envelope
  // would be a made-up job ("status=success") around some other tool's output.
  if (!has_detect_marker(text)) return std::nullopt;
  const std::vector<std::string_view> lines = text::lines(text, text::LineBreaks::kLf);
  if (lines.empty()) return std::nullopt;
  std::string body;
  bool has_body = false;
  bool has_decoration = false;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    // A runner colours its own lines ("\x1b[31;1mERROR: Job failed"): they are
    // decoration all the same, and left in the content they would be read as
    // a second job.
    const std::string plain = text::strip_ansi(lines[i]);
    const std::string_view t = text::trim(plain);
    if (ci_log::parse_step_name(t) || ci_log::is_step_end(t) || ci_log::is_ci_skin_marker(t)) {
      has_decoration = true;
      continue;
    }
    if (has_body) body.push_back('\n');
    body.append(lines[i]);
    has_body = true;
  }
  if (!has_body || !has_decoration) return std::nullopt;
  // Where a part of a job says what failed, where and why, its lines stay
  // behind the job's records (see compress), as the tool wrote them.
  if (!ci_log::is_whole_job(text, text) && ci_log::output_tells_failure(text::strip_ansi(body))) return std::nullopt;
  // The summary reads the whole job: its status, errors and test results are
  // in the body as often as in the decoration.
  return std::pair{ci_log::compact_ci_envelope(text), std::move(body)};
}

bool CiLogPlugin::reads_whole(std::string_view head, std::string_view tail) const {
  return ci_log::is_whole_job(head, tail);
}

// The summary of a whole job and the step records after it go; the job's
// lines, which follow them, are the job as it came. A step record that does
// not follow such a summary is a compact job's, and stays.
std::optional<std::string> CiLogPlugin::restore(std::string_view text, const Dictionary& /*dict*/) const {
  bool in_job_records = false;
  return rewrite_tagged_lines(kRestored, text, [&](std::string_view line, std::string& /*out*/) {
    if (line.starts_with(kSummaryTag)) in_job_records = is_whole_job_summary(line);
    return in_job_records;
  });
}

RestoreShapes CiLogPlugin::restore_shapes() const { return {kRestored, {}, true}; }

}  // namespace brevitron

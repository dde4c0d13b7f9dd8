#include "plugins/maven_plugin/maven_plugin.hpp"

#include "core/common/ordered_map.hpp"
#include "core/common/regex.hpp"
#include "core/compression/slice_profile.hpp"
#include "core/dictionary/dictionary_engine.hpp"
#include "core/text/ascii.hpp"
#include "core/text/decimal.hpp"
#include "core/text/lines.hpp"
#include "core/text/whitespace.hpp"
#include "core/text_slicer/slice.hpp"
#include "core/utils/roi.hpp"
#include "plugins/infra_tools_common/counts.hpp"
#include "plugins/infra_tools_common/line_compaction.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <unordered_set>
#include <vector>

namespace brevitron {
namespace {

// Compiled once, then shared read-only by every worker; the compressor applies
// them to single lines. Each first checks, in one pass, that the line holds
// a "file:[line,col] message" tail: the leading blanks can be split between
// "\s+" and the file name in as many ways as there are blanks, and without the
// check a long run of blanks was tried once per split.
const Regex& javac_error_re() {
  static const Regex& re = *new Regex(
      R"(^\[ERROR\](?=\s++(?:[A-Za-z]:\\?)?[^:]*+:\[\d+,\d+\]\s+.+$)\s+(?P<file>(?:[A-Za-z]:\\?)?[^:]+):\[(?P<line>\d+),(?P<col>\d+)\]\s+(?P<message>.+)$)");
  return re;
}

const Regex& javac_warning_re() {
  static const Regex& re = *new Regex(
      R"(^\[WARNING\](?=\s++(?:[A-Za-z]:\\?)?[^:]*+:\[\d+,\d+\]\s+.+$)\s+(?P<file>(?:[A-Za-z]:\\?)?[^:]+):\[(?P<line>\d+),(?P<col>\d+)\]\s+(?P<message>.+)$)");
  return re;
}

// Surefire writes its totals on an "[INFO]" line when every test passed, and on
// a "[WARNING]" (skipped tests) or "[ERROR]" (failures) line otherwise: the
// last kind is the one a reader must not lose.
const Regex& test_result_re() {
  static const Regex& re = *new Regex(
      R"(^\[(?:INFO|WARNING|ERROR)\]\s+Tests run:\s+(?P<run>\d+),\s+Failures:\s+(?P<failures>\d+),\s+Errors:\s+(?P<errors>\d+),\s+Skipped:\s+(?P<skipped>\d+))");
  return re;
}

const Regex& javadoc_re() {
  static const Regex& re = *new Regex(R"(\[\d+-\d+-\d+T[\d:\.]+Z\]\s+Generating\s+.*\.html\.\.\.)");
  return re;
}

const Regex& download_re() {
  static const Regex& re = *new Regex(R"(^(?:Download(?:ing|ed)\s+from\s+[\w\-]+:\s+)(?P<url>https?://.*)$)");
  return re;
}

// The tree drawing and the coordinates share "-", so a long run of dashes is
// tried once per position of the lazy drawing: lines longer than any real
// dependency-tree line are not tried at all.
constexpr std::size_t kMaxTreeLineBytes = 4096;

const Regex& dep_tree_node_re() {
  static const Regex& re = *new Regex(
      R"(^\[INFO\]\s+(?P<tree>[\s|+\-\\]+?)(?P<ga>[\w.\-]+:[\w.\-]+):(?:jar|war|pom|zip|test-jar):(?P<ver>[\w.\-]+)(?::(?P<scope>[a-z]+))?$)");
  return re;
}

const Regex& dep_sep_re() {
  static const Regex& re = *new Regex(R"(^\[INFO\]\s*-{5,}\s*$)");
  return re;
}

// Shorter logs carry too little to fold and come back as they are.
constexpr std::size_t kMinCompressBytes = 200;
// Fewer downloads or javadoc lines in a row are left as lines.
constexpr std::size_t kMinFoldedDownloads = 3;
constexpr std::size_t kMinFoldedJavadoc = 4;

using Lines = std::vector<std::string_view>;

bool contains(std::string_view text, std::string_view needle) { return text.find(needle) != std::string_view::npos; }

bool is_info(std::string_view line) { return line.starts_with("[INFO]"); }
bool is_warning(std::string_view line) { return line.starts_with("[WARNING]"); }
bool is_error(std::string_view line) { return line.starts_with("[ERROR]"); }

bool is_download(std::string_view line) { return text::contains_any(line, {"Downloading from", "Downloaded from"}); }

// A number the pattern accepted as digits; 0 when it overflows or holds digits outside ASCII.
template <typename T>
T parse_or_zero(std::string_view digits) {
  return text::parse_decimal<T>(digits).value_or(T{});
}

// The index after the indented continuation lines from `from` on.
std::size_t continuation_end(const Lines& lines, std::size_t from) {
  while (from < lines.size() && lines[from].size() >= 2 && lines[from].starts_with("  ")) ++from;
  return from;
}

// Each step below reads the lines from `i`; when it takes them it appends its
// output and returns the index to go on at, otherwise nullopt and writes nothing.

std::optional<std::size_t> fold_dependency_downloads(const Lines& lines, std::size_t i, std::string& out) {
  if (!is_download(lines[i])) return std::nullopt;
  std::size_t downloads = 0;
  std::size_t j = i;
  for (; j < lines.size(); ++j) {
    const std::string_view line = lines[j];
    if (is_download(line)) {
      ++downloads;
      continue;
    }
    if (is_info(line) && text::contains_any(line, {"Building", "Compiling"})) break;
    if (is_warning(line) || is_error(line)) break;
    if (text::is_blank(line) || is_info(line)) continue;
    break;
  }
  if (downloads < kMinFoldedDownloads) return std::nullopt;
  fmt::format_to(std::back_inserter(out), "[MAVEN] Resolving {} dependencies (details suppressed)\n", downloads);
  return j;
}

struct WarningSite {
  std::string_view file;
  std::uint64_t line = 0;
  std::uint64_t col = 0;
};

// `barren_until` carries, between calls, the end of the last scan that found
// no warning: a scan starting inside it would pass over the same lines and
// find none either, so a run of unparsable warning lines is read once, not
// once per line.
std::optional<std::size_t> compress_javac_warnings(const Lines& lines, std::size_t i, std::string& out,
                                                   std::size_t& barren_until) {
  if (i < barren_until || !is_warning(lines[i]) || !contains(lines[i], ".java:[")) return std::nullopt;
  // Messages in order of first occurrence, so the output does not depend on hashing.
  OrderedMap<std::vector<WarningSite>> sites;
  std::size_t j = i;
  while (j < lines.size()) {
    const std::string_view line = lines[j];
    if (const std::optional<Captures> c = javac_warning_re().captures(line)) {
      sites.get_or_insert(c->str("message")).push_back(WarningSite{c->str("file"), parse_or_zero<std::uint64_t>(c->str("line")),
                                          parse_or_zero<std::uint64_t>(c->str("col"))});
      j = continuation_end(lines, j + 1);
      continue;
    }
    if ((is_warning(line) && !contains(line, "warnings")) || is_info(line) || text::is_blank(line)) {
      ++j;
      continue;
    }
    break;
  }
  if (sites.empty()) {
    barren_until = j;
    return std::nullopt;
  }
  for (const auto& [message, list] : sites) {
    const WarningSite& first = list.front();
    fmt::format_to(std::back_inserter(out), "[JAVAC] Warning: {} in {}:{}:{}", message, first.file, first.line,
                   first.col);
    if (list.size() > 1) fmt::format_to(std::back_inserter(out), " ({} similar warnings suppressed)", list.size() - 1);
    out.push_back('\n');
  }
  return j;
}

// "[INFO] 2 errors" or "[WARNING] 1 warning": javac's closing count.
bool is_javac_count(std::string_view line) {
  if (!is_info(line) && !is_warning(line) && !is_error(line)) return false;
  const std::string_view rest = text::trim(line.substr(line.find(']') + 1));
  const std::size_t blank = rest.find(' ');
  if (blank == 0 || blank == std::string_view::npos) return false;
  const std::string_view number = rest.substr(0, blank);
  const std::string_view word = rest.substr(blank + 1);
  return std::all_of(number.begin(), number.end(), [](char c) { return text::is_ascii_digit(c); }) &&
         (word == "error" || word == "errors" || word == "warning" || word == "warnings");
}

std::optional<std::size_t> compress_javac_errors(const Lines& lines, std::size_t i, std::string& out) {
  if (!is_error(lines[i]) || !contains(lines[i], ".java") || !contains(lines[i], ":[")) return std::nullopt;
  std::string block;
  std::size_t j = i;
  while (j < lines.size()) {
    const std::string_view line = lines[j];
    if (const std::optional<Captures> c = javac_error_re().captures(line)) {
      fmt::format_to(std::back_inserter(block), "[JAVAC] Error: {} in {}:{}:{}\n", c->str("message"),
                     c->str("file"), parse_or_zero<std::int32_t>(c->str("line")),
                     parse_or_zero<std::int32_t>(c->str("col")));
      const std::size_t end = continuation_end(lines, j + 1);
      if (end > j + 1) {
        block += "  ";
        for (std::size_t k = j + 1; k < end; ++k) {
          if (k > j + 1) block.push_back(' ');
          block += text::trim(lines[k]);
        }
        block.push_back('\n');
      }
      j = end;
      continue;
    }
    if (is_error(line) && !contains(line, "COMPILATION ERROR")) {
      std::string_view kept = line;
      while (kept.ends_with('\r')) kept.remove_suffix(1);
      block += kept;
      block.push_back('\n');
      ++j;
      continue;
    }
    if (is_javac_count(line)) {
      // javac's own total ("[INFO] 2 errors"): the count a reader checks the list against.
      block += text::trim(line);
      block.push_back('\n');
      ++j;
      continue;
    }
    if (is_info(line) || text::is_blank(line)) {
      ++j;
      continue;
    }
    break;
  }
  if (block.empty()) return std::nullopt;
  out += block;
  return j;
}

std::int32_t saturating_add(std::int32_t a, std::int32_t b) {
  return b > std::numeric_limits<std::int32_t>::max() - a ? std::numeric_limits<std::int32_t>::max() : a + b;
}

// A line of a surefire section without its "[INFO]"/"[ERROR]" prefixes.
std::string_view surefire_text(std::string_view line) {
  std::string_view t = text::trim(line);
  for (const std::string_view level : {"[INFO]", "[ERROR]", "[WARNING]"}) {
    if (t.starts_with(level)) return text::trim(t.substr(level.size()));
  }
  return t;
}

// The four figures of a surefire count line.
struct SurefireCounts {
  std::uint64_t run = 0, failures = 0, errors = 0, skipped = 0;

  void add(const SurefireCounts& other) {
    run += other.run;
    failures += other.failures;
    errors += other.errors;
    skipped += other.skipped;
  }
};

// Which list of the results the entries under a heading belong to: surefire
// counts a test whose assertion failed apart from one that threw, and so do
// the lists written from them.
enum class SurefireList { kNone, kFailed, kInError };

// One module's test section, read from its "T E S T S" header through the
// run's totals after "Results:". Lines that say what went wrong (a test's
// report with its exception and frames, what the tests printed) are kept as
// written; the counts of each class and the lists of the results fold into
// the summary.
struct SurefireReading {
  SurefireCounts classes;
  std::optional<SurefireCounts> totals;
  std::vector<std::string_view> failed;
  std::vector<std::string_view> in_error;
  std::string kept;
  std::unordered_set<std::string_view> reports;
  SurefireList list = SurefireList::kNone;
  bool results = false;
  // Inside a test's report: its exception and frames run to a blank line.
  bool in_report = false;

  static SurefireCounts counts_of(const Captures& c) {
    return SurefireCounts{parse_or_zero<std::uint64_t>(c.str("run")), parse_or_zero<std::uint64_t>(c.str("failures")),
                          parse_or_zero<std::uint64_t>(c.str("errors")),
                          parse_or_zero<std::uint64_t>(c.str("skipped"))};
  }

  void keep(std::string_view line) {
    while (line.ends_with('\r')) line.remove_suffix(1);
    kept += line;
    kept.push_back('\n');
  }

  // A heading of the results' lists; an entry may follow it on the same line.
  bool read_list_heading(std::string_view t) {
    SurefireList kind = SurefireList::kNone;
    std::string_view rest;
    for (const auto& [heading, of] : {std::pair{std::string_view{"Failures:"}, SurefireList::kFailed},
                                      std::pair{std::string_view{"Failed tests:"}, SurefireList::kFailed},
                                      std::pair{std::string_view{"Errors:"}, SurefireList::kInError},
                                      std::pair{std::string_view{"Tests in error:"}, SurefireList::kInError}}) {
      if (t.starts_with(heading)) {
        kind = of;
        rest = text::trim(t.substr(heading.size()));
        break;
      }
    }
    if (kind == SurefireList::kNone) return false;
    list = kind;
    if (!rest.empty()) (kind == SurefireList::kFailed ? failed : in_error).push_back(rest);
    return true;
  }

  // Reads the line; false at the first line after the section.
  bool read(std::string_view line) {
    const std::string_view t = surefire_text(line);
    const bool bracketed = line.starts_with('[');
    if (in_report && !bracketed && !t.empty()) {
      keep(line);
      return true;
    }
    in_report = false;
    if (const std::optional<Captures> c = test_result_re().captures(line)) {
      list = SurefireList::kNone;
      if (results) {
        totals = counts_of(*c);
        return true;
      }
      classes.add(counts_of(*c));
      return true;
    }
    if (t.empty() || t.starts_with("----") || contains(t, "T E S T S")) {
      list = SurefireList::kNone;
      return true;
    }
    if (t.starts_with("Results")) {
      results = true;
      return true;
    }
    if (read_list_heading(t)) return true;
    if (list != SurefireList::kNone && bracketed) {
      (list == SurefireList::kFailed ? failed : in_error).push_back(t);
      return true;
    }
    if (text::contains_any(line, {"<<< FAILURE!", "<<< ERROR!"})) {
      // A report printed twice (a rerun's, a forked run's echo) is read once.
      if (reports.insert(line).second) keep(line);
      in_report = true;
      return true;
    }
    if (bracketed && t.starts_with("Running ")) return true;
    // The build goes on past the tests: its outcome and next goals are not theirs.
    if (bracketed && (t.starts_with("BUILD ") || t.starts_with("--- ") || t.starts_with("Building ") ||
                      t.starts_with("Failed to execute goal"))) {
      return false;
    }
    keep(line);
    return true;
  }
};

void write_test_list(std::string_view heading, const std::vector<std::string_view>& names, std::string& out) {
  if (names.empty()) return;
  std::unordered_set<std::string_view> seen;
  std::vector<std::string_view> unique;
  for (const std::string_view name : names) {
    if (seen.insert(name).second) unique.push_back(name);
  }
  fmt::format_to(std::back_inserter(out), "[JUNIT] {}: {}\n", heading, fmt::join(unique, ", "));
}

// A section folds once it reached the run's own totals, or the next module or
// the build's outcome after its last class: the counts of the classes read
// up to the end of a piece of the log are not the run's, since more classes
// may follow in the next piece. A section may also be read from its
// "Results:" on, where a blank line under a test's frames split the log before it.
std::optional<std::size_t> compress_junit_output(const Lines& lines, std::size_t i, std::string& out) {
  const bool header = contains(lines[i], "T E S T S");
  if (!header && !(lines[i].starts_with('[') && surefire_text(lines[i]).starts_with("Results"))) return std::nullopt;
  SurefireReading reading;
  reading.results = !header;
  std::size_t j = i + 1;
  bool ended = false;
  for (; j < lines.size() && !reading.totals; ++j) {
    if (contains(lines[j], "T E S T S") || !reading.read(lines[j])) {
      ended = true;
      break;
    }
  }
  if (!reading.totals && !(ended && reading.classes.run > 0)) return std::nullopt;
  const SurefireCounts& counts = reading.totals ? *reading.totals : reading.classes;
  fmt::format_to(std::back_inserter(out), "[JUNIT] Tests run: {}, Failures: {}, Errors: {}, Skipped: {}\n",
                 counts.run, counts.failures, counts.errors, counts.skipped);
  write_test_list("Failed tests", reading.failed, out);
  write_test_list("Tests in error", reading.in_error, out);
  out += reading.kept;
  return j;
}

std::optional<std::size_t> fold_javadoc(const Lines& lines, std::size_t i, std::string& out) {
  if (!javadoc_re().is_match(lines[i])) return std::nullopt;
  std::size_t end = i + 1;
  while (end < lines.size() && javadoc_re().is_match(lines[end])) ++end;
  if (end - i < kMinFoldedJavadoc) return std::nullopt;
  fmt::format_to(std::back_inserter(out), "[JAVADOC] Generating HTML documentation ({} lines suppressed)\n", end - i);
  return end;
}

}  // namespace

namespace maven {

std::optional<std::string> extract_build_summary(std::string_view text) {
  std::uint64_t classes = 0;
  std::uint64_t warnings = 0;
  std::int32_t run = 0;
  std::int32_t failed = 0;
  std::int32_t errors = 0;
  std::int32_t skipped = 0;
  std::string_view total_time;
  std::optional<std::string_view> status;
  bool results_seen = false;
  bool compile_failed = false;
  constexpr std::string_view kTotalTime = "Total time:";
  for (const std::string_view line : text::lines(text, text::LineBreaks::kLf)) {
    // Every compiler run adds its files (main and test sources are two runs); a failed compile compiled nothing.
    if (contains(line, "Compiling") && contains(line, "source file")) classes += infra_tools_common::first_count(line).value_or(0);
    if (text::contains_any(line, {"COMPILATION ERROR", "Compilation failure"})) compile_failed = true;
    if (is_warning(line) && contains(line, "warnings")) warnings = infra_tools_common::first_count(line).value_or(warnings);
    // Each module's total is the first count line after its "Results:";
    // a reactor build's totals are their sum.
    if (contains(line, "Results:")) results_seen = true;
    if (results_seen && contains(line, "Tests run:")) {
      if (const std::optional<Captures> c = test_result_re().captures(line)) {
        run = saturating_add(run, parse_or_zero<std::int32_t>(c->str("run")));
        failed = saturating_add(failed, parse_or_zero<std::int32_t>(c->str("failures")));
        errors = saturating_add(errors, parse_or_zero<std::int32_t>(c->str("errors")));
        skipped = saturating_add(skipped, parse_or_zero<std::int32_t>(c->str("skipped")));
        results_seen = false;
      }
    }
    if (const std::size_t at = line.find(kTotalTime); at != std::string_view::npos) {
      std::string_view rest = line.substr(at + kTotalTime.size());
      rest = rest.substr(0, rest.find(kTotalTime));
      total_time = text::trim(rest);
    }
    if (contains(line, "BUILD SUCCESS")) {
      status = "SUCCESS";
    } else if (contains(line, "BUILD FAILURE")) {
      status = "FAILURE";
    }
  }
  if (!status) return std::nullopt;
  std::string out = fmt::format("[MAVEN] BUILD {}", *status);
  if (classes != 0 && !compile_failed) fmt::format_to(std::back_inserter(out), ": {} classes compiled", classes);
  if (warnings != 0) fmt::format_to(std::back_inserter(out), ", {} warnings", warnings);
  // A test that threw where no assertion failed is an error, not a failure:
  // surefire counts it apart, and so does this line.
  if (run > 0) {
    fmt::format_to(std::back_inserter(out), ", {} tests ({} failed", run, failed);
    if (errors > 0) fmt::format_to(std::back_inserter(out), ", {} errors", errors);
    // Skipped tests neither passed nor failed: without them the rest of the
    // run would read as passed.
    if (skipped > 0) fmt::format_to(std::back_inserter(out), ", {} skipped", skipped);
    out.push_back(')');
  }
  if (!total_time.empty()) fmt::format_to(std::back_inserter(out), " ({})", total_time);
  out.push_back('\n');
  return out;
}

}  // namespace maven

namespace {

// How a build ends, in the paragraph after the tests: its outcome and the goal
// that failed. Each line is Maven's own.
bool has_outcome_line(std::string_view text) {
  return text::contains_any(text, {"[INFO] BUILD FAILURE", "[INFO] BUILD SUCCESS", "[ERROR] Failed to execute goal ",
                             "[INFO] Total time: "});
}

// The test plugin's report of one failed test ("[ERROR] name(Class)  Time
// elapsed: 0.04 s  <<< FAILURE!"), which heads the exception and frames under it.
const Regex& test_failure_re() {
  static const Regex& re =
      *new Regex(R"((?m)^\[(?:ERROR|INFO|WARNING)\] \S+\s+Time elapsed: [0-9.,]+ s\s+<<< (?:FAILURE|ERROR)!)");
  return re;
}

}  // namespace

Detection MavenPlugin::detect(const Slice& slice) const {
  const std::string_view text = slice.text();
  // A failed test's report names Maven's test plugin as surely as its frames
  // name Java: with it, the report is Maven's, frames and all.
  constexpr float kTestFailure = 0.9F;
  if ((text::contains_any(text, {"<<< FAILURE!", "<<< ERROR!"})) && test_failure_re().is_match(text)) {
    return Detection{true, kTestFailure};
  }
  float score = text::contains_any(text, {"[INFO] Building", "from pom.xml"}) || has_outcome_line(text) ? 0.5F : 0.0F;
  if (javadoc_re().is_match(text)) score += 0.6F;
  // Anchored to the whole text: only a text that is one download line earns this.
  if (download_re().is_match(text)) score += 0.6F;
  return Detection{score > 0.3F, std::min(score, 1.0F)};
}

bool MavenPlugin::may_detect(const Slice& /*slice*/, const SliceProfile& profile) const {
  // Each test scores alone above the threshold and none scores without its
  // case-sensitive words, looked up only where a byte they hold occurs: the
  // build banner or outcome, a failed test's report, a Javadoc line ("Generating" and ".html..."), a download
  // line ("Download" and a URL).
  const auto has = [&](char c) { return profile.has_byte(static_cast<unsigned char>(c)); };
  return (has('[') && profile.may_contain_any({"[INFO] Building", "[INFO] BUILD ", "[ERROR] Failed to execute goal ",
                                              "[INFO] Total time: ", "<<< FAILURE!", "<<< ERROR!"})) ||
         (has('x') && profile.may_contain("from pom.xml")) ||
         (has('G') && profile.may_contain("Generating") && profile.may_contain(".html...")) ||
         (has('D') && has(':') && profile.may_contain("Download") && profile.may_contain("://"));
}

PluginResult MavenPlugin::compress(const Slice& slice, const DictionaryEngine& dict, DedupEngine& /*dedup*/,
                                   Arena& /*arena*/) const {
  const std::string_view whole = slice.text();
  if (whole.size() < kMinCompressBytes) return CompressResult::single_text(std::string(whole), name());
  // Another command after a prompt comes back as written, and the build's
  // summary stays above it.
  const auto is_maven_part = [](std::string_view part) {
    return text::contains_any(part, {"[INFO]", "[ERROR]", "[WARNING]", "mvn", "Maven"});
  };
  std::string compacted = infra_tools_common::compact_own_parts(whole, is_maven_part, [&](std::string_view part) {
    return compact_build(part, dict);
  });
  return CompressResult::single_text(prefer_non_expanding(whole, std::move(compacted)), name());
}

std::string MavenPlugin::compact_build(std::string_view input, const DictionaryEngine& dict) const {
  const Lines lines = text::lines(input, text::LineBreaks::kLf);
  std::string out;
  out.reserve(input.size());
  std::size_t barren_warnings_until = 0;
  for (std::size_t i = 0; i < lines.size();) {
    std::optional<std::size_t> next;
    if (fold_downloads_) next = fold_dependency_downloads(lines, i, out);
    if (!next) next = compress_javac_warnings(lines, i, out, barren_warnings_until);
    if (!next) next = compress_javac_errors(lines, i, out);
    if (!next) next = compress_junit_output(lines, i, out);
    if (!next && fold_javadoc_) next = fold_javadoc(lines, i, out);
    if (next) {
      i = *next;
      continue;
    }
    const std::string_view line = lines[i++];
    if (fold_downloads_) {
      if (const std::optional<Captures> c = download_re().captures(line)) {
        fmt::format_to(std::back_inserter(out), "Downloading {}\n", dict.add_path_layered(c->str("url")));
        continue;
      }
    }
    if (const std::optional<Captures> c =
            line.size() <= kMaxTreeLineBytes ? dep_tree_node_re().captures(line) : std::nullopt) {
      fmt::format_to(std::back_inserter(out), "[INFO] {}{}:{}", c->str("tree"), c->str("ga"), c->str("ver"));
      if (!c->str("scope").empty()) fmt::format_to(std::back_inserter(out), ":{}", c->str("scope"));
      out.push_back('\n');
      continue;
    }
    if (dep_sep_re().is_match(line)) continue;
    out += line;
    out.push_back('\n');
  }
  if (std::optional<std::string> summary = maven::extract_build_summary(input)) out += *summary;

  // Nothing is added after this: a line such as "Errors: 0" under a log that folded an "error_prone" download
  // would state a count the build never printed.
  return out;
}

}  // namespace brevitron

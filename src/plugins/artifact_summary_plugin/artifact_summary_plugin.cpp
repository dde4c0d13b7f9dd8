/*
 * Turns a JUnit XML or SARIF JSON report into a few pipe-separated lines that start with JUNIT or
 * SARIF, apart from a possible leading "!". ArtifactSummaryPlugin::detect looks for marks of
 * either format, and compress hands the slice to compact_tool_output with compact_artifact_summary
 * as the compaction step. That step picks the format on a lower-cased copy, parses the original
 * text into a JunitSummary or SarifSummary, then renders that struct to lines. JUnit is read as a
 * stream of element events, SARIF as a whole JSON tree. When neither reader yields a summary, the
 * text comes back unchanged.
 */
#include "plugins/artifact_summary_plugin/artifact_summary_plugin.hpp"

#include "core/compression/slice_profile.hpp"
#include "core/text/ascii.hpp"
#include "core/text/decimal.hpp"
#include "core/text/json_nesting.hpp"
#include "core/text/utf8.hpp"
#include "core/text/whitespace.hpp"
#include "core/text_slicer/slice.hpp"
#include "plugins/infra_tools_common/line_compaction.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <limits>

namespace brevitron {
namespace artifact_summary {
namespace {

using infra_tools_common::compact_spaces;
using json = nlohmann::json;

// The byte limits below go to truncate, which adds its "..." after the limit, so a cut message can
// reach 263 bytes in the output. Counts of skipped cases and failed invocations are kept apart
// from these samples and are not capped by them.
constexpr std::size_t kMaxSkipSamples = 4;
constexpr std::size_t kMaxFailureMessageBytes = 260;
constexpr std::size_t kMaxSkipReasonBytes = 120;
constexpr std::size_t kMaxCommands = 3;
constexpr std::size_t kMaxCommandBytes = 260;
constexpr std::size_t kMaxFindingMessageBytes = 180;
constexpr std::size_t kMaxRules = 6;

// Seconds with three decimals; the non-finite values keep the spelling
// that the "time" attribute accepts.
std::string seconds(double value) {
  // fmt would spell this "nan". Infinities need no branch and print as "inf" or "-inf".
  if (std::isnan(value)) return "NaN";
  return fmt::format("{:.3f}", value);
}

bool contains(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }

// One pass over a JUnit report; passed cases are counted, never stored.
class JunitReader final : public XmlHandler {
 public:
  void start_element(std::string_view name, std::span<const XmlAttribute> attributes, bool self_closing) override {
    // Remembered for end_element, which consumes the flag, so the reader must report the end of a
    // self-closing tag before it starts another element.
    last_start_self_closing_ = self_closing;
    // The name has to match exactly, so totals on an enclosing <testsuites> element are not added
    // on top of those of its suites.
    if (name == "testsuite") {
      ++summary_.suites;
      summary_.tests += attr_usize(attributes, "tests");
      summary_.failures += attr_usize(attributes, "failures");
      summary_.errors += attr_usize(attributes, "errors");
      summary_.skipped += attr_usize(attributes, "skipped");
      summary_.time += attr_f64(attributes);
      // A self-closing suite has no cases inside, so it adds its totals but leaves the current
      // suite name and the properties alone.
      if (self_closing) return;
      suite_name_ = xml_attr(attributes, "name").value_or("");
      if (std::optional<std::string> host = xml_attr(attributes, "hostname")) {
        summary_.properties.emplace_back("hostname", std::move(*host));
      }
    } else if (name == "testcase") {
      // Counted before the self-closing return, because finish() uses this number when the suites
      // state no tests. A self-closing case has no child that could mark it failed, so it needs no
      // record.
      ++case_elements_;
      if (self_closing) return;
      // A case starts as passed and changes only when a failure, error or skipped child turns up.
      // end_element then decides whether it is stored.
      open_case_ = JunitCase{
          .suite = suite_name_,
          .name = xml_attr(attributes, "name").value_or("unknown"),
          .class_name = xml_attr(attributes, "classname").value_or(""),
          .message = {},
          .time = attr_f64(attributes),
          .outcome = JunitOutcome::kPassed,
      };
    } else if (name == "failure" || name == "error" || name == "skipped") {
      // Without an open case there is nothing to attach the outcome to, and dereferencing the
      // empty optional would be undefined.
      if (!open_case_) return;
      // A later child replaces the outcome and message of an earlier one: a case with <failure>
      // followed by <error> is stored as an error.
      open_case_->outcome = name == "failure" ? JunitOutcome::kFailure
                            : name == "error" ? JunitOutcome::kError
                                              : JunitOutcome::kSkipped;
      std::optional<std::string> message = xml_attr(attributes, "message");
      // The type stands in only when the message attribute is absent. An empty message attribute
      // stays empty, and the element's text can still fill it.
      if (!message) message = xml_attr(attributes, "type");
      open_case_->message = message.value_or("");
    } else if (name == "property") {
      capture_junit_property(attributes, summary_);
    }
  }

  // Closes the case opened by start_element. Only a case that did not pass moves into the summary,
  // and the reset keeps later text or failure elements from reaching a finished case.
  void end_element(std::string_view name) override {
    // A self-closing tag has no end tag of its own in the report.
    if (std::exchange(last_start_self_closing_, false)) return;
    if (name != "testcase" || !open_case_) return;
    if (open_case_->outcome != JunitOutcome::kPassed) summary_.cases.push_back(std::move(*open_case_));
    open_case_.reset();
  }

  // Adds element text to the message of a case already marked as not passed; text before that mark
  // is dropped. Pieces are trimmed and joined by one space, so message="boom" followed by the text
  // " at x.py:3 " becomes "boom at x.py:3".
  void text(std::string_view piece) override {
    if (!open_case_ || open_case_->outcome == JunitOutcome::kPassed) return;
    const std::string decoded = text::lossy_utf8(piece);
    const std::string_view trimmed = text::trim(decoded);
    if (trimmed.empty()) return;
    if (!open_case_->message.empty()) open_case_->message.push_back(' ');
    open_case_->message.append(trimmed);
  }

  // Callable only on an rvalue, since it moves the summary out and leaves the reader spent. It
  // fills in missing totals from what was counted, and returns nothing for a report without tests,
  // which makes the caller keep the original text.
  std::optional<JunitSummary> finish() && {
    if (summary_.tests == 0) summary_.tests = case_elements_;
    // Reached by cases that stand directly under <testsuites>, where no testsuite element was
    // counted.
    if (summary_.suites == 0 && summary_.tests != 0) summary_.suites = 1;
    if (summary_.tests == 0) return std::nullopt;
    // Suites that carry no totals (or too small ones) must not hide failing
    // cases: a report with a failing case never reads failures=0.
    std::uint64_t failing = 0;
    std::uint64_t erroring = 0;
    for (const JunitCase& c : summary_.cases) {
      failing += c.outcome == JunitOutcome::kFailure ? 1 : 0;
      erroring += c.outcome == JunitOutcome::kError ? 1 : 0;
    }
    // The larger number wins: a stated failures="1" with two failing cases reads 2, while a stated
    // 5 with two stored cases stays 5.
    summary_.failures = std::max(summary_.failures, failing);
    summary_.errors = std::max(summary_.errors, erroring);
    return std::move(summary_);
  }

 private:
  JunitSummary summary_;
  std::string suite_name_;
  // Holds a value only between the start and end tags of a testcase that is not self-closing.
  std::optional<JunitCase> open_case_;
  std::uint64_t case_elements_ = 0;
  bool last_start_self_closing_ = false;
};

// The value at `pointer` when it is a string.
const std::string* string_at(const json& value, const json::json_pointer& pointer) {
  // at() throws on a path that does not exist, so the path is tested first. The returned pointer
  // refers into the JSON tree and is valid only as long as that tree lives.
  if (!value.contains(pointer)) return nullptr;
  const json& found = value.at(pointer);
  return found.is_string() ? found.get_ptr<const std::string*>() : nullptr;
}

const std::string* string_member(const json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
}

// The paths are relative to different nodes: tool_name to a run, the two messages to a result, uri
// and start_line to one location.
struct SarifPointers {
  json::json_pointer tool_name{"/tool/driver/name"};
  json::json_pointer message_text{"/message/text"};
  json::json_pointer message_markdown{"/message/markdown"};
  json::json_pointer uri{"/physicalLocation/artifactLocation/uri"};
  json::json_pointer start_line{"/physicalLocation/region/startLine"};
};

const SarifPointers& sarif_pointers() {
  // Built once, on first use, and never deleted, so the reference stays valid even while other
  // static objects are destroyed at exit.
  static const SarifPointers& pointers = *new SarifPointers();
  return pointers;
}

// Counts one result by level and by rule and stores it as a finding. A missing or oddly typed
// member gets a default ("warning", "unknown", "?") instead of dropping the result, so the results
// total matches the findings.
void read_sarif_result(const json& result, SarifSummary& summary) {
  const SarifPointers& at = sarif_pointers();
  ++summary.results;
  const std::string* level_member = result.is_object() ? string_member(result, "level") : nullptr;
  std::string level = level_member != nullptr ? text::to_ascii_lower(*level_member) : "warning";
  if (level == "error") {
    ++summary.error;
  } else if (level == "note") {
    ++summary.note;
  } else if (level == "none") {
    ++summary.none;
  } else {
    // Levels outside the known names count as warnings, yet the finding keeps its own word:
    // "Critical" raises the warning count and prints level=critical.
    ++summary.warning;
  }
  const std::string* rule_member = result.is_object() ? string_member(result, "ruleId") : nullptr;
  std::string rule = rule_member != nullptr ? *rule_member : "unknown";
  ++summary.rule_counts[rule];

  const std::string* message = string_at(result, at.message_text);
  // Markdown is the fallback when there is no plain text; with neither, the message is empty.
  if (message == nullptr) message = string_at(result, at.message_markdown);

  std::string uri = "?";
  std::optional<std::uint64_t> line;
  if (result.is_object()) {
    const auto locations = result.find("locations");
    if (locations != result.end() && locations->is_array() && !locations->empty()) {
      // Only the first location is used, so a result gives one line however many places it lists.
      const json& first = locations->front();
      if (const std::string* found = string_at(first, at.uri)) uri = *found;
      if (first.contains(at.start_line)) {
        const json& start = first.at(at.start_line);
        // The JSON parser stores non-negative integers as unsigned. A negative or fractional
        // startLine leaves the line unset, and the location then prints without a ":<line>" part.
        if (start.is_number_unsigned()) {
          line = start.get<std::uint64_t>();
        } else if (start.is_number_integer() && start.get<std::int64_t>() >= 0) {
          line = static_cast<std::uint64_t>(start.get<std::int64_t>());
        }
      }
    }
  }
  // Every result keeps its record: where it is and what it says are the
  // report's content, whatever their number.
  summary.findings.push_back(SarifFinding{std::move(level), std::move(rule), std::move(uri), line,
                                          compact_spaces(message != nullptr ? *message : std::string())});
}

// Adds one run to totals shared by all runs of the document. Tool names are kept once each, in
// order of first appearance.
void read_sarif_run(const json& run, SarifSummary& summary) {
  if (const std::string* tool = string_at(run, sarif_pointers().tool_name)) {
    if (std::find(summary.tools.begin(), summary.tools.end(), *tool) == summary.tools.end()) {
      summary.tools.push_back(*tool);
    }
  }
  if (!run.is_object()) return;
  const auto invocations = run.find("invocations");
  if (invocations != run.end() && invocations->is_array()) {
    for (const json& invocation : *invocations) {
      // The tests must stay in this order: operator[] on a const object requires the key to exist,
      // and get<bool> requires a boolean. An invocation counts as failed only when it says false
      // outright; a missing or non-boolean flag counts as success.
      const bool failed = invocation.is_object() && invocation.contains("executionSuccessful") &&
                          invocation["executionSuccessful"].is_boolean() &&
                          !invocation["executionSuccessful"].get<bool>();
      if (!failed) {
        ++summary.invocations_succeeded;
        continue;
      }
      ++summary.invocations_failed;
      const std::string* command = string_member(invocation, "commandLine");
      // The failure was counted above, so reaching the limit drops only the command text, not the
      // count.
      if (summary.commands.size() < kMaxCommands && command != nullptr) summary.commands.push_back(*command);
    }
  }
  const auto results = run.find("results");
  if (results != run.end() && results->is_array()) {
    for (const json& result : *results) read_sarif_result(result, summary);
  }
}

}  // namespace

bool looks_like_junit(std::string_view lower) {
  // Expects lower-cased text. "<testsuite" is also a prefix of "<testsuites", so either root
  // element matches.
  return contains(lower, "<testsuite") && contains(lower, "<testcase");
}

bool looks_like_sarif(std::string_view lower) {
  // The marks are lower case because the input is, hence "ruleid". The bare word "sarif" is enough
  // as the last sign, so a report without any result still matches.
  return contains(lower, "\"runs\"") && contains(lower, "\"tool\"") && contains(lower, "\"results\"") &&
         (contains(lower, "sarif") || contains(lower, "\"ruleid\""));
}

std::optional<std::string> xml_attr(std::span<const XmlAttribute> attributes, std::string_view name) {
  for (const auto& [key, value] : attributes) {
    if (key == name) return std::string(value);
  }
  return std::nullopt;
}

// Reads a count and gives 0 when the attribute is absent or is no decimal number, so one bad total
// does not reject the report.
std::uint64_t attr_usize(std::span<const XmlAttribute> attributes, std::string_view name) {
  const std::optional<std::string> value = xml_attr(attributes, name);
  if (!value) return 0;
  std::string_view digits = *value;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  return text::parse_decimal(digits).value_or(0);
}

double attr_f64(std::span<const XmlAttribute> attributes) {
  const std::optional<std::string> value = xml_attr(attributes, "time");
  if (!value) return 0.0;
  std::string_view number = *value;
  // std::from_chars accepts no leading plus, so "+1.5" is read as "1.5". The check below then
  // refuses "+-1", because a sign is left after one was removed.
  if (number.starts_with('+')) number.remove_prefix(1);
  // from_chars also reads forms such as "-+1" after a stripped sign or "nan(x)"; they are not numbers here.
  if (number.empty() || number.front() == '+' || (number.front() == '-' && *value != number) ||
      number.find('(') != std::string_view::npos) {
    return 0.0;
  }
  double parsed = 0.0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), parsed);
  if (error == std::errc::result_out_of_range) {
    // Overflow reads as infinity and underflow as zero, as a float parser rounds.
    const bool negative = number.front() == '-';
    // from_chars does not say in which direction the range was left, so the exponent's sign
    // decides: "1e400" has no minus after the "e" and gives infinity, "-1e-400" has one and gives
    // -0.0.
    const std::size_t exponent = number.find_first_of("eE");
    const bool tiny = exponent != std::string_view::npos && number.substr(exponent + 1).starts_with('-');
    if (tiny) return negative ? -0.0 : 0.0;
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  }
  // The whole text must be used up: "1.5s" stops at the "s" and counts as 0.
  return error == std::errc() && end == number.data() + number.size() ? parsed : 0.0;
}

// Keeps a property only when it has both a name and a value, its name is on the list in exactly
// that spelling, and no property of that name is stored yet. The first value wins, including a
// hostname taken from a suite's attribute.
void capture_junit_property(std::span<const XmlAttribute> attributes, JunitSummary& summary) {
  std::optional<std::string> name = xml_attr(attributes, "name");
  std::optional<std::string> value = xml_attr(attributes, "value");
  if (!name || !value) return;
  constexpr std::string_view kKept[] = {"commit", "python", "pytest", "workflow", "hostname"};
  if (std::find(std::begin(kKept), std::end(kKept), *name) == std::end(kKept)) return;
  const bool known = std::any_of(summary.properties.begin(), summary.properties.end(),
                                 [&](const auto& property) { return property.first == *name; });
  if (!known) summary.properties.emplace_back(std::move(*name), std::move(*value));
}

std::string compact_junit_name(std::string_view text) { return text.empty() ? "?" : std::string(text); }

// Gives "pkg.TestA::test_x" when a class name is known and the bare test name otherwise.
std::string compact_test_name(const JunitCase& test_case) {
  if (test_case.class_name.empty()) return compact_junit_name(test_case.name);
  return fmt::format("{}::{}", compact_junit_name(test_case.class_name), test_case.name);
}

// Line breaks turn into spaces first, so a message of several lines cannot split its record in the
// output.
std::string one_line(std::string_view text) {
  std::string flat(text);
  std::replace(flat.begin(), flat.end(), '\r', ' ');
  std::replace(flat.begin(), flat.end(), '\n', ' ');
  return compact_spaces(flat);
}

// Cuts at a UTF-8 character boundary by stepping back over continuation bytes. With "aéb" and a
// limit of 2, byte 2 is the second half of "é", so the cut moves to 1 and the result is "a...".
// Reading text[cut] stays in range because the text is longer than the limit here.
std::string truncate(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return std::string(text);
  std::size_t cut = max_bytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0U) == 0x80U) --cut;
  std::string out(text.substr(0, cut));
  out += "...";
  return out;
}

std::optional<JunitSummary> parse_junit(std::string_view text) {
  JunitReader reader;
  // Only kMalformed rejects the text; with any other status finish() decides whether enough was
  // read.
  if (read_xml(text, reader) == XmlReadStatus::kMalformed) return std::nullopt;
  return std::move(reader).finish();
}

std::optional<SarifSummary> parse_sarif(std::string_view text) {
  // Checked on the raw text, before a tree of that depth is built.
  if (text::json_nesting_deeper_than(text, text::kMaxRecordJsonDepth)) return std::nullopt;
  // With exceptions off, broken JSON comes back as a discarded value, which the next line turns
  // into an empty result.
  const json document = json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (document.is_discarded() || !document.is_object()) return std::nullopt;
  const auto runs = document.find("runs");
  if (runs == document.end() || !runs->is_array()) return std::nullopt;
  // An empty runs array still gives a summary, with runs=0, unlike a JUnit report without tests.
  SarifSummary summary;
  summary.runs = runs->size();
  for (const json& run : *runs) read_sarif_run(run, summary);
  return summary;
}

void render_junit_summary(const JunitSummary& summary, std::vector<std::string>& out) {
  out.push_back(fmt::format("JUNIT|SUMMARY|suites={} tests={} failures={} errors={} skipped={} time={}s",
                            summary.suites, summary.tests, summary.failures, summary.errors, summary.skipped,
                            seconds(summary.time)));
  if (!summary.properties.empty()) {
    std::string props = "JUNIT|PROPS|";
    for (std::size_t i = 0; i < summary.properties.size(); ++i) {
      if (i > 0) props.push_back(' ');
      fmt::format_to(std::back_inserter(props), "{}={}", summary.properties[i].first, summary.properties[i].second);
    }
    out.push_back(std::move(props));
  }
  // Every failing case keeps its record: a failing test's id and message are
  // what the reader of a report needs most, however many there are.
  for (const JunitCase& c : summary.cases) {
    // Passed cases were never stored, so this leaves out only the skipped ones, which are sampled
    // below.
    if (c.outcome != JunitOutcome::kFailure && c.outcome != JunitOutcome::kError) continue;
    out.push_back(fmt::format("!JUNIT|{}|suite={} test={} time={}s msg={}",
                              c.outcome == JunitOutcome::kFailure ? "FAIL" : "ERROR", compact_junit_name(c.suite),
                              compact_test_name(c), seconds(c.time),
                              truncate(one_line(c.message), kMaxFailureMessageBytes)));
  }
  std::vector<std::string> skipped;
  for (const JunitCase& c : summary.cases) {
    // Tested before a case is added, so at most four names are listed; the full number is in the
    // summary line.
    if (skipped.size() == kMaxSkipSamples) break;
    if (c.outcome != JunitOutcome::kSkipped) continue;
    std::string sample = compact_test_name(c);
    if (!c.message.empty()) sample += " reason=" + truncate(one_line(c.message), kMaxSkipReasonBytes);
    skipped.push_back(std::move(sample));
  }
  if (!skipped.empty()) out.push_back(fmt::format("JUNIT|SKIP|sample={}", fmt::join(skipped, ",")));
  // The choice is among the stored cases, which did not pass. A NaN time fails both comparisons
  // and is never chosen.
  const JunitCase* slowest = nullptr;
  for (const JunitCase& c : summary.cases) {
    // Strictly greater keeps the first of equal times, as a stable sort would.
    if (c.time > 0.0 && (slowest == nullptr || c.time > slowest->time)) slowest = &c;
  }
  if (slowest != nullptr) {
    out.push_back(fmt::format("JUNIT|SLOW|test={} time={}s", compact_test_name(*slowest), seconds(slowest->time)));
  }
}

void render_sarif_summary(const SarifSummary& summary, std::vector<std::string>& out) {
  const std::uint64_t invocations = summary.invocations_succeeded + summary.invocations_failed;
  // Empty when the report lists no invocations, and otherwise starts with a space so that it can
  // follow the tools directly. Two good runs and a failed one give " inv=3 exec=fail:1".
  std::string execution;
  if (summary.invocations_failed > 0) {
    execution = fmt::format(" inv={} exec=fail:{}", invocations, summary.invocations_failed);
  } else if (invocations > 0) {
    execution = fmt::format(" inv={} exec=ok", invocations);
  }
  out.push_back(fmt::format("SARIF|SUMMARY|runs={} results={} error={} warning={} note={} none={} tools={}{}",
                            summary.runs, summary.results, summary.error, summary.warning, summary.note, summary.none,
                            summary.tools.empty() ? std::string("?") : fmt::format("{}", fmt::join(summary.tools, ",")),
                            execution));
  for (const std::string& command : summary.commands) {
    out.push_back("!SARIF|EXEC|cmd=" + truncate(one_line(command), kMaxCommandBytes));
  }
  for (const SarifFinding& finding : summary.findings) {
    // The location reads "src/a.c:12", "src/a.c" without a line, or "?" when the result names no
    // file.
    out.push_back(fmt::format("!SARIF|RESULT|level={} rule={} loc={}{} msg={}", finding.level, finding.rule,
                              finding.uri, finding.line ? fmt::format(":{}", *finding.line) : std::string(),
                              truncate(one_line(finding.message), kMaxFindingMessageBytes)));
  }
  if (summary.rule_counts.empty()) return;
  // The views point at the keys of rule_counts, so they are valid only while the summary is
  // unchanged. The map itself cannot be sorted by count: A=1, B=3, C=1 comes out as B=3,A=1,C=1.
  std::vector<std::pair<std::string_view, std::uint64_t>> rules(summary.rule_counts.begin(),
                                                                summary.rule_counts.end());
  // Ties keep the map's ascending order of rule ids.
  std::stable_sort(rules.begin(), rules.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  std::string line = "SARIF|RULES|";
  for (std::size_t i = 0; i < rules.size() && i < kMaxRules; ++i) {
    if (i > 0) line.push_back(',');
    fmt::format_to(std::back_inserter(line), "{}={}", rules[i].first, rules[i].second);
  }
  out.push_back(std::move(line));
}

std::string compact_artifact_summary(std::string_view text) {
  // Used only to choose the format. The parsers get the original text, since names, paths and
  // messages must keep their case.
  const std::string lower = text::to_ascii_lower(text);
  std::vector<std::string> out;
  // JUnit is tried first, and a text that looks like JUnit but does not parse is not tried as
  // SARIF.
  if (looks_like_junit(lower)) {
    if (std::optional<JunitSummary> summary = parse_junit(text)) render_junit_summary(*summary, out);
  } else if (looks_like_sarif(lower)) {
    if (std::optional<SarifSummary> summary = parse_sarif(text)) render_sarif_summary(*summary, out);
  }
  // Both renderers write a summary line first, so an empty list means that no report was read.
  if (out.empty()) return std::string(text);
  // The summary is the report's reading. The first line goes before it only
  // when it is no part of the report (a command that wrote it): a report
  // written on one line (pytest's XML, a minified log) would otherwise stand
  // raw beside its own summary.
  std::vector<std::string> anchor;
  infra_tools_common::push_anchor(anchor, text);
  if (!anchor.empty() && !anchor.front().starts_with('<') && !anchor.front().starts_with('{')) {
    out.insert(out.begin(), std::move(anchor.front()));
  }
  return fmt::format("{}", fmt::join(out, "\n"));
}

}  // namespace artifact_summary

namespace {

// Whether `lower_needle`, which opens with a byte that is no letter, occurs in
// `text` in any ASCII case. It steps from one occurrence of that byte to the
// next: "<" and the quote are rare in most logs, so no lower-cased copy of a
// slice is made to look.
bool contains_caseless_after_mark(std::string_view text, std::string_view lower_needle) {
  // Only the text side is lowered, so the needle must already be lower case, and it must not be
  // empty because its front byte is read.
  const auto lower = [](char c) { return text::ascii_lower(c); };
  for (std::size_t at = text.find(lower_needle.front()); at != std::string_view::npos;
       at = text.find(lower_needle.front(), at + 1)) {
    // Later occurrences leave even less room, so the search can stop. This also keeps std::equal,
    // which takes no end for the text, from reading past it.
    if (text.size() - at < lower_needle.size()) return false;
    if (std::equal(lower_needle.begin() + 1, lower_needle.end(), text.begin() + static_cast<std::ptrdiff_t>(at) + 1,
                   [&](char n, char t) { return lower(t) == n; })) {
      return true;
    }
  }
  return false;
}

}  // namespace

Detection ArtifactSummaryPlugin::detect(const Slice& slice) const {
  // The same confidence whether or not the text matched; only the flag tells.
  constexpr float kConfidence = 1.0F;
  // A report of either kind has one of these; most slices have neither.
  if (!contains_caseless_after_mark(slice.text(), "<testsuite") &&
      !contains_caseless_after_mark(slice.text(), "\"runs\"")) {
    return Detection{false, kConfidence};
  }
  // The full lower-cased copy is made only once a mark has been found, and the complete format
  // tests then run on it.
  const std::string lower = text::to_ascii_lower(text::trim(slice.text()));
  return Detection{artifact_summary::looks_like_junit(lower) || artifact_summary::looks_like_sarif(lower),
                   kConfidence};
}

// Uses the same two marks as detect. A mark added there alone would make this answer false for
// slices that detect accepts.
bool ArtifactSummaryPlugin::may_detect(const Slice& /*slice*/, const SliceProfile& profile) const {
  // The detector looks further only when one of these occurs in some case.
  return (profile.has_byte('<') && profile.may_contain("<testsuite")) ||
         (profile.has_byte('"') && profile.may_contain("\"runs\""));
}

PluginResult ArtifactSummaryPlugin::compress(const Slice& slice, const DictionaryEngine& /*dict*/,
                                             DedupEngine& /*dedup*/, Arena& /*arena*/) const {
  return CompressResult::single_text(
      infra_tools_common::compact_tool_output(slice.text(), artifact_summary::compact_artifact_summary), name());
}

}  // namespace brevitron

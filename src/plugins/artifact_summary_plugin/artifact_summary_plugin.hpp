#pragma once
// Test and analysis artifacts pasted into tool output: a JUnit XML report
// becomes its totals, every failing and erroring test, a sample of skipped
// tests and the slowest one; a SARIF log becomes its result counts, failed
// invocations, every result with its place and message, and its busiest rules.
// One-way: only dictionary references come back on decompress. Anything that
// cannot be read passes through unchanged.

#include "core/common/xml_reader.hpp"
#include "core/compression/plugin.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brevitron {

class ArtifactSummaryPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "artifact_summary"; }
  std::uint8_t priority() const override { return 55; }
  Detection detect(const Slice& slice) const override;
  bool may_detect(const Slice& slice, const SliceProfile& profile) const override;
  PluginResult compress(const Slice& slice, const DictionaryEngine& dict, DedupEngine& dedup,
                        Arena& arena) const override;
};

namespace artifact_summary {

enum class JunitOutcome : std::uint8_t { kPassed, kFailure, kError, kSkipped };

struct JunitCase {
  std::string suite;
  std::string name;
  std::string class_name;
  std::string message;
  double time = 0.0;
  JunitOutcome outcome = JunitOutcome::kPassed;
};

struct JunitSummary {
  std::uint64_t suites = 0;
  std::uint64_t tests = 0;
  std::uint64_t failures = 0;
  std::uint64_t errors = 0;
  std::uint64_t skipped = 0;
  double time = 0.0;
  std::vector<std::pair<std::string, std::string>> properties;
  // Only cases that did not pass, in document order.
  std::vector<JunitCase> cases;
};

struct SarifFinding {
  std::string level;
  std::string rule;
  std::string uri;
  std::optional<std::uint64_t> line;
  std::string message;
};

struct SarifSummary {
  std::uint64_t runs = 0;
  std::uint64_t results = 0;
  std::uint64_t error = 0;
  std::uint64_t warning = 0;
  std::uint64_t note = 0;
  std::uint64_t none = 0;
  std::vector<std::string> tools;  // distinct, first appearance first
  std::uint64_t invocations_succeeded = 0;
  std::uint64_t invocations_failed = 0;
  std::vector<std::string> commands;  // of failed invocations, at most 3
  std::map<std::string, std::uint64_t> rule_counts;
  std::vector<SarifFinding> findings;  // every result, in document order
};

// The summary records of a JUnit or SARIF artifact, after its first non-blank
// line when that line is no part of the report (it opens with neither "<" nor
// "{"); the text unchanged when it is neither or cannot be read.
std::string compact_artifact_summary(std::string_view text);

// Both take ASCII-lower-cased text.
bool looks_like_junit(std::string_view lower);
bool looks_like_sarif(std::string_view lower);

// nullopt for unreadable markup or a report without any test.
std::optional<JunitSummary> parse_junit(std::string_view text);
// nullopt unless the text is one JSON value with a "runs" array.
std::optional<SarifSummary> parse_sarif(std::string_view text);
void render_junit_summary(const JunitSummary& summary, std::vector<std::string>& out);
void render_sarif_summary(const SarifSummary& summary, std::vector<std::string>& out);

// Keeps the first "commit", "python", "pytest", "workflow" or "hostname" property.
void capture_junit_property(std::span<const XmlAttribute> attributes, JunitSummary& summary);
std::optional<std::string> xml_attr(std::span<const XmlAttribute> attributes, std::string_view name);
// An unsigned decimal (one optional "+"), else 0.
std::uint64_t attr_usize(std::span<const XmlAttribute> attributes, std::string_view name);
// The "time" attribute as a number ("inf" and "NaN" included), else 0.
double attr_f64(std::span<const XmlAttribute> attributes);

std::string compact_test_name(const JunitCase& test_case);
// The text, or "?" when it is empty.
std::string compact_junit_name(std::string_view text);
// Line breaks made blanks, then blank runs squeezed.
std::string one_line(std::string_view text);
// At most `max_bytes` whole characters, followed by "..." when something was cut.
std::string truncate(std::string_view text, std::size_t max_bytes);

}  // namespace artifact_summary
}  // namespace brevitron

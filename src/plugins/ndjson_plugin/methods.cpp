/*
 * Compresses newline-delimited JSON in one of two ways. A text holding `go test -json` events is
 * parsed line by line into events, gathered per package and test, and rendered as a short summary;
 * other text keeps only its first and last lines around a truncation marker. Detection merely
 * looks at the braces of each line, while compression decides the route afresh from the text
 * itself. The order of events matters, because a later result for a test replaces an earlier one
 * and moves its count.
 */
#include "plugins/ndjson_plugin/types.hpp"

#include "core/common/regex.hpp"
#include "core/compression/slice_profile.hpp"
#include "core/dictionary_engine/types.hpp"
#include "core/dictionary_manager/methods.hpp"
#include "core/text_slicer/slice.hpp"
#include "core/utils/json.hpp"
#include "core/utils/mod.hpp"
#include "core/utils/roi.hpp"
#include "plugins/infra_tools_common/types.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <iterator>

namespace brevitron {
namespace {

using nlohmann::json;

// Share of object lines among the non-blank lines from which a text is NDJSON.
constexpr float kNdjsonShare = 0.8F;
constexpr float kGoTestConfidence = 0.95F;
constexpr float kNdjsonConfidence = 0.85F;
// A passing test is worth a line only when it took longer than this.
constexpr double kSlowPassSeconds = 1.0;
// Generic NDJSON keeps this many lines at each end; the numbers do not follow the options.
constexpr std::size_t kGenericKeepLines = 5;

const Regex& go_test_event_re() {
  // The expression is built once, on first use, and never destroyed, so it stays usable while
  // other static objects are torn down at exit.
  static const Regex& re = *new Regex(R"re("Action":"(run|pass|fail|skip|output)")re");
  return re;
}

// The members an event reads; any other member is ignored.
constexpr std::array<std::string_view, 6> kEventMembers = {"Time", "Action", "Package", "Test", "Output", "Elapsed"};

// False means only that the member has the wrong type. A missing or null member counts as success
// and leaves out untouched, so the caller sees an empty optional.
bool read_optional_text(const json& object, std::string_view key, std::optional<std::string>& out) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

// Reads one object as an event; none when "Action" is missing, a known member
// is given twice or has the wrong type.
std::optional<GoTestEvent> read_event(std::string_view object_text) {
  std::array<bool, kEventMembers.size()> seen{};
  bool duplicate = false;
  // Duplicates have to be caught during parsing, because the finished object holds a single value
  // per key. Depth 1 is the outermost object's own keys, so a "Test" inside a nested object does
  // not count as a repeat. Returning true keeps the parsed element.
  const json::parser_callback_t watch_members = [&](int depth, json::parse_event_t event, json& parsed) {
    if (event == json::parse_event_t::key && depth == 1 && parsed.is_string()) {
      const std::string& key = parsed.get_ref<const std::string&>();
      for (std::size_t i = 0; i < kEventMembers.size(); ++i) {
        if (key != kEventMembers[i]) continue;
        duplicate = duplicate || seen[i];
        seen[i] = true;
      }
    }
    return true;
  };
  // Nesting is measured on the raw text first, so a line that is too deep never reaches the
  // parser.
  if (text::json_nesting_deeper_than(object_text, text::kMaxRecordJsonDepth)) return std::nullopt;
  // With exceptions off, malformed text gives a discarded value, which is not an object and is
  // turned away by the next check.
  const json object = json::parse(object_text.begin(), object_text.end(), watch_members, /*allow_exceptions=*/false);
  if (duplicate || !object.is_object()) return std::nullopt;
  GoTestEvent event;
  auto action = object.find("Action");
  if (action == object.end() || !action->is_string()) return std::nullopt;
  event.action = action->get<std::string>();
  if (!read_optional_text(object, "Time", event.time) || !read_optional_text(object, "Package", event.package) ||
      !read_optional_text(object, "Test", event.test) || !read_optional_text(object, "Output", event.output)) {
    return std::nullopt;
  }
  if (auto elapsed = object.find("Elapsed"); elapsed != object.end() && !elapsed->is_null()) {
    if (!elapsed->is_number()) return std::nullopt;
    event.elapsed = elapsed->get<double>();
  }
  return event;
}

// Returns a reference so that update_test can raise or lower the count in place. The return after
// the switch is reached only by a value outside the three enumerators.
std::uint64_t& counter(PackageInfo& info, TestOutcome outcome) {
  switch (outcome) {
    case TestOutcome::kPass: return info.passed;
    case TestOutcome::kFail: return info.failed;
    case TestOutcome::kSkip: return info.skipped;
  }
  return info.passed;
}

void append_line(std::string& out, std::string_view line) {
  if (!out.empty()) out.push_back('\n');
  out += line;
}

}  // namespace

namespace ndjson {

bool is_go_test_json(std::string_view text) { return go_test_event_re().is_match(text); }

std::string compress_generic_ndjson(std::string_view text) {
  const std::vector<std::string_view> all = text::lines(text);
  // Up to ten lines pass unchanged. Beyond that the two kept ranges cannot overlap and the
  // subtractions below cannot wrap: 25 lines give indexes 0 to 4, a marker for 15 lines, then 20
  // to 24.
  if (all.size() <= 2 * kGenericKeepLines) return std::string(text);
  std::string out;
  for (std::size_t i = 0; i < kGenericKeepLines; ++i) append_line(out, all[i]);
  append_line(out, fmt::format("... {} lines truncated ...", all.size() - 2 * kGenericKeepLines));
  for (std::size_t i = all.size() - kGenericKeepLines; i < all.size(); ++i) append_line(out, all[i]);
  return out;
}

}  // namespace ndjson

// A test's first result adds an entry and raises one counter; a later, different result moves that
// count. A fail followed by a pass takes failed from 1 to 0 and passed from 0 to 1, while tests
// still holds one entry, so the three counters keep adding up to its size.
void PackageInfo::update_test(std::string_view test, TestOutcome outcome, std::optional<double> elapsed) {
  auto it = tests.find(std::string(test));
  if (it == tests.end()) {
    tests.emplace(std::string(test), TestInfo{std::string(test), outcome, elapsed, {}});
    ++counter(*this, outcome);
    return;
  }
  TestInfo& info = it->second;
  if (info.outcome != outcome) {
    std::uint64_t& old_count = counter(*this, info.outcome);
    // The counters are unsigned, so lowering one from zero would wrap to a huge number.
    if (old_count > 0) --old_count;
    ++counter(*this, outcome);
    info.outcome = outcome;
  }
  // The latest event wins here too, even when it states no time and so clears an earlier one.
  info.elapsed = elapsed;
}

void PackageInfo::add_test_output(std::string_view test, std::string line) {
  if (auto it = tests.find(std::string(test)); it != tests.end()) it->second.output.push_back(std::move(line));
}

std::vector<GoTestEvent> NdjsonPlugin::parse_go_test_events(std::string_view text) const {
  std::vector<GoTestEvent> events;
  for (std::string_view line : text::lines(text)) {
    line = text::trim(line);
    if (line.empty()) continue;
    const auto object = extract_json_object(line);
    if (!object) continue;
    // The guard sits inside the loop so that one rejected object costs only its own line and the
    // events around it survive.
    try {
      if (auto event = read_event(object->text)) events.push_back(std::move(*event));
    } catch (const std::exception&) {
      // An object the JSON reader rejects is no event.
    }
  }
  return events;
}

PackageMap NdjsonPlugin::aggregate_go_test_events(const std::vector<GoTestEvent>& events) const {
  PackageMap packages;
  for (const GoTestEvent& event : events) {
    // The conditional yields a temporary string in both cases, and binding it to a const reference
    // keeps it alive until the end of this iteration.
    const std::string& name = event.package ? *event.package : std::string("unknown");
    auto [it, added] = packages.try_emplace(name);
    PackageInfo& info = it->second;
    if (added) info.name = name;
    // The package is entered before this test, so one whose events name no test still gets its PKG
    // line, with zero tests.
    if (!event.test) continue;
    if (event.action == "pass") {
      info.update_test(*event.test, TestOutcome::kPass, event.elapsed);
    } else if (event.action == "fail") {
      info.update_test(*event.test, TestOutcome::kFail, event.elapsed);
    } else if (event.action == "skip") {
      info.update_test(*event.test, TestOutcome::kSkip, event.elapsed);
    } else if (event.action == "output" && event.output && options_.include_test_output) {
      info.add_test_output(*event.test, *event.output);
    }
  }
  return packages;
}

// Skipped tests appear only in the counts. Without a manager, package names are written as they
// are.
std::string NdjsonPlugin::render_go_test_summary(const PackageMap& packages, DictionaryManager* manager) const {
  std::string out = "go test -json";
  auto sink = std::back_inserter(out);
  std::uint64_t tests = 0;
  std::uint64_t passed = 0;
  std::uint64_t failed = 0;
  std::uint64_t skipped = 0;
  for (const auto& [name, info] : packages) {
    const std::string display = manager != nullptr ? to_readable_path_token(*manager, name) : name;
    fmt::format_to(sink, "\nPKG: {} | {} tests, {} passed, {} failed, {} skipped", display, info.tests.size(),
                   info.passed, info.failed, info.skipped);
    for (const auto& [test_name, test] : info.tests) {
      if (test.outcome == TestOutcome::kPass) {
        // The comparison is strict: a pass of exactly 1.0 seconds, or one without a time, gets no
        // line but is still counted.
        if (test.elapsed && *test.elapsed > kSlowPassSeconds) {
          fmt::format_to(sink, "\n  ✓ {} ({:.2f}s)", test_name, *test.elapsed);
        }
      } else if (test.outcome == TestOutcome::kFail) {
        fmt::format_to(sink, "\n  ✗ {}", test_name);
        if (test.elapsed) fmt::format_to(sink, " ({:.2f}s)", *test.elapsed);
        if (options_.include_test_output && !test.output.empty()) {
          // With 30 stored lines and a limit of 20, the first 20 are written and the marker
          // reports 10 more; a limit of 0 leaves just the marker.
          const std::size_t shown = std::min(test.output.size(), options_.max_output_lines);
          for (std::size_t i = 0; i < shown; ++i) fmt::format_to(sink, "\n    {}", text::trim(test.output[i]));
          if (test.output.size() > shown) {
            fmt::format_to(sink, "\n    ... {} more lines truncated ...", test.output.size() - shown);
          }
        }
      }
    }
    tests += info.tests.size();
    passed += info.passed;
    failed += info.failed;
    skipped += info.skipped;
  }
  fmt::format_to(sink, "\nSUMMARY: {} packages, {} tests, {} passed, {} failed, {} skipped", packages.size(), tests,
                 passed, failed, skipped);
  return out;
}

Detection NdjsonPlugin::detect(const Slice& slice) const {
  const std::string_view trimmed = text::trim(slice.text());
  std::size_t non_blank = 0;
  std::size_t objects = 0;
  for (std::string_view line : text::lines(trimmed)) {
    line = text::trim(line);
    if (line.empty()) continue;
    ++non_blank;
    // Only the outer braces are checked and nothing is parsed, so a malformed object counts here
    // as well.
    if (line.starts_with('{') && line.ends_with('}')) ++objects;
  }
  // This also keeps the division below from having a zero divisor when the text is blank.
  if (non_blank < 2) return {};
  // Four objects in five lines reach the share exactly and pass; three in four, 0.75, do not.
  if (static_cast<float>(objects) / static_cast<float>(non_blank) < kNdjsonShare) return {};
  return Detection{true, ndjson::is_go_test_json(trimmed) ? kGoTestConfidence : kNdjsonConfidence};
}

bool NdjsonPlugin::may_detect(const Slice& /*slice*/, const SliceProfile& profile) const {
  // At least two braced lines: two lines need a line feed between them.
  return profile.has_byte('\n') && profile.has_byte('{') && profile.has_byte('}');
}

PluginResult NdjsonPlugin::compress(const Slice& slice, const DictionaryEngine& dict, DedupEngine& /*dedup*/,
                                    Arena& /*arena*/) const {
  const std::string_view input = slice.text();
  std::string candidate;
  // A single matching event anywhere in the text is enough to choose the summary, provided the
  // option is on.
  if (options_.summarize_go_test && ndjson::is_go_test_json(input)) {
    candidate = render_go_test_summary(aggregate_go_test_events(parse_go_test_events(input)), dict.manager());
  } else {
    candidate = ndjson::compress_generic_ndjson(input);
  }
  // The input goes along with the candidate because shortening can backfire: for eleven lines of
  // "{}", the marker replaces one two-character line with 25 characters.
  return CompressResult::single_text(prefer_non_expanding(input, std::move(candidate)), name());
}

}  // namespace brevitron

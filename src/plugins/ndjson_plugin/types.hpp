#pragma once
// Newline-delimited JSON. A `go test -json` event stream becomes a summary:
// one line per package with its counts, a line per failed test and per
// passing test slower than a second, and a total line; package directories
// become path tokens. Other NDJSON of more than ten lines keeps its first and
// last five lines. Neither form is reversible; decompress only expands the
// path and macro tokens.

#include "core/compression/plugin.hpp"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevitron {

class DictionaryManager;

struct NdjsonOptions {
  std::size_t max_output_lines = 10;  // output lines shown per failed test
  bool summarize_go_test = true;
  bool include_test_output = false;   // collect output events and show them under failed tests
};

// One event of a go test stream, as read from one JSON object.
struct GoTestEvent {
  std::optional<std::string> time;
  std::string action;
  std::optional<std::string> package;
  std::optional<std::string> test;
  std::optional<std::string> output;
  std::optional<double> elapsed;  // seconds

  friend bool operator==(const GoTestEvent&, const GoTestEvent&) = default;
};

enum class TestOutcome : std::uint8_t { kPass, kFail, kSkip };

struct TestInfo {
  std::string name;
  TestOutcome outcome = TestOutcome::kPass;
  std::optional<double> elapsed;
  std::vector<std::string> output;
};

// Every test is counted once, in the counter of its current outcome.
struct PackageInfo {
  std::string name;
  std::map<std::string, TestInfo> tests;  // byte order of names
  std::uint64_t passed = 0;
  std::uint64_t failed = 0;
  std::uint64_t skipped = 0;

  // A later result of a known test (a rerun) replaces its outcome and time.
  void update_test(std::string_view test, TestOutcome outcome, std::optional<double> elapsed);
  // Output of a test that has no result yet is dropped.
  void add_test_output(std::string_view test, std::string line);
};

using PackageMap = std::map<std::string, PackageInfo>;  // byte order of names

class NdjsonPlugin final : public Plugin {
 public:
  explicit NdjsonPlugin(NdjsonOptions options = {}) : options_(options) {}

  std::string_view name() const override { return "ndjson"; }
  std::uint8_t priority() const override { return 145; }
  Detection detect(const Slice& slice) const override;
  bool may_detect(const Slice& slice, const SliceProfile& profile) const override;
  PluginResult compress(const Slice& slice, const DictionaryEngine& dict, DedupEngine& dedup,
                        Arena& arena) const override;

  // Events of the lines that hold a readable event object, in input order.
  std::vector<GoTestEvent> parse_go_test_events(std::string_view text) const;
  PackageMap aggregate_go_test_events(const std::vector<GoTestEvent>& events) const;
  // Package names become readable path tokens when `manager` is given.
  std::string render_go_test_summary(const PackageMap& packages, DictionaryManager* manager) const;

 private:
  NdjsonOptions options_;
};

namespace ndjson {

// Whether the text holds an "Action" member of a go test event, written without spaces.
bool is_go_test_json(std::string_view text);
// The first and last five lines around a count of the rest, for more than ten lines.
std::string compress_generic_ndjson(std::string_view text);

}  // namespace ndjson
}  // namespace brevitron

#pragma once
// Newline-delimited JSON. A `go test -json` event stream becomes a summary:
// the lines among the events that report a build error, one line per package
// with its counts, a line per failed test with the first lines it logged and
// per passing test slower than a second, and a total line; package
// directories become path tokens. Other NDJSON of more than ten lines keeps
// its first and last five lines and every record but those of a routine level
// or of a kind shown before; security events and a database's own events stay
// whatever their level. Each gap says how many lines it left out and the
// times of its first and last. Neither form is reversible; decompress only
// expands the path and macro tokens.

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
  // Collect output events and show them under failed tests: why a test failed
  // ("cart_test.go:7: got 4, want 5", a panic) is in its output.
  bool include_test_output = true;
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
  bool run_failed = false;    // the package's own result (or its build) failed
  bool build_failed = false;  // "FAIL <package> [build failed]"
  // Output of the package itself (no test), kept to tell why a package failed
  // when none of its tests did.
  std::vector<std::string> output;
  // Output of tests without a result yet: go test prints a test's output
  // before its result.
  std::map<std::string, std::vector<std::string>> pending_output;

  // A later result of a known test (a rerun) replaces its outcome and time.
  void update_test(std::string_view test, TestOutcome outcome, std::optional<double> elapsed);
  // Output of a test, kept until its result when it has none yet. Framing
  // lines ("=== RUN", "--- FAIL: ...") and blank lines are not kept.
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
  // A go test stream is one run: read in pieces, each piece's summary would
  // give part of a package's counts and a total that is not the run's.
  bool reads_whole(std::string_view head, std::string_view tail) const override;
  PluginResult compress(const Slice& slice, const DictionaryEngine& dict, DedupEngine& dedup,
                        Arena& arena) const override;

  // Events of the lines that hold a readable event object, in input order.
  std::vector<GoTestEvent> parse_go_test_events(std::string_view text) const;
  PackageMap aggregate_go_test_events(const std::vector<GoTestEvent>& events) const;
  // Package names become readable path tokens when `manager` is given.
  // `reports` are lines of the stream that are no event and report a build
  // error; they lead the summary as they were.
  std::string render_go_test_summary(const PackageMap& packages, DictionaryManager* manager,
                                     const std::vector<std::string_view>& reports = {}) const;

 private:
  NdjsonOptions options_;
};

namespace ndjson {

// Whether the text holds an "Action" member of a go test event, written without spaces.
bool is_go_test_json(std::string_view text);
// The lines of a go test stream that are no event and report a build error
// (the "# package" header, the compiler's "file.go:4:36: ..." lines, "FAIL
// <package> [build failed]"), in input order; each package that failed to
// build is marked in `packages` (and added when it had no event).
std::vector<std::string_view> collect_go_build_reports(std::string_view text, PackageMap& packages);
// Whether one line is a JSON object that reports a warning, an error, a
// failure or a rejection: a level, severity, status, state or event member
// naming one ("WARNING", "error", "FATAL", "failed", "rejected",
// "v2_runner_on_failed"), a numeric level of 40 or more, a "levelno" of 30 or
// more, a syslog or journald priority of 0 to 4 ("PRIORITY":"2"), an HTTP
// status of 500 or more, a true "failed" member or a non-empty "error" one,
// at the top or in a nested object; or a PostgreSQL jsonlog record of a lock
// wait or of a statement slower than the server's logging threshold.
bool reports_failure(std::string_view line);
// For more than ten lines: the first and last five lines and every line but
// the records a gap can count (a routine level, or the kind of a record shown
// before: its member names and digit-free texts), never a security event
// (an auth facility, a login, a sudo command) or a PostgreSQL record other
// than its connection and statement lines; with a count of the lines left out
// in each gap and the times of the first and last of them where the records
// state one.
std::string compress_generic_ndjson(std::string_view text);

}  // namespace ndjson
}  // namespace brevitron

#pragma once
// Rust builds and tests (cargo, rustc) and Go test runs and goroutine dumps.
// Runs of crate compilations fold into one line, warning blocks lose their
// gutter noise, cargo and go test runs become counts with the failed tests
// listed, and a slice that repeats a compiler error code becomes one
// statistics line. Compiler location lines and goroutine frames keep their
// shape with the file as a readable path token; decompress expands that path
// again. The summaries are one-way.

#include "core/compression/plugin.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevitron {

class DictionaryManager;

class RustGoPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "rust_go"; }
  std::uint8_t priority() const override { return 185; }
  Detection detect(const Slice& slice) const override;
  bool may_detect(const Slice& slice, const SliceProfile& profile) const override;
  PluginResult compress(const Slice& slice, const DictionaryEngine& dict, DedupEngine& dedup,
                        Arena& arena) const override;
  std::vector<std::string_view> next_plugins() const override { return {"smart_path"}; }
  bool reads_whole(std::string_view head, std::string_view tail) const override;

  // The compile-run, warning-block and test-run folding of a text.
  static std::string apply_advanced_compression(std::string_view text);
  // Location and goroutine lines with their files as path tokens (unchanged
  // without a manager); compiler gutter lines dropped. Every line ends with an LF.
  static std::string rewrite_lines(std::string_view text, DictionaryManager* manager);
  // "[ERROR_STATS] ..." when an error code occurs on two or more lines.
  static std::optional<std::string> extract_error_code_stats(std::string_view text);
};

namespace rust_go {

struct TestCounts {
  std::uint64_t passed = 0;
  std::uint64_t failed = 0;
  std::uint64_t ignored = 0;
  friend bool operator==(const TestCounts&, const TestCounts&) = default;
};

// "running 3 tests", "running 1 test", "running 5 tests (filtered)".
bool is_cargo_test_head(std::string_view line);
// The counts of the first "N passed; N failed; N ignored" in the line.
std::optional<TestCounts> parse_test_result(std::string_view line);

// A goroutine frame line, "\t/src/app/main.go:12 +0x1d": views into the line.
struct GoroutineFrame {
  std::string_view file;
  std::string_view line;
  std::optional<std::string_view> offset;  // "0x1d"
};
std::optional<GoroutineFrame> goroutine_frame(std::string_view line);

// A compiler diagnostic of a Go file: "pkg/money/money.go:4:36: undefined: x".
bool is_go_diagnostic(std::string_view line);

}  // namespace rust_go
}  // namespace brevitron

// Long lines shaped against a plugin's line pattern, each of which once made
// that pattern rescan the line from every position (or split a run of blanks
// in every way): a quarter-megabyte line took from tens of seconds to minutes.
// They go through the whole fuzz target, every plugin on its own included.

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "fuzz/compress_fuzz.hpp"

namespace brevitron {
namespace {

struct HostileLine {
  const char* name;
  std::string_view before;
  std::string_view unit;  // repeated to about kRunBytes
  std::string_view after;
};

constexpr std::size_t kRunBytes = 256 * 1024;

class HostileLineTest : public ::testing::TestWithParam<HostileLine> {};

TEST_P(HostileLineTest, RunsThroughEveryPluginInBoundedTime) {
  const HostileLine& c = GetParam();
  std::string input(c.before);
  while (input.size() < kRunBytes) input += c.unit;
  input += c.after;
  const auto start = std::chrono::steady_clock::now();
  fuzz::run_one(input);
  // Generous for a sanitizer build on a busy machine; before the fixes each took 20 s to minutes.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

INSTANTIATE_TEST_SUITE_P(
    Table, HostileLineTest,
    ::testing::Values(HostileLine{"CompilerDiagnosticThenBlanks", "main.c:1:2: error: x\n", " ", "\n"},
                      HostileLine{"TestIdOfColons", "tests/test_a.py::test_x PASSED\na", ":", "\n"},
                      HostileLine{"JavacErrorThenBlanks", "[ERROR]", " ", "x\n"},
                      HostileLine{"BracketThenBlanks", "[a]", " ", "[a]\n"},
                      HostileLine{"GoroutineFrameOfBlanks", "\t", " ", "x\n"},
                      HostileLine{"LinkerOffsetsNeverClosed", "x", ":(", " undefined reference\n"},
                      HostileLine{"KeyBlockHeadersWithoutEnd", "", "-----BEGIN PRIVATE KEY-----\n", ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brevitron

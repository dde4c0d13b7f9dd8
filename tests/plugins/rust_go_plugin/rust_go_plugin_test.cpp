#include "plugins/rust_go_plugin/rust_go_plugin.hpp"

#include "core/common/regex.hpp"
#include "core/dictionary/token_registry.hpp"
#include "plugins/plugin_test_support.hpp"
#include "plugins/pre_check_test_support.hpp"
#include "support/plugin_harness.hpp"
#include "support/random_text.hpp"
#include "support/reads_whole_cases.hpp"
#include "support/source_tree.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace brevitron {
namespace {

using testing_support::compress_once;
using testing_support::joined;
using testing_support::make_slice;

std::string read_sample(std::string_view name) {
  const std::filesystem::path dir = brevitron::test_support::test_data_dir();
  std::ifstream in(dir / "rust_go" / name, std::ios::binary);
  std::ostringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

std::string repeat(std::string_view line, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += line;
  return out;
}

TEST(RustGoTest, Detect) {
  struct Case {
    const char* name;
    std::string text;
    bool matched;
    float confidence;
  };
  const Case cases[] = {
      {"Empty", "", false, 1.0F},
      {"CargoTestHeadWins", "plain\nrunning 3 tests\n", true, 1.0F},
      {"CargoTestHeadAfterSample", repeat("plain\n", 15) + "running 3 tests\n", false, 0.0F},
      {"ErrorCodeAndLocation",
       "error[E0308]: mismatched types\n --> src/main.rs:2:5\n" + repeat("plain\n", 8), true, 0.5F},
      {"OneUsageLineInFourteen", "Usage: tool [OPTIONS]\n" + repeat("plain\n", 13), false, 2.0F / 14.0F},
      {"WarningWithUnexpectedArgument", "warning: unexpected argument '--x'\nplain\n", true, 1.0F},
      {"GoTestRun", "=== RUN   TestA\n--- PASS: TestA (0.00s)\nPASS\nok  \tm\t0.1s\n", true, 1.0F},
      {"GoroutineDump", "goroutine 1 [running]:\nmain.main()\n\t/app/main.go:12 +0x1d\nexit status 2\n", true, 0.5F},
      {"FramesWithUpperCaseOffsets", "goroutine 1 [running]:\n\t/app/main.go:12 +0x1D\n\t/app/b.go:7 +0xAF\nplain\n",
       true, 0.75F},
      // "\d" takes other scripts' digits; progress lines may be indented.
      {"FrameInArabicIndicDigitsAndIndentedProgress", "  ..F. 4/9\n\t/app/main.go:\u0661\u0662\nplain\nplain\n", true,
       0.5F},
      {"CargoCompiles", "   Compiling serde v1.0.0\n    Finished dev [unoptimized] target(s) in 2s\n", true, 1.0F},
      // The paragraphs of a failed cargo test run after its head: each is a
      // slice of its own.
      {"ResultOpensItsLine", "test result: FAILED. 19 passed; 5 failed; 0 ignored; 0 measured\n", true, 1.0F},
      {"FailureHead", "---- tests::fare_for_11_zones stdout ----\n", true, 1.0F},
      {"Panic",
       "thread 'tests::fare_for_14_zones' (8756) panicked at src/lib.rs:80:9:\n"
       "assertion `left == right` failed: zone table drifted\n  left: 1270\n right: 1275\n",
       true, 1.0F},
      {"FailureList", "failures:\n    tests::fare_for_11_zones\n    tests::fare_for_14_zones\n", true, 1.0F},
      {"Backtrace",
       "stack backtrace:\n   0: __rustc::rust_begin_unwind\n             at /rustc/5980/library/std/src/panicking.rs:689:5\n"
       "   1: fare_rules::tests::fare_for_11_zones\n             at ./src/lib.rs:65:25\n",
       true, 1.0F},
      // Numbered lines without a path of modules, Python's "at" lines, and
      // the words in other places.
      {"NumberedList", "Steps:\n   1: fetch the sources\n   2: build them\n   3: ship\n", false, 0.0F},
      {"FailuresCapitalised", "Failures:\n  1) Order totals\n     Failure/Error: expect(total).to eq(5)\n", false, 0.0F},
      {"PanickedInProse", "the worker panicked at noon\nrestarted\n", false, 0.0F},
  };
  const RustGoPlugin plugin;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Detection d = plugin.detect(make_slice(c.text));
    EXPECT_EQ(d.matched, c.matched);
    EXPECT_FLOAT_EQ(d.confidence, c.confidence);
  }
}

TEST(RustGoTest, TestHeadsAndResults) {
  EXPECT_TRUE(rust_go::is_cargo_test_head("running 3 tests"));
  EXPECT_TRUE(rust_go::is_cargo_test_head("running +1 test"));
  EXPECT_TRUE(rust_go::is_cargo_test_head("running 5 tests (filtered)"));
  EXPECT_FALSE(rust_go::is_cargo_test_head("running + tests"));
  EXPECT_FALSE(rust_go::is_cargo_test_head("running -1 tests"));
  EXPECT_FALSE(rust_go::is_cargo_test_head("running 99999999999999999999 tests"));
  EXPECT_FALSE(rust_go::is_cargo_test_head("running migrations"));

  EXPECT_EQ(rust_go::parse_test_result("test result: ok. 3 passed; 1 failed; 2 ignored; 0 measured"),
            (rust_go::TestCounts{3, 1, 2}));
  EXPECT_FALSE(rust_go::parse_test_result("test result: ok. 3 passed").has_value());
  EXPECT_FALSE(rust_go::parse_test_result("99999999999999999999 passed; 0 failed; 0 ignored").has_value());
}

// Frame lines are read by hand where they are ASCII; the fields must be the
// pattern's, which reads the rest.
TEST(RustGoTest, GoroutineFramesReadAsThePatternReadsThem) {
  const Regex pattern(
      R"(^(?=\s++[^:]*+:\d+(?:\s+\+0x[0-9a-fA-F]+)?$)\s+(?P<file>[^:]+):(?P<line>\d+))"
      R"((?:\s+\+(?P<offset>0x[0-9a-fA-F]+))?$)");
  const auto reference = [&](std::string_view line) -> std::optional<rust_go::GoroutineFrame> {
    const std::optional<Captures> c = pattern.captures(line);
    if (!c) return std::nullopt;
    return rust_go::GoroutineFrame{c->str(1), c->str(2), c->get(3)};
  };
  const auto same = [&](std::string_view line) {
    const std::optional<rust_go::GoroutineFrame> got = rust_go::goroutine_frame(line);
    const std::optional<rust_go::GoroutineFrame> want = reference(line);
    if (got.has_value() != want.has_value()) return false;
    return !got || (got->file == want->file && got->line == want->line && got->offset == want->offset);
  };
  struct Case {
    const char* name;
    std::string_view line;
    std::optional<std::string_view> file;
    std::string_view number;
    std::optional<std::string_view> offset;
  };
  const Case cases[] = {
      {"WithOffset", "\t/usr/lib/go/src/testing/testing.go:1576 +0x10b", "/usr/lib/go/src/testing/testing.go", "1576",
       "0x10b"},
      {"WithoutOffset", "\t/src/cart.go:5", "/src/cart.go", "5", std::nullopt},
      {"BlanksInsideName", "  my file.go:7  +0xA", "my file.go", "7", "0xA"},
      {"NameOfBlanksTakesTheLastBlank", "\t :3", " ", "3", std::nullopt},
      {"OneBlankBeforeColon", " :3", std::nullopt, "", std::nullopt},
      {"NoLeadingBlank", "/src/cart.go:5", std::nullopt, "", std::nullopt},
      {"NoDigits", "\t/src/cart.go:x", std::nullopt, "", std::nullopt},
      {"ColumnAfterLine", "\t/src/cart.go:5:3", std::nullopt, "", std::nullopt},
      {"OffsetWithoutBlank", "\t/src/cart.go:5+0x1d", std::nullopt, "", std::nullopt},
      {"OffsetWithoutDigits", "\t/src/cart.go:5 +0x", std::nullopt, "", std::nullopt},
      {"TrailingBlank", "\t/src/cart.go:5 ", std::nullopt, "", std::nullopt},
      {"TrailingCarriageReturn", "\t/src/cart.go:5 +0x1d\r", std::nullopt, "", std::nullopt},
      {"BeyondAsciiName", "\t/src/\xC3\xA9t\xC3\xA9.go:5 +0x1d", "/src/\xC3\xA9t\xC3\xA9.go", "5", "0x1d"},
      {"BeyondAsciiBlank", "\xC2\xA0/src/cart.go:5", "/src/cart.go", "5", std::nullopt},
      {"BeyondAsciiDigit", "\t/src/cart.go:\xD9\xA3", "/src/cart.go", "\xD9\xA3", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<rust_go::GoroutineFrame> got = rust_go::goroutine_frame(c.line);
    ASSERT_EQ(got.has_value(), c.file.has_value());
    if (got) {
      EXPECT_EQ(got->file, *c.file);
      EXPECT_EQ(got->line, c.number);
      EXPECT_EQ(got->offset, c.offset);
    }
    EXPECT_TRUE(same(c.line));
  }
  // Random lines built from the pieces that decide a reading.
  const std::string_view pieces[] = {"\t", " ", "\r", "\v", "/src/a.go", ":", "5", "12", " +0x", "1d", "F", "g",
                                     "+",  "x", "\xC2\xA0", "\xD9\xA3"};
  testing_support::SeededSequence next(7);
  for (int i = 0; i < 20000; ++i) {
    std::string line;
    const std::uint32_t count = 1 + next() % 8;
    for (std::uint32_t j = 0; j < count; ++j) line += pieces[next() % std::size(pieces)];
    ASSERT_TRUE(same(line)) << line;
  }
}

TEST(RustGoTest, AdvancedCompression) {
  struct Case {
    const char* name;
    std::string_view input;
    std::string_view want;
  };
  const Case cases[] = {
      {"CompileRun",
       "   Compiling alpha 1.0.0\n   Compiling beta 2.1.0\n    Finished dev [unoptimized] target(s) in 1.2s\nnext\n",
       "[CARGO] Compiling 2 crates (details suppressed)\n[CARGO] Finished dev [unoptimized] target(s) in 1.2s\nnext\n"},
      // A lone crate keeps its name and version.
      {"OneCrateKeepsItsLine", "   Compiling alpha 1.0.0", "   Compiling alpha 1.0.0\n"},
      // cargo's own result line is kept and is the only count.
      {"PassingCargoTests",
       "running 3 tests\ntest a ... ok\ntest b ... ok\ntest c ... ok\n\n"
       "test result: ok. 3 passed; 0 failed; 0 ignored; 0 measured; 0 filtered out; finished in 0.00s\ndone\n",
       "[TEST] Running 3 tests\n\n"
       "test result: ok. 3 passed; 0 failed; 0 ignored; 0 measured; 0 filtered out; finished in 0.00s\ndone\n"},
      // Each failure's paragraph (its panic place and message) stays; an
      // ignored test is not counted as passed.
      {"FailingCargoTests",
       "running 4 tests\ntest tests::good ... ok\ntest tests::slow ... ignored\ntest tests::bad ... FAILED\n"
       "test tests::worse ... FAILED\n\nfailures:\n\n---- tests::bad stdout ----\n\n"
       "thread 'tests::bad' panicked at src/lib.rs:20:9:\nassertion `left == right` failed\n  left: 4\n right: 5\n\n"
       "failures:\n    tests::bad\n    tests::worse\n\ntest result: FAILED. 1 passed; 2 failed; 1 ignored\n",
       "[TEST] Running 4 tests\ntest tests::bad ... FAILED\ntest tests::worse ... FAILED\n\nfailures:\n\n"
       "---- tests::bad stdout ----\n\nthread 'tests::bad' panicked at src/lib.rs:20:9:\n"
       "assertion `left == right` failed\n  left: 4\n right: 5\n\n"
       "failures:\n    tests::bad\n    tests::worse\n\ntest result: FAILED. 1 passed; 2 failed; 1 ignored\n"},
      // Without cargo's result line the counts are those of the listed results.
      {"CargoTestsCutShort",
       "running 5 tests\ntest a ... ok\ntest b ... ignored, slow\ntest c ... FAILED\n",
       "[TEST] Running 5 tests\n[TEST] 1 passed, 1 failed, 1 ignored (details below)\ntest c ... FAILED\n"},
      {"DotProgressAndPanicLines",
       "running 4 tests\n.... 4/4\nthread 'x' panicked\n    at src/lib.rs:3\ntest result: ok. 4 passed; 0 failed; 0 ignored\n",
       "[TEST] Running 4 tests\nthread 'x' panicked\n    at src/lib.rs:3\n"
       "test result: ok. 4 passed; 0 failed; 0 ignored\n"},
      {"FilteredHeadIsCopied", "running 5 tests (filtered)\nx\n", "running 5 tests (filtered)\nx\n"},
      {"GoTestRun",
       "=== RUN   TestA\n--- PASS: TestA (0.00s)\n=== RUN   TestB\n--- PASS: TestB (0.00s)\nPASS\nok  \texample.com/m\t0.002s\n",
       "[GO TEST] 2 passed, 0 failed\nok  \texample.com/m\t0.002s\n"},
      {"GoFailureWithDurationFirst",
       "=== RUN   TestA\n--- FAIL: TestA (0.01s)\n    a_test.go:9: bad\nok  \tx\t0.1s\nafter\n",
       "[GO TEST] 0 passed, 1 failed (0.1s)\n=== RUN   TestA\n    a_test.go:9: bad\n--- FAIL: TestA\nafter\n"},
      {"GoPackageVerdictStays",
       "=== RUN   TestA\n--- FAIL: TestA (0.00s)\n    a_test.go:9: bad\nFAIL\texample.com/m\t0.004s\n",
       "[GO TEST] 0 passed, 1 failed\n=== RUN   TestA\n    a_test.go:9: bad\n--- FAIL: TestA\n"
       "FAIL\texample.com/m\t0.004s\n"},
      // A skipped test stays inside its package's block: the skip neither
      // splits the counts in two nor hides the failure after it. It is named
      // with the place and reason it logged.
      {"GoSkipInsideRun",
       "=== RUN   TestA\n--- PASS: TestA (0.00s)\n=== RUN   TestS\n    s_test.go:3: no db\n--- SKIP: TestS (0.00s)\n"
       "=== RUN   TestB\n    b_test.go:9: bad\n--- FAIL: TestB (0.00s)\nFAIL\nFAIL\texample.com/m\t0.004s\n",
       "[GO TEST] 1 passed, 1 failed, 1 skipped\n=== RUN   TestB\n    b_test.go:9: bad\n--- FAIL: TestB\n"
       "--- SKIP: TestS\n    s_test.go:3: no db\nFAIL\texample.com/m\t0.004s\n"},
      // Parallel tests pause and go on inside the run: one block with all the
      // package's counts, each failure with what it logged after its "CONT".
      {"GoParallelTestsStayInOneBlock",
       "=== RUN   TestA\n=== PAUSE TestA\n=== RUN   TestC\n=== RUN   TestC/x\n=== PAUSE TestC/x\n"
       "=== RUN   TestC/y\n=== PAUSE TestC/y\n=== CONT  TestC/x\n=== CONT  TestC/y\n    p_test.go:13: y failed\n"
       "--- FAIL: TestC (0.00s)\n    --- PASS: TestC/x (0.00s)\n    --- FAIL: TestC/y (0.00s)\n"
       "=== CONT  TestA\n    p_test.go:6: a broke\n--- FAIL: TestA (0.00s)\nFAIL\nFAIL\texample.com/p\t0.05s\n",
       "[GO TEST] 0 passed, 2 failed\n=== RUN   TestC\n    p_test.go:13: y failed\n--- FAIL: TestC\n"
       "    --- FAIL: TestC/y\n=== RUN   TestA\n    p_test.go:6: a broke\n--- FAIL: TestA\nFAIL\texample.com/p\t0.05s\n"},
      // A newer go names the test whose output follows with "=== NAME".
      {"GoNameLineResumesTest",
       "=== RUN   TestA\n=== PAUSE TestA\n=== NAME  TestA\n    a_test.go:4: bad\n--- FAIL: TestA (0.00s)\n",
       "[GO TEST] 0 passed, 1 failed\n=== RUN   TestA\n    a_test.go:4: bad\n--- FAIL: TestA\n"},
      // A panic outside the test's goroutine, or a timeout, ends the binary
      // before the running test prints its result: that test failed, and is
      // named; the panic follows as written. A line a test prints at the
      // margin is its output, no crash.
      {"GoCrashNamesRunningTest",
       "=== RUN   TestFirst\n--- PASS: TestFirst (0.00s)\n=== RUN   TestEmptyPanics\n"
       "panic: runtime error: index out of range [-1]\n\ngoroutine 8 [running]:\nFAIL\texample.com/q\t0.03s\n",
       "[GO TEST] 1 passed, 1 failed\n=== RUN   TestEmptyPanics\n--- FAIL: TestEmptyPanics\n"
       "panic: runtime error: index out of range [-1]\n\ngoroutine 8 [running]:\nFAIL\texample.com/q\t0.03s\n"},
      {"GoTimeoutNamesRunningSubtest",
       "=== RUN   TestSync\n=== RUN   TestSync/slow\n    s_test.go:4: waiting\n"
       "panic: test timed out after 1s\n",
       "[GO TEST] 0 passed, 1 failed\n=== RUN   TestSync\n    s_test.go:4: waiting\n--- FAIL: TestSync\n"
       "    --- FAIL: TestSync/slow\npanic: test timed out after 1s\n"},
      {"GoMarginLineIsNoCrash",
       "=== RUN   TestA\nprinted by the test\n--- PASS: TestA (0.00s)\n",
       "[GO TEST] 1 passed, 0 failed\n"},
      {"GoMarginLineOfFailingTest",
       "=== RUN   TestA\nprinted by the test\n--- FAIL: TestA (0.00s)\n",
       "[GO TEST] 0 passed, 1 failed\n=== RUN   TestA\nprinted by the test\n--- FAIL: TestA\n"},
      {"WarningBlock",
       "warning: unused variable: `x`   \n --> src/lib.rs:3:5\n  |\n3 |     let x = 1;\n  |         ^ help: prefix\n"
       "  |\n  = note: `#[warn(unused_variables)]` on by default\n   = help: remove it\n\nnext\n",
       "warning: unused variable: `x`\n --> src/lib.rs:3:5\n3 |     let x = 1;\n  |         ^ help: prefix\n"
       "  = note: `#[warn(unused_variables)]` on by default\n  = help: remove it\n\nnext\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RustGoPlugin::apply_advanced_compression(c.input), c.want);
  }
}

// Past a few skipped tests the rest are counted, so the names shown read as a part.
TEST(RustGoTest, ManySkippedTestsAreCounted) {
  std::string input;
  std::string want = "[GO TEST] 0 passed, 0 failed, 12 skipped\n";
  for (int i = 0; i < 12; ++i) {
    input += fmt::format("=== RUN   TestS{0}\n    s_test.go:{0}: off\n--- SKIP: TestS{0} (0.00s)\n", i);
    if (i < 10) want += fmt::format("--- SKIP: TestS{0}\n    s_test.go:{0}: off\n", i);
  }
  want += "\u2026 2 more skipped\n";
  EXPECT_EQ(RustGoPlugin::apply_advanced_compression(input + "PASS\n"), want);
}

// A label under the caret says what mismatched; the bare gutter lines only point.
TEST(RustGoTest, GutterLabelsStay) {
  const std::string input =
      "error[E0308]: mismatched types\n  --> src/lib.rs:11:18\n   |\n11 |     let n: u64 = e.amount;\n"
      "   |            ---   ^^^^^^^^ expected `u64`, found `u32`\n   |            |\n"
      "   |            expected due to this\n   |\n";
  EXPECT_EQ(RustGoPlugin::rewrite_lines(input, nullptr),
            "error[E0308]: mismatched types\n  --> src/lib.rs:11:18\n11 |     let n: u64 = e.amount;\n"
            "   |            ---   ^^^^^^^^ expected `u64`, found `u32`\n   |            expected due to this\n");
}

// A row of tsc's table of errors per file has a frame's shape but names no Go
// source: it keeps its count; frames of Go source, assembly and wrappers are
// still rewritten.
TEST(RustGoTest, OnlyGoSourceMakesAGoroutineFrame) {
  for (std::string_view line : {"     7  src/components/forms/module0000.ts:3", "    12  lib/a b.rs:40"}) {
    SCOPED_TRACE(line);
    EXPECT_EQ(RustGoPlugin::rewrite_lines(line, nullptr), std::string(line) + "\n");
  }
  EXPECT_EQ(RustGoPlugin::rewrite_lines("goroutine 1 [running]:\n        /src/cart.go:5 +0x1d\n"
                                        "    runtime/asm_amd64.s:1650 +0x1\n  <autogenerated>:1\n",
                                        nullptr),
            "goroutine 1 [running]:\n\t/src/cart.go:5 +0x1d\n\truntime/asm_amd64.s:1650 +0x1\n\t<autogenerated>:1\n");
}

// Sanitizer and debugger frames are C's: not read as goroutine frames, so
// neither rewritten nor scored.
TEST(RustGoTest, NumberedFramesAreNoGoroutineFrames) {
  for (std::string_view line : {"    #0 0x4f3a in sum_prices /home/dev/overflow.c:6",
                                "    #1 0x4f3a in main /home/dev/overflow.c:17 +0x1d", "\t#2 main.c:9"}) {
    SCOPED_TRACE(line);
    EXPECT_FALSE(rust_go::goroutine_frame(line).has_value());
    EXPECT_EQ(RustGoPlugin::rewrite_lines(line, nullptr), std::string(line) + "\n");
  }
  EXPECT_TRUE(rust_go::goroutine_frame("\t/usr/lib/go/src/testing/testing.go:1446 +0x1d").has_value());
}

TEST(RustGoTest, GoBuildLines) {
  struct Case {
    std::string_view line;
    bool diagnostic;
  };
  const Case cases[] = {
      {"cart/cart.go:10:15: undefined: undefinedFee", true},
      {"vet: cart/cart.go:10:15: undeclared name: undefinedFee", false},
      {"# example.com/shop/cart", false},
      {"# Introduction", false},
      {"# two words/here", false},
      {"see cart.go:10: here", false},
      {"cart.go:x: no line", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(rust_go::is_go_diagnostic(c.line), c.diagnostic);
  }
  // Errors of several packages are Go's, not a Markdown document's.
  const std::string build =
      "# example.com/shop/payment\npayment/payment.go:4:21: cannot use amount * 100 (value of type int) as type "
      "string in variable declaration\npayment/payment.go:5:9: undefined: undefinedGateway\n"
      "# example.com/shop/cart\ncart/cart.go:10:15: undefined: undefinedFee\n";
  EXPECT_TRUE(RustGoPlugin().detect(make_slice(build)).matched);
}

TEST(RustGoTest, LineRewritingWithoutManager) {
  EXPECT_EQ(RustGoPlugin::rewrite_lines("goroutine  7  [chan receive]:\n    app.go:5   +0x1f\n  |\n4 | x\n  = note: n\n",
                                        nullptr),
            "goroutine 7 [chan receive]:\n\tapp.go:5 +0x1f\n4 | x\n  = note: n\n");
}

TEST(RustGoTest, ErrorCodeStatistics) {
  EXPECT_EQ(RustGoPlugin::extract_error_code_stats(
                "error[E0308]: mismatched types\n --> a.rs:1:1\nerror[E0308]: b error[E0425]\nerror[E0308]: c\n"
                "  error: aborting due to 3 previous errors  \nFor more info\n"
                "For more information about this error, try `rustc --explain E0308`.\n"),
            "[ERROR_STATS] error[E0308] occurred 3 times; error: aborting due to 3 previous errors; "
            "For more information about this error, try `rustc --explain E0308`.\n");
  // Equal counts keep the order in which the codes first appeared.
  EXPECT_EQ(RustGoPlugin::extract_error_code_stats("error[E0425]\nerror[E0308]\nerror[E0308]\nerror[E0425]\n"),
            "[ERROR_STATS] error[E0425] occurred 2 times; error[E0308] occurred 2 times\n");
  EXPECT_FALSE(RustGoPlugin::extract_error_code_stats("error[E0308]: once\nerror[E0425]: once\n").has_value());
}

TEST(RustGoTest, RepeatedErrorCodeAddsStatisticsAfterTheErrors) {
  // The statistics line once stood for the whole slice and every error's location and message was lost.
  // Behind a build whose crate lines fold, the statistics pay for themselves.
  const RustGoPlugin plugin;
  std::string build;
  for (int n = 0; n < 30; ++n) build += fmt::format("   Compiling dep{} v0.{}.1\n", n, n);
  const std::string out = joined(compress_once(plugin, build + read_sample("cargo_errors.txt")));
  for (const char* kept : {"error[E0308]: mismatched types\n", "--> src/net/client.rs:88:28\n",
                           "--> src/store/journal.rs:131:20\n",
                           "error[E0425]: cannot find value `cursor` in this scope\n",
                           "--> src/store/journal.rs:148:9\n"}) {
    EXPECT_NE(out.find(kept), std::string::npos) << kept;
  }
  EXPECT_TRUE(out.ends_with("\n[ERROR_STATS] error[E0308] occurred 2 times; "
                            "For more information about an error, try `rustc --explain E0308`.; "
                            "error: could not compile `ledger` (lib) due to 3 previous errors\n"))
      << out;
}

TEST(RustGoTest, StatisticsThatOnlyLengthenTheErrorsAreLeftOut) {
  const RustGoPlugin plugin;
  const std::string errors = read_sample("cargo_errors.txt");
  EXPECT_EQ(joined(compress_once(plugin, errors)), errors);
}

TEST(RustGoTest, PathsComeBackThroughDecompress) {
  auto manager = std::make_shared<DictionaryManager>();
  const RustGoPlugin plugin;
  const std::string dump = read_sample("goroutine_dump.txt");
  const CompressResult result = compress_once(plugin, dump, manager);
  ASSERT_EQ(result.tokens.size(), 1U);
  EXPECT_EQ(result.plugin, "rust_go");
  const std::string out = joined(result);
  EXPECT_LT(out.size(), dump.size());
  EXPECT_NE(out.find("\n\t$P"), std::string::npos) << out;
  EXPECT_EQ(out.find("/usr/local/go/src/net/http/server.go"), std::string::npos) << out;
  EXPECT_EQ(testing_support::rehydrated_with(plugin, out, manager->snapshot()), dump);

  const std::string frame = "        /usr/local/go/src/runtime/panic.go:1038 +0x215\n";
  const std::string location = "error: x\n --> /home/dev/projects/ledger/src/net/client.rs:88:28\n";
  const std::string frame_out = joined(compress_once(plugin, frame, manager));
  EXPECT_TRUE(frame_out.starts_with("\t$P")) << frame_out;
  EXPECT_TRUE(frame_out.ends_with("/panic.go:1038 +0x215\n")) << frame_out;
  EXPECT_EQ(testing_support::rehydrated_with(plugin, frame_out, manager->snapshot()), "\t/usr/local/go/src/runtime/panic.go:1038 +0x215\n");
  const std::string location_out = joined(compress_once(plugin, location, manager));
  EXPECT_NE(location_out.find(" --> $P"), std::string::npos) << location_out;
  EXPECT_EQ(testing_support::rehydrated_with(plugin, location_out, manager->snapshot()), location);
}

TEST(RustGoTest, SamplesShrink) {
  const RustGoPlugin plugin;
  for (const char* name : {"cargo_build.txt", "cargo_test.txt", "go_test.txt"}) {
    SCOPED_TRACE(name);
    const std::string input = read_sample(name);
    ASSERT_FALSE(input.empty());
    const std::string out = joined(compress_once(plugin, input, std::make_shared<DictionaryManager>()));
    EXPECT_LT(out.size(), input.size()) << out;
  }
  const std::string build = joined(compress_once(plugin, read_sample("cargo_build.txt")));
  EXPECT_NE(build.find("[CARGO] Compiling 17 crates (details suppressed)\n"), std::string::npos) << build;
  EXPECT_NE(build.find("\n  = note: `#[warn(dead_code)]` on by default\n"), std::string::npos) << build;
  const std::string tests = joined(compress_once(plugin, read_sample("cargo_test.txt")));
  EXPECT_NE(tests.find("[TEST] Running 6 tests\ntest store::journal::tests::replays_after_crash ... FAILED\n"),
            std::string::npos)
      << tests;
  EXPECT_NE(tests.find("test result: FAILED. 5 passed; 1 failed; 0 ignored"), std::string::npos) << tests;
  const std::string go = joined(compress_once(plugin, read_sample("go_test.txt")));
  EXPECT_TRUE(go.starts_with("[GO TEST] 4 passed, 1 failed\n=== RUN   TestServerShutdown\n"
                              "    server_test.go:57: shutdown took 5.2s, want < 1s\n--- FAIL: TestServerShutdown\n"))
      << go;
}

// A real `go test -v ./...` run: each failing test keeps what it logged and
// its failing subtests, and a panic stays whole.
TEST(RustGoTest, GoTestFailuresKeepTheirReasons) {
  const RustGoPlugin plugin;
  auto manager = std::make_shared<DictionaryManager>();
  const std::string out =
      joined(compress_once(plugin, read_sample("go_test_verbose_failures.txt"), manager));
  EXPECT_NE(out.find("=== RUN   TestRate\n    tax_test.go:12: Rate(\"us\") = 0.1, want 0.07\n--- FAIL: TestRate\n"
                     "    --- FAIL: TestRate/us\n"),
            std::string::npos)
      << out;
  testing::expect_facts_kept("rust_go", "go_test_verbose_failures.txt", out,
                             testing_support::rehydrated_with(plugin, out, testing_support::dictionary_of(*manager)));
}

TEST(RustGoTest, GoTestOutputIsCapped) {
  std::string input = "=== RUN   TestBig\n";
  for (int n = 0; n < 15; ++n) input += "    big_test.go:" + std::to_string(n) + ": line\n";
  input += "--- FAIL: TestBig (0.00s)\nFAIL\n";
  const std::string out = RustGoPlugin::apply_advanced_compression(input);
  // The lines past the cap are counted, not dropped unsaid.
  EXPECT_NE(out.find("big_test.go:9: line\n    \u2026 5 more lines logged\n--- FAIL: TestBig\n"), std::string::npos)
      << out;
  EXPECT_EQ(out.find("big_test.go:10:"), std::string::npos) << out;
}

// A verbose go test run is read whole from its first test to its verdict:
// in pieces each piece counted its part of a package under a line of its own.
TEST(RustGoTest, WholeGoTestRunKnownByItsEnds) {
  const std::string opening = "=== RUN   TestPushPop\n--- PASS: TestPushPop (0.00s)\n";
  const testing::EndsCase cases[] = {
      {"PackageVerdict", opening, "--- PASS: TestAdd (0.00s)\nPASS\nok  \texample.test/calc/util\t0.028s\n", true},
      {"FailingPackage", opening, "--- FAIL: TestLen (0.00s)\nFAIL\nFAIL\texample.test/calc/stack\t0.032s\nFAIL\n",
       true},
      {"UnderItsCommand", "$ go test -v ./...\n" + opening, "PASS\nok  \texample.test/calc\t0.1s\n", true},
      {"OtherCommandAfter", opening, "ok  \texample.test/calc\t0.1s\n$ git status --short\n M a.go\n", false},
      {"CutBeforeItsVerdict", opening, "=== RUN   TestLen\n    stack_test.go:18: Len() = 1, want 2\n", false},
      {"BuildOutputFirst", "# example.test/calc/broken\n" + opening, "PASS\n", false},
  };
  testing::expect_reads_whole(RustGoPlugin(), cases);
}

TEST(RustGoTest, HostileInputs) {
  const RustGoPlugin plugin;
  const std::string huge = "   Compiling " + std::string(1 << 20, 'x') + "\n\t" + std::string(1 << 20, 'a') + ":12\n";
  const std::string binary = testing_support::bytes("\xff\xfe\0goroutine 1 [\x80]:\n\t\xc3\x28:1 +0x\n --> \xe2:1:2");
  for (const std::string& input : {huge, binary, std::string("running 3 tests"), std::string("=== RUN   "),
                                   std::string("warning:"), repeat("error[E0001]\n", 2)}) {
    EXPECT_NO_THROW({
      (void)plugin.detect(make_slice(input));
      (void)compress_once(plugin, input, std::make_shared<DictionaryManager>());
      (void)plugin.decompress(input, Dictionary{});
    });
  }
  EXPECT_EQ(joined(compress_once(plugin, "running 3 tests")), "running 3 tests");
}

// The pre-check lets through what detection ranks, in the letter cases and
// blanks its words must allow for, and rules out the near misses.
TEST(RustGoTest, PreCheckAgreesWithDetection) {
  testing_support::expect_pre_check_agrees(RustGoPlugin(), {
      {"SS.U\n", true},  // progress letters in upper case
      {"  ..F.\n", true},
      {"compiled\n\t/src/app/main.go:42 +0x1d\n", true},  // an indented goroutine frame
      {"compiled fine\nall good\n", false},
      // The line tests look at how a line opens.
      {"ok\nPASS\n", true},
      {"tests/x.py::test_a PASSED\n", false},
      {"Exception in thread \"main\"\n", false},
      // One indented line: a frame ends with its line number.
      {"\t/src/app/main.go:42\n", true},
      {"\tat com.example.Main.run(Main.java:12)\n", false},
      {"thread 'main' panicked at src/main.rs:2:5:\n", true},
      {"failures:\n", true},
      {"   1: core::panicking::panic_fmt\n", true},
  });
}

}  // namespace
}  // namespace brevitron

/*
 * Pins the plugin's two ways of shrinking newline-delimited JSON with GoogleTest. A `go test
 * -json` stream is parsed into events, aggregated by package and rendered as a summary; another
 * stream keeps its first and last five records and the notable ones between, with a marker for
 * each gap. Some tests call the three go test stages directly with a null manager, so that paths
 * stay readable. Others go through the compress harness, whose result holds the text and the
 * manager whose snapshot is needed to restore it. Expected texts are mostly exact, so a change of
 * wording, order or spacing in the output shows up here.
 */
#include "plugins/ndjson_plugin/ndjson_plugin.hpp"

#include "core/common/arena.hpp"
#include "core/dedup_engine/dedup_engine.hpp"
#include "core/dictionary/dictionary_engine.hpp"
#include "core/dictionary/token_registry.hpp"
#include "core/text_slicer/slice.hpp"
#include "plugins/plugin_test_support.hpp"
#include "plugins/plugin_registry.hpp"
#include "support/plugin_harness.hpp"

#include <fmt/format.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace brevitron {
namespace {

using namespace std::string_literals;

// Sets the content and leaves the other Slice fields at their defaults, which is enough for the
// detect calls below. The text is taken by value and moved in, so callers can pass a temporary or
// a copy of a table entry.
Slice slice_of(std::string text) {
  Slice s;
  s.content = std::move(text);
  return s;
}

using Compressed = testing_support::CompressedText;

// The default lets path tokens such as $P replace directories in the output. A test that wants to
// compare plain paths passes false, as GoTestCommandLineStays does.
Compressed run_compress(const NdjsonPlugin& plugin, std::string text, bool use_manager = true) {
  return testing_support::compress_to_text(plugin, text, use_manager);
}

// One event line of a go test stream.
std::string event(std::string_view action, std::string_view test, std::string_view extra = "",
                  std::string_view package = "acme/app/internal/server") {
  // Doubled braces are fmt's escape for one literal brace. The object is left open here so that
  // the optional members can follow, and the return adds the closing brace and the newline. Values
  // are pasted in without JSON escaping: a name with a quote in it would break the line.
  std::string line = fmt::format(R"({{"Time":"2024-05-01T10:00:00Z","Action":"{}","Package":"{}")", action, package);
  // An empty test name leaves the member out altogether, which makes the line an event of the
  // package and not of a test.
  if (!test.empty()) line += fmt::format(R"(,"Test":"{}")", test);
  // The extra text must be a complete JSON member. Callers write it as a raw string, so its \n
  // stays a backslash and an n, and the event remains on one physical line until the JSON is
  // parsed.
  if (!extra.empty()) line += fmt::format(",{}", extra);
  return line + "}\n";
}

// Fixes what the registry and the choice between plugins rely on: name, priority, no follow-up
// plugins, and no document peeled off even for text that is valid NDJSON.
TEST(NdjsonPluginTest, RegisteredWithoutFollowers) {
  const NdjsonPlugin plugin;
  EXPECT_EQ(plugin.name(), "ndjson");
  EXPECT_EQ(plugin.priority(), 145);
  EXPECT_TRUE(plugin.next_plugins().empty());
  EXPECT_FALSE(plugin.peel_document("{}\n{}"));
  const PluginList plugins = get_plugins();
  EXPECT_TRUE(std::any_of(plugins.begin(), plugins.end(), [](const auto& p) { return p->name() == "ndjson"; }));
}

// Follows one stream through compression and back. The last event has no test name, so it closes
// the package and adds nothing to the counts: two tests, not three. TestA passes in 0.01 s and
// gets no line of its own, while TestB's 0.5 is printed with two decimals as 0.50s.
TEST(NdjsonPluginTest, GoTestSummary) {
  const std::string stream = event("run", "TestA") + event("output", "TestA", R"("Output":"=== RUN   TestA\n")") +
                             event("pass", "TestA", R"("Elapsed":0.01)") + event("run", "TestB") +
                             event("fail", "TestB", R"("Elapsed":0.5)") + event("fail", "", R"("Elapsed":0.52)");
  const NdjsonPlugin plugin;
  const Compressed c = run_compress(plugin, stream);
  // Asks the manager used for compression for the directory's token, since the token's number is
  // not fixed here. The directory alone is replaced: the last path element, /server, stays
  // readable after it.
  const std::string dir = c.manager->get_or_add_path("acme/app/internal");
  ASSERT_TRUE(dir.starts_with("$P"));
  EXPECT_EQ(c.text, "go test -json\nPKG: " + dir +
                        "/server | 2 tests, 1 passed, 1 failed, 0 skipped\n  ✗ TestB (0.50s)\n"
                        "SUMMARY: 1 packages, 2 tests, 1 passed, 1 failed, 0 skipped");
  // Restoring needs a snapshot of the same manager, as the token means nothing without its entry.
  // The restored text ends in a newline although the compressed one does not.
  EXPECT_EQ(testing_support::rehydrated_with(plugin, c.text, c.manager->snapshot()),
            "go test -json\nPKG: acme/app/internal/server | 2 tests, 1 passed, 1 failed, 0 skipped\n"
            "  ✗ TestB (0.50s)\nSUMMARY: 1 packages, 2 tests, 1 passed, 1 failed, 0 skipped\n");
}

// Checks counting, ordering and the choice of per-test lines on small streams, without compression
// or path tokens. Each case name states the rule its stream tests.
TEST(NdjsonPluginTest, SummaryTable) {
  struct Case {
    const char* name;
    std::string stream;
    std::string want;
  };
  const std::string pkg = "PKG: pkg | ";
  auto ev = [](std::string_view action, std::string_view test, std::string_view extra = "") {
    return event(action, test, extra, "pkg");
  };
  // A pass gets a line when it took more than one second: 1.0 gives none, 1.01 gives one. The last
  // result of a test wins, so a fail followed by a pass counts as one passed test. Names sort by
  // byte value, B (0x42) before _ (0x5F) before a (0x61), giving TestB, Test_a, Testa. An event
  // without a package goes under "unknown", and a stream with no readable event still yields a
  // summary of zeros.
  const Case cases[] = {
      {"PassAtOneSecondHasNoLine", ev("pass", "TestA", R"("Elapsed":1.0)"),
       pkg + "1 tests, 1 passed, 0 failed, 0 skipped\nSUMMARY: 1 packages, 1 tests, 1 passed, 0 failed, 0 skipped"},
      {"SlowPassHasLine", ev("pass", "TestA", R"("Elapsed":1.01)"),
       pkg + "1 tests, 1 passed, 0 failed, 0 skipped\n  ✓ TestA (1.01s)\n"
             "SUMMARY: 1 packages, 1 tests, 1 passed, 0 failed, 0 skipped"},
      {"FailWithoutElapsed", ev("fail", "TestB"),
       pkg + "1 tests, 0 passed, 1 failed, 0 skipped\n  ✗ TestB\n"
             "SUMMARY: 1 packages, 1 tests, 0 passed, 1 failed, 0 skipped"},
      {"RerunEndsPassed", ev("fail", "TestC", R"("Elapsed":2)") + ev("pass", "TestC"),
       pkg + "1 tests, 1 passed, 0 failed, 0 skipped\nSUMMARY: 1 packages, 1 tests, 1 passed, 0 failed, 0 skipped"},
      {"SkipHasNoLine", ev("skip", "TestS", R"("Elapsed":3)"),
       pkg + "1 tests, 0 passed, 0 failed, 1 skipped\nSUMMARY: 1 packages, 1 tests, 0 passed, 0 failed, 1 skipped"},
      {"PackageLevelSkipOnly", ev("skip", ""),
       pkg + "0 tests, 0 passed, 0 failed, 0 skipped\nSUMMARY: 1 packages, 0 tests, 0 passed, 0 failed, 0 skipped"},
      {"ByteOrder", ev("fail", "Testa") + ev("fail", "Test_a") + ev("fail", "TestB"),
       pkg + "3 tests, 0 passed, 3 failed, 0 skipped\n  ✗ TestB\n  ✗ Test_a\n  ✗ Testa\n"
             "SUMMARY: 1 packages, 3 tests, 0 passed, 3 failed, 0 skipped"},
      {"MissingPackageIsUnknown", R"({"Action":"fail","Test":"TestX"})" "\n" + ev("pass", "TestY"),
       pkg + "1 tests, 1 passed, 0 failed, 0 skipped\nPKG: unknown | 1 tests, 0 passed, 1 failed, 0 skipped\n"
             "  ✗ TestX\nSUMMARY: 2 packages, 2 tests, 1 passed, 1 failed, 0 skipped"},
      {"NoReadableEvent", R"(x "Action":"run" y)",
       "SUMMARY: 0 packages, 0 tests, 0 passed, 0 failed, 0 skipped"},
  };
  const NdjsonPlugin plugin;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Aggregation works on the parsed events and rendering on the aggregated packages, so the
    // three calls have to run in this order.
    const auto packages = plugin.aggregate_go_test_events(plugin.parse_go_test_events(c.stream));
    EXPECT_EQ(plugin.render_go_test_summary(packages, nullptr), "go test -json\n" + c.want);
  }
}

// Decides which lines become events. An unreadable line is dropped without an error, so a caller
// learns of it only by the size of the result.
TEST(NdjsonPluginTest, EventReading) {
  struct Case {
    const char* name;
    std::string line;
    bool readable;
  };
  // Action is required and must not be null; the other known members may be null or absent. A
  // known member given twice or with the wrong type rejects the whole line, whereas Extra may
  // repeat and hold anything. Text before and after the object is tolerated, but the object itself
  // must be closed and valid JSON, so a trailing comma is refused.
  const Case cases[] = {
      {"Plain", R"({"Action":"pass","Test":"T","Elapsed":1})", true},
      {"NullsAreAbsent", R"({"Action":"pass","Test":null,"Elapsed":null,"Time":null})", true},
      {"TextAround", R"(prefix {"Action":"run"} suffix)", true},
      {"OtherMembersIgnored", R"({"Action":"run","Extra":[1,{"Action":1}],"Extra":2})", true},
      {"MissingAction", R"({"Test":"T"})", false},
      {"NullAction", R"({"Action":null})", false},
      {"DuplicateMember", R"({"Action":"run","Test":"a","Test":"b"})", false},
      {"WrongTypeTest", R"({"Action":"run","Test":5})", false},
      {"WrongTypeElapsed", R"({"Action":"run","Elapsed":"1s"})", false},
      {"NotJson", R"({"Action":"run",})", false},
      {"Unclosed", R"({"Action":"run")", false},
  };
  const NdjsonPlugin plugin;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(plugin.parse_go_test_events(c.line).size(), c.readable ? 1u : 0u);
  }
  const auto events = plugin.parse_go_test_events(R"({"Action":"pass","Package":"p","Test":"T","Elapsed":2})");
  ASSERT_EQ(events.size(), 1u);
  // The two empty values are the time and the output, which this line does not have. They must
  // stay absent and not turn into empty strings. The integer 2 is read as the floating-point 2.0.
  EXPECT_EQ(events[0], (GoTestEvent{std::nullopt, "pass", "p", "T", std::nullopt, 2.0}));
}

// Output is kept for a failed test up to a limit, and the rest is counted. With a limit of 2, four
// lines qualify (the f_test.go line, two, three, four), so two are shown and the marker says 2
// more. The RUN and FAIL framing lines use up none of the limit. Output that arrives after the
// fail event still belongs to the test, surrounding blanks are trimmed before indenting, and
// "four" counts although it has no newline.
TEST(NdjsonPluginTest, TestOutputUnderFailedTests) {
  NdjsonOptions options;
  options.max_output_lines = 2;
  const NdjsonPlugin plugin(options);
  auto ev = [](std::string_view action, std::string_view test, std::string_view extra = "") {
    return event(action, test, extra, "pkg");
  };
  // go test prints a test's output before its result; framing lines are no output of the test.
  const std::string stream = ev("output", "TestF", R"("Output":"=== RUN   TestF\n")") +
                             ev("output", "TestF", R"("Output":"    f_test.go:7: got 4, want 5\n")") +
                             ev("output", "TestF", R"("Output":"--- FAIL: TestF (0.00s)\n")") + ev("fail", "TestF") +
                             ev("output", "TestF", R"("Output":"  two \n")") +
                             ev("output", "TestF", R"("Output":"three\n")") +
                             ev("output", "TestF", R"("Output":"four")");
  const auto packages = plugin.aggregate_go_test_events(plugin.parse_go_test_events(stream));
  EXPECT_EQ(plugin.render_go_test_summary(packages, nullptr),
            "go test -json\nPKG: pkg | 1 tests, 0 passed, 1 failed, 0 skipped\n  ✗ TestF\n"
            "    f_test.go:7: got 4, want 5\n    two\n    ... 2 more lines truncated ...\n"
            "SUMMARY: 1 packages, 1 tests, 0 passed, 1 failed, 0 skipped");
  // Switched off, the same stream shows no output.
  options.include_test_output = false;
  // A second plugin is built from the changed options. The first one shows output without the
  // switch being set, so the default is on.
  const NdjsonPlugin quiet(options);
  EXPECT_EQ(quiet.render_go_test_summary(quiet.aggregate_go_test_events(quiet.parse_go_test_events(stream)), nullptr),
            "go test -json\nPKG: pkg | 1 tests, 0 passed, 1 failed, 0 skipped\n  ✗ TestF\n"
            "SUMMARY: 1 packages, 1 tests, 0 passed, 1 failed, 0 skipped");
}

// A panic outside a test's goroutine ends the binary with no result event for
// the running test: it is counted failed and named with its panic; a test of
// a package that passed is not.
TEST(NdjsonPluginTest, CrashFailsTheRunningTest) {
  const NdjsonPlugin plugin;
  auto ev = [](std::string_view action, std::string_view test, std::string_view extra, std::string_view package) {
    return event(action, test, extra, package);
  };
  // In package q TestFirst has a result and TestEmptyPanics has none, so the package's fail event
  // turns the latter into a failure: 2 tests, 1 passed, 1 failed. In package ok TestWaits lacks a
  // result too, but the package passed, so it is not counted at all and the package reports 0
  // tests. The summary lists ok before q although q came first in the stream.
  const std::string stream =
      ev("run", "TestFirst", "", "q") + ev("pass", "TestFirst", "", "q") + ev("run", "TestEmptyPanics", "", "q") +
      ev("output", "TestEmptyPanics", R"("Output":"=== RUN   TestEmptyPanics\n")", "q") +
      ev("output", "TestEmptyPanics", R"("Output":"panic: runtime error: index out of range [-1]\n")", "q") +
      ev("output", "", R"("Output":"FAIL\tq\t0.01s\n")", "q") + ev("fail", "", "", "q") +
      ev("run", "TestWaits", "", "ok") + ev("pass", "", "", "ok");
  const auto packages = plugin.aggregate_go_test_events(plugin.parse_go_test_events(stream));
  EXPECT_EQ(plugin.render_go_test_summary(packages, nullptr),
            "go test -json\nPKG: ok | 0 tests, 0 passed, 0 failed, 0 skipped\n"
            "PKG: q | 2 tests, 1 passed, 1 failed, 0 skipped\n  ✗ TestEmptyPanics\n"
            "    panic: runtime error: index out of range [-1]\n"
            "SUMMARY: 2 packages, 2 tests, 1 passed, 1 failed, 0 skipped");
}

// A panic's trace opens with the frames of Go's testing and runtime packages;
// the frames of the code under test below them tell where it failed, and stay.
TEST(NdjsonPluginTest, PanicKeepsTheFramesOfTheCodeUnderTest) {
  const NdjsonPlugin plugin;
  std::string stream;
  // Wraps one trace line as an output event of the same subtest. The callers' \\t reaches the JSON
  // as a backslash and a t, which the parser turns into the tab that go prints before a source
  // location.
  const auto out = [&](std::string_view line) {
    stream += event("output", "TestDiscount/nil", fmt::format(R"("Output":"{}\n")", line), "shop/cart");
  };
  out("panic: runtime error: invalid memory address or nil pointer dereference");
  out("goroutine 7 [running]:");
  // A frame takes two lines, the function and its location, and both are dropped together. The
  // tRunner, panic and "created by testing" frames make the 6 omitted lines. Of the 12 lines sent,
  // the other 6 remain: the panic message, the goroutine header and two frames of the shop/cart
  // code.
  out("testing.tRunner.func1.2({0x5, 0x6})");
  out("\\t/usr/lib/go-1.19/src/testing/testing.go:1396 +0x1d");
  out("panic({0x5, 0x6})");
  out("\\t/usr/lib/go-1.19/src/runtime/panic.go:884 +0x1d");
  out("shop/cart.Discount(...)");
  out("\\t/home/dev/shop/cart/cart.go:17");
  out("shop/cart.TestDiscount.func1(0xc0?)");
  out("\\t/home/dev/shop/cart/cart_test.go:29 +0x1d");
  out("created by testing.(*T).Run");
  out("\\t/usr/lib/go-1.19/src/testing/testing.go:1493 +0x1d");
  stream += event("fail", "TestDiscount/nil", "", "shop/cart");
  const std::string summary =
      plugin.render_go_test_summary(plugin.aggregate_go_test_events(plugin.parse_go_test_events(stream)), nullptr);
  // The note on omitted frames comes once, after the kept lines, although four of the six dropped
  // lines stood before them. The tab in front of each location is trimmed, so functions and
  // locations share one indent.
  EXPECT_EQ(summary,
            "go test -json\nPKG: shop/cart | 1 tests, 0 passed, 1 failed, 0 skipped\n  ✗ TestDiscount/nil\n"
            "    panic: runtime error: invalid memory address or nil pointer dereference\n"
            "    goroutine 7 [running]:\n    shop/cart.Discount(...)\n    /home/dev/shop/cart/cart.go:17\n"
            "    shop/cart.TestDiscount.func1(0xc0?)\n    /home/dev/shop/cart/cart_test.go:29 +0x1d\n"
            "    ... 6 lines of runtime and testing frames omitted ...\n"
            "SUMMARY: 1 packages, 1 tests, 0 passed, 1 failed, 0 skipped");
}

// A package that fails outside its tests, or does not build, is no success:
// the summary says so, with what go printed about it.
TEST(NdjsonPluginTest, PackageFailuresWithoutFailingTests) {
  const NdjsonPlugin plugin;
  // Mixes compiler messages, which are plain text, with JSON events, as happens when stderr is
  // merged into stdout. No event names acme/money; its failure shows in the plain lines alone.
  // acme/boot fails through a package event with no test to blame.
  const std::string stream =
      "# acme/money [acme/money.test]\n"
      "money/money.go:4:36: undefined: roundHalf\n" +
      event("pass", "TestA", "", "acme/ok") +
      event("output", "", R"("Output":"panic: init failed: no config\n")", "acme/boot") +
      event("output", "", R"("Output":"FAIL\tacme/boot\t0.01s\n")", "acme/boot") + event("fail", "", "", "acme/boot") +
      "FAIL\tacme/money [build failed]\n";
  PackageMap packages = plugin.aggregate_go_test_events(plugin.parse_go_test_events(stream));
  // Runs after aggregation, since it needs the packages, and before rendering, which prints the
  // reports above the package lines. The results are string views, so the text they point into
  // must outlive the render call.
  const std::vector<std::string_view> reports = ndjson::collect_go_build_reports(stream, packages);
  // The total "2 packages failed" covers acme/boot and acme/money, which the test counts cannot
  // show: they still read 0 failed. The crash test above has no such suffix, because there a
  // failed test already accounts for its package.
  EXPECT_EQ(plugin.render_go_test_summary(packages, nullptr, reports),
            "go test -json\n# acme/money [acme/money.test]\nmoney/money.go:4:36: undefined: roundHalf\n"
            "FAIL\tacme/money [build failed]\n"
            "PKG: acme/boot | 0 tests, 0 passed, 0 failed, 0 skipped | FAIL\n    panic: init failed: no config\n"
            "PKG: acme/money | 0 tests, 0 passed, 0 failed, 0 skipped | build failed\n"
            "PKG: acme/ok | 1 tests, 1 passed, 0 failed, 0 skipped\n"
            "SUMMARY: 3 packages, 1 tests, 1 passed, 0 failed, 0 skipped, 2 packages failed");
}

// A real `go test -json ./... 2>&1` run with a package that does not build.
TEST(NdjsonPluginTest, GoTestBuildFailureKeepsItsFacts) {
  const NdjsonPlugin plugin;
  // The recorded stream is judged by the facts that must survive, looked for with both the
  // compressed and the restored text, and not by an exact expected output.
  const Compressed c = run_compress(plugin, testing::read_test_data("ndjson", "go_test_build_failed.jsonl"));
  testing::expect_facts_kept("ndjson", "go_test_build_failed.jsonl", c.text,
                             plugin.decompress(c.text, c.manager->snapshot()));
}

// The command line a stream was printed under comes back in place of the
// summary's own heading.
TEST(NdjsonPluginTest, GoTestCommandLineStays) {
  const NdjsonPlugin plugin;
  std::string stream = "$ go test -json ./...\n";
  // Twenty passes and one failure give 21 tests; the closing package event adds none. The passes
  // take 0 seconds and so get no lines of their own.
  for (int i = 0; i < 20; ++i) stream += event("pass", fmt::format("TestA{}", i), R"("Elapsed":0)", "acme/ok");
  stream += event("fail", "TestB", R"("Elapsed":0)", "acme/ok") + event("fail", "", R"("Elapsed":0.1)", "acme/ok");
  const Compressed c = run_compress(plugin, stream, /*use_manager=*/false);
  // Only the start is compared, because this test is about the first line: the prompt line stands
  // where "go test -json" would be, and the package line follows it directly.
  EXPECT_TRUE(c.text.starts_with("$ go test -json ./...\nPKG: acme/ok | 21 tests, 20 passed, 1 failed, 0 skipped\n"))
      << c.text;
}

// Builds the expected text with the same rule the plugin has to follow: keep the first five, the
// last five and each error, and replace each run between them with a marker that counts it.
TEST(NdjsonPluginTest, GenericNdjsonKeepsFailureEvents) {
  // 300 events with an error every eighth: none of them is dropped.
  std::string stream;
  std::string want;
  std::size_t gap = 0;
  for (std::size_t i = 0; i < 300; ++i) {
    const bool error = i % 8 == 5;
    const std::string line = fmt::format(R"({{"level":"{}","order":{},"detail":"{}"}})", error ? "error" : "info", i,
                                         error ? "card rejected" : "ok");
    stream += line + "\n";
    // Errors fall on 5, 13, 21 and so on up to 293. Record 5 follows the head directly, so no
    // marker comes between them. Records 6 to 12 then form a gap of 7, and the last gap is record
    // 294 alone, just before the tail starts at 295.
    if (i < 5 || i >= 295 || error) {
      if (gap != 0) want += fmt::format("... {} lines truncated ...\n", gap);
      want += line + "\n";
      // Resetting the count after each kept record makes a marker cover its own gap and not a
      // running total.
      gap = 0;
    } else {
      ++gap;
    }
  }
  // Shortened output has no newline at its end, so the last one is removed from the expected text.
  want.pop_back();
  const NdjsonPlugin plugin;
  EXPECT_EQ(run_compress(plugin, stream).text, want);
}

// A gap counts only records of a kind it knows: a routine level, or a record
// like one shown before. A security event, a database's own event and a
// record of a level or a shape it cannot place come back, whatever their
// severity says.
TEST(NdjsonPluginTest, GenericNdjsonKeepsWhatItCannotCount) {
  // Puts one record into the middle of routine traffic, out of reach of head and tail, so that it
  // survives on its own merit or is counted.
  struct Case {
    const char* name;
    const char* record;
    bool kept;
  };
  // Small differences decide here. Journal priority 5 stays and 6 is counted. Two records at
  // numeric level 30 stay, although a bare level 30 is no failure in the FailureEvents table. Of
  // the two PostgreSQL records at LOG, the finished checkpoint stays and the authorized connection
  // is counted. A line that is not JSON stays, since nothing tells its level.
  const Case cases[] = {
      {"FailedPasswordAtInfo",
       R"({"timestamp":"2026-12-16T10:00:03Z","host":"bastion","severity":"info","facility":"authpriv","programname":"sshd","message":" Failed password for invalid user admin from 203.0.113.4 port 40003 ssh2"})",
       true},
      {"AcceptedPublickeyAtInfo",
       R"({"timestamp":"2026-12-16T10:00:09Z","host":"bastion","severity":"info","facility":"auth","programname":"sshd","message":" Accepted publickey for deploy from 198.51.100.9 port 50009 ssh2"})",
       true},
      {"JournalLoginFailure",
       R"({"PRIORITY":"6","SYSLOG_FACILITY":"4","_COMM":"sshd","MESSAGE":"Failed password for root from 192.0.2.5 port 50005 ssh2"})",
       true},
      {"SudoCommandAtNotice",
       R"({"severity":"notice","facility":"local0","message":" deploy : TTY=pts/0 ; USER=root ; COMMAND=/usr/bin/systemctl restart nginx"})",
       true},
      {"PostgresCheckpoint",
       R"({"timestamp":"2026-12-16 10:19:00.833 UTC","error_severity":"LOG","message":"checkpoint complete: wrote 85 buffers (0.5%); total=0.261 s","backend_type":"checkpointer"})",
       true},
      {"UnknownLevelWord", R"({"level":"audit","msg":"role granted to deploy"})", true},
      // A notice is a significant event a reader must see, in each way loggers write it.
      {"NoticeWord", R"({"severity":"NOTICE","message":"config reloaded by admin2"})", true},
      {"JournalNoticePriority", R"({"PRIORITY":"5","_COMM":"nginx","MESSAGE":"signal process started"})", true},
      {"WrappedNoticeLine",
       R"({"log":"2024-05-01T10:00:06.895Z NOTICE [admin] maintenance mode enabled by ops\n","stream":"stdout"})",
       true},
      {"JournalInfoPriority", R"({"PRIORITY":"6","_COMM":"nginx","MESSAGE":"worker started"})", false},
      // An application logs who may do what at its routine level (bunyan's 30 is info).
      {"SecurityEventAtInfoNumber",
       R"({"name":"api","level":30,"user":"carol","event":"security.permission_change","role":"admin","msg":"role granted"})",
       true},
      {"ConfigReloadAtInfoNumber",
       R"({"name":"billing","level":30,"user":"admin2","event":"config.reload","msg":"config reloaded by admin2"})",
       true},
      {"UnlevelledRecordOfANewKind", R"({"event_type":"deploy","version":"1.4.2"})", true},
      {"PlainTextLine", "panic: runtime error: index out of range [3] with length 3", true},
      {"RoutineInfo", R"({"level":"info","msg":"cache warmed","n":15})", false},
      {"PinoDebugNumber", R"({"level":20,"msg":"pool size 8"})", false},
      {"DefaultSeverity", R"({"severity":"DEFAULT","message":"request served"})", false},
      // A runtime-wrapped line states its level in its head.
      {"WrappedInfoLine", R"({"log":"2024-05-01T10:00:06.895Z INFO  [consumer] timestamp skew 15ms\n","stream":"stdout"})",
       false},
      {"PostgresConnection",
       R"({"error_severity":"LOG","message":"connection authorized: user=postgres database=postgres"})",
       false},
  };
  const NdjsonPlugin plugin;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string stream;
    std::string head;
    std::string tail;
    for (int i = 0; i < 30; ++i) {
      const std::string line = fmt::format(R"({{"level":"info","msg":"request served","n":{}}})", i);
      if (i == 15) stream += std::string(c.record) + "\n";
      stream += line + "\n";
      if (i < 5) head += line + "\n";
      if (i >= 25) tail += line + "\n";
    }
    tail.pop_back();
    // A kept record splits the middle into two gaps of 10. A counted one joins them into a single
    // gap of 21, the 20 routine lines and itself.
    const std::string want =
        c.kept ? head + "... 10 lines truncated ...\n" + c.record + "\n... 10 lines truncated ...\n" + tail
               : head + "... 21 lines truncated ...\n" + tail;
    EXPECT_EQ(run_compress(plugin, stream).text, want);
  }
  // Unlevelled records like one shown before are counted; the first of each kind stays.
  std::string mixed;
  for (int i = 0; i < 12; ++i) mixed += fmt::format(R"({{"n":{},"msg":"request served"}})", i) + "\n";
  mixed += R"({"n":12,"msg":"schema migrated to v7"})" "\n";
  for (int i = 13; i < 24; ++i) mixed += fmt::format(R"({{"n":{},"msg":"request served"}})", i) + "\n";
  const std::string out = run_compress(plugin, mixed).text;
  EXPECT_NE(out.find("\n... 7 lines truncated ...\n{\"n\":12,\"msg\":\"schema migrated to v7\"}\n... 6 lines truncated ...\n"),
            std::string::npos)
      << out;
  // Records of a level no gap knows are never counted as one of their kind shown before: each stays.
  std::string audits;
  for (int i = 0; i < 24; ++i) {
    // Audit records fall on 3, 9, 15 and 21. The first and last are kept by head and tail anyway;
    // 9 and 15 are the real test, since they differ from the one already shown by their digits
    // alone.
    audits += i % 6 == 3 ? fmt::format(R"({{"level":"audit","msg":"role granted to user{}"}})", i)
                         : fmt::format(R"({{"level":"info","msg":"request served","n":{}}})", i);
    audits += "\n";
  }
  const std::string kept = run_compress(plugin, audits).text;
  for (int i = 3; i < 24; i += 6) {
    EXPECT_NE(kept.find(fmt::format("role granted to user{}", i)), std::string::npos) << kept;
  }
}

// A real event stream (ansible-playbook's JSON lines): the failure events in
// its middle survive the cut.
TEST(NdjsonPluginTest, AnsibleFailureEventsSurvive) {
  const NdjsonPlugin plugin;
  const Compressed c = run_compress(plugin, testing::read_test_data("ndjson", "ansible_events.jsonl"));
  // Makes sure that something was cut. Without this check the test would also pass if the stream
  // came back whole.
  EXPECT_NE(c.text.find(" lines truncated ..."), std::string::npos) << c.text;
  testing::expect_facts_kept("ndjson", "ansible_events.jsonl", c.text,
                             plugin.decompress(c.text, c.manager->snapshot()));
}

// Tests the classifier on single lines, with no plugin and no neighbouring records. The table
// pairs near misses, so that a looser or stricter match fails one of the two.
TEST(NdjsonPluginTest, FailureEvents) {
  struct Case {
    const char* line;
    bool failure;
  };
  // The same number means different things by field: "level" 30 is info and 40 a warning, while
  // "levelno" follows Python's logging, where 30 is a warning. Words must match whole, as
  // "terrorist" contains "error". An error member counts when it holds something, not when it is
  // null, false or empty. In a wrapped line the first level word decides, so INFO followed by
  // ERROR is no failure, even on stderr. The R"-( form is needed where the text itself contains a
  // parenthesis followed by a quote.
  const Case cases[] = {
      {R"({"level":"error","msg":"x"})", true},
      {R"({"severity":"CRITICAL"})", true},
      {R"({"log":{"level":"fatal"}})", true},
      {R"({"level":50})", true},
      {R"({"level":30})", false},
      // Warnings, whatever the spelling of their level.
      {R"({"level":40})", true},
      {R"({"levelname":"WARNING","message":"disk 91% full"})", true},
      {R"({"level":"warn"})", true},
      {R"({"levelno":30})", true},
      {R"({"levelno":20})", false},
      {R"({"severity":"PANIC"})", true},
      // journald writes its fields as text: priorities 0 to 4 are warning or worse.
      {R"-({"PRIORITY":"2","MESSAGE":"WORKER TIMEOUT (pid:4411)"})-", true},
      {R"({"PRIORITY":"4"})", true},
      {R"({"PRIORITY":"6","MESSAGE":"started"})", false},
      {R"({"priority":3})", true},
      // PostgreSQL's jsonlog at level LOG: lock waits and statements over its threshold.
      {R"({"error_severity":"LOG","message":"process 4242 still waiting for ShareLock on transaction 740 after 100.1 ms"})",
       true},
      {R"({"error_severity":"LOG","message":"process 4242 acquired ShareLock on transaction 740 after 1500.2 ms"})", true},
      {R"({"error_severity":"LOG","message":"duration: 250.512 ms  statement: select 1"})", true},
      {R"({"error_severity":"LOG","message":"duration: 0.051 ms"})", false},
      {R"({"error_severity":"LOG","message":"checkpoint starting: time"})", false},
      // Access logs: a status from 400 on, however its field is named and
      // whether written as a number or as text.
      {R"({"status":503,"path":"/api"})", true},
      {R"({"status":404})", true},
      {R"({"status":200,"path":"/api"})", false},
      {R"({"st":"499","req":"GET /api/items/7 HTTP/1.1","rt":"5.002"})", true},
      {R"({"st":"200","req":"GET /api/items/8 HTTP/1.1"})", false},
      {R"({"http_status":502})", true},
      {R"({"status":"302"})", false},
      {R"({"state":"rejected"})", true},
      {R"({"_event":"v2_runner_on_failed","hosts":{}})", true},
      {R"({"hosts":{"db1":{"failed":true}}})", true},
      {R"({"failed":false,"error":null,"err":""})", false},
      {R"({"error":{"code":28}})", true},
      {R"({"level":"info","message":"retrying after error"})", false},
      {R"({"status":"terrorist"})", false},
      // A container runtime's record of the application's own line: its level is in the line.
      {R"({"log":"2024-05-01T10:00:01Z ERROR [consumer] failed to process message 8\n","stream":"stderr"})", true},
      {R"({"log":"2024-05-01T10:00:01Z WARN  [consumer] message redelivered\n","stream":"stdout"})", true},
      {R"({"log":"[2024-05-01 10:00:01] FATAL: out of memory\n"})", true},
      {R"({"log":"time=10:00:01 level=warning msg=\"slow\"\n"})", true},
      {R"({"log":"2024-05-01T10:00:01Z INFO  [consumer] retrying after ERROR in batch 7\n","stream":"stderr"})", false},
      {R"({"log":"2024-05-01T10:00:01Z info error budget at 80%\n"})", false},
      {R"(not json)", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(ndjson::reports_failure(c.line), c.failure);
  }
}

// A gap states the times of the first and last records it left out, so that
// what stays shows the span it covers.
TEST(NdjsonPluginTest, GapsStateTheTimesTheyCover) {
  std::string stream;
  for (int i = 0; i < 14; ++i) {
    // Of the 14 records, 0 to 4 and 9 to 13 stay, so the gap holds 5 to 8 and its marker names the
    // seconds 05 and 08. The two-digit format keeps the timestamps valid for seconds below ten.
    stream += fmt::format(R"({{"time":"2026-12-14T13:28:{:02}Z","level":"info","msg":"ok"}})", i) + "\n";
  }
  const NdjsonPlugin plugin;
  const std::string out = run_compress(plugin, stream).text;
  EXPECT_NE(out.find("\n... 4 lines truncated (2026-12-14T13:28:05Z to 2026-12-14T13:28:08Z) ...\n"), std::string::npos)
      << out;
  // A single record left out states its one time, a number as written.
  std::string eleven;
  // Eleven is the smallest count that leaves a gap: record 5 alone is dropped, and the marker
  // shows 1715000005 instead of a range from a time to itself.
  for (int i = 0; i < 11; ++i) {
    eleven += fmt::format(R"({{"ts":{},"msg":"request served from the cache"}})", 1715000000 + i) + "\n";
  }
  EXPECT_NE(run_compress(plugin, eleven).text.find("\n... 1 lines truncated (1715000005) ...\n"), std::string::npos);
  // journald's stamp counts microseconds: the gap states the time it stands for.
  std::string journal;
  for (int i = 0; i < 11; ++i) {
    // Record 5 is stamped five million microseconds after the first, so the second 46 becomes 51
    // and the fraction .568123 is unchanged. The value is written as text, as journald does, and
    // comes out as a UTC time.
    journal += fmt::format(R"({{"__REALTIME_TIMESTAMP":"{}","PRIORITY":"6","MESSAGE":"ok"}})",
                           1797254926568123 + i * 1000000) + "\n";
  }
  const std::string journal_out = run_compress(plugin, journal).text;
  EXPECT_NE(journal_out.find("\n... 1 lines truncated (2026-12-14T13:28:51.568123+00:00) ...\n"), std::string::npos)
      << journal_out;
}

// Fixes the limit at which cutting starts: ten records are what head and tail hold together, so
// nothing lies between them.
TEST(NdjsonPluginTest, GenericNdjsonKeepsHeadAndTail) {
  auto lines = [](std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += fmt::format(R"({{"n":{},"msg":"request served"}})", i) + "\n";
    return text;
  };
  const NdjsonPlugin plugin;
  // Uncut input comes back byte for byte, with its final newline, unlike the shortened form built
  // below.
  EXPECT_EQ(run_compress(plugin, lines(10)).text, lines(10));
  std::string want;
  for (std::size_t i = 0; i < 5; ++i) want += fmt::format(R"({{"n":{},"msg":"request served"}})", i) + "\n";
  // With eleven records the marker stands in for a single one. It names no time, because these
  // records have no time field.
  want += "... 1 lines truncated ...";
  for (std::size_t i = 6; i < 11; ++i) want += fmt::format("\n{{\"n\":{},\"msg\":\"request served\"}}", i);
  EXPECT_EQ(run_compress(plugin, lines(11)).text, want);
  // Action members written with a space are no go test stream: the generic form applies.
  std::string spaced;
  // Twelve records leave two between the ends. Read as a go test stream, they would have become a
  // summary with no truncation marker at all.
  for (int i = 0; i < 12; ++i) spaced += R"({"Action": "pass", "Test": "T"})" "\n";
  EXPECT_TRUE(run_compress(plugin, spaced).text.find("... 2 lines truncated ...") != std::string::npos);
}

TEST(NdjsonPluginTest, Detection) {
  struct Case {
    const char* name;
    std::string text;
    bool matched;
    float confidence;
  };
  // At least two lines and a share of JSON objects are needed: 4 of 5 (0.8) matches and 3 of 4
  // (0.75) does not. Blank lines are left out of the share, and indentation and a carriage return
  // do not spoil a line. Action members raise the confidence from 0.85 to 0.95, which sets go test
  // streams apart from general ones.
  const Case cases[] = {
      {"OneLineAlone", "{\"a\":1}\n", false, 0.0F},
      {"FourOfFive", "{\"a\":1}\n{}\n{}\n{}\nplain\n", true, 0.85F},
      {"ThreeOfFour", "{\"a\":1}\n{}\n{}\nplain\n", false, 0.0F},
      {"BlankLinesDoNotCount", "\n{\"a\":1}\n\n   \n{}\n", true, 0.85F},
      {"GoTest", "{\"Action\":\"run\"}\n{\"Action\":\"pass\"}\n", true, 0.95F},
      {"IndentedObjects", "  {\"a\":1}  \r\n\t{}\n", true, 0.85F},
      {"Empty", "", false, 0.0F},
  };
  const NdjsonPlugin plugin;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Detection d = plugin.detect(slice_of(c.text));
    EXPECT_EQ(d.matched, c.matched);
    // For a text that does not match, the confidence in the table is just a filler and is not
    // compared.
    if (c.matched) {
      EXPECT_FLOAT_EQ(d.confidence, c.confidence);
    }
  }
}

// Feeds extreme and malformed input through compress, detect and decompress. Coming back without a
// crash is the main check, which is why the results of the last two are discarded.
TEST(NdjsonPluginTest, HostileInputReturns) {
  const NdjsonPlugin plugin;
  // The inputs are a string of a megabyte that never closes, arrays nested 200000 deep, which
  // would exhaust the stack of a parser recursing once per level, invalid UTF-8 with a zero byte,
  // and braces that open on one line and close on the next. The s suffix on the third is
  // essential: a plain literal converted to std::string would end at the zero byte.
  const std::string cases[] = {
      R"({"Action":"run","Test":")" + std::string(1 << 20, 'x'),
      "{\"Action\":\"run\",\"x\":" + std::string(200000, '[') + std::string(200000, ']') + "}\n{}\n",
      "{\"Action\":\"pass\",\"Test\":\"\xff\xfe\"}\n{\x00}\n"s,
      std::string(100000, '{') + "\n" + std::string(100000, '}'),
  };
  for (const std::string& input : cases) {
    const Compressed c = run_compress(plugin, input);
    // Even for input it cannot make sense of, the plugin must not return more text than it was
    // given.
    EXPECT_LE(c.text.size(), input.size());
    (void)plugin.detect(slice_of(input));
    (void)plugin.decompress(c.text, c.manager->snapshot());
  }
}

}  // namespace
}  // namespace brevitron

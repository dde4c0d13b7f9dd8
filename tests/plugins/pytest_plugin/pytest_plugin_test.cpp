#include "plugins/pytest_plugin/pytest_plugin.hpp"

#include "core/dictionary/token_registry.hpp"
#include "core/text/whitespace.hpp"
#include "plugins/plugin_test_support.hpp"
#include "support/plugin_harness.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace brevitron {
namespace {

using testing::expect_facts_kept;
using testing::read_test_data;
using testing_support::compress_once;
using testing_support::joined;
using testing_support::make_slice;
using testing_support::repeat;

std::string numbered(std::string_view prefix, std::string_view suffix, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += std::string(prefix) + std::to_string(i) + std::string(suffix) + "\n";
  return out;
}

// A listing names a "pytest" binary or package, but is no test run.
TEST(PytestTest, ListingIsNoRun) {
  for (const char* name : {"ls_1_usr_bin.txt", "find_ls.txt"}) {
    SCOPED_TRACE(name);
    const std::string listing = testing::read_test_data("ls_listing", name);
    ASSERT_NE(listing.find("pytest"), std::string::npos);
    EXPECT_FALSE(PytestPlugin().detect(make_slice(listing)).matched);
  }
}

TEST(PytestTest, Detect) {
  struct Case {
    const char* name;
    std::string_view text;
    bool matched;
  };
  const Case cases[] = {
      {"SessionBanner", "===== Test Session Starts =====\n", true},
      {"Collected", "collected 3 items\n", true},
      {"TestId", "tests/a.py::test_x PASSED\n", true},
      {"ShortSummary", "=== short test summary info ===\n", true},
      {"Unrelated", "cargo build\n", false},
      {"FailureDetail", "    def f(x):\n>       assert x\nE       AssertionError: assert 0\n", true},
      {"ErrorMarkAlone", "E       nothing else\n", false},
      {"JunitReportNamingPytest", "<?xml version=\"1.0\"?>\n<testsuites><testsuite name=\"pytest\">\n", false},
      // Any ASCII case, anywhere, the slice's first and last bytes included.
      {"UpperCase", "=== SHORT TEST SUMMARY INFO ===", true},
      {"CommandIsWholeSlice", "pytest", true},
      {"HeaderNamesVersion", "platform linux -- Python 3.11.2, pytest-7.2.1, pluggy-1.0.0\n", true},
      {"UsageError", "ERROR: usage: pytest [options] [file_or_dir]\npytest: error: unrecognized arguments: --bad\n", true},
      {"PromptedCommand", "$ python3 -m pytest -q tests\n..F\n", true},
      {"TracedCommand", "+ pytest -x\n", true},
      // Package tools, logs and prose name pytest, but are no run.
      {"ProseWord", "RUNNING PYTEST NOW", false},
      {"DpkgLog", "2026-12-16 22:40:31 install python3-pytest:all <none> 7.2.1-2\n"
                  "2026-12-16 22:40:47 status installed python3-pytest:all 7.2.1-2\n", false},
      {"AptSearch", "python3-pytest - Simple, powerful testing in Python3\n"
                    "python3-pytest-bdd - BDD plugin for py.test\n", false},
      {"AptPolicy", "python3-pytest:\n  Installed: 7.2.1-2\n  Candidate: 7.2.1-2\n", false},
      {"PipWarning", "WARNING: Package(s) not found: pytest\n", false},
      {"CommandOfOtherTool", "$ apt-get install -y python3-pytest mypy\n", false},
      {"LongerCommandName", "$ pytest-watch\n", false},
      {"WordEndsSlice", "x ::TEST_", true},
      {"CollectedNeedsItsBlank", "collected", false},
      {"WordCutShort", "pytes", false},
      {"WordSplitAcrossLines", "short test\nsummary info", false},
      // Only ASCII letters fold: a dotless or dotted I does not stand for "i".
      {"NonAsciiLetterIsNoMatch", "short test summary \u0131nfo", false},
  };
  const PytestPlugin plugin;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Detection d = plugin.detect(make_slice(c.text));
    EXPECT_EQ(d.matched, c.matched);
    EXPECT_FLOAT_EQ(d.confidence, 0.9F);
  }
}

TEST(PytestTest, CompactPytest) {
  struct Case {
    const char* name;
    std::string input;
    std::string want;
  };
  const std::string head = "=== test session starts ===\n";
  const std::vector<Case> cases = {
      // pytest's closing line is the run's own count, and it is kept.
      {"ClosingLineCounts",
       head + "collected   2 items\ntests/test_a.py::test_one PASSED   [ 50%]\ntests/test_a.py::test_two FAILED [100%]\n"
              "=== 5 failed, 9 passed in 0.1s ===\n",
       "=== test session starts ===\ncollected 2 items\nPYTEST: passed=9 failed=5 skipped=0 errors=0 xfail=0 xpass=0\n"
       "FAILED tests/test_a.py::test_two\n5 failed, 9 passed in 0.1s"},
      {"VerboseResultsWithoutClosingLine",
       head + "tests/test_a.py::test_one PASSED   [ 50%]\ntests/test_a.py::test_two FAILED [100%]\n",
       "=== test session starts ===\nPYTEST: passed=1 failed=1 skipped=0 errors=0 xfail=0 xpass=0\n"
       "FAILED tests/test_a.py::test_two"},
      {"QuietRunReadsSummaryLine", head + "..F.\n==== 2 failed, 8 passed, 1 warning in 0.52s ====\n",
       "=== test session starts ===\nPYTEST: passed=8 failed=2 skipped=0 errors=0 xfail=0 xpass=0\n"
       "2 failed, 8 passed, 1 warning in 0.52s"},
      // The first line is written as the anchor, so no note counts it as left out.
      {"UnpaddedClosingLine", "..F\n1 failed, 2 passed in 0.02s\n",
       "..F\nPYTEST: passed=2 failed=1 skipped=0 errors=0 xfail=0 xpass=0\n1 failed, 2 passed in 0.02s"},
      {"AnchorInFailureSourceNotCounted",
       "    def test_x():\n        y = 1\n>       assert y == 2\nE       assert 1 == 2\n\ntests/t.py:3: AssertionError\n",
       "def test_x():\n>       assert y == 2\nE       assert 1 == 2\ntests/t.py:3: AssertionError\n\u2026 1 line omitted"},
      // A verbose result gives way to the short test summary's line for the same test. The summary's lines
      // for passing tests (-rA) are in the count, and a note says they were left out.
      {"SummaryLineNamesTheFailureOnce",
       head + "t.py::test_a FAILED\n=== short test summary info ===\nPASSED t.py::test_b\nPASSED t.py::test_c\n"
              "FAILED t.py::test_a - assert 1 == 2\n=== 1 failed, 2 passed in 0.1s ===\n",
       "=== test session starts ===\nPYTEST: passed=2 failed=1 skipped=0 errors=0 xfail=0 xpass=0\n"
       "FAILED t.py::test_a - assert 1 == 2\n\u2026 2 lines omitted\n1 failed, 2 passed in 0.1s"},
      // A parametrized id may hold blanks inside its brackets: the failure is
      // named whole, and once when the short test summary names it too.
      {"BlankInsideParametersWithoutSummary",
       head + "t.py::test_p[with space] FAILED   [ 50%]\nt.py::test_p[one] PASSED   [100%]\n=== 1 failed, 1 passed in 0.1s ===\n",
       "=== test session starts ===\nPYTEST: passed=1 failed=1 skipped=0 errors=0 xfail=0 xpass=0\n"
       "FAILED t.py::test_p[with space]\n1 failed, 1 passed in 0.1s"},
      {"BlankInsideParametersWithSummary",
       head + "t.py::test_p[a [1] b] FAILED   [100%]\n=== short test summary info ===\n"
              "FAILED t.py::test_p[a [1] b] - assert 1 == 2\n=== 1 failed in 0.1s ===\n",
       "=== test session starts ===\nPYTEST: passed=0 failed=1 skipped=0 errors=0 xfail=0 xpass=0\n"
       "FAILED t.py::test_p[a [1] b] - assert 1 == 2\n1 failed in 0.1s"},
      {"SummaryIgnoresCase", head + "3 PASSED in 1s\n",
       "=== test session starts ===\nPYTEST: passed=3 failed=0 skipped=0 errors=0 xfail=0 xpass=0"},
      {"RerunsFromClosingLine", head + "t.py::test_a RERUN\n== 1 passed, 2 rerun in 1s ==\n",
       "=== test session starts ===\nPYTEST: passed=1 failed=0 skipped=0 errors=0 xfail=0 xpass=0 reruns=2\n"
       "RERUN t.py::test_a\n1 passed, 2 rerun in 1s"},
      {"XdistWorkers",
       head + "created: 2/2 workers\n[gw0] [ 50%] PASSED t.py::test_a\n[gw1] [100%] ERROR t.py::test_b\n",
       "=== test session starts ===\nPYTEST: passed=1 failed=0 skipped=0 errors=1 xfail=0 xpass=0\n"
       "XDIST: created: 2/2 workers\nERROR t.py::test_b"},
      {"XdistIdWithBlanksInsideParameters",
       head + "[gw0] [ 50%] FAILED t.py::test_p[us east] \n[gw1] [100%] PASSED t.py::test_p[ok] \n"
              "=== 1 failed, 1 passed in 0.1s ===\n",
       "=== test session starts ===\nPYTEST: passed=1 failed=1 skipped=0 errors=0 xfail=0 xpass=0\n"
       "FAILED t.py::test_p[us east]\n1 failed, 1 passed in 0.1s"},
      {"OutcomesOfEveryKind",
       head + "t.py::a SKIPPED\nt.py::b XFAIL\nt.py::c XPASS\nt.py::d ERROR\n",
       "=== test session starts ===\nPYTEST: passed=0 failed=0 skipped=1 errors=1 xfail=1 xpass=1\nERROR t.py::d"},
      {"InfoLines",
       head + "generated xml file: /tmp/report.xml\nTOTAL    120   30    75%\nTOTAL lines\n"
              "FAIL Required test coverage of 80% not reached.\n",
       "=== test session starts ===\nJUNITXML: generated xml file: /tmp/report.xml\nCOVERAGE: TOTAL 120 30 75%\n"
       "FAIL Required test coverage of 80% not reached."},
      // A --tb=line failure, a summary line and an exception message keep
      // their runs of spaces: they may be what the failure is about.
      {"SpacesInFailuresStay",
       head + "=== FAILURES ===\n/src/t.py:7: AssertionError: assert '> a\\n>   \\n' == '> a\\n  \\n'\n"
              "=== short test summary info ===\nFAILED t.py::test_q - ValueError: bad value: 'x  y'\n"
              "=== 1 failed in 0.1s ===\n",
       "=== test session starts ===\nPYTEST: passed=0 failed=1 skipped=0 errors=0 xfail=0 xpass=0\n"
       "/src/t.py:7: AssertionError: assert '> a\\n>   \\n' == '> a\\n  \\n'\n"
       "FAILED t.py::test_q - ValueError: bad value: 'x  y'\n1 failed in 0.1s"},
      // The durations asked for stay under their banner, with pytest's note
      // on the ones it hid; past the first dozen, the rest are counted.
      {"Durations",
       head + "=== slowest 5 durations ===\n0.02s call     t.py::test_a\n0.01s setup    t.py::test_b\n\n"
              "(3 durations < 0.005s hidden.  Use -vv to show these durations.)\n=== 2 passed in 0.1s ===\n",
       "=== test session starts ===\nPYTEST: passed=2 failed=0 skipped=0 errors=0 xfail=0 xpass=0\n"
       "slowest 5 durations\n0.02s call t.py::test_a\n0.01s setup t.py::test_b\n"
       "(3 durations < 0.005s hidden.  Use -vv to show these durations.)\n2 passed in 0.1s"},
      {"ManyDurations", head + "=== slowest durations ===\n" + numbered("0.01s call t.py::test_", "", 14),
       "=== test session starts ===\nslowest durations\n" + numbered("0.01s call t.py::test_", "", 12) +
           "\u2026 2 lines omitted"},
      {"OnlyAnchorComesBackUnchanged", head + "nothing here\n", head + "nothing here\n"},
      // A listing whose paths name pytest is no run: every line stays.
      {"ListingNamingPytestUnchanged",
       "4.0K\t/usr/share/doc/python3-pytest\n8.0K\t/usr/share/perl5/Error\n12K\t/usr/share/doc\n"
       "16K\t/usr/lib/python3/dist-packages/_pytest\n",
       "4.0K\t/usr/share/doc/python3-pytest\n8.0K\t/usr/share/perl5/Error\n12K\t/usr/share/doc\n"
       "16K\t/usr/lib/python3/dist-packages/_pytest\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PytestPlugin::compact_pytest(c.input, nullptr), c.want);
  }
}

// Result lines are read without the pattern while their bytes are ASCII; white
// space and word characters beyond ASCII must read as the pattern reads them.
TEST(PytestTest, ResultLineShapes) {
  struct Case {
    const char* name;
    std::string line;
    bool counted;
  };
  const std::vector<Case> cases = {
      {"Blank", "t.py::a PASSED", true},
      {"Tab", "t.py::a\tPASSED", true},
      {"NoBreakSpace", "t.py::a\u00a0PASSED", true},
      {"EmSpace", "t.py::a\u2003PASSED", true},
      {"NonAsciiId", "t.py::caf\u00e9 PASSED", true},
      {"PunctuationAfter", "t.py::a PASSED:", true},
      {"NoBreakSpaceAfter", "t.py::a PASSED\u00a0x", true},
      {"LetterAfter", "t.py::a PASSEDX", false},
      {"UnderscoreAfter", "t.py::a PASSED_", false},
      {"DigitAfter", "t.py::a PASSED2", false},
      {"NonAsciiLetterAfter", "t.py::a PASSED\u00e9", false},
      {"NothingBeforeSeparator", "::a PASSED", false},
      {"NothingAfterSeparator", "t.py:: PASSED", false},
      {"LaterSeparatorCounts", "t.py::a:: PASSED", true},
      {"SeparatorNotInFirstWord", "t.py a::b PASSED", false},
      {"StatusNotSecondWord", "t.py::a x PASSED", false},
      {"BlankInsideParameters", "t.py::a[x y] PASSED", true},
      {"BracketNeverCloses", "t.py::a[x PASSED", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = PytestPlugin::compact_pytest("=== session ===\n" + c.line + "\n", nullptr);
    EXPECT_EQ(out.find("PYTEST: passed=1 ") != std::string::npos, c.counted) << out;
  }
}

// A failure keeps its header, places, failing source line and first quoted
// lines; what it leaves out is counted at its end. Info lines past the eighth
// are counted too.
TEST(PytestTest, FailureKeepsPlacesAndCountsTheRest) {
  const std::string input = "=== session ===\n" + numbered("created: worker gw", "", 10) +
                            "=== FAILURES ===\n___ test_x ___\n\n    def test_x():\n        helper()\n\n"
                            "tests/test_a.py:3: \n_ _ _ _ _ _\n\nqty = -1\n\n    def helper():\n"
                            ">       assert 0 == 1\n" +
                            numbered("E       assert ", " == 1", 14) + "\ntests/test_a.py:9: AssertionError\n"
                            "--- Captured stdout call ---\nloading cart\n"
                            "=== short test summary info ===\nFAILED tests/test_a.py::test_x - assert 0 == 1\n";
  const std::string out = PytestPlugin::compact_pytest(input, nullptr);
  const std::string want = "=== session ===\n" + numbered("XDIST: created: worker gw", "", 8) +
                           // The source and exception lines keep their spacing, as the user's text.
                           "\u2026 2 lines omitted\n_ test_x _\ntests/test_a.py:3:\n>       assert 0 == 1\n" +
                           numbered("E       assert ", " == 1", 12) +
                           "tests/test_a.py:9: AssertionError\nCaptured stdout call\n"
                           // Three source lines, the locals line, the 13th and 14th quoted lines, the captured line.
                           "\u2026 7 lines omitted\nFAILED tests/test_a.py::test_x - assert 0 == 1";
  EXPECT_EQ(out, want);
}

// The lines a failure block keeps whatever else it holds, and those it counts.
TEST(PytestTest, FailureLinesKeptOrCounted) {
  struct Case {
    const char* line;
    bool kept;
  };
  const Case cases[] = {
      {"tests/test_a.py:12: AssertionError", true},
      {"tests/test_a.py:3: mylib.errors.Oops", true},
      {"tests/test_a.py:12: in helper", true},
      {"/src/shop/cart.py:23: ValueError: quantity must be positive, got -1", true},
      {"ImportError while loading conftest '/src/tests/conftest.py'.", true},
      {"KeyboardInterrupt", true},
      // How the run's command or job ended, in a shell's or CI runner's words.
      {"The command \"python3 -m pytest -x tests\" exited with 1.", true},
      {"Done. Your build exited with 1.", true},
      {"ERROR: Job failed: exit code 1", true},
      {"Exited with code exit status 1", true},
      {"    helper(x)", false},
      {"qty = -1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // Past the quoted lines' cap, so only a line kept for what it is stays.
    const std::string input =
        "=== FAILURES ===\n___ test_a ___\n" + numbered("E   assert ", " == 1", 12) + c.line + "\n";
    const std::string out = PytestPlugin::compact_pytest(input, nullptr);
    const std::string tail = c.kept ? "\n" + std::string(text::trim(c.line)) : std::string("\n\u2026 1 line omitted");
    EXPECT_TRUE(out.ends_with(tail)) << out;
  }
}

// An assertion's diff, a message and captured output keep their trailing
// blanks: the failure may be about them.
TEST(PytestTest, TrailingBlanksOfMessagesStay) {
  const std::string input =
      "=================================== FAILURES ===================================\n"
      "_________________________________ test_spaces __________________________________\n"
      "test_sp.py:3: in test_spaces\n"
      "    assert '> a\\n>   \\n> b\\n' == '> a\\n  \\n> b\\n'\n"
      "E   AssertionError: assert '> a\\n>   \\n> b\\n' == '> a\\n  \\n> b\\n'\n"
      "E       > a\n"
      "E     -   \n"
      "E     + >   \n"
      "E     ? ++\n"
      "E       > b\n"
      "----------------------------- Captured stdout call -----------------------------\n"
      "row\t1   \n"
      "=========================== short test summary info ============================\n"
      "FAILED test_sp.py::test_spaces - AssertionError: assert '> a\\n>   \\n> b\\n' ==...\n"
      "============================== 1 failed in 0.16s ===============================\n";
  const std::string out = PytestPlugin::compact_pytest(input, nullptr);
  for (std::string_view line : {"\nE     -   \n", "\nE     + >   \n", "\nrow\t1   \n"}) {
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
  }
}

// Real runs under every --tb mode, -rA, -v, -q and -x, a conftest and a module
// that fail to import, and a passing run: every failing test's id, place and
// reason, every report line of -rA, the warnings and pytest's own counts stay.
TEST(PytestTest, RealRunsKeepEveryFailure) {
  const char* const files[] = {"six_failures.txt",          "cart_auto_verbose.txt",   "cart_long_report_all.txt",
                               "cart_short_report_all.txt", "cart_line_quiet.txt",     "cart_native_report_all.txt",
                               "cart_no_traceback.txt",     "cart_stop_first.txt",     "cart_passing.txt",
                               "cart_conftest_error.txt",   "cart_collection_error.txt"};
  const PytestPlugin plugin;
  for (const char* file : files) {
    SCOPED_TRACE(file);
    const std::string input = read_test_data("pytest", file);
    const std::string out = joined(compress_once(plugin, input));
    EXPECT_LE(out.size(), input.size());
    expect_facts_kept("pytest", file, out, plugin.decompress(out, Dictionary{}));
  }
}

TEST(PytestTest, TestIdsBecomePathTokensAndComeBack) {
  auto manager = std::make_shared<DictionaryManager>();
  EXPECT_EQ(PytestPlugin::compact_test_id("tests/test_a.py::test_one", manager.get()), "tests/test_a.py::test_one");
  EXPECT_EQ(PytestPlugin::compact_test_id("no_separator", manager.get()), "no_separator");
  const std::string id = PytestPlugin::compact_test_id("tests/unit/test_cart.py::TestCart::test_add[2]", manager.get());
  EXPECT_TRUE(id.starts_with("$P")) << id;
  EXPECT_TRUE(id.ends_with("/test_cart.py::TestCart::test_add[2]")) << id;

  const PytestPlugin plugin;
  const std::string input =
      "============================= test session starts ==============================\n"
      "collected 40 items\n\n"
      "tests/unit/test_cart.py::TestCart::test_add FAILED\n" +
      repeat("tests/unit/test_cart.py::TestCart::test_ok PASSED\n", 30);
  const std::string out = joined(compress_once(plugin, input, manager));
  EXPECT_NE(out.find("PYTEST: passed=30 failed=1"), std::string::npos);
  const std::string back = testing_support::rehydrated_with(plugin, out, testing_support::dictionary_of(*manager));
  EXPECT_NE(back.find("FAILED tests/unit/test_cart.py::TestCart::test_add"), std::string::npos) << back;
}

TEST(PytestTest, CompressKeepsErrorSignalAndNeverExpands) {
  const PytestPlugin plugin;
  // The compact form lost the word "error"; the first such line is kept.
  const std::string input = "\x1b[1m=== test session starts ===\x1b[0m\n" +
                            repeat("platform linux -- Python 3.12.1, pluggy-1.4.0\n", 4) + "collected 5 items\n" +
                            "INTERNALERROR> Traceback (most recent call last):\n";
  EXPECT_EQ(joined(compress_once(plugin, input)),
            "=== test session starts ===\ncollected 5 items\nINTERNALERROR> Traceback (most recent call last):");
  EXPECT_EQ(joined(compress_once(plugin, "pytest\nt.py::a PASSED\n")), "pytest\nt.py::a PASSED\n");
}

// A short quiet run: its counts line and the note for the progress line cost
// more than the two banner rules they replace, which a tokenizer reads for a
// token or two each. The run comes back as pytest wrote it.
TEST(PytestTest, ShortQuietRunDoesNotGrow) {
  const PytestPlugin plugin;
  const std::string rule(35, '=');
  for (const std::string& input : {
           "$ pytest --tb=line -q test_units.py\n" + std::string(6, '.') + "F" + std::string(20, '.') + "F" +
               std::string(22, ' ') + "[100%]\n" + rule + " FAILURES " + rule + "\n" +
               "/srv/app/test_units.py:33: AssertionError: 0 != 1\n/srv/app/test_units.py:105: KeyError: 'cfg'\n" +
               std::string(27, '=') + " short test summary info " + std::string(28, '=') + "\n" +
               "FAILED test_units.py::T::test_14 - AssertionError: 0 != 1\n"
               "FAILED test_units.py::T::test_err - KeyError: 'cfg'\n2 failed, 27 passed in 0.09s\n",
           "$ pytest -q --tb=short one/test_one.py\nF." + std::string(71, ' ') + "[100%]\n" + rule + " FAILURES " +
               rule + "\n" + std::string(36, '_') + " test_a " + std::string(36, '_') + "\n" +
               "one/test_one.py:1: in test_a\n    def test_a(): assert 1 == 2\nE   assert 1 == 2\n" +
               std::string(27, '=') + " short test summary info " + std::string(28, '=') + "\n" +
               "FAILED one/test_one.py::test_a - assert 1 == 2\n1 failed, 1 passed in 0.06s\n",
       }) {
    EXPECT_EQ(joined(compress_once(plugin, input)), input);
  }
}

TEST(PytestTest, HostileInputReturns) {
  const PytestPlugin plugin;
  const std::string huge = "pytest " + std::string(1'000'000, ':') + " PASSED\n" + std::string(500'000, '9') + " failed in\n";
  const std::string binary = std::string("pytest\x00\xff::test_\xfe PASSED\n", 23) + "E   \x80\n";
  const std::string truncated = "=== test session starts ===\ncollected 3 it";
  for (const std::string* input : std::vector<const std::string*>{&huge, &binary, &truncated}) {
    const auto start = std::chrono::steady_clock::now();
    const CompressResult result = compress_once(plugin, *input);
    EXPECT_EQ(result.tokens.size(), 1u);
    EXPECT_LE(joined(result).size(), input->size());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  }
}

}  // namespace
}  // namespace brevitron

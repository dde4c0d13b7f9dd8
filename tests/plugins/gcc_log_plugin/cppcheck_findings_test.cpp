/*
 * Tests how the build log plugin treats the output of a static analyser that prints findings as
 * place, severity, message and rule id. One shortened run serves the tests: a line reader splits a
 * finding into its parts, a check decides whether a text is such a run, and a compaction drops
 * quotes and joins recurring findings. The last test goes through the plugin itself and compares
 * its output with the findings read from the input.
 */
#include "plugins/gcc_log_plugin/gcc_log_plugin.hpp"

#include "core/text/lines.hpp"
#include "support/plugin_harness.hpp"

#include <gtest/gtest.h>

#include <string>

namespace brevitron {
namespace {

using testing::compress_one;

// A run of the analyser as it printed it (shortened): progress lines, each
// finding with its quoted source and caret, a finding with notes.
constexpr std::string_view kRun =
    "Checking src/a.c ...\n"
    "src/a.c:8:15: style: Variable 'spare' is assigned a value that is never used. [unreadVariable]\n"
    "    int spare = 0;\n"
    "              ^\n"
    "src/a.c:13:12: warning: Uninitialized variable: result [uninitvar]\n"
    "    return result;\n"
    "           ^\n"
    "src/a.c:10:11: note: Assuming condition is false\n"
    "    if (n < m) result = n;\n"
    "          ^\n"
    "src/a.c:13:12: note: Uninitialized variable: result\n"
    "    return result;\n"
    "           ^\n"
    "1/2 files checked 50% done\n"
    "Checking src/util/b.c ...\n"
    "src/util/b.c:8:15: style: Variable 'spare' is assigned a value that is never used. [unreadVariable]\n"
    "    int spare = 1;\n"
    "              ^\n"
    "src/util/b.c:4:0: style: The function 'helper' is never used. [unusedFunction]\n"
    "static int helper(int x) { return x * 2; }\n"
    "^\n"
    "2/2 files checked 100% done\n";

TEST(AnalyserFindingsTest, ReadsTheFindingsOfARunOnly) {
  const std::optional<gcc_log::AnalyserFinding> f =
      gcc_log::read_analyser_finding("src/a.c:8:15: style: Variable 'x' is unused. [unreadVariable]");
  // Fatal, because the following lines look inside the optional.
  ASSERT_TRUE(f.has_value());
  EXPECT_EQ(f->place, "src/a.c:8:15");
  EXPECT_EQ(f->severity, "style");
  EXPECT_EQ(f->id, "unreadVariable");
  // A quoted source line has neither place nor severity and yields nothing.
  EXPECT_FALSE(gcc_log::read_analyser_finding("    int spare = 0;").has_value());

  struct Case {
    const char* name;
    std::string_view text;
    bool run;
  };
  // A run needs more than one finding with a rule id, and a severity that compilers do not use,
  // such as style. Two errors with rule ids are therefore still no run.
  const Case cases[] = {
      {"AnalyserRun", kRun, true},
      // A compiler names its warning's flag, which is no rule id.
      {"CompilerWarnings",
       "a.c:1:2: warning: unused variable 'x' [-Wunused-variable]\n"
       "a.c:3:2: warning: unused variable 'y' [-Wunused-variable]\n"
       "a.c:5:2: style: Variable 'z' is never used. [unusedVariable]\n",
       false},
      {"OneFindingIsNoRun", "a.c:5:2: style: Variable 'z' is never used. [unusedVariable]\n", false},
      {"NoOwnSeverity",
       "a.c:1:2: error: Null pointer dereference [nullPointer]\n"
       "b.c:1:2: error: Null pointer dereference [nullPointer]\n",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(gcc_log::reads_as_analyser_findings(c.text), c.run);
  }
}

TEST(AnalyserFindingsTest, QuotesGoAndRecurringFindingsKeepEveryPlace) {
  // The finding that occurs in two files stands where it was first seen, with both places in
  // braces after their shared directory "src/". Of the progress lines only the last total remains.
  // Notes keep their place although they carry no rule id.
  EXPECT_EQ(gcc_log::compact_analyser_findings(kRun),
            "src/{a.c:8:15, util/b.c:8:15}: style: Variable 'spare' is assigned a value that is never used. "
            "[unreadVariable]\n"
            "src/a.c:13:12: warning: Uninitialized variable: result [uninitvar]\n"
            "src/a.c:10:11: note: Assuming condition is false\n"
            "src/a.c:13:12: note: Uninitialized variable: result\n"
            "src/util/b.c:4:0: style: The function 'helper' is never used. [unusedFunction]\n"
            "2/2 files checked 100% done\n");
}

// Through the plugin every finding's place, severity, message and id reach
// the reader, and the text shrinks.
TEST(AnalyserFindingsTest, PluginKeepsEachFinding) {
  const GccLogPlugin plugin;
  const std::string out = compress_one(plugin, std::string(kRun)).text;
  EXPECT_LT(out.size(), kRun.size());
  for (std::string_view line : text::lines(kRun, text::LineBreaks::kLf)) {
    const std::optional<gcc_log::AnalyserFinding> f = gcc_log::read_analyser_finding(line);
    // Quotes, carets and progress lines are no findings and may be missing from the output.
    if (!f) continue;
    // Joined places share a directory prefix, so the full path need not appear:
    // "src/util/b.c:8:15" is looked up as "b.c:8:15". Without a slash, rfind returns npos, which
    // plus one is 0, and the whole place is kept.
    const std::string_view place = f->place.substr(f->place.rfind('/') + 1);
    bool found = false;
    for (std::string_view o : text::lines(out, text::LineBreaks::kLf)) {
      // Place and message must meet on one output line; found on separate lines they would not
      // prove that the finding survived.
      found = found || (o.contains(place) && o.contains(f->rest));
    }
    EXPECT_TRUE(found) << line << "\n" << out;
  }
}

}  // namespace
}  // namespace brevitron

/*
 * Checks how consecutive build progress lines are folded into one record, first on the run finder
 * alone and then through the whole plugin. The table cases split a short text into lines, ask for
 * a run at the first one, and compare both the joined record and the number of lines it covers.
 * The last test compresses a full log and compares the entire output, so order and untouched lines
 * count too.
 */
#include "plugins/gcc_log_plugin/gcc_log_plugin.hpp"

#include "core/text/lines.hpp"
#include "support/plugin_harness.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace brevitron {
namespace {

using testing::compress_one;

// Only index 0 is tried, so a case must put the line that should open the run first in its text.
std::optional<gcc_log::ProgressRun> run_of(std::string_view text) {
  const std::vector<std::string_view> lines = text::lines(text, text::LineBreaks::kLf);
  return gcc_log::progress_run_at(lines, 0);
}

TEST(ProgressRunsTest, JoinsObjectsBuiltInARow) {
  struct Case {
    const char* name;
    std::string input;
    std::string record;  // empty: no run opens at the first line
    // Input lines the run takes up, not lines in the text: the first case has four lines but
    // expects 3, since the linking line stays outside.
    std::size_t lines = 0;
  };
  // The shared directory moves in front of the braces and a shared ending such as ".cpp.o" behind
  // them. With m.cpp.o and n.cc.o the endings differ, so the names stay whole inside, although
  // both end in ".o". Equal steps are written once: 40 and 40 give "[40%]". Where the second line
  // cannot join the first, no run is expected, as one line alone makes none.
  const Case cases[] = {
      {"MakefileStepsAndOneDirectory",
       "[  0%] Building CXX object CMakeFiles/core.dir/src/text/lines.cpp.o\n"
       "[  1%] Building CXX object CMakeFiles/core.dir/src/text/split.cpp.o\n"
       "[  2%] Building CXX object CMakeFiles/core.dir/src/text/utf8.cpp.o\n"
       "[  2%] Linking CXX static library libcore.a\n",
       "[0..2%] Building CXX object CMakeFiles/core.dir/src/text/{lines,split,utf8}.cpp.o", 3},
      {"SubdirectoriesKeepTheirPart",
       "[ 40%] Building C object CMakeFiles/app.dir/src/a/x.c.o\n"
       "[ 40%] Building C object CMakeFiles/app.dir/src/b/y.c.o\n",
       "[40%] Building C object CMakeFiles/app.dir/src/{a/x,b/y}.c.o", 2},
      {"NinjaStepsKeepTheirTotal",
       "[3/40] Building CXX object CMakeFiles/t.dir/m.cpp.o\n"
       "[4/40] Building CXX object CMakeFiles/t.dir/n.cc.o\n",
       "[3..4/40] Building CXX object CMakeFiles/t.dir/{m.cpp.o,n.cc.o}", 2},
      {"LanguageChangeEndsTheRun",
       "[ 10%] Building C object CMakeFiles/t.dir/a.c.o\n"
       "[ 20%] Building CXX object CMakeFiles/t.dir/b.cpp.o\n",
       "", 0},
      {"NoSharedDirectoryEndsTheRun",
       "[ 10%] Building C object a/x.c.o\n"
       "[ 20%] Building C object b/y.c.o\n",
       "", 0},
      {"BracesInANameStayAsWritten",
       "[ 10%] Building C object t/a,b.c.o\n"
       "[ 20%] Building C object t/c.c.o\n",
       "", 0},
      {"MoreOnTheLineStaysAsWritten",
       "[ 10%] Building C object t/a.c.o (cached)\n"
       "[ 20%] Building C object t/c.c.o\n",
       "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<gcc_log::ProgressRun> run = run_of(c.input);
    if (c.record.empty()) {
      // The streamed record is read only when the check fails, which is when the run holds a
      // value.
      EXPECT_FALSE(run.has_value()) << run->record;
      continue;
    }
    // Must be an ASSERT: it leaves the test before the lines below dereference an empty optional.
    ASSERT_TRUE(run.has_value());
    EXPECT_EQ(run->record, c.record);
    EXPECT_EQ(run->lines, c.lines);
  }
}

// The runs stay in their place among the build's other lines, and a warning
// between two runs keeps its place and its count.
TEST(ProgressRunsTest, RunsStayInOrderAroundDiagnostics) {
  // The warning splits four objects into two pairs, 0 with 1 and 2 with 3. Joined steps lose their
  // padding, while the single "[  4%]" lines keep theirs.
  const std::string log =
      "[  0%] Building CXX object CMakeFiles/core.dir/src/lines.cpp.o\n"
      "[  1%] Building CXX object CMakeFiles/core.dir/src/split.cpp.o\n"
      "src/split.cpp:7:3: warning: unused variable 'n' [-Wunused-variable]\n"
      "[  2%] Building CXX object CMakeFiles/core.dir/src/utf8.cpp.o\n"
      "[  3%] Building CXX object CMakeFiles/core.dir/src/words.cpp.o\n"
      "[  4%] Linking CXX static library libcore.a\n"
      "[  4%] Built target core\n";
  const GccLogPlugin plugin;
  EXPECT_EQ(compress_one(plugin, log).text,
            "[0..1%] Building CXX object CMakeFiles/core.dir/src/{lines,split}.cpp.o\n"
            "$GCC src/split.cpp:7:3 warning unused variable 'n' [-Wunused-variable]\n"
            "[2..3%] Building CXX object CMakeFiles/core.dir/src/{utf8,words}.cpp.o\n"
            "[  4%] Linking CXX static library libcore.a\n"
            "[  4%] Built target core\n"
            "[SUMMARY] 1 warnings\n");
}

}  // namespace
}  // namespace brevitron

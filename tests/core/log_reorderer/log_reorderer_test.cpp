#include "core/log_reorderer/log_reorderer.hpp"

#include "support/log_reorderer_probe.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brevitron {
namespace {

using Lines = std::vector<std::string>;

ReorderConfig enabled(std::uint64_t max_buffered = 100000, bool sticky = true, bool sort = true) {
  return ReorderConfig{max_buffered, true, sticky, sort};
}

// Feeds every line; returns what process_line handed on, then what flush returned.
std::pair<Lines, Lines> run(LogReorderer& r, const Lines& lines) {
  Lines handed;
  for (const std::string& line : lines) {
    for (std::string& out : r.process_line(line)) handed.push_back(std::move(out));
  }
  return {handed, r.flush()};
}

TEST(LogReordererTest, DisabledPassesEveryLineStraightThrough) {
  LogReorderer r(ReorderConfig::built_in());
  EXPECT_EQ(r.process_line("make[2]: b"), Lines{"make[2]: b"});
  EXPECT_EQ(r.process_line(""), Lines{""});
  EXPECT_TRUE(r.flush().empty());
}

TEST(LogReordererTest, KeysLinesByContext) {
  struct Case {
    const char* name;
    Lines before;  // lines fed first, to set a current key
    std::string line;
    std::string want;
  };
  const Case cases[] = {
      {"CompileWithOutputLast", {}, "gcc -c foo.c -o foo.o", "build_target:foo.o|foo.c"},
      // The output token is also the first token with a source ending.
      {"OutputBeforeSource", {}, "gcc -o foo.o foo.c", "build_target:foo.o|foo.o"},
      {"MsvcObjectOption", {}, "cl.exe /c foo.cpp /Fofoo.obj", "build_target:foo.obj|foo.cpp"},
      {"MsvcOutOption", {}, "link.exe /OUT:app.exe main.obj", "build_target:app.exe|main.obj"},
      {"ArchiverCreate", {}, "ar rcs libx.a a.o", "build_target:libx.a|a.o"},
      {"JarCreate", {}, "jar cvf app.jar Main.class", "build_target:app.jar"},
      {"JoinedOutputOption", {}, "clang -ofoo main.c", "build_target:foo|main.c"},
      {"DashOAsLastTokenSetsNoOutput", {}, "gcc -c foo.c -o", "build_target:foo.c"},
      // Option words are tried in a fixed order; a word that names no value leaves the earlier output.
      {"LaterOutputWins", {}, "gcc -o a.out -c x.c -o b.out", "build_target:b.out|x.c"},
      {"BareMsvcObjectOptionKeepsEarlier", {}, "cl.exe b.cpp /Foa.obj /Fo", "build_target:a.obj|b.cpp"},
      {"BareOutOptionNamesEmptyOutput", {}, "link.exe /OUT:a.exe m.obj /OUT:", "build_target:|m.obj"},
      {"BareDashOutReadsAsJoinedDashO", {}, "gcc x.c -out", "build_target:ut|x.c"},
      {"ArchiverWordsOnlyForAr", {}, "gcc cr libx.a a.c", "build_target:a.c"},
      // "cc" inside "success" runs the token scan, which finds nothing: the rules decide.
      {"BuildWordInsideAWord", {}, "[worker-1] success", "bracket_tag:worker-1"},
      {"ShellTraceAfterEmptyScan", {}, "+ cmake --build .", "shell_trace:cmake"},
      {"MakeId", {}, "make[3]: Entering directory '/src'", "make_id:3"},
      {"XcodeTarget", {}, "CompileSwift normal arm64 (in target 'Core' from project 'App')", "xcode_task:Core"},
      {"AndroidPid", {}, "01-02 03:04:05.678  1234  5678 I Tag: started", "android_log:1234"},
      {"NoKeyStaysSticky", {"make[1]: a"}, "plain words", "make_id:1"},
      {"FourSpacesContinue", {"make[1]: a"}, "    make[2]: indented", "make_id:1"},
      {"PipeContinues", {"make[1]: a"}, "  | make[2]: piped", "make_id:1"},
      {"CaretContinues", {"make[1]: a"}, "\t^~~~ make[2]", "make_id:1"},
      {"ThreeSpacesDoNotContinue", {"make[1]: a"}, "   make[2]: three", "make_id:2"},
      {"NothingYet", {}, "plain words", "default"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogReorderer r(enabled());
    for (const std::string& line : c.before) EXPECT_TRUE(r.process_line(line).empty());
    EXPECT_TRUE(r.process_line(c.line).empty());
    EXPECT_EQ(LogReordererProbe::current_key(r), c.want);
  }
}

TEST(LogReordererTest, FlushHandsGroupsOnTogether) {
  const Lines input = {"make[1]: a", "make[2]: b", "x", "make[1]: c"};
  struct Case {
    const char* name;
    ReorderConfig config;
    Lines input;
    Lines want;
  };
  const Case cases[] = {
      // x yields no key and stays with make_id:2.
      {"BuiltInFlags", enabled(), input, {"make[1]: a", "make[1]: c", "make[2]: b", "x"}},
      // Without sticky context x goes to "default", which sorts first.
      {"NotSticky", enabled(100000, false), input, {"x", "make[1]: a", "make[1]: c", "make[2]: b"}},
      {"FirstSeenOrder", enabled(100000, true, false), {"make[2]: b", "make[1]: a", "make[2]: c"},
       {"make[2]: b", "make[2]: c", "make[1]: a"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogReorderer r(c.config);
    const auto [handed, flushed] = run(r, c.input);
    EXPECT_TRUE(handed.empty());
    EXPECT_EQ(flushed, c.want);
    EXPECT_TRUE(r.flush().empty());
    // Flushing starts afresh: a line without a key goes to "default" again,
    // which sorts before make[0]'s group; kept with the last make job's key it would sort after.
    EXPECT_EQ(run(r, {"y", "make[0]: z"}).second, (Lines{"y", "make[0]: z"}));
  }
}

TEST(LogReordererTest, OverflowHandsOnTheOldestGroupsButNotTheCurrentOne) {
  LogReorderer r(enabled(2));
  EXPECT_TRUE(r.process_line("make[1]: a").empty());
  EXPECT_TRUE(r.process_line("make[2]: b").empty());
  EXPECT_EQ(r.process_line("make[3]: c"), Lines{"make[1]: a"});
  EXPECT_EQ(r.process_line("make[4]: d"), Lines{"make[2]: b"});
  EXPECT_EQ(r.flush(), (Lines{"make[3]: c", "make[4]: d"}));
}

TEST(LogReordererTest, OverflowStepsAreHalfTheGroups) {
  // Five groups of one line, opened b, a, d, c, e: the fifth line overflows a
  // buffer of four and hands on the two oldest groups.
  const Lines input = {"[b] 1", "[a] 2", "[d] 3", "[c] 4", "[e] 5"};
  struct Case {
    bool sort;
    Lines handed;
  };
  for (const Case& c : {Case{true, {"[a] 2", "[b] 1"}}, Case{false, {"[b] 1", "[a] 2"}}}) {
    SCOPED_TRACE(c.sort);
    LogReorderer r(enabled(4, true, c.sort));
    const auto [handed, flushed] = run(r, input);
    EXPECT_EQ(handed, c.handed);
    EXPECT_EQ(flushed.size(), 3u);
  }
}

TEST(LogReordererTest, OverflowKeepsASingleCurrentGroupWhole) {
  LogReorderer r(enabled(1));
  EXPECT_TRUE(r.process_line("[a] 1").empty());
  EXPECT_TRUE(r.process_line("[a] 2").empty());
  EXPECT_TRUE(r.process_line("continued").empty());
  EXPECT_EQ(r.flush(), (Lines{"[a] 1", "[a] 2", "continued"}));
}

}  // namespace
}  // namespace brevitron

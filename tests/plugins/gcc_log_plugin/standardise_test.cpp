#include "plugins/gcc_log_plugin/gcc_log_plugin.hpp"

#include "core/common/arena.hpp"
#include "core/common/regex.hpp"
#include "core/dictionary/dictionary_engine.hpp"
#include "core/dictionary/token_registry.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace brevitron {
namespace {

// Each line runs against a fresh registry, so the first path token is "$P1".
std::string standardise(std::string_view line, bool with_manager = true) {
  const DictionaryEngine engine =
      with_manager ? DictionaryEngine(std::make_shared<DictionaryManager>()) : DictionaryEngine();
  Arena arena;
  return std::string(
      gcc_log::compress_line_standardized(gcc_log::make_dir_re(), gcc_log::diagnostic_re(), line, engine, arena));
}

TEST(GccLogStandardiseTest, Records) {
  struct Case {
    const char* name;
    std::string_view line;
    std::string_view want;
  };
  const Case cases[] = {
      {"Blank", "", ""},
      {"WhiteSpaceOnly", "   \t", "   \t"},
      // Ninja's own words cost a model fewer tokens than any record of them.
      {"NinjaCxx", "[12/40] Building CXX object src/CMakeFiles/app.dir/main.cpp.o",
       "[12/40] Building CXX object src/CMakeFiles/app.dir/main.cpp.o"},
      {"NinjaLink", "[4/4] Linking CXX executable bin/app", "[4/4] Linking CXX executable bin/app"},
      {"NinjaOther", "[3/9] Generating version.h", "[3/9] Generating version.h"},
      {"CtestFailedHeader", "The following tests FAILED:", "$CTEST failed:"},
      {"CtestErrors", "Errors while running CTest", "$CTEST error"},
      {"CtestFailedEntry", "  7 - net_test (Failed)", "$CTEST fail 7 net_test"},
      {"CtestTimeoutEntry", "  8 - slow test (Timeout)", "$CTEST timeout 8 slow_test"},
      // A failure-list entry without a status word is not read as a result line.
      {"CtestEntryWithoutStatus", "  4 - Test #4 probe Passed", "  4 - Test #4 probe Passed"},
      {"CtestPassed", "1/3 Test #1: unit_core ......................   Passed    0.02 sec", "$CTEST pass #1 unit_core"},
      {"CtestFailed", "2/3 Test #2: net io ...........***Failed    0.01 sec", "$CTEST fail #2 net_io"},
      {"CtestTimeout", "3/3 Test #3: slow ....***Timeout  10.00 sec", "$CTEST timeout #3 slow"},
      {"CtestStart", "      Start  2: unit_io", "$CTEST start Start__2:_unit_io"},
      // Only CTest's "Start N:" opens a test; a Jenkins stage line is no test.
      {"StartOfPipeline", "Start of Pipeline", "Start of Pipeline"},
      {"StartWithoutNumber", "Start x: y", "Start x: y"},
      {"CtestTotalTimeIsNoResult", "Total Test time (real) =   0.03 sec", "Total Test time (real) =   0.03 sec"},
      {"CmakeCxxId", "-- The CXX compiler identification is GNU 13.2.0", "$CMAKE CXX=GNU 13.2.0"},
      {"CmakeCId", "-- The C compiler identification is Clang 17.0.6", "$CMAKE C=Clang 17.0.6"},
      // CMake's own words cost a model fewer tokens than a record of them.
      {"CmakeDetectDoneStaysAsWritten", "-- Detecting C compiler ABI info - done",
       "-- Detecting C compiler ABI info - done"},
      {"CmakeDetectSkippedStaysAsWritten", "-- Detecting CXX compile features - skipped",
       "-- Detecting CXX compile features - skipped"},
      {"CmakeCheckSkippedKeepsTheCompiler", "-- Check for working CXX compiler: /usr/bin/c++ - skipped",
       "$CMAKE check:skip CXX compiler /usr/bin/c++"},
      {"CmakeCheckSkippedOfC", "-- Check for working C compiler: /opt/gcc-13/bin/gcc - skipped",
       "$CMAKE check:skip C compiler $P1/gcc"},
      {"CmakeConfigured", "-- Configuring done", "$CMAKE configured"},
      {"CmakeGenerated", "-- Generating done", "$CMAKE generated"},
      {"CmakeConfiguredWithTimeIsNoRecord", "-- Configuring done (0.4s)", "-- Configuring done (0.4s)"},
      {"CmakeBuildDir", "-- Build files have been written to: /home/u/proj/build", "$CMAKE build_dir $P1/build"},
      {"LinkerSourceRef", "main.c:(.text+0x15): undefined reference to 'init_table'",
       "$LD main.c .text+0x15 undef init_table"},
      {"LinkerObject", "/usr/bin/ld: main.o: undefined reference to 'init_table'",
       "$LD main.o undefined reference to 'init_table'"},
      {"LinkerInFunction", "/usr/bin/ld: main.o: in function 'main': undefined reference to 'x'",
       "$LD main.o:main undefined reference to 'x'"},
      {"LinkerWithoutObject", "/usr/bin/ld: undefined reference", "/usr/bin/ld: undefined reference"},
      {"GccWarning", "src/a.c:10:5: warning: comparison of integer expressions of different signedness [-Wsign-compare]",
       "$GCC src/a.c:10:5 warning comparison of integer expressions of different signedness [-Wsign-compare]"},
      {"GccBehindProgress", "[ 40%] src/a.c:3:1: error: expected ';'", "[ 40%] $GCC src/a.c:3:1 error expected ';'"},
      {"GccFatalWithToken", "/home/u/proj/src/util.c:3:10: fatal error: net.h: No such file or directory",
       "$GCC $P1/util.c:3:10 fatal error net.h: No such file or directory"},
      {"GccMessagePaths", "x.c:1:1: note: declared in '/opt/vendor/sdk/include/api.h'",
       "$GCC x.c:1:1 note declared in '$P1/api.h'"},
      // Diagnostics are read without the pattern on plain lines; these shapes must read as the pattern reads them.
      {"GccDriveLetter", "C:\\src\\a.c:3:1: error: x", "$GCC C:\\src\\a.c:3:1 error x"},
      {"GccUnicodeDigit", "a.c:\u0663:2: error: x", "$GCC a.c:\u0663:2 error x"},
      {"GccNoBreakSpaceBeforeLevel", "a.c:1:2:\u00a0error: x", "$GCC a.c:1:2 error x"},
      {"GccNonAsciiMessage", "a.c:1:2: error: unused \u2018v\u2019", "$GCC a.c:1:2 error unused \u2018v\u2019"},
      {"GccNoBlankBeforeLevel", "a.c:1:2:error: x", "$GCC a.c:1:2 error x"},
      {"GccLevelWithoutBlankAfterColon", "a.c:1:2: error:x", "a.c:1:2: error:x"},
      {"GccPluralLevelIsNoRecord", "a.c:1:2: errors: x", "a.c:1:2: errors: x"},
      // With no match from the line start, one may start after a "]".
      {"GccAfterBracket", "x]a.c:1:2: error: e", "$GCC a.c:1:2 error e"},
      {"GccAfterBracketPastFailedStart", "x.c:1:z]y.c:3:4: error: e", "$GCC y.c:3:4 error e"},
      {"GccBracketInMessage", "name x.c:1:2: note: n ]", "$GCC name x.c:1:2 note n ]"},
      // A bracketed word inside a name is part of it: the file is another one without it.
      {"GccBracketedDirectory", "gen[2]/src/a.c:1:1: error: x", "$GCC $P1/a.c:1:1 error x"},
      {"GccBracketedDirectoryBehindProgress", "[ 40%] out[rc]/a.c:3:1: error: e", "[ 40%] $GCC out[rc]/a.c:3:1 error e"},
      {"GccBracketsInFileName", "x y[3]/a[1].c:2:4: warning: w", "$GCC x y[3]/a[1].c:2:4 warning w"},
      {"GccBracketBeforeBlankEndsAPrefix", "[build] a.c:1:2: error: e", "[build] $GCC a.c:1:2 error e"},
      {"MakeLeaving", "make[1]: Leaving directory '/home/u/proj/build'", "make[1] $MAKE 1 Leaving $P1/build"},
      {"MakeEnteringShortDir", "make[2]: Entering directory '/srv/x'", "make[2] $MAKE 2 Entering /srv/x"},
      {"Skipping", "skipping foo", " $SKIP foo"},
      {"IncludeChain", "In file included from /usr/include/stdio.h:27,", "In file included from $P1/stdio.h:27,"},
      {"MakeFailure", "make: *** [all] Error 2", "make: *** [all] Error 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(standardise(c.line), c.want);
  }
}

TEST(GccLogStandardiseTest, WithoutManagerPathsStay) {
  EXPECT_EQ(standardise("make[1]: Leaving directory '/home/u/proj/build'", false),
            "make[1] $MAKE 1 Leaving /home/u/proj/build");
  EXPECT_EQ(standardise("/home/u/proj/src/a.cc:1:2: error: x", false), "$GCC /home/u/proj/src/a.cc:1:2 error x");
}

TEST(GccLogStandardiseTest, UnchangedLinesAreNotCopied) {
  const std::string line = "plain text without separators";
  const DictionaryEngine engine;
  Arena arena;
  const std::string_view out =
      gcc_log::compress_line_standardized(gcc_log::make_dir_re(), gcc_log::diagnostic_re(), line, engine, arena);
  EXPECT_EQ(out.data(), line.data());
}

TEST(GccLogStandardiseTest, DiagnosticLineTests) {
  struct Case {
    std::string_view line;
    bool header;
    bool context;
  };
  const Case cases[] = {
      {"src/a.c:1:2: error: x", true, false},
      {"  12:3: warning: y", true, false},
      {"note: candidate expects 2 arguments", true, false},
      {"  --> src/main.rs:2:5", true, false},
      {"In file included from a.h:1:", false, false},
      {"   12 | int x;", false, true},
      {"      |     ^~~", false, true},
      {"|", false, true},
      {"12 int x;", false, false},
      {"a | b", false, false},
      {"a.c:1:2: fatal error: x.h: No such file", true, false},
      {"error: linker command failed", true, false},
      {"a.c:1:2: Error: x", false, false},
      {"a.c:1:2: error : x", false, false},
      {"-->", true, false},
      {"\u00a0\u00a0 12 | int x;", false, true},
      {"\u00a0-- > x", false, false},
      // White space, digits and name characters beyond ASCII count as the pattern counts them.
      {"\u00a0a.c:1:2: error: x", true, false},
      {"a.c:1:2:\u00a0error: x", true, false},
      {"12:5:\u2003note: x", true, false},
      {"a\u00a0b.c:1:2: error: x", false, false},
      {"caf\u00e9.c:1:2: error: x", true, false},
      {"a.c:\u0663:2: error: x", true, false},
      {"a.c:1:2: \u00e9 note: x", false, false},
      {"a.c:1:2:error: x", true, false},
      {"a.c:1: error: x", false, false},
      {"a.c:1:2: x error: y", false, false},
      {"\t -->", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(gcc_log::is_gcc_diagnostic_header_line(c.line), c.header);
    EXPECT_EQ(gcc_log::is_gcc_diagnostic_context_line(c.line), c.context);
  }
}

// The diagnostic reading by hand against the pattern it stands for: whether it
// matches, and the record its groups make. Lines are diagnostics put together
// from variants of each part (brackets and blanks before the name, a drive
// letter, digits and blanks beyond ASCII, a lone UTF-8 lead byte, a line
// feed), then one part of some line spliced in at a random place.
TEST(GccLogStandardiseTest, DiagnosticReadingAgreesWithThePattern) {
  const std::vector<std::vector<std::string_view>> parts = {
      {"", "", "[ 45%] ", "[3/9] ", "]", "] ", "]\t ", "x] ", "a]b] ", "[", "\u00a0", " ", "\n"},
      {"a.c", "src/b.cc", "", " ", "C:", "C:\\x.c", "c:y.c", "x[y", "caf\u00e9", "\xc3", "a:b", "a\rb", "g[2]/a.c",
       "g[]/a", "a[b c]d", "a[b]", "[b]c", "a [b]c", "a[b] c", "a[b][c]d", "a[b:c]d", "\u00e9[b]c", "a[\u00e9]c",
       "a[b]\u00e9", "a[b]\u00a0c", "a[b\nc]d"},
      {":"},
      {"1", "23", "", "\u0663", "x"},
      {":"},
      {"2", "45", "", "\u0663"},
      {":", "", "::"},
      {"", " ", "\t", "  ", "\u00a0", "\n", "\r"},
      {"error", "warning", "note", "fatal error", "Error", "fatal  error", ""},
      {": ", ":", " : ", ":\t"},
      {"x", "", "caf\u00e9", "\xc3", "a] b.c:1:2: error: c", "\r", "m\nn"},
  };
  // Another instance of the same pattern: the records then come from its groups.
  const Regex by_pattern(gcc_log::diagnostic_re().pattern());
  const DictionaryEngine engine;
  Arena arena;
  std::mt19937 rng(4711);
  const auto pick = [&rng](const std::vector<std::string_view>& from) { return from[rng() % from.size()]; };
  for (int round = 0; round < 50000; ++round) {
    std::string line;
    for (const std::vector<std::string_view>& variants : parts) line += pick(variants);
    if (rng() % 2 == 0) line.insert(rng() % (line.size() + 1), pick(parts[rng() % parts.size()]));
    ASSERT_EQ(gcc_log::matches_diagnostic(line), by_pattern.is_match(line)) << "[" << line << "]";
    ASSERT_EQ(
        gcc_log::compress_line_standardized(gcc_log::make_dir_re(), gcc_log::diagnostic_re(), line, engine, arena),
        gcc_log::compress_line_standardized(gcc_log::make_dir_re(), by_pattern, line, engine, arena))
        << "[" << line << "]";
  }
}

// A text of several lines is matched from the first place a match may start,
// found by walking back over the blanks before the last line: the answer must
// be the pattern's over the whole text.
TEST(GccLogStandardiseTest, DiagnosticOfSeveralLinesAgreesWithThePattern) {
  struct Case {
    const char* name;
    std::string_view text;
    bool want;
  };
  const Case cases[] = {
      {"NameOnLastLineWithoutBracket", "make all\nx.c:1:2: error: boom", false},
      {"NameOpensTheText", "x.c:1:2:\n  \n error: boom", true},
      {"BracketOnLastLine", "make all\n[ 1%] x.c:1:2: error: boom", true},
      {"BracketThenBlankLines", "]\n\nx.c:1:2: error: boom", true},
      {"BracketEndsAnEarlierLine", "line one\nzzz ]\n  x.c:1:2: error: boom", true},
      {"ColumnOnEarlierLineWithoutBracket", "line one\nx.c:1:2:\n error: boom", false},
      {"BracketBeforeNameLine", "line one ]\nx.c:1:2:\n error: boom", true},
      {"WordBetweenBracketAndName", "line ] one\nx.c:1:2:\n error: boom", false},
      {"WideBlankAfterBracket", "line one ]\xC2\xA0\nx.c:1:2: error: boom", true},
      {"WideBlankAfterColumn", "line one ]\nx.c:1:2:\xC2\xA0\n error: boom", true},
      {"LineFeedAtTheEnd", "]\nx.c:1:2: error: boom\n", false},
  };
  const Regex by_pattern(gcc_log::diagnostic_re().pattern());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(by_pattern.is_match(c.text), c.want);
    EXPECT_EQ(gcc_log::matches_diagnostic(c.text), c.want);
  }
  const std::string_view pieces[] = {"]", "\n", " ", "\t", "x.c", ":1", ":2:", " error: ", "note: ", "a", "[ 1%]",
                                     "\xC2\xA0", "\xC3", ":"};
  std::mt19937 rng(99);
  for (int round = 0; round < 50000; ++round) {
    std::string text;
    const std::size_t count = 1 + rng() % 14;
    for (std::size_t i = 0; i < count; ++i) text += pieces[rng() % std::size(pieces)];
    ASSERT_EQ(gcc_log::matches_diagnostic(text), by_pattern.is_match(text)) << "[" << text << "]";
  }
}

}  // namespace
}  // namespace brevitron

/*
 * Checks how warnings in a build log are grouped, folded and counted. classify_all feeds a list of
 * lines to a new BuildStats, and the fold and summary queries are asked only after that. The
 * signature, a flag in brackets followed by the message, is the key that ties the fold queries
 * together. The two queries that report on folded text also receive the same list of lines that
 * was classified. The functions that read a signature, a place or level markers work on one line
 * without any BuildStats and are tested on their own.
 */
#include "plugins/gcc_log_plugin/gcc_log_plugin.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace brevitron::gcc_log {
namespace {

// The vector of views is a temporary that ends with the call, while the views point into the
// caller's strings. Callers here keep those strings in a named variable or table for as long as
// they query the result.
BuildStats classify_all(const std::vector<std::string>& lines) {
  BuildStats stats;
  stats.classify_lines(std::vector<std::string_view>(lines.begin(), lines.end()));
  return stats;
}

TEST(GccLogStatisticsTest, WarningSignature) {
  struct Case {
    std::string_view line;
    std::optional<std::string> want;
  };
  // The message stops at the flag or at a second "warning:", whichever comes first, so "first part
  // warning: second [-Wx]" keeps only "first part" yet still takes its flag from the end. A flag
  // without its closing bracket is cut from the message and reported as "[unknown]". A line with
  // no warning has no signature at all, which differs from having an unknown flag.
  const Case cases[] = {
      {"src/io.c:88:9: warning: comparison of integer expressions of different signedness [-Wsign-compare]",
       "[-Wsign-compare] comparison of integer expressions of different signedness"},
      {"a.c:1:1: warning: implicit declaration", "[unknown] implicit declaration"},
      {"a.c:1:1: warning: first part warning: second [-Wx]", "[-Wx] first part"},
      {"a.c:1:1: warning: open flag [-Wunterminated", "[unknown] open flag"},
      {"a.c:1:1: error: no warning here", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(gcc_warning_signature(c.line), c.want);
  }
}

// The warning stands at indexes 0, 1, 3, 4 and 5. The first three copies stay, so index 3 is still
// shown and folding begins at index 4. The source file plays no part in the signature: copies from
// a.c, src/b.c and "lib/c d.c" count as one warning.
TEST(GccLogStatisticsTest, FoldsFromTheFourthOccurrenceKeepingEachPlace) {
  const std::vector<std::string> lines = {"a.c:1:1: warning: unused variable 'x' [-Wunused-variable]",
                                          "a.c:2:1: warning: unused variable 'x' [-Wunused-variable]",
                                          "other",
                                          "a.c:3:1: warning: unused variable 'x' [-Wunused-variable]",
                                          "src/b.c:4:7: warning: unused variable 'x' [-Wunused-variable]",
                                          "lib/c d.c:15:2: warning: unused variable 'x' [-Wunused-variable]"};
  const BuildStats stats = classify_all(lines);
  const std::string sig = "[-Wunused-variable] unused variable 'x'";
  EXPECT_FALSE(stats.should_fold_warning(0, sig));
  EXPECT_FALSE(stats.should_fold_warning(3, sig));
  EXPECT_TRUE(stats.should_fold_warning(4, sig));
  EXPECT_TRUE(stats.should_fold_warning(5, sig));
  // Index 2 is a valid line, "other", but not one of the copies of this warning; being past the
  // second copy must not be enough to fold it.
  EXPECT_FALSE(stats.should_fold_warning(2, sig)) << "an index outside the list";
  EXPECT_FALSE(stats.should_fold_warning(4, "[-Wother] x")) << "an unknown signature";
  EXPECT_EQ(stats.generate_fold_summary(sig, std::vector<std::string_view>(lines.begin(), lines.end())),
            "[WARNING] Same warning [-Wunused-variable] unused variable 'x' repeated 5 times (first 3 shown, 2 "
            "more at src/b.c:4:7, lib/c d.c:15:2)");
}

// Every folded copy keeps its place; a run in one directory names it once.
TEST(GccLogStatisticsTest, FoldSummaryPlaces) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    std::string want;
  };
  // Places are grouped only while neighbours share a directory, in log order and without merging
  // files, so b.c appears twice inside "src/{...}". A directory with a single place gets no
  // braces, and files without a directory are listed one by one. When the copies name no place,
  // the "at" part is dropped and only the count remains.
  const Case cases[] = {
      {"OneDirectory",
       {"a.c:1:1: warning: w [-Wx]", "a.c:2:1: warning: w [-Wx]", "a.c:3:1: warning: w [-Wx]",
        "src/b.c:4:7: warning: w [-Wx]", "src/c.c:5:1: warning: w [-Wx]", "src/b.c:9:2: warning: w [-Wx]"},
       "[WARNING] Same warning [-Wx] w repeated 6 times (first 3 shown, 3 more at src/{b.c:4:7, c.c:5:1, b.c:9:2})"},
      {"DirectoriesInTurn",
       {"a.c:1:1: warning: w [-Wx]", "a.c:2:1: warning: w [-Wx]", "a.c:3:1: warning: w [-Wx]",
        "src/b.c:4:7: warning: w [-Wx]", "lib/b.c:4:7: warning: w [-Wx]", "lib/d.c:1:1: warning: w [-Wx]",
        "e.c:2:2: warning: w [-Wx]", "f.c:3:3: warning: w [-Wx]"},
       "[WARNING] Same warning [-Wx] w repeated 8 times (first 3 shown, 5 more at src/b.c:4:7, lib/{b.c:4:7, "
       "d.c:1:1}, e.c:2:2, f.c:3:3)"},
      {"NoPlaces",
       {"warning: w [-Wx]", "warning: w [-Wx]", "warning: w [-Wx]", "warning: w [-Wx]"},
       "[WARNING] Same warning [-Wx] w repeated 4 times (first 3 shown, 1 more)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const BuildStats stats = classify_all(c.lines);
    EXPECT_EQ(stats.generate_fold_summary("[-Wx] w", std::vector<std::string_view>(c.lines.begin(), c.lines.end())),
              c.want);
  }
}

// What a fold would remove: the folded warning lines and the source quoted under each.
TEST(GccLogStatisticsTest, FoldedBytesCountTheQuotedSource) {
  // Copies one to three stay, so only the warnings at indexes 3 and 7 are folded. The first is
  // followed by source with a "|" margin, the second by plain source above a caret. The "In
  // function" line between them belongs to neither and is not counted.
  const std::vector<std::string> lines = {"a.c:1:1: warning: w [-Wx]", "a.c:2:1: warning: w [-Wx]",
                                          "a.c:3:1: warning: w [-Wx]", "a.c:4:1: warning: w [-Wx]",
                                          "    4 | int x;",             "      | ^",
                                          "a.c: In function 'g':",      "b.c:9:1: warning: w [-Wx]",
                                          "  int y;",                   "  ^"};
  const BuildStats stats = classify_all(lines);
  const std::vector<std::string_view> views(lines.begin(), lines.end());
  // Each number is the line's length plus one for its line break: the warning has 25 characters
  // and counts 26, "    4 | int x;" has 14 and counts 15. The total is 51 + 39 = 90.
  EXPECT_EQ(stats.folded_bytes("[-Wx] w", views), (26 + 15 + 10) + (26 + 9 + 4));
  EXPECT_EQ(stats.folded_bytes("[-Wother] v", views), 0U);
}

// This is the boundary just below folding: the third copy, at index 2, is still shown, and with
// nothing folded there is no summary rather than one saying zero more.
TEST(GccLogStatisticsTest, ThreeOccurrencesDoNotFold) {
  const std::vector<std::string> lines = {"a.c:1:1: warning: w [-Wx]", "a.c:2:1: warning: w [-Wx]",
                                          "a.c:3:1: warning: w [-Wx]"};
  const BuildStats stats = classify_all(lines);
  EXPECT_FALSE(stats.should_fold_warning(2, "[-Wx] w"));
  EXPECT_EQ(stats.generate_fold_summary("[-Wx] w", std::vector<std::string_view>(lines.begin(), lines.end())),
            std::nullopt);
}

TEST(GccLogStatisticsTest, WarningPlace) {
  struct Case {
    std::string_view line;
    std::string_view want;
  };
  // The place is what stands before the warning marker, so the colon of a drive letter does not
  // cut it short, and a tool name such as "cc1" counts as a place. An empty result covers both a
  // warning without a place and a line that is no warning.
  const Case cases[] = {
      {"src/io.c:88:9: warning: comparison [-Wsign-compare]", "src/io.c:88:9"},
      {"C:\\src\\io.c:3:1: warning: w", "C:\\src\\io.c:3:1"},
      {"cc1: warning: command-line option [-Wx]", "cc1"},
      {"warning: no place here", ""},
      {"a.c:1:1: error: not a warning", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(warning_place(c.line), c.want);
  }
}

// The markers are found from the colons; each must be found wherever the
// plain substring would be, and nowhere else.
TEST(GccLogStatisticsTest, LevelMarkers) {
  struct Case {
    std::string_view text;
    bool error;
    bool warning;
    bool note;
  };
  // A marker is the lower-case word with its colon directly behind it. Nothing is asked of the
  // character before it, so "xerror:y" counts, while "error :" and "errors:" do not. One text can
  // set several markers at once.
  const Case cases[] = {
      {"", false, false, false},
      {"error:", true, false, false},
      {"fatal error: x.h", true, false, false},
      {"xerror:y", true, false, false},
      {"error : errors: warning note", false, false, false},
      {":note :warning", false, false, false},
      {"a:b::warning:", false, true, false},
      {"note:error:warning:", true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const LevelMarkers markers = level_markers_of(c.text);
    EXPECT_EQ(markers.error, c.error);
    EXPECT_EQ(markers.warning, c.warning);
    EXPECT_EQ(markers.note, c.note);
    EXPECT_EQ(markers.any(), c.error || c.warning || c.note);
  }
}

TEST(GccLogStatisticsTest, Summary) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    std::optional<std::string> want;
  };
  // A line adds to one count at most: "ld: error: undefined reference" is one error, and a line
  // with both warning and error markers counts as a warning. Notes alone give no summary but are
  // listed beside other kinds, as in AllKinds, where the undefined reference is the second error.
  // Kinds with a count of zero are left out, and the words stay plural even for one.
  const Case cases[] = {
      {"NotesOnly", {"a.c:1:1: note: here", "a.c:2:1: note: there"}, std::nullopt},
      {"Nothing", {"plain", ""}, std::nullopt},
      {"OneUndefinedReference", {"main.c:(.text+0x5): undefined reference to `f'"}, "[SUMMARY] 1 errors"},
      {"LinkerErrorCountsOnce", {"ld: error: undefined reference to x"}, "[SUMMARY] 1 errors"},
      {"WarningAndErrorOnOneLine", {"warning: ignoring return value; error: x"}, "[SUMMARY] 1 warnings"},
      // make's line stays in the log; it restates a failure, and counts none.
      {"MakeFailure", {"make: *** [all] Error 2"}, std::nullopt},
      // Quoted source is no diagnostic, whatever it says: gcc's excerpt and
      // clang's line above its caret line.
      {"WarningsUnderQuotedErrorWords",
       {"codes.c:4:7: warning: unused variable 'unused_status' [-Wunused-variable]",
        "    4 |   int unused_status; /* Error code only */", "      |       ^~~~~~~~~~~~~",
        "codes.c:10:26: warning: more '%' conversions than data arguments [-Wformat-insufficient-args]",
        "    printf(\"error: %d of %d\\n\", count);", "                        ~^",
        "   11 |     printf(\"error: %d\\n\");"},
       "[SUMMARY] 2 warnings"},
      // make's and collect2's lines restate the failures above them.
      {"FailedRecipeAfterCompilerError",
       {"shelf.c:4:22: error: no member named 'missing'", "make: *** [<builtin>: shelf.o] Error 1",
        "make[1]: *** [sub.mk:4: index.o] Error 1"},
       "[SUMMARY] 1 errors"},
      {"FailedLinkAfterUndefinedReferences",
       {"main.c:(.text+0x18): undefined reference to `shelf_count'",
        "/usr/bin/ld: main.c:(.text+0x24): undefined reference to `reorder'",
        "collect2: error: ld returned 1 exit status", "make: *** [Makefile:5: app2] Error 1"},
       "[SUMMARY] 2 errors"},
      {"CmakeError", {"CMake Error at CMakeLists.txt:3 (add_executable):"}, "[SUMMARY] 1 errors"},
      {"AllKinds",
       {"a.c:1:1: error: e", "a.c:2:1: warning: w [-Wa]", "a.c:3:1: warning: v [-Wa]", "a.c:4:1: note: n",
        "x.o: undefined reference to `g'"},
       "[SUMMARY] 2 errors, 2 warnings, 1 notes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(classify_all(c.lines).generate_summary(), c.want);
  }
}

}  // namespace
}  // namespace brevitron::gcc_log

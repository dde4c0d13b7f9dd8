/*
 * Checks how Maven build logs are recognized, shortened and summed up. Most tests pass a log
 * through the plugin's compression and compare the whole text, so an extra or lost line fails as
 * surely as a wrong one. Short hand-written logs are put behind padding, because the plugin
 * returns small inputs untouched. Two stored logs of whole builds are also decompressed, and the
 * facts in them are checked against both texts. The closing summary line is tested on its own
 * through a free function, which needs neither a plugin nor a minimum size.
 */
#include "plugins/maven_plugin/maven_plugin.hpp"

#include "core/dictionary/dictionary_engine.hpp"
#include "support/plugin_harness.hpp"

#include <gtest/gtest.h>

#include <string>

namespace brevitron {
namespace {

using testing::compress_one;
using testing::slice_of;

// Lines no step takes, so that every case is long enough to be compacted.
const std::string kPadding = "[INFO] Scanning for projects in the reactor of the acme inventory build...\n"
                             "[INFO] Reactor Build Order: inventory-parent, inventory-core, inventory-service\n"
                             "[INFO] Using the default encoding UTF-8 for this build\n";

// Each copy ends in a newline, the last one too, so further lines can be appended directly. A
// count of zero gives an empty string.
std::string lines_of(std::string_view line, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) {
    out += line;
    out.push_back('\n');
  }
  return out;
}

// A download line matches when it is the whole text, but not as one line of two. Outcome lines
// count only in Maven's wording: "BUILD FAILURE" matches, while Gradle's "BUILD FAILED" does not.
TEST(MavenPluginTest, Detect) {
  struct Case {
    const char* name;
    std::string text;
    bool matched;
    float confidence;
  };
  const Case cases[] = {
      {"Banner", "[INFO] Building core 1.0\n", true, 0.5F},
      {"OneDownloadLine", "Downloading from central: https://repo/x.pom", true, 0.6F},
      {"DownloadLineAmongOthers", "x\nDownloading from central: https://repo/x.pom\n", false, 0.0F},
      {"BannerAndJavadoc", "from pom.xml\n[2024-01-01T10:00:00.5Z] Generating a/b.html...\n", true, 1.0F},
      {"Nothing", "[INFO] hello\n", false, 0.0F},
      // The build's end, a paragraph after the test report.
      {"Outcome",
       "[INFO] BUILD FAILURE\n[INFO] Total time:  16.776 s\n[ERROR] Failed to execute goal "
       "org.apache.maven.plugins:maven-surefire-plugin:2.22.3:test (default-test) on project billing\n",
       true, 0.5F},
      // A failed test's report, frames and all.
      {"TestFailure",
       "[ERROR] rejectsBadLine(com.example.billing.InvoiceTest)  Time elapsed: 0 s  <<< ERROR!\n"
       "java.lang.NumberFormatException: For input string: \"x1\"\n"
       "\tat com.example.billing.InvoiceTest.rejectsBadLine(InvoiceTest.java:28)\n",
       true, 0.9F},
      // Gradle's ending and a bare Java trace are not Maven's.
      {"GradleOutcome", "BUILD FAILED in 3s\n4 actionable tasks: 4 executed\n", false, 0.0F},
      {"JavaTraceAlone",
       "java.lang.NumberFormatException: For input string: \"x1\"\n\tat com.example.Line.parse(Line.java:28)\n", false,
       0.0F},
  };
  const MavenPlugin plugin;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Detection d = plugin.detect(slice_of(c.text));
    EXPECT_EQ(d.matched, c.matched);
    // Checked for unmatched rows too, so a text that is turned down must report exactly zero and
    // not some score below the bar.
    EXPECT_FLOAT_EQ(d.confidence, c.confidence);
  }
}

TEST(MavenPluginTest, SizeThreshold) {
  const MavenPlugin plugin;
  // The rule line takes 80 bytes with its newline, and the second line's newline is one more,
  // hence the 81 taken off: 80 + 118 + 1 = 199.
  const std::string short_log = "[INFO] ------------------------------------------------------------------------\n" +
                                std::string(199 - 81, 'x') + "\n";
  // Guards the arithmetic above: if the rule line were edited, the test would no longer sit just
  // under the limit.
  ASSERT_EQ(short_log.size(), 199u);
  EXPECT_EQ(compress_one(plugin, short_log).text, short_log);
  // One more "x" makes 200 bytes, the smallest size that is compacted. The rule line is then
  // dropped and the other line is kept whole, which shows that the limit itself is included.
  const std::string long_log = "[INFO] ------------------------------------------------------------------------\n" +
                               std::string(200 - 81, 'x') + "\n";
  EXPECT_EQ(compress_one(plugin, long_log).text, std::string(200 - 81, 'x') + "\n");
}

// Folding starts at a minimum count, and the rows come in pairs around it. Two download lines stay
// separate and three become one record; three Javadoc lines stay and four fold. In the download
// row the empty "[INFO]" line neither breaks the run nor counts: two "Downloading" lines and one
// "Downloaded" make 3. In the dependency tree the packaging type goes, so "lib:jar:1.2.3" becomes
// "lib:1.2.3", while the branch marks and the scope stay.
TEST(MavenPluginTest, LineSteps) {
  // Used twice in one row with another warning between the copies, so that the record has to take
  // the place of the first copy and count the second as the one similar warning.
  const std::string warning = "[WARNING] /src/A.java:[3,5] [deprecation] old() has been deprecated";
  std::string ten_warnings;
  for (int i = 0; i < 10; ++i) {
    // The file differs each time and the message does not, so grouping has to go by message. The
    // record names the first file, F0, and counts the other nine as suppressed.
    ten_warnings += "[WARNING] /src/F" + std::to_string(i) + ".java:[3,5] [unchecked] unchecked cast\n";
  }
  // Both texts are written without the padding, which the loop puts in front of each.
  struct Case {
    const char* name;
    std::string input;
    std::string want;
  };
  // The surefire rows show what a section turns into: its totals first, then the failed tests,
  // then those in error, then the individual reports and whatever else was printed. The same
  // report printed twice is kept once. Where the next module ends the section, the classes are
  // added up: 7 + 3 = 10 tests, 1 skipped. A totals line without its errors and skipped figures is
  // not used, and that section passes through. A line number too large to hold is given as 0, and
  // the error keeps its column and message.
  const Case cases[] = {
      {"TwoDownloadsNotFolded",
       "Downloading from central: https://repo.maven.apache.org/maven2/a/a.pom\n"
       "[INFO] Downloading from central: https://repo.maven.apache.org/maven2/b/b.pom\n",
       "Downloading https://repo.maven.apache.org/maven2/a/a.pom\n"
       "[INFO] Downloading from central: https://repo.maven.apache.org/maven2/b/b.pom\n"},
      {"ThreeDownloadsFolded",
       lines_of("Downloading from central: https://repo.maven.apache.org/maven2/a/a.pom", 2) + "[INFO] \n" +
           "Downloaded from central: https://repo.maven.apache.org/maven2/a/a.pom (2 kB)\n" +
           "[INFO] Building core 1.0\n",
       "[MAVEN] Resolving 3 dependencies (details suppressed)\n[INFO] Building core 1.0\n"},
      {"TenWarningsOneRecord", ten_warnings + "[WARNING] 10 warnings\n",
       "[JAVAC] Warning: [unchecked] unchecked cast in /src/F0.java:3:5 (9 similar warnings suppressed)\n"
       "[WARNING] 10 warnings\n"},
      {"WarningsInFirstOccurrenceOrder", warning + "\n  continued detail\n[WARNING] /src/B.java:[1,1] other\n" +
                                             warning + "\n",
       "[JAVAC] Warning: [deprecation] old() has been deprecated in /src/A.java:3:5 (1 similar warnings suppressed)\n"
       "[JAVAC] Warning: other in /src/B.java:1:1\n"},
      // javac's count stays; the record form is then no shorter than the log, which comes back as printed.
      {"ErrorWithContinuation",
       "[ERROR] COMPILATION ERROR : \n[ERROR] /src/App.java:[12,8] cannot find symbol\n  symbol:   class Foo\n"
       "  location: class App\n[INFO] 1 error\n[ERROR] -> [Help 1]\n",
       "[ERROR] COMPILATION ERROR : \n[ERROR] /src/App.java:[12,8] cannot find symbol\n  symbol:   class Foo\n"
       "  location: class App\n[INFO] 1 error\n[ERROR] -> [Help 1]\n"},
      {"ErrorLineNumberOverflowsToZero", "[ERROR] /src/App.java:[99999999999,8] boom\n",
       "[JAVAC] Error: boom in /src/App.java:0:8\n"},
      // A test that failed its assertion and one that threw are listed apart, as
      // surefire counts them; each test's report stays with its exception and frames.
      {"Surefire",
       "[INFO]  T E S T S\n[INFO] Running a.BTest\n[ERROR] Tests run: 3, Failures: 1, Errors: 1, Skipped: 0 <<< FAILURE!\n"
       "[ERROR] one(a.BTest)  Time elapsed: 0.01 s  <<< FAILURE!\njava.lang.AssertionError: expected\n"
       "\tat a.BTest.one(BTest.java:12)\n\n[ERROR] two(a.BTest)  Time elapsed: 0 s  <<< ERROR!\n"
       "java.lang.ArithmeticException: / by zero\n\tat a.BTest.two(BTest.java:15)\n\n"
       "[INFO] Results:\n[ERROR] Failures: \n[ERROR]   BTest.one:12 expected\n[ERROR] Errors: \n"
       "[ERROR]   BTest.two:15 \xc2\xbb Arithmetic / by zero\n[INFO] \n[ERROR] Tests run: 3, Failures: 1, Errors: 1, Skipped: 0\n"
       "[INFO] BUILD FAILURE\nplain line\n",
       "[JUNIT] Tests run: 3, Failures: 1, Errors: 1, Skipped: 0\n[JUNIT] Failed tests: BTest.one:12 expected\n"
       "[JUNIT] Tests in error: BTest.two:15 \xc2\xbb Arithmetic / by zero\n"
       "[ERROR] one(a.BTest)  Time elapsed: 0.01 s  <<< FAILURE!\njava.lang.AssertionError: expected\n"
       "\tat a.BTest.one(BTest.java:12)\n[ERROR] two(a.BTest)  Time elapsed: 0 s  <<< ERROR!\n"
       "java.lang.ArithmeticException: / by zero\n\tat a.BTest.two(BTest.java:15)\n"
       "[INFO] BUILD FAILURE\nplain line\n[MAVEN] BUILD FAILURE, 3 tests (1 failed, 1 errors)\n"},
      // A failing run's totals stand on "[WARNING]" and "[ERROR]" lines: the
      // total after "Results:" is the run's, not the sum the classes' lines
      // would make; what the tests printed stays.
      {"SurefireFailingTotals",
       "[INFO]  T E S T S\n[WARNING] Tests run: 7, Failures: 0, Errors: 0, Skipped: 1, Time elapsed: 0.1 s - in a.P\n"
       "12:00:01 DEBUG pool started\n"
       "[ERROR] Tests run: 3, Failures: 2, Errors: 0, Skipped: 0, Time elapsed: 0.1 s <<< FAILURE! - in a.C\n"
       "[INFO] \n[INFO] Results:\n[INFO] \n[ERROR] Tests run: 10, Failures: 2, Errors: 0, Skipped: 1\n"
       "[INFO] BUILD FAILURE\nplain line\n",
       "[JUNIT] Tests run: 10, Failures: 2, Errors: 0, Skipped: 1\n12:00:01 DEBUG pool started\n[INFO] BUILD FAILURE\n"
       "plain line\n[MAVEN] BUILD FAILURE, 10 tests (2 failed, 1 skipped)\n"},
      // Each module's section states that module's totals.
      {"SurefireTwoModules",
       "[INFO]  T E S T S\n[INFO] Tests run: 4, Failures: 0, Errors: 0, Skipped: 0, Time elapsed: 0.1 s - in a.P\n"
       "[INFO] Results:\n[INFO] Tests run: 4, Failures: 0, Errors: 0, Skipped: 0\n"
       "[INFO] Building b 1.0\n[INFO]  T E S T S\n"
       "[ERROR] Tests run: 3, Failures: 1, Errors: 0, Skipped: 0, Time elapsed: 0.1 s <<< FAILURE! - in b.C\n"
       "[INFO] Results:\n[ERROR] Tests run: 3, Failures: 1, Errors: 0, Skipped: 0\nplain line\n",
       "[JUNIT] Tests run: 4, Failures: 0, Errors: 0, Skipped: 0\n[INFO] Building b 1.0\n"
       "[JUNIT] Tests run: 3, Failures: 1, Errors: 0, Skipped: 0\nplain line\n"},
      // A blank line under a test's frames splits the log: the part from
      // "Results:" on folds alone, and the classes' counts above it stay as printed.
      {"SurefireResultsAlone",
       "[INFO] Results:\n[INFO] \n[ERROR] Errors: \n[ERROR]   CTest.two:8 \xc2\xbb NullPointer\n[INFO] \n"
       "[ERROR] Tests run: 5, Failures: 0, Errors: 1, Skipped: 0\n[INFO] \nplain line\n",
       "[JUNIT] Tests run: 5, Failures: 0, Errors: 1, Skipped: 0\n[JUNIT] Tests in error: CTest.two:8 \xc2\xbb NullPointer\n"
       "[INFO] \nplain line\n"},
      // Without the run's totals the classes' counts would be a partial figure: the section stays as printed.
      {"SurefireEndedByStackTrace",
       "[INFO]  T E S T S\n[WARNING] Tests run: 7, Failures: 0, Errors: 0, Skipped: 1, Time elapsed: 0.1 s - in a.P\n"
       "[ERROR] Tests run: 3, Failures: 2, Errors: 0, Skipped: 0, Time elapsed: 0.1 s <<< FAILURE! - in a.C\n"
       "java.lang.AssertionError: expected:<5> but was:<6>\n",
       "[INFO]  T E S T S\n[WARNING] Tests run: 7, Failures: 0, Errors: 0, Skipped: 1, Time elapsed: 0.1 s - in a.P\n"
       "[ERROR] Tests run: 3, Failures: 2, Errors: 0, Skipped: 0, Time elapsed: 0.1 s <<< FAILURE! - in a.C\n"
       "java.lang.AssertionError: expected:<5> but was:<6>\n"},
      // The next module starts after the last class: every class was read, and their sum is the section's.
      {"SurefireEndedByNextModule",
       "[INFO]  T E S T S\n[INFO] Running a.P\n[INFO] Tests run: 7, Failures: 0, Errors: 0, Skipped: 1, Time elapsed: 0.1 s - in a.P\n"
       "[INFO] Running a.Q\n[INFO] Tests run: 3, Failures: 0, Errors: 0, Skipped: 0, Time elapsed: 0.1 s - in a.Q\n"
       "[INFO] Building b 1.0\n",
       "[JUNIT] Tests run: 10, Failures: 0, Errors: 0, Skipped: 1\n[INFO] Building b 1.0\n"},
      {"SurefireReportsDeduplicated",
       "[INFO]  T E S T S\n[ERROR] two(a.BTest)  Time elapsed: 0.1 s  <<< ERROR!\n"
       "[ERROR] two(a.BTest)  Time elapsed: 0.1 s  <<< ERROR!\n[INFO] Results:\n"
       "[INFO] Tests run: 2, Failures: 0, Errors: 1, Skipped: 0\nnext\n",
       "[JUNIT] Tests run: 2, Failures: 0, Errors: 1, Skipped: 0\n[ERROR] two(a.BTest)  Time elapsed: 0.1 s  <<< ERROR!\n"
       "next\n"},
      {"SurefireWithoutInfoCountsPassesThrough", "[INFO]  T E S T S\n[ERROR] Tests run: 3, Failures: 1\n",
       "[INFO]  T E S T S\n[ERROR] Tests run: 3, Failures: 1\n"},
      {"ThreeJavadocLinesStay", lines_of("[2024-03-11T09:00:00.123Z] Generating a/B.html...", 3),
       lines_of("[2024-03-11T09:00:00.123Z] Generating a/B.html...", 3)},
      {"FourJavadocLinesFold", lines_of("[2024-03-11T09:00:00.123Z] Generating a/B.html...", 4),
       "[JAVADOC] Generating HTML documentation (4 lines suppressed)\n"},
      {"DependencyTree",
       "[INFO] +- org.example:lib:jar:1.2.3:compile\n[INFO] |  \\- org.example:dep:test-jar:2.0\n[INFO] --------\n",
       "[INFO] +- org.example:lib:1.2.3:compile\n[INFO] |  \\- org.example:dep:2.0\n"},
  };
  const MavenPlugin plugin;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The padding is expected back unchanged, so a new step that takes one of its lines breaks
    // every row at once. URLs are spelled out in these rows; DownloadUrlBecomesPathToken leaves
    // the last argument at its default and gets a path token instead.
    EXPECT_EQ(compress_one(plugin, kPadding + c.input, /*with_manager=*/false).text, kPadding + c.want);
  }
}

// A real offline build whose surefire run fails two tests of ten.
TEST(MavenPluginTest, FailingSurefireRunKeepsItsTotals) {
  const MavenPlugin plugin;
  // No padding is needed, as the stored log is well over the size limit.
  const testing::Compressed out = compress_one(plugin, testing::read_test_data("maven", "surefire_failures.log"));
  // Main (1 file) and test sources (2 files) are compiled in two runs.
  EXPECT_NE(out.text.find("[MAVEN] BUILD FAILURE: 3 classes compiled, 10 tests (2 failed, 1 skipped)"), std::string::npos)
      << out.text;
  // Gets the compressed and the decompressed text, so that a fact lost on the way there or back is
  // noticed.
  testing::expect_facts_kept("maven", "surefire_failures.log", out.text, plugin.decompress(out.text, out.dictionary));
}

// A real offline build whose tests fail two assertions and throw twice: the
// run's own totals stand, and the failed and the errored tests are listed apart.
TEST(MavenPluginTest, SurefireErrorsAreNotListedAsFailures) {
  const MavenPlugin plugin;
  const testing::Compressed out = compress_one(plugin, testing::read_test_data("maven", "surefire_errors.log"));
  // The newline at the end of the searched text matters: it closes the list after the second
  // assertion failure, so a test that threw and was added behind it would break the match.
  EXPECT_NE(out.text.find("[JUNIT] Failed tests: CalcTest.addsWrong:7 sum of 2 and 3 expected:<6> but was:<5>, "
                          "OtherTest.compares:6 expected:<hello [ ]world> but was:<hello []world>\n"),
            std::string::npos)
      << out.text;
  // Only the start of this list is compared; the number of tests in error is covered by the
  // summary below.
  EXPECT_NE(out.text.find("[JUNIT] Tests in error: CalcTest.dividesByZero:8"), std::string::npos) << out.text;
  // The counts in parentheses do not add up to 7, because passed tests are not mentioned: 2
  // failed, 2 errors and 1 skipped leave 2 that passed.
  EXPECT_NE(out.text.find("[MAVEN] BUILD FAILURE: 3 classes compiled, 7 tests (2 failed, 2 errors, 1 skipped)"),
            std::string::npos)
      << out.text;
  testing::expect_facts_kept("maven", "surefire_errors.log", out.text, plugin.decompress(out.text, out.dictionary));
}

TEST(MavenPluginTest, DownloadUrlBecomesPathToken) {
  const MavenPlugin plugin;
  const std::string url = "https://repo.maven.apache.org/maven2/com/google/guava/guava/33.0.0-jre/guava-33.0.0-jre.pom";
  const testing::Compressed out = compress_one(plugin, kPadding + "Downloading from central: " + url + "\n");
  // Has to be fatal, because the next line dereferences begin(), which is not allowed on an empty
  // map.
  ASSERT_EQ(out.dictionary.paths.size(), 1u);
  // Both names refer into the dictionary held by "out", so they are valid only as long as it is.
  const auto& [token, dir] = *out.dictionary.paths.begin();
  // The stored directory has no trailing slash, and the file name is not part of it. Artifacts
  // from the same directory could therefore share one token.
  EXPECT_EQ(dir + "/guava-33.0.0-jre.pom", url);
  // The "from central:" part is dropped from the line, and the file name stays readable behind the
  // token.
  EXPECT_EQ(out.text, kPadding + "Downloading " + token + "/guava-33.0.0-jre.pom\n");
  // The plugin's own decompression leaves the path token in place, although it is given the
  // dictionary that holds the directory.
  EXPECT_EQ(plugin.decompress(out.text, out.dictionary), out.text);
}

TEST(MavenPluginTest, BuildSummary) {
  // The parts come in a fixed order: outcome, compiled classes, warnings, tests, time. Failed
  // tests are given even when there are none, while errors and skipped tests appear only above
  // zero, so 40 passing tests read "40 tests (0 failed)". Without compiled classes the tests
  // follow the outcome after a comma. In the reactor case below, the class line between the two
  // results is left out: 4 + 3 makes 7, where counting its 2 tests as well would give 9.
  EXPECT_EQ(maven::extract_build_summary("[INFO] Compiling 12 source files to target\n"
                                         "[WARNING] 3 warnings\n[INFO] Results:\n"
                                         "[INFO] Tests run: 40, Failures: 0, Errors: 0, Skipped: 0\n"
                                         "[INFO] BUILD SUCCESS\n[INFO] Total time:  4.2 s\n"),
            "[MAVEN] BUILD SUCCESS: 12 classes compiled, 3 warnings, 40 tests (0 failed) (4.2 s)\n");
  // Test counts before "Results:" are per class, not the totals.
  EXPECT_EQ(maven::extract_build_summary("[INFO] Tests run: 4, Failures: 0, Errors: 0, Skipped: 0\n"
                                         "[INFO] BUILD FAILURE\n"),
            "[MAVEN] BUILD FAILURE\n");
  // The outcome line is what a summary is built on; a total time without it gives no value at all,
  // not an empty string.
  EXPECT_FALSE(maven::extract_build_summary("[INFO] Total time: 1 s\n").has_value());
  // A test that threw is an error, counted apart from the failed assertions.
  EXPECT_EQ(maven::extract_build_summary("[INFO] Results:\n[ERROR] Errors: \n"
                                         "[ERROR]   CalcTest.divides:5 \u00bb Arithmetic / by zero\n"
                                         "[ERROR] Tests run: 2, Failures: 0, Errors: 1, Skipped: 0\n"
                                         "[INFO] BUILD FAILURE\n"),
            "[MAVEN] BUILD FAILURE, 2 tests (0 failed, 1 errors)\n");
  // A reactor build: each module's total follows its own "Results:", and they add up.
  EXPECT_EQ(maven::extract_build_summary("[INFO] Results:\n[INFO] Tests run: 4, Failures: 0, Errors: 0, Skipped: 0\n"
                                         "[ERROR] Tests run: 2, Failures: 1, Errors: 0, Skipped: 0 <<< FAILURE!\n"
                                         "[INFO] Results:\n[ERROR] Tests run: 3, Failures: 1, Errors: 0, Skipped: 0\n"
                                         "[INFO] BUILD FAILURE\n"),
            "[MAVEN] BUILD FAILURE, 7 tests (1 failed)\n");
}

// The artifact's path contains the word "error", but the line reports none. Once the three
// downloads are folded that word is gone from the text, and its absence must not be made up for
// with a line counting errors.
TEST(MavenPluginTest, NoCountIsAddedWhenAnErrorWordIsFoldedAway) {
  const MavenPlugin plugin;
  const std::string log = kPadding +
                          lines_of("Downloading from central: https://repo/com/google/errorprone/error_prone.jar", 3) +
                          "[INFO] Building core\n";
  // Comparing the whole text is what makes this test work: a search for the folded line alone
  // would not notice an added count.
  EXPECT_EQ(compress_one(plugin, log).text,
            kPadding + "[MAVEN] Resolving 3 dependencies (details suppressed)\n[INFO] Building core\n");
}

// A failed compile: javac's closing count stays, and the summary claims no compiled classes.
TEST(MavenPluginTest, FailedCompileKeepsJavacCount) {
  const MavenPlugin plugin;
  // Long enough to be compacted without padding. The log announces 2 source files and then fails
  // to compile them, so the number announced is not a number of classes compiled.
  const std::string log =
      "[INFO] Compiling 2 source files to /p/target/classes\n"
      "[INFO] -------------------------------------------------------------\n[ERROR] COMPILATION ERROR : \n"
      "[INFO] -------------------------------------------------------------\n"
      "[ERROR] /p/src/main/java/a/C.java:[5,34] incompatible types: int cannot be converted to java.lang.String\n"
      "[ERROR] /p/src/main/java/a/C.java:[6,24] cannot find symbol\n  symbol:   variable fee\n"
      "[INFO] 2 errors \n[INFO] -------------------------------------------------------------\n"
      "[INFO] BUILD FAILURE\n[INFO] Total time:  4.210 s\n";
  const std::string text = compress_one(plugin, log).text;
  // The log prints a space after "errors", and the expected text has none, so the end of the line
  // is trimmed on the way.
  EXPECT_NE(text.find("\n[INFO] 2 errors\n"), std::string::npos) << text;
  // The position changes form, from "[6,24]" after the path to ":6:24".
  EXPECT_NE(text.find("C.java:6:24"), std::string::npos) << text;
  // The summary has to be the last line, with the time directly after the outcome. A count of
  // compiled classes would stand between the two and break this match.
  EXPECT_TRUE(text.ends_with("[MAVEN] BUILD FAILURE (4.210 s)\n")) << text;
  // Main and test sources compile in two runs; the summary adds them.
  EXPECT_EQ(maven::extract_build_summary("[INFO] Compiling 1 source file to t/classes\n"
                                         "[INFO] Compiling 2 source files to t/test-classes\n[INFO] BUILD SUCCESS\n"),
            "[MAVEN] BUILD SUCCESS: 3 classes compiled\n");
}

// No time limit is set: a step whose cost grows with the square of the input would show itself as
// a test that does not finish.
TEST(MavenPluginTest, HostileInputReturns) {
  const MavenPlugin plugin;
  // The error message is three million colons, the same character that separates fields elsewhere
  // in such lines. After it come continuation lines and a test header with nothing below it, so
  // the section is still open when the log ends.
  const std::string huge = kPadding + "[ERROR] /a.java:[1,1] " + std::string(3'000'000, ':') + "\n" +
                           lines_of("  continued", 3) + "[INFO]  T E S T S\n";
  EXPECT_FALSE(compress_one(plugin, huge).text.empty());
  // Warning lines that never parse are read once, not once per line (quadratic otherwise).
  const std::string unparsable = kPadding + lines_of("[WARNING] /src/A.java:[x] not a javac position", 200'000);
  // "[x]" is not a line and column pair, so no record can be made and the warnings must come back
  // byte for byte, even though they are all alike.
  EXPECT_EQ(compress_one(plugin, unparsable).text, unparsable);
  // Each header opens a test section that has no totals. Like the other sections without totals,
  // these stay as printed, and looking ahead from each one to the end of the log would be
  // quadratic here too.
  const std::string headers = kPadding + lines_of("[INFO]  T E S T S", 200'000);
  EXPECT_EQ(compress_one(plugin, headers).text, headers);
  // The length is passed because the literal contains a NUL byte, at which a string built from the
  // pointer alone would end. The byte 0xFF in the path is not valid UTF-8 either.
  const std::string binary = kPadding + std::string("[WARNING] \xff.java:[1,2] \0x\n[INFO] BUILD SUCCESS", 38);
  EXPECT_FALSE(compress_one(plugin, binary).text.empty());
}

}  // namespace
}  // namespace brevitron

#include "plugins/android_gradle_plugin/android_gradle_plugin.hpp"

#include "support/plugin_harness.hpp"

#include <gtest/gtest.h>

#include <string>

namespace brevitron {
namespace {

using testing::compress_one;
using testing::slice_of;

// "V0=0", "V1=1", ... one a line.
std::string env_lines(int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += "V" + std::to_string(i) + "=" + std::to_string(i) + "\n";
  return out;
}

std::string resource_warnings(std::string_view pkg, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) {
    out += "warn: removing resource " + std::string(pkg) + ":string/name_" + std::to_string(i) +
           " without default value.\n";
  }
  return out;
}

TEST(AndroidGradlePluginTest, DetectKeepsItsConfidence) {
  const AndroidGradlePlugin plugin;
  for (const auto& [text, matched] : {std::pair{"> Task :app:build", true}, std::pair{"android sdk", true},
                                      std::pair{"./gradlew build", true}, std::pair{"Gradle 8.5", false},
                                      std::pair{"Android droid", false}, std::pair{"Task:", false},
                                      // Gradle's verdict paragraphs, which name no task.
                                      std::pair{"FAILURE: Build failed with an exception.", true},
                                      std::pair{"* What went wrong:\nExecution failed for task ':app:x'.", true},
                                      std::pair{"BUILD FAILED in 1m 47s\n61 actionable tasks: 14 executed", true},
                                      std::pair{"BUILD SUCCESSFUL in 3s", true},
                                      std::pair{"BUILD FAILED", false}}) {
    SCOPED_TRACE(text);
    const Detection d = plugin.detect(slice_of(text));
    EXPECT_EQ(d.matched, matched);
    EXPECT_FLOAT_EQ(d.confidence, 0.8F);
  }
}

TEST(AndroidGradlePluginTest, ResourceWarningRuns) {
  struct Case {
    const char* name;
    std::string input;
    std::string want;
  };
  const Case cases[] = {
      {"FiveStay", resource_warnings("com.acme", 5), resource_warnings("com.acme", 5)},
      {"SixFold", "head\n" + resource_warnings("com.acme", 6) + "tail",
       "head\n[RES_WARN_AGG: warn removing resource without default value; com.acme: [name_0, ..., name_5] "
       "(total 6)]\ntail\n"},
      {"InterleavedPackagesNeverFold",
       [] {
         std::string out;
         for (int i = 0; i < 4; ++i) out += resource_warnings("a.b", 1) + resource_warnings("c.d", 1);
         return out;
       }(),
       [] {
         std::string out;
         for (int i = 0; i < 4; ++i) out += resource_warnings("a.b", 1) + resource_warnings("c.d", 1);
         return out;
       }()},
      {"CrLfBecomesLf", "a\r\nb", "a\nb\n"},
      {"Empty", "", ""},
  };
  const AndroidGradlePlugin plugin;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(compress_one(plugin, c.input).text, c.want);
  }
}

TEST(AndroidGradlePluginTest, EnvironmentBlocks) {
  const AndroidGradlePlugin plugin;
  EXPECT_EQ(compress_one(plugin, env_lines(8)).text, env_lines(8));
  EXPECT_EQ(compress_one(plugin, "x\n" + env_lines(9)).text, "x\n[ENV_BLOCK: 9 vars (key_info: )]\n");
  const std::string vars = env_lines(7);
  EXPECT_EQ(compress_one(plugin, "start\nJOB_NAME=shop\n" + vars + "GIT_BRANCH=main\nend").text,
            "start\n[ENV_BLOCK: 9 vars (key_info: JOB_NAME=shop, GIT_BRANCH=main)]\nend\n");
  // A text that is nothing but the dump keeps every variable: it comes back as it is.
  EXPECT_EQ(compress_one(plugin, "A=1\nB=2\n" + vars).text, "A=1\nB=2\n" + vars);
}

TEST(AndroidGradlePluginTest, GenericPass) {
  const std::string tasks =
      "> Task :app:preBuild UP-TO-DATE\n> Task :app:compileKotlin\n> Task :app:lint SKIPPED\n"
      "> Task :app:compileJava NO-SOURCE\n> Task :app:test FAILED\n";
  struct Case {
    const char* name;
    std::string input;
    std::string want;
  };
  const Case cases[] = {
      {"FourTasksUntouched", "> Task :a\n> Task :b\n> Task :c\n> Task :d FAILED\nBUILD FAILED\n",
       "> Task :a\n> Task :b\n> Task :c\n> Task :d FAILED\nBUILD FAILED\n"},
      {"SummaryAndSignal",
       "Starting a Gradle Daemon\nDownload https://repo/x.pom\n" + tasks + "random chatter\n" +
           "e: file:///src/A.kt:3:1 Unresolved reference: foo\nFAILURE: Build failed with an exception.\n"
           "* What went wrong:\nBUILD FAILED in 3s\nBUILD FAILED in 3s\n5 actionable tasks: 2 executed, 1 up-to-date\n",
       "Starting a Gradle Daemon\n[GRADLE] tasks=5 executed=2 up_to_date=1 failed=1\n"
       "[GRADLE] downloads=1\n> Task :app:test FAILED\ne: file:///src/A.kt:3:1 Unresolved reference: foo\n"
       "FAILURE: Build failed with an exception.\n* What went wrong:\nBUILD FAILED in 3s\n"
       "5 actionable tasks: 2 executed, 1 up-to-date\n\u2026 1 line omitted\n"},
      // Without Gradle's own count (a piece of a longer log), no count of tasks is stated: only the lines that go.
      {"TaskLineStandsInForEmptyContext", "\n" + tasks + "BUILD FAILED in 1s\n" + std::string(40, '.') + "\n",
       "> Task :app:preBuild UP-TO-DATE\n[GRADLE] \u2026 3 task lines omitted\n"
       "> Task :app:test FAILED\nBUILD FAILED in 1s\n\u2026 1 line omitted\n"},
      {"TasksAsGradleCountsThem",
       tasks + "10 actionable tasks: 3 executed, 9 up-to-date\n" + std::string(80, '-') + "\n",
       "> Task :app:preBuild UP-TO-DATE\n[GRADLE] tasks=10 executed=3 up_to_date=9 failed=1\n"
       "> Task :app:test FAILED\n10 actionable tasks: 3 executed, 9 up-to-date\n\u2026 1 line omitted\n"},
      {"OverflowingSummaryIgnored",
       tasks + "5 actionable tasks: 99999999999999999999 executed\n" + std::string(80, '-') + "\n",
       "> Task :app:preBuild UP-TO-DATE\n[GRADLE] \u2026 3 task lines omitted\n"
       "> Task :app:test FAILED\n5 actionable tasks: 99999999999999999999 executed\n\u2026 1 line omitted\n"},
      {"OneActionableTask", "Configure\n" + tasks + "1 actionable task: 1 executed\n" + std::string(80, '-') + "\n",
       "Configure\n[GRADLE] tasks=1 executed=1 failed=1\n> Task :app:test FAILED\n1 actionable task: 1 executed\n"
       "\u2026 1 line omitted\n"},
  };
  const AndroidGradlePlugin plugin;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(compress_one(plugin, c.input).text, c.want);
  }
}

// Gradle 4's plain console: task lines without "> Task ", a task's output
// glued to its name, test events, and javac's diagnostics with their detail.
TEST(AndroidGradlePluginTest, PlainConsoleKeepsEveryFailure) {
  const std::string tasks =
      ":compileJava\n:processResources NO-SOURCE\n:classes\n:compileTestJava\n:testClasses\n";
  struct Case {
    const char* name;
    std::string input;
    std::string want;
  };
  const Case cases[] = {
      {"TestFailures",
       "openjdk version \"17.0.15\"\n" + tasks +
           ":testWARNING: A terminally deprecated method in java.lang.System has been called\n"
           "WARNING: System::setSecurityManager will be removed in a future release\n\n"
           "shop.CartTest > totalOfTwo FAILED\n    java.lang.AssertionError at CartTest.java:11\n\n"
           "shop.LineItemTest > price[0] PASSED\n\nshop.CartTest > inventory SKIPPED\n\n"
           "5 tests completed, 1 failed, 1 skipped\n:test FAILED\n\nFAILURE: Build failed with an exception.\n\n"
           "* What went wrong:\nExecution failed for task ':test'.\n"
           "> There were failing tests. See the report at: file:///r/index.html\n\n* Try:\n"
           "Run with --stacktrace option to get the stack trace.\n\nBUILD FAILED in 7s\n"
           "3 actionable tasks: 3 executed\n",
       "openjdk version \"17.0.15\"\n[GRADLE] tasks=3 executed=3 failed=1\n:test FAILED\n"
       "shop.CartTest > totalOfTwo FAILED\njava.lang.AssertionError at CartTest.java:11\n"
       "shop.CartTest > inventory SKIPPED\n5 tests completed, 1 failed, 1 skipped\n"
       "FAILURE: Build failed with an exception.\n* What went wrong:\nExecution failed for task ':test'.\n"
       "> There were failing tests. See the report at: file:///r/index.html\nBUILD FAILED in 7s\n"
       "3 actionable tasks: 3 executed\n\u2026 5 lines omitted\n"},
      // Tests that fail with the same words each keep them, and the frame
      // that raised, under their own names; the assertion library's frames
      // are written once.
      {"RepeatedFailures",
       tasks + ":test\n\nshop.CartTest > total[0] FAILED\n    java.lang.AssertionError: expected:<3> but was:<4>\n"
               "        at org.junit.Assert.fail(Assert.java:89)\n        at shop.CartTest.total(CartTest.java:9)\n\n"
               "shop.CartTest > total[1] FAILED\n    java.lang.AssertionError: expected:<3> but was:<4>\n"
               "        at org.junit.Assert.fail(Assert.java:89)\n        at shop.CartTest.total(CartTest.java:9)\n\n"
               "shop.TaxTest > rate FAILED\n    java.lang.ArithmeticException: / by zero\n"
               "        at shop.Tax.rate(Tax.java:4)\n        at shop.TaxTest.rate(TaxTest.java:7)\n\n"
               "shop.TaxTest > zero FAILED\n    java.lang.ArithmeticException: / by zero\n"
               "        at shop.Tax.rate(Tax.java:4)\n        at shop.TaxTest.zero(TaxTest.java:12)\n\n"
               "9 tests completed, 4 failed\n:test FAILED\nBUILD FAILED in 7s\n",
       ":compileJava\n[GRADLE] \u2026 5 task lines omitted\n:test FAILED\n"
       "shop.CartTest > total[0] FAILED\njava.lang.AssertionError: expected:<3> but was:<4>\n"
       "at org.junit.Assert.fail(Assert.java:89)\nat shop.CartTest.total(CartTest.java:9)\n"
       "shop.CartTest > total[1] FAILED\njava.lang.AssertionError: expected:<3> but was:<4>\n"
       "at shop.CartTest.total(CartTest.java:9)\n"
       "shop.TaxTest > rate FAILED\njava.lang.ArithmeticException: / by zero\nat shop.Tax.rate(Tax.java:4)\n"
       "at shop.TaxTest.rate(TaxTest.java:7)\n"
       "shop.TaxTest > zero FAILED\njava.lang.ArithmeticException: / by zero\nat shop.Tax.rate(Tax.java:4)\n"
       "at shop.TaxTest.zero(TaxTest.java:12)\n9 tests completed, 4 failed\nBUILD FAILED in 7s\n"},
      {"CompileErrors",
       tasks + ":compileJava/src/Discount.java:5: error: cannot find symbol\n"
               "        return total - percentOf(total);\n                       ^\n"
               "  symbol:   method percentOf(int)\n/src/Receipt.java:5: error: incompatible types\n"
               "        String total = 1;\n2 errors\n FAILED\nBUILD FAILED in 7s\n",
       ":compileJava\n[GRADLE] \u2026 4 task lines omitted\n"
       ":compileJava/src/Discount.java:5: error: cannot find symbol\n"
       "        return total - percentOf(total);\n                       ^\n  symbol:   method percentOf(int)\n"
       "/src/Receipt.java:5: error: incompatible types\n        String total = 1;\n2 errors\nFAILED\n"
       "BUILD FAILED in 7s\n"},
  };
  const AndroidGradlePlugin plugin;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(compress_one(plugin, c.input).text, c.want);
  }
}

// Lines after a run's tasks that carry signal stay; any other is counted as left out.
TEST(AndroidGradlePluginTest, SignalLinesStay) {
  const AndroidGradlePlugin plugin;
  const std::string tasks =
      "> Task :app:preBuild UP-TO-DATE\n> Task :app:compileKotlin\n> Task :app:lint SKIPPED\n"
      "> Task :app:compileJava NO-SOURCE\n> Task :app:assemble\n";
  struct Case {
    std::string_view line;
    bool kept;
  };
  // Kotlin's "w:" warnings and aapt's "warn:" lines name a file and a reason a reader acts on.
  const Case cases[] = {
      {"warning: unused", true},
      {"$ ./gradlew build", true},
      {"at com.x.Y.z(Y.kt:3)", true},
      {"Type mismatch: inferred", true},
      {"Class not found", true},
      {"org.junit.AssertionError", true},
      {"w: file:///a/Cart.kt:48:13 Variable 'total' is never used", true},
      {"warn: removing resource a.b:string/x without default value.", true},
      {"Starting 12 tests on Pixel_7(AVD)", true},
      {"3 tests failed", true},
      {"::error file=x", true},
      {"Task :connectedAndroidTest", true},
      {"Configure project :app", false},
      {"Starting a Gradle Daemon", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string out = compress_one(plugin, tasks + std::string(c.line) + "\nBUILD SUCCESSFUL in 1s\n").text;
    EXPECT_EQ(out.find(std::string(c.line) + "\n") != std::string::npos, c.kept) << out;
    EXPECT_EQ(out.find("\u2026 1 line omitted") != std::string::npos, !c.kept) << out;
  }
}

TEST(AndroidGradlePluginTest, CompressNeverExpands) {
  const AndroidGradlePlugin plugin;
  // Without a final line break the passes would add one: the content itself comes back.
  EXPECT_EQ(compress_one(plugin, "android build done").text, "android build done");
  EXPECT_EQ(compress_one(plugin, "GRADLE_X=1\r\nandroid\r\n").text, "GRADLE_X=1\nandroid\n");
  EXPECT_EQ(plugin.decompress("[GRADLE] tasks=1", Dictionary{}), "[GRADLE] tasks=1");
}

TEST(AndroidGradlePluginTest, HostileInputReturns) {
  const AndroidGradlePlugin plugin;
  std::string huge;
  for (int i = 0; i < 6; ++i) huge += "> Task :t" + std::to_string(i) + "\n";
  huge += std::string(2'000'000, 'A') + "=" + std::string(10, '\xff') + "\nBUILD SUCCESSFUL\n";
  const std::string out = compress_one(plugin, huge).text;
  EXPECT_EQ(out, "> Task :t0\n[GRADLE] \u2026 5 task lines omitted\nBUILD SUCCESSFUL\n\u2026 1 line omitted\n");
  // Many distinct kept lines: the duplicate test must not rescan the output for each.
  std::string kept;
  for (int i = 0; i < 6; ++i) kept += "> Task :t" + std::to_string(i) + "\n";
  for (int i = 0; i < 200'000; ++i) kept += "e: file:///src/A" + std::to_string(i) + ".kt:1:1 Unresolved reference\n";
  EXPECT_FALSE(compress_one(plugin, kept).text.empty());
  const std::string binary("> Task :a\0\xfe\n", 12);
  EXPECT_EQ(compress_one(plugin, binary).text, binary);
}

}  // namespace
}  // namespace brevitron

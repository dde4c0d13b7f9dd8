/*
 * Checks how NodeJsPlugin recognises the output of JavaScript tools and shortens it to counts and
 * the lines that matter. Most tables go through drive, so they compare the exact text of the
 * summaries for package managers, tsc, ESLint, webpack, Jest and Vitest, including where a summary
 * stops and the following output resumes. Two tables check instead whether the opening and the
 * tail of a text belong to one complete Jest or tsc run. The closing tests use compress_once,
 * which also turns paths into dictionary references, and cover size, damaged input and running
 * time.
 */
#include "plugins/nodejs_plugin/nodejs_plugin.hpp"

#include "core/dictionary/token_registry.hpp"
#include "plugins/plugin_test_support.hpp"
#include "plugins/pre_check_test_support.hpp"
#include "support/reads_whole_cases.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace brevitron {
namespace {

using testing_support::compress_once;
using testing_support::joined;
using testing_support::make_slice;
using testing_support::repeat;

// The driver's output for a slice: what each summariser case below is judged by.
std::string drive(std::string_view text) { return NodeJsPlugin::apply_advanced_compression(text); }

// The wanted text is the whole output, not a part of it. Where it equals the input, the case
// records that no summary may be written, for example because it would be longer than the lines it
// replaces.
struct DriveCase {
  const char* name;
  std::string input;
  std::string want;
};

// The checks do not abort, so one failing case still lets the later ones run, and the trace tells
// which name failed.
void run_cases(const std::vector<DriveCase>& cases) {
  for (const DriveCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(drive(c.input), c.want);
  }
}

TEST(NodeJsTest, Detect) {
  struct Case {
    const char* name;
    std::string text;
    bool matched;
  };
  // A tool's word is not enough: wording of container builds or kubectl, or two stack frames,
  // turns the match off again. The near misses show how narrow these signs are: "Step 2/5 :"
  // blocks but "Step 2 of 5" does not, and one frame is still accepted. Frames that come after
  // thirty other lines are outside the sample and do not count. Tool names match in any case,
  // whereas "error:", "MODULE." and "NODE_MODULES" in the wrong case do not.
  const Case cases[] = {
      {"NpmInstall", "npm WARN deprecated x\nadded 3 packages in 1s\n", true},
      {"TscDiagnostic", "src/a.ts:1:1 - error TS2322: bad\n", true},
      {"JestWord", "PASS src/a.test.js\nJest done\n", true},
      {"NodeModulesPath", "see /app/node_modules/x/index.js\n", true},
      {"CaseSensitiveErrorWord", "error: nothing\n", false},
      {"NodeErrorLine", "Error: Cannot find module 'express'\n", true},
      {"AssertionErrorOfAJsTest", "AssertionError: expected 1 to be 2\n", true},
      {"PytestFailureDetail", ">       assert levels[sku]\nE       KeyError: 'C-300'\n", false},
      {"CaseSensitiveWordsInCapitals", "ERROR: at MODULE.x in /NODE_MODULES/\n", false},
      {"ToolWordInCapitals", "NPM ci\n", true},
      {"NoToolWord", "hello world\n", false},
      {"ImageBuildStep", "Step 2/5 : RUN npm ci\n", false},
      {"StepWithoutColon", "Step 2 of 5\nnpm ci\n", true},
      {"ContainerListing", "CONTAINER ID   IMAGE\nnpm start\n", false},
      {"KubectlLine", "  kubectl apply -f x\nnpm start\n", false},
      {"ShortLinesIgnored", "kube\nnpm ci\n", true},
      {"BuildPhraseAnyCase", "Successfully Built abc\nnpm ci\n", false},
      {"NamingImage", "naming to docker.io/library/app:latest\nnpm ci\n", false},
      {"TwoFramesAreATrace", "npm ERR!\n    at foo (/app/x.js:1:2)\n    at bar (/app/y.ts:3:4)\n", false},
      {"OneFrameIsNot", "npm ERR!\n    at foo (/app/x.js:1:2)\n", true},
      {"FramesAfterSampleDoNotCount", repeat("npm ok\n", 30) + "    at a (/x.js:1:1)\n    at b (/y.js:1:1)\n", true},
      // A Jest run names no tool; its closing count does, and its failures' frames stay its own.
      {"JestRunWithFrames",
       "FAIL src/a.test.js\n  \u25cf a \u203a b\n\n      at f (src/a.js:1:2)\n      at g (src/a.test.js:3:4)\n\n"
       "Test Suites: 1 failed, 1 total\n",
       true},
      {"SuitesWordInsideALine", "say Test Suites: 1 total\n    at f (src/a.js:1:2)\n    at g (src/b.js:3:4)\n", false},
  };
  const NodeJsPlugin plugin;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Detection d = plugin.detect(make_slice(c.text));
    EXPECT_EQ(d.matched, c.matched);
    // The confidence is the same 0.85 for matched and refused texts, so callers have to read the
    // matched flag to tell them apart.
    EXPECT_FLOAT_EQ(d.confidence, 0.85F);
  }
}

TEST(NodeJsTest, PackageManagers) {
  const std::string dep = "npm WARN deprecated inflight: not supported\n";
  // A single deprecation goes without a note, since the note would be longer than what it replaces
  // is worth; three are counted in one line. Yarn's steps=2 is the number of "[n/4]" lines seen,
  // not the four announced. Repeated pnpm progress lines shrink to one. Runs whose summary would
  // gain nothing, such as a lone yarn warning, stay as printed. The driver ends its text with an
  // LF even when the input has none, but an empty slice stays empty.
  run_cases({
      {"OneDeprecationNoNote", dep + "added 12 packages in 3s\n", "added 12 packages in 3s\n"},
      {"ThreeDeprecations", repeat(dep, 3) + "added 12 packages in 3s\n",
       "[NPM] 3 deprecation warnings suppressed\nadded 12 packages in 3s\n"},
      {"ZeroAdded", "added 0 packages\n", "added 0 packages\n"},
      {"AddedWordNotANumber", "added many packages in 2s\nx\n", "added many packages in 2s\nx\n"},
      {"AuditedDuration", "added 5 packages, and audited 6 packages in 2s\n", "added 5 packages in 2s\n"},
      {"NoDuration", repeat(dep, 3) + "added 5 packages\n", "[NPM] 3 deprecation warnings suppressed\nadded 5 packages\n"},
      {"NotShorter", "added 5 packages\n", "added 5 packages\n"},
      {"FundingAndAudit",
       "added 812 packages, and audited 813 packages in 8s\n\n120 packages are looking for funding\n"
       "  run `npm fund` for details\n\nfound 0 vulnerabilities\nnext\n",
       "added 812 packages in 8s\nfound 0 vulnerabilities\nnext\n"},
      {"Pnpm",
       "Packages: +120\n" + repeat("Progress: resolved 120, reused 0, downloaded 120, added 120\n", 3) +
           "Done in 4.2s\n",
       "[PNPM] install deprecated=0 Packages: +120\nProgress: resolved 120, reused 0, downloaded 120, added 120\n"
       "Done in 4.2s\n"},
      {"PnpmDeprecationsOnly", repeat("WARN deprecated request\n", 3) + "Done\n",
       "[PNPM] install deprecated=3\nDone\n"},
      {"Yarn",
       "yarn install\n[1/4] Resolving packages...\n[2/4] Fetching packages...\nsuccess Saved lockfile.\nDone in 5.1s.\n",
       "[YARN] install warnings=0 steps=2\nDone in 5.1s.\n"},
      {"YarnInfoOnly", "yarn install v1.22.19\ninfo No lockfile found.\ninfo done\n",
       "yarn install v1.22.19\ninfo No lockfile found.\ninfo done\n"},
      {"LoneYarnWarningNotShorter", "warning x\n", "warning x\n"},
      {"EmptySlice", "", ""},
      {"NoFinalLf", "plain line", "plain line\n"},
  });
}

// The line behind an install has to appear exactly once: consuming one line too many would lose
// it, and printing it with the summary as well would double it.
TEST(NodeJsTest, PackageManagerSummariesConsume) {
  // The line after npm's count is not the install's.
  EXPECT_EQ(drive("npm WARN deprecated a\nadded 12 packages in 3s\nafter\n"), "added 12 packages in 3s\nafter\n");
  // The line that ends a pnpm run is measured but not consumed.
  EXPECT_EQ(drive("WARN deprecated a\nWARN deprecated b\nWARN deprecated c\nDone\n"),
            "[PNPM] install deprecated=3\nDone\n");
}

TEST(NodeJsTest, Tsc) {
  // Seven diagnostics of three lines each: the message, the source line with its number, and the
  // underline. The last two are the excerpt that has to disappear.
  std::string seven;
  for (int i = 1; i <= 7; ++i) {
    seven += "src/f" + std::to_string(i) + ".ts:" + std::to_string(i) + ":5 - error TS2322: Type 'string' is bad.\n" +
             std::to_string(i) + "     count = \"three\";\n        ~~~~~\n";
  }
  // Every diagnostic stays under the count, which is the number listed; only the code excerpts go.
  std::string all_seven;
  for (int i = 1; i <= 7; ++i) {
    all_seven += "src/f" + std::to_string(i) + ".ts:" + std::to_string(i) + ":5 - error TS2322: Type 'string' is bad.\n";
  }
  const std::string diagnostic = "src/a.ts:3:7 - error TS2304: Cannot find name 'foo'.\n";
  // A closing "Found 7 errors" goes because the [TSC] line already states the count, while the
  // singular "Found 1 error" form passes through below the summary. In WarningsCounted the second
  // diagnostic has " - warning TS0" inside its message and still counts as an error, so the first
  // marker on the line decides. Blank lines between diagnostics go with the excerpts, and a
  // failure line from yarn ends the run and is kept.
  run_cases({
      {"SevenErrorsAndFound", seven + "Found 7 errors in 3 files.\n", "[TSC] 7 errors, 0 warnings\n" + all_seven},
      {"SingularFoundPassesThrough", diagnostic + "\n3   return foo;\n           ~~~\n\nFound 1 error.\n",
       "[TSC] 1 errors, 0 warnings\n" + diagnostic + "Found 1 error.\n"},
      {"WarningsCounted",
       "a.ts:1:1 - warning TS6133: 'x' is declared but never used.\n"
       "b.ts:2:2 - error TS1005: ';' expected. - warning TS0\n" + repeat("  more text on why this is wrong\n", 2) +
           "\n" + repeat("  src/b.ts:1:1\n    1 let x;\n", 2) + "Found 2 errors\n",
       "[TSC] 1 errors, 1 warnings\na.ts:1:1 - warning TS6133: 'x' is declared but never used.\n"
       "b.ts:2:2 - error TS1005: ';' expected. - warning TS0\n" + repeat("  more text on why this is wrong\n", 2) +
           repeat("  src/b.ts:1:1\n", 2)},
      // The indented lines under a diagnostic finish its message and often
      // hold the reason; the excerpt after the blank line goes.
      {"MessageChainStays",
       "src/parse.ts:14:11 - error TS2345: Argument of type '{ strict: true; }' is not assignable to parameter "
       "of type 'Options'.\n"
       "  Property 'units' is missing in type '{ strict: true; }' but required in type 'Options'.\n"
       "\n14 configure({ strict: true });\n             ~~~~~~~~~~~~~~~~\n\n"
       "  src/parse.ts:2:38\n    2 interface Options { strict: boolean; units: string }\n"
       "                                           ~~~~~\n    'units' is declared here.\n\n"
       "Found 1 error in src/parse.ts:14\n",
       "[TSC] 1 errors, 0 warnings\n"
       "src/parse.ts:14:11 - error TS2345: Argument of type '{ strict: true; }' is not assignable to parameter "
       "of type 'Options'.\n"
       "  Property 'units' is missing in type '{ strict: true; }' but required in type 'Options'.\n"
       "  src/parse.ts:2:38\n    'units' is declared here.\n"
       "Found 1 error in src/parse.ts:14\n"},
      // A place the diagnostic refers to, on its own line, names where to
      // look; its code excerpt goes.
      {"RelatedLocationStays",
       "src/chain.ts:2:46 - error TS2741: Property 'timeout' is missing in type '{ url: string; }'.\n\n"
       "2 const c: Config = { nested: { url: \"x\" } };\n                               ~~~~~~\n\n"
       "  src/chain.ts:1:74 - 'timeout' is declared here.\n"
       "    1 interface Config { nested: { url: string; timeout: number } }\n"
       "                                                ~~~~~~~\n\n"
       "  ../node_modules/typescript/lib/lib.es5.d.ts:515:14 - 'length' is declared here.\n"
       "    515     readonly length: number;\n                     ~~~~~~\n\n\nFound 1 error in src/chain.ts:2\n",
       "[TSC] 1 errors, 0 warnings\n"
       "src/chain.ts:2:46 - error TS2741: Property 'timeout' is missing in type '{ url: string; }'.\n"
       "  src/chain.ts:1:74 - 'timeout' is declared here.\n"
       "  ../node_modules/typescript/lib/lib.es5.d.ts:515:14 - 'length' is declared here.\n"
       "Found 1 error in src/chain.ts:2\n"},
      // tsc 3 and 4 write the place alone, then its excerpt, then its
      // message: the place and the message stay, the excerpt goes.
      {"OlderRelatedFormStays",
       "src/a.ts:11:1 - error TS2554: Expected 2 arguments, but got 1.\n\n11 g(1);\n   ~~~~\n\n"
       "  src/a.ts:10:23\n    10 function g(a: number, b: string) {}\n                             ~~~~~~~~~\n"
       "    An argument for 'b' was not provided.\n\n"
       "src/a.ts:6:13 - error TS2552: Cannot find name 'timeot'. Did you mean 'timeout'?\n\n"
       "6 console.log(timeot);\n              ~~~~~~\n\n"
       "  src/lib/time.ts:2:7\n    2 const timeout = 5;\n    \n            ~~~~~~~\n    'timeout' is declared here.\n\n"
       "\nFound 2 errors.\n",
       "[TSC] 2 errors, 0 warnings\n"
       "src/a.ts:11:1 - error TS2554: Expected 2 arguments, but got 1.\n"
       "  src/a.ts:10:23\n    An argument for 'b' was not provided.\n"
       "src/a.ts:6:13 - error TS2552: Cannot find name 'timeot'. Did you mean 'timeout'?\n"
       "  src/lib/time.ts:2:7\n    'timeout' is declared here.\n"},
      {"StopsAtYarnFailure",
       diagnostic + "\n3   return foo + bar + baz + qux;\n           ~~~\nerror Command failed with exit code 2.\n",
       "[TSC] 1 errors, 0 warnings\n" + diagnostic + "error Command failed with exit code 2.\n"},
  });
}

// Without colours tsc writes one diagnostic a line and no count: each stays,
// under its file written once, and the count is the number listed.
TEST(NodeJsTest, TscPlain) {
  // The seven diagnostics are six errors and one warning. One path contains parentheses itself, so
  // the place has to be taken from "(1,25)" and not from "(old)". The indented line belongs to the
  // diagnostic above it and adds nothing to the count.
  const std::string run =
      "src/parse.ts(3,9): error TS2322: Type 'string' is not assignable to type 'number'.\n"
      "src/parse.ts(4,34): error TS2322: Type '{ value: number; units: string; }' is not assignable to type "
      "'Reading'.\n"
      "  Object literal may only specify known properties, but 'units' does not exist in type 'Reading'.\n"
      "src/parse.ts(11,19): warning TS7006: Parameter 'x' implicitly has an 'any' type.\n"
      "src/parse.ts(14,2): error TS2304: Cannot find name 'z'.\n"
      "src/parse.ts(15,2): error TS2304: Cannot find name 'w'.\n"
      "src/lib (old)/util.ts(1,25): error TS2307: Cannot find module './nowhere'.\n"
      "src/parse.ts(12,3): error TS2304: Cannot find name 'y'.\n";
  // Grouping follows the printed order and joins neighbours only. src/parse.ts therefore gets a
  // second heading after util.ts; without it the place (12,3) would read as one in util.ts.
  const std::string summary =
      "[TSC] 6 errors, 1 warnings\n"
      "src/parse.ts\n"
      "(3,9): error TS2322: Type 'string' is not assignable to type 'number'.\n"
      "(4,34): error TS2322: Type '{ value: number; units: string; }' is not assignable to type 'Reading'.\n"
      "  Object literal may only specify known properties, but 'units' does not exist in type 'Reading'.\n"
      "(11,19): warning TS7006: Parameter 'x' implicitly has an 'any' type.\n"
      "(14,2): error TS2304: Cannot find name 'z'.\n"
      "(15,2): error TS2304: Cannot find name 'w'.\n"
      "src/lib (old)/util.ts\n"
      "(1,25): error TS2307: Cannot find module './nowhere'.\n"
      "src/parse.ts\n"
      "(12,3): error TS2304: Cannot find name 'y'.\n";
  const std::string one = "a.ts(1,1): error TS1005: ';' expected.\n";
  // The single diagnostic would grow by the count line and the separate file heading, so it stays.
  // With "x" in place of a line number there is no place at all, and the line is ordinary text.
  run_cases({
      {"GroupedByFile", run + "Done in 2.1s.\n", summary + "Done in 2.1s.\n"},
      // One short diagnostic gains nothing from a count.
      {"OneNotShorter", one, one},
      {"NoPlaceIsNoDiagnostic", "a.ts(x,1): error TS1005: ';' expected.\n", "a.ts(x,1): error TS1005: ';' expected.\n"},
  });
}

// Without a closing "Found N errors" line a diagnostic must not take the
// output that follows it down with its code excerpt.
TEST(NodeJsTest, TscWithoutFoundLineKeepsFollowingOutput) {
  // Three kinds of line follow the diagnostic: a numbered excerpt with its underline, an indented
  // related place with its message, and build output at the left margin. Just the first kind,
  // along with the blank lines, may vanish.
  const std::string input =
      "src/a.ts:3:7 - error TS2304: Cannot find name 'foo'.\n"
      "\n"
      "3   return foo;\n"
      "           ~~~\n"
      "  src/b.ts:1:1\n"
      "    'foo' is declared here.\n"
      "\n"
      "Build finished with exit status 2\n"
      "Deploy skipped: the build failed for release candidate 4\n";
  EXPECT_EQ(drive(input),
            "[TSC] 1 errors, 0 warnings\n"
            "src/a.ts:3:7 - error TS2304: Cannot find name 'foo'.\n"
            "  src/b.ts:1:1\n"
            "    'foo' is declared here.\n"
            "Build finished with exit status 2\n"
            "Deploy skipped: the build failed for release candidate 4\n");
}

TEST(NodeJsTest, Eslint) {
  // One file with an error and a warning, closed by ESLint's own total, which the [ESLINT] header
  // replaces in the expected output.
  const std::string run =
      "/app/src/a.js\n"
      "  1:10  error  'x' is not defined  no-undef\n"
      "  2:1  warning  Unexpected console statement  no-console\n"
      "\n"
      "\u2716 2 problems (1 error, 1 warning)\n";
  // Seventeen errors of one rule under one path, with no closing total, so the header's 17 has to
  // come from counting the problem lines.
  std::string seventeen = "/app/src/b.js\n";
  for (int i = 1; i <= 17; ++i) seventeen += "  " + std::to_string(i) + ":1  error  Missing semicolon  semi\n";
  std::string first_four;
  for (int i = 1; i <= 4; ++i) first_four += "  " + std::to_string(i) + ":1  error  Missing semicolon  semi\n";
  // The rule ranking is made from errors alone: OneRun lists no-undef but not the warning's
  // no-console, and a run with warnings only has no "Top errors" line. The path stays above its
  // problems, as they carry just line and column.
  run_cases({
      {"OneRun", run + "after\n",
       "[ESLINT] 2 problems (1 errors, 1 warnings)\n[ESLINT] Top errors: no-undef (1)\n/app/src/a.js\n"
       "  1:10  error  'x' is not defined  no-undef\n  2:1  warning  Unexpected console statement  no-console\nafter\n"},
      {"SeventeenErrors", seventeen,
       "[ESLINT] 17 problems (17 errors, 0 warnings)\n[ESLINT] Top errors: semi (17)\n"
       "(first 5 errors shown, 7 suppressed)\n/app/src/b.js\n" + first_four},
      {"WarningsOnly", "/app/c.js\n  1:1  warning  Unexpected console statement  no-console\nDone\n",
       "[ESLINT] 1 problems (0 errors, 1 warnings)\n/app/c.js\n  1:1  warning  Unexpected console statement  "
       "no-console\nDone\n"},
  });
  // Top rules are ranked by count; rules of equal count keep their first-seen order.
  const std::string ranked =
      "/app/d.js\n  1:1  error  m  rare\n  2:1  error  m  eqeqeq\n  3:1  error  m  semi\n  4:1  error  m  semi\n"
      "  5:1  error  m  eqeqeq\n";
  const std::string out = drive(ranked + "after\n");
  EXPECT_NE(out.find("[ESLINT] Top errors: eqeqeq (2), semi (2)\n"), std::string::npos) << out;
  // Every problem line is taken, the fifth (not shown) too; the next line is not.
  EXPECT_EQ(out.find("  5:1"), std::string::npos) << out;
  // The text after the run has to follow the last shown problem directly, with no leftover of the
  // run between them.
  EXPECT_TRUE(out.ends_with("  4:1  error  m  semi\nafter\n")) << out;
}

TEST(NodeJsTest, Webpack) {
  // A time written as "850ms" is turned into seconds, 850 / 1000 = 0.850s, while "1234 ms" with a
  // blank adds no time to the header. The module count is taken from the line that holds just the
  // count, so "runtime modules 663 bytes 3 modules" does not replace the 7. At most two assets are
  // named, and without a module count the "Built" line is left out. Webpack's own verdict line
  // stays in each case, so a failed build still reads as failed.
  run_cases({
      {"Compiled", "asset bundle.js 2.5 KiB [emitted]\n12 modules\nwebpack 5.1.0 compiled successfully in 850ms\n",
       "[WEBPACK] Built 12 modules in 0.850s (details suppressed)\n[WEBPACK] Main assets: bundle.js (2.5 KiB)\n"
       "webpack 5.1.0 compiled successfully in 850ms\n"},
      {"BlankBeforeMs",
       "asset a.js 1 KiB\nruntime modules 663 bytes 3 modules\n7 modules\n  ./src/a.js 1 KiB [built]\n"
       "webpack 5.88.0 compiled successfully in 1234 ms\n",
       "[WEBPACK] Built 7 modules (details suppressed)\n[WEBPACK] Main assets: a.js (1 KiB)\n"
       "webpack 5.88.0 compiled successfully in 1234 ms\n"},
      {"ThirdAssetNotListed", "asset a.js 1 KiB\nasset b.js 2 KiB\nasset c.js 3 KiB\nnext\n",
       "[WEBPACK] Main assets: a.js (1 KiB), b.js (2 KiB)\nnext\n"},
      {"FailedBuildKeepsItsVerdict", "asset main.js 140 bytes [emitted]\n3 modules\nwebpack 5.9 compiled with 2 errors\n",
       "[WEBPACK] Built 3 modules (details suppressed)\n[WEBPACK] Main assets: main.js (140 bytes)\n"
       "webpack 5.9 compiled with 2 errors\n"},
  });
}

// In VerboseListing the four omitted lines are the PASS line, its group "a" and the two passing
// marks; the skipped and failing tests stay, as does the group "b" that holds a failure. Failing
// suites move from their FAIL lines into the header. Snapshots are mentioned when one failed, but
// a plain "0 total" is dropped.
TEST(NodeJsTest, Jest) {
  // Jest's closing lines stand as printed (todo counts and the time's unit included); what goes is counted.
  run_cases({
      {"FailedSuite",
       "PASS src/a.test.js\nFAIL src/b.test.js\n  \u25cf b \u203a fails\n\n    expect(received).toBe(expected)\n"
       "Test Suites: 1 failed, 1 passed, 2 total\nTests:       1 failed, 3 passed, 4 total\nSnapshots:   0 total\n"
       "Time:        1.5 s\nRan all test suites.\n",
       "[JEST] Tests: 1 failed, 3 passed, 4 total (1.5 s)\n[JEST] Test Suites: 1 failed, 1 passed, 2 total\n"
       "[JEST] Failed suites: src/b.test.js (see details below)\n  \u25cf b \u203a fails\n\n"
       "    expect(received).toBe(expected)\n\u2026 1 lines of passing suites and tests omitted\n"},
      {"VerboseListing",
       "PASS a.test.js\n  a\n    \u2713 one (1 ms)\n    \u25cb skipped two\nFAIL b.test.js\n  b\n    \u2713 three\n"
       "    \u2715 four\n\n  \u25cf b \u203a four\n\n    boom\n\nTest Suites: 1 failed, 1 passed, 2 total\n"
       "Tests:       1 failed, 1 skipped, 1 todo, 2 passed, 5 total\nSnapshots:   1 failed, 3 total\n",
       "[JEST] Tests: 1 failed, 1 skipped, 1 todo, 2 passed, 5 total\n[JEST] Test Suites: 1 failed, 1 passed, 2 total\n"
       "[JEST] Snapshots: 1 failed, 3 total\n[JEST] Failed suites: b.test.js (see details below)\n"
       "    \u25cb skipped two\n  b\n    \u2715 four\n\n  \u25cf b \u203a four\n\n    boom\n\n"
       "\u2026 4 lines of passing suites and tests omitted\n"},
      // Without jest's closing count nothing is summarised: no count is made up.
      {"PassOnly", "PASS a.test.js\nPASS b.test.js\ntext\n", "PASS a.test.js\nPASS b.test.js\ntext\n"},
      {"NoClosingCount", "FAIL b.test.js\n  \u25cf b \u203a x\n\n    boom\n",
       "FAIL b.test.js\n  \u25cf b \u203a x\n\n    boom\n"},
      {"FailBannerDropped", "FAIL  Tests failed\nrest\n", "rest\n"},
  });
  // A blank line inside the closing window goes with the closing line after it.
  EXPECT_EQ(drive("PASS a.test.js\nTest Suites: 1 passed, 1 total\nTests: 2 passed\n\nTime: 1 s\nnext\n"),
            "[JEST] Tests: 2 passed (1 s)\n[JEST] Test Suites: 1 passed, 1 total\n"
            "\u2026 1 lines of passing suites and tests omitted\nnext\n");
}

TEST(NodeJsTest, JestRepeatedFailureSummary) {
  // The failure is printed once in its suite's report and again under the summary heading, with a
  // notice between them that belongs to neither. The repeat is six lines: the heading, the FAIL
  // line, the failure's title, a blank, "boom" and a blank.
  const std::string run =
      "FAIL a.test.js\n  \u25cf a \u203a x\n\n    boom\n\n"
      "A worker process has failed to exit gracefully and has been force exited.\n"
      "Summary of all failing tests\nFAIL a.test.js\n  \u25cf a \u203a x\n\n    boom\n\n";
  // The closing count is needed here, because a Jest run without it is not summarised at all.
  const std::string closing = "Test Suites: 1 failed, 1 total\nTests:       1 failed, 1 total\nTime:        1 s\n";
  // The repeat of failures shown above goes, counted; the run's notice stays; the suite is named once.
  EXPECT_EQ(NodeJsPlugin::apply_advanced_compression(run + closing),
            "[JEST] Tests: 1 failed, 1 total (1 s)\n[JEST] Test Suites: 1 failed, 1 total\n"
            "[JEST] Failed suites: a.test.js (see details below)\n  \u25cf a \u203a x\n\n    boom\n\n"
            "A worker process has failed to exit gracefully and has been force exited.\n"
            "\u2026 6 lines of Jest's repeated failure summary omitted\n");
  // A failure met first in the summary (its suite's report was in another piece) keeps the whole summary.
  const std::string only_in_summary =
      "FAIL a.test.js\n  \u25cf a \u203a x\n\n    boom\n\nSummary of all failing tests\nFAIL b.test.js\n"
      "  \u25cf b \u203a y\n\n    bang\n\n";
  // The summary repeats nothing of b.test.js, so dropping it would lose the single report of that
  // failure. Both checks are needed: the text of the failure is there, and no note claims that a
  // repeat was omitted.
  const std::string out = NodeJsPlugin::apply_advanced_compression(only_in_summary + closing);
  EXPECT_NE(out.find("  \u25cf b \u203a y\n\n    bang\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("repeated failure summary"), std::string::npos) << out;
}

TEST(NodeJsTest, WholeJestRunEnds) {
  const std::string closing = "\nTest Suites: 1 failed, 1 total\nTests:       1 failed, 1 total\nSnapshots:   0 total\n"
                              "Time:        1 s\nRan all test suites.\n";
  // Each case gives the opening of a text, its tail and whether the two make one whole run. npm's
  // header lines and colour codes before the verdict are accepted, and the run may end at its time
  // line. Other output on either side, a PASS that names no suite, and a tail without the "Test
  // Suites" count are refused, since each leaves open whether something else was printed.
  const testing::EndsCase cases[] = {
      {"Run", "FAIL src/a.test.js\n  a\n", closing, true},
      {"AfterNpmScriptHeader", "\n> shop@1.0.0 test\n> jest --verbose\n\nPASS src/a.test.js\n", closing, true},
      {"Coloured", "\x1b[1m\x1b[31m FAIL \x1b[39m\x1b[22m src/a.test.js\n", closing, true},
      {"EndsAtTime", "PASS a.test.js\n", "Test Suites: 1 passed, 1 total\nTime: 1 s\n", true},
      {"OtherLogFirst", "npm ERR! code 1\nPASS a.test.js\n", closing, false},
      {"VerdictWithoutSuite", "PASS the build\n", closing, false},
      {"MoreAfterTheRun", "PASS a.test.js\n", closing + "deploy skipped\n", false},
      {"NoSuitesCount", "PASS a.test.js\n", "Time: 1 s\n", false},
  };
  testing::expect_reads_whole(NodeJsPlugin(), cases);
}

TEST(NodeJsTest, WholeTscRunEnds) {
  // The colour codes split the place and the error code into pieces, so the diagnostic is
  // recognisable only when they are skipped.
  const std::string opening =
      "\x1b[96msrc/a.ts\x1b[0m:\x1b[93m3\x1b[0m:\x1b[93m7\x1b[0m - \x1b[91merror\x1b[0m\x1b[90m TS2304: \x1b[0m"
      "Cannot find name 'foo'.\n\n3   return foo;\n";
  // tsc prints this table of files after its count, so a complete run may end in table rows
  // instead of the "Found" line.
  const std::string table = "\nErrors  Files\n     5  src/a.ts\x1b[90m:3\x1b[0m\n     1  src/b.ts\x1b[90m:9\x1b[0m\n";
  std::string rows;
  // The rows run from src/m0013.ts to src/m0019.ts. The tail in TableLongerThanTail starts with
  // "0012.ts", the rest of the row before them after a cut through its path.
  for (int i = 13; i < 20; ++i) rows += "     1  src/m00" + std::to_string(i) + ".ts\x1b[90m:2\x1b[0m\n";
  // A coloured run needs its count or table at the end, while a plain run prints no count and is
  // whole when its tail holds nothing but diagnostics and their indented lines. Rows at the start
  // of a tail are accepted without the count above them, and the first one may be cut. That
  // allowance must not cover other text: "Compiling..." above the rows is refused, and so is "Done
  // in 2", although it ends in a number as a row does.
  const testing::EndsCase cases[] = {
      {"CountCloses", opening, "           ~~~\n\n\nFound 6 errors in 2 files.\n", true},
      {"TableAfterCount", opening, "Found 6 errors in 2 files.\n" + table, true},
      {"UnderItsCommand", "$ npx tsc --noEmit --pretty\n" + opening, "Found 1 error in src/a.ts:3\n", true},
      {"OtherCommandAfter", opening, "Found 6 errors in 2 files.\n" + table + "$ npm test\n", false},
      {"NoCount", opening, "           ~~~\n", false},
      {"OtherOutputFirst", "Compiling...\n" + opening, "Found 1 error.\n", false},
      {"PlainRun", "$ npx tsc --noEmit --pretty false\na.ts(3,7): error TS2304: Cannot find name 'foo'.\n",
       "b.ts(9,1): error TS1005: ';' expected.\n  more of the message\n", true},
      {"PlainRunThenOtherOutput", "a.ts(3,7): error TS2304: Cannot find name 'foo'.\n", "Done in 2.1s.\n", false},
      // Over thousands of files the table is longer than the tail: the tail
      // is rows from its cut, through a row, on.
      {"TableLongerThanTail", opening, "0012.ts\x1b[90m:2\x1b[0m\n" + rows, true},
      {"TableRowsFromTheTailsStart", opening, rows, true},
      {"TableRowsThenOtherOutput", opening, rows + "$ npm test\n", false},
      {"RowsUnderOtherOutput", opening, "Compiling...\n" + rows, false},
      {"RowsUnderAShortLine", opening, "Done in 2\n" + rows, false},
  };
  testing::expect_reads_whole(NodeJsPlugin(), cases);
}

TEST(NodeJsTest, Vitest) {
  // In FullRun the marks are dropped and the numbers come from Vitest's "Tests" line: 1 + 1 + 1
  // gives the 3 in brackets, and the time comes from "Duration". The failed test is named without
  // its "(3ms)". Marks with no such count line below them are left alone, so the failure details
  // and the plain listings both survive.
  run_cases({
      {"FullRun",
       "\u2713 adds numbers\n\u2717 subtracts numbers (3ms)\n\u2193 skipped case\nFAIL  src/math.test.ts\n"
       "AssertionError: expected 1 to be 2\nTest Files  1 failed (1)\nTests  1 failed | 1 passed | 1 skipped (3)\n"
       "Duration  1.20s\n",
       "[VITEST] Tests: 1 passed, 1 failed, 1 skipped (3 total, 1.20s)\n"
       "[VITEST] Failed: subtracts numbers (see details below)\nFAIL  src/math.test.ts\n"
       "AssertionError: expected 1 to be 2\n"},
      // Without Vitest's own count no count is made up ("0 passed" beside a passing mark).
      {"NoSummaryLine", "\u2713 a\n\u2193 b\nplain\n", "\u2713 a\n\u2193 b\nplain\n"},
      {"SkipMarksAlone", "\u2193 a\n\u2193 b\n", "\u2193 a\n\u2193 b\n"},
      {"SummaryLineDropped", "  \u2713 12 passed\nrest\n", "rest\n"},
  });
  // A count line of Vitest's goes (the summary states the counts); a test's own line stays.
  struct Case {
    std::string_view line;
    // True when the driver has to return nothing for the line, false when it has to return the
    // line unchanged.
    bool dropped;
  };
  // A mark followed by a number and "passed" or "failed" is a count, even with extra blanks. A
  // mark with a test name, a mark alone, and "1 skipped" behind the skip mark are kept.
  for (const Case c : {Case{"  \u2713 12 passed", true}, Case{"\u2713 adds numbers", false}, Case{"\u2713", false},
                       Case{"\u2717  3 failed", true}, Case{"\u2193 1 skipped", false}}) {
    SCOPED_TRACE(c.line);
    const std::string line = std::string(c.line) + "\n";
    EXPECT_EQ(drive(line), c.dropped ? "" : line);
  }
}

TEST(NodeJsTest, CompressTokensPathsAndNeverExpands) {
  const NodeJsPlugin plugin;
  // The test holds the manager itself, so that the dictionary can still be read after the
  // compression to resolve what the output refers to.
  auto manager = std::make_shared<DictionaryManager>();
  const std::string input = repeat("npm WARN deprecated inflight@1.0.6: leaks memory\n", 4) +
                            "added 12 packages in 3s\nsee /home/runner/work/app/node_modules/.bin/tsc\n";
  const CompressResult result = compress_once(plugin, input, manager);
  // This check aborts the test, because the text compared below is meant to be one token and the
  // later checks would say little without it.
  ASSERT_EQ(result.tokens.size(), 1u);
  EXPECT_EQ(result.plugin, "nodejs");
  EXPECT_FALSE(result.metadata.has_value());
  const std::string out = joined(result);
  // The comparison stops before "see ", since the path behind it may have become a reference whose
  // spelling is not what is tested here.
  EXPECT_EQ(out.substr(0, out.find("see ")), "[NPM] 4 deprecation warnings suppressed\nadded 12 packages in 3s\n");
  // Resolving the rest must give the full path again, whether it was replaced by a reference or
  // left as text.
  EXPECT_EQ(testing_support::dictionary_of(*manager).resolve_or_self(out.substr(out.find("see "))),
            "see /home/runner/work/app/node_modules/.bin/tsc\n");

  // Nothing summarised, no final LF: the slice comes back as it was.
  EXPECT_EQ(joined(compress_once(plugin, "npm run build")), "npm run build");
}

TEST(NodeJsTest, HostileInputReturns) {
  const NodeJsPlugin plugin;
  // One line of more than two million characters that names a tool at its start and carries a tsc
  // marker at its end, so a search for the marker has to cross all of it.
  const std::string huge_line = "npm " + std::string(2'000'000, 'x') + " - error TS1\n";
  // The length is given because the NUL would otherwise end the string: 20 characters of text,
  // then the NUL, two bytes that are not valid UTF-8 and the LF make 24. The second part puts a
  // broken byte directly behind the package count.
  const std::string binary = std::string("npm WARN deprecated \x00\xff\xfe\n", 24) + "added 1\xff packages in \x80\n";
  // The text breaks off inside Jest's closing lines, after "Tests:" and before any number, so
  // there is no count to read.
  const std::string truncated = "PASS a.test.js\nFAIL b.test.js\n  \u25cf x\nTests:";
  std::string many_tsc;
  // 20,000 diagnostics of two lines each give 40,000 lines, enough for a scan that restarts at
  // every diagnostic to show in the running time.
  for (int i = 0; i < 20000; ++i) many_tsc += "a.ts:1:1 - error TS1: x\n  ~\n";
  // Pointers spare a copy of the large strings; the strings are locals of the test and outlive the
  // loop.
  for (const std::string* input : std::vector<const std::string*>{&huge_line, &binary, &truncated, &many_tsc}) {
    // Started before detect, so the limit covers detection and compression together. A steady
    // clock is used because a change of the system time must not alter the measured span.
    const auto start = std::chrono::steady_clock::now();
    (void)plugin.detect(make_slice(*input));
    const CompressResult result = compress_once(plugin, *input);
    EXPECT_EQ(result.tokens.size(), 1u);
    // Input that cannot be summarised may come back as it was, but it may not grow.
    EXPECT_LE(joined(result).size(), input->size());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  }
}

TEST(NodeJsTest, PreCheckIgnoresTheCaseOfAnyCaseWords) {
  // "NPM" and "ESLint" must pass the pre-check although they are not written in lower case; a
  // pre-check that compared case would drop such texts before the full detection saw them. The
  // make line names none of these tools and has to be refused.
  testing_support::expect_pre_check_agrees(NodeJsPlugin(), {
      {"NPM WARN deprecated glob@7.2.3", true},
      {"Running ESLint on src", true},
      {"make: Nothing to be done", false},
  });
}

}  // namespace
}  // namespace brevitron

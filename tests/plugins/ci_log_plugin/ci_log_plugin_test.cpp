/*
 * Pins down how a CI console log is recognised, freed of its line prefixes, split into steps and
 * reduced to CI|SUMMARY, CI|STEP and !CI|ERROR records. Some tests call the ci_log functions
 * directly, others go through CiLogPlugin's detect, unwrap, peel_document, compress and restore. A
 * log with a runner's opening and its result counts as a whole job and keeps its lines behind the
 * records; a part of a job keeps lines only if its steps' output tells of a failure. Expected
 * records are exact texts, so a new field or another field order needs changes in many tables. The
 * sample logs are read from the ci_log folder of the test data.
 */
#include "plugins/ci_log_plugin/ci_log_plugin.hpp"

#include "core/dictionary/dictionary_engine.hpp"
#include "core/dictionary/token_registry.hpp"
#include "core/text/terminal_escapes.hpp"
#include "plugins/plugin_test_support.hpp"
#include "plugins/pre_check_test_support.hpp"
#include "support/plugin_harness.hpp"
#include "support/source_tree.hpp"

#include <fmt/format.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace brevitron {
namespace {

using ci_log::compact_ci_log;
using testing_support::compress_once;
using testing_support::joined;
using testing_support::make_slice;

// Gives a missing or unreadable file as an empty string, without an error, which is why callers
// assert that the result is not empty before they use it.
std::string read_sample(std::string_view name) {
  const std::filesystem::path dir = brevitron::test_support::test_data_dir();
  // Binary mode keeps carriage returns and escape bytes as stored on each platform; section titles
  // and line counts depend on them.
  std::ifstream in(dir / "ci_log" / name, std::ios::binary);
  std::ostringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

TEST(CiLogTest, Detect) {
  struct Case {
    const char* name;
    std::string_view text;
    // Stands for the verdict alone; the confidence is the same for every row and is checked in the
    // loop.
    bool matched;
  };
  // Rows come in near pairs that differ by one trait. "ServerWorkerExit" is refused, yet
  // "ServerWorkerExitThenStep" is accepted, so a discounted exit line must not end the search: a
  // later line can still decide. Likewise "[Pipeline] " counts behind a timestamp but not inside
  // the quoted argument of a grep command. When a marker is added, add both the line it should
  // catch and ordinary text that resembles it.
  const Case cases[] = {
      {"NoMarker", "make all\ncc -o app main.c\n", false},
      {"AzureErrorAnyCase", "build\n##[ERROR]Bash exited\n", true},
      {"GithubGroup", "::group::Install\nnpm ci\n::endgroup::\n", true},
      {"GitlabRunner", "Running with gitlab-runner 16.9.1\n", true},
      {"JenkinsFinish", "Finished: UNSTABLE\n", true},
      {"ExitCode", "the step exited with code 2", true},
      {"ComposeServiceExit", "web-1 exited with code 1\n", true},
      // A server's report of its own child process is no CI step's result.
      {"ServerWorkerExit", "2026/12/14 18:45:20 [notice] 19048#19048: worker process 19066 exited with code 0\n", false},
      {"ServerWorkerExitThenStep",
       "[notice] 1#1: worker process 7 exited with code 0\nthe step exited with code 2\n", true},
      {"GitlabSection", "SECTION_START:1700000000:build\r\n", true},
      {"BuildkiteAgent", "buildkite-agent artifact upload", true},
      {"TravisFoldAndJob", "travis_fold:start:install\nTravis Job #12\n", true},
      {"ProcessExitCode", "Error: Process completed with exit code 1.", true},
      {"GitlabJobFailed", "ERROR: Job failed: exit code 1", true},
      {"JenkinsFailure", "Finished: FAILURE", true},
      {"AnnotationAfterTimestamp", "2026-12-16T10:00:01.5Z ::error file=a.c,line=3::boom\n", true},
      {"CiPrefix", "[CI] running step lint\n", true},
      // The words of a document or of code: a Rust path, a Markdown badge named CI.
      {"RustPaths", "- [`io::ErrorKind::QuotaExceeded`](https://doc.rust-lang.org/std/io/enum.ErrorKind.html)\n"
                    "use std::error::Error;\nimpl<T> Vec<T>::error\n", false},
      {"MarkdownBadge", "[![CI](https://github.com/a/b/actions/workflows/ci.yml/badge.svg)](https://github.com/a/b)\n",
       false},
      {"ReferenceLink", "see [CI][ci-docs]\n", false},
      // A console's markers count at a line's head only, after its timestamp or escapes.
      {"JenkinsAfterTimestamp", "[2026-12-16T10:00:00.123Z] [Pipeline] sh\n", true},
      {"GitlabSectionAfterEscape", "\x1b[0Ksection_start:1700000000:build\r\x1b[0KBuild\n", true},
      {"DownloadedByJobAndStep", "build\tRun tests\t2026-12-16T10:00:00.1Z ##[error]Process failed\n", true},
      {"PipelineQuotedInALine", "$ grep -c '[Pipeline] ' build.log\n12\n", false},
      {"GroupEchoedByAScript", "+ echo ::group::Install\nnpm ci\n", false},
      {"SectionNamedInProse", "The runner writes section_start: and section_end: lines.\n", false},
      {"StepNamedInAMessage", "the note says [CI] step: and Finished: FAILURE\n", false},
      {"ServiceConfigPath", " M .circleci/config.yml\n M scripts/buildkite-agent.sh\n", false},
      {"ServiceByName", "CircleCI received exit code 1\n", true},
      // Parts of the markers are not markers.
      {"PartsOnly", "the jobs with code 3: job failed, kite-agent, vis job, hed: failure, _start:", false},
      {"Empty", "", false},
  };
  const CiLogPlugin plugin;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Detection d = plugin.detect(make_slice(c.text));
    EXPECT_EQ(d.matched, c.matched);
    // The confidence is expected even when nothing matched, so it cannot be used in place of the
    // matched flag.
    EXPECT_FLOAT_EQ(d.confidence, 0.94F);
  }
}

TEST(CiLogTest, Unwrap) {
  struct Case {
    const char* name;
    std::string_view text;
    // No value means that no prefix was removed, which differs from a value equal to the input.
    std::optional<std::string_view> want;
  };
  // Whether prefixes go is decided for the text as a whole: in "OnlyTheLastLinePrefixed" the
  // "::group::" on the first line permits removing the timestamp on the third. One line can lose
  // two prefixes, as "2024-01-15T10:00:00Z [Pipeline] sh" becomes "sh". The "Z" that ends a
  // timestamp may stand at most 20 bytes after its "T": seven fractional digits put it at 17, the
  // boundary row at exactly 20, and the row beyond it at 23.
  const Case cases[] = {
      {"FractionalTimestamp", "2024-01-15T10:00:00.1234567Z ##[group]Run tests", "##[group]Run tests"},
      {"TimestampAndPipeline", "2024-01-15T10:00:00Z [Pipeline] sh", "sh"},
      {"Pipeline", "[Pipeline] echo", "echo"},
      {"OnlySomeLines", "2024-01-15T10:00:00.1234567Z ##[group]hello\nplain", "##[group]hello\nplain"},
      // Timestamps of a log that is no CI console are its data: they stay.
      {"NotACiConsole", "2024-01-15T10:00:00.1234567Z hello\nplain", std::nullopt},
      {"MysqlErrorLog", "2024-03-11T09:31:00.123456Z 0 [System] [MY-010116] [Server] starting\n", std::nullopt},
      {"OnlyTheLastLinePrefixed", "::group::x\r\nplain\n2024-01-15T10:00:00Z y", "::group::x\r\nplain\ny"},
      {"FinalLineBreakStays", "[Pipeline] sh\n", "sh\n"},
      {"CrStays", "[Pipeline] sh\r\nnext\r\n", "sh\r\nnext\r\n"},
      {"NothingToRemove", "plain\n", std::nullopt},
      {"Empty", "", std::nullopt},
      {"NoDashAfterYear", "20240115T10:00:00Z x", std::nullopt},
      {"NoTBeforeZ", "2024-01-15 10:00:00Z x", std::nullopt},
      {"PipelineNeedsItsBlank", "[Pipeline]", std::nullopt},
      {"PipelineCaseMatters", "[pipeline] sh", std::nullopt},
      // Ordinary logs that start with a date: the first "Z" is not a timestamp's.
      {"AppLogSpaceDate", "2024-01-15 10:00:00,123 INFO Zookeeper session established\n", std::nullopt},
      {"AppLogOffsetZone", "2024-01-15T10:00:00+01:00 GET /health 200\nZ done\n", std::nullopt},
      {"FirstZIsNotFollowedByBlank", "2024-03-02 Zurich sync: T-1 Z check\n", std::nullopt},
      {"TMoreThanTwentyBytesBack", "2024-03-02T 123456789012345678901Z x", std::nullopt},
      {"TExactlyTwentyBytesBack", "2024-03-02T1234567890123456789Z ##[group]x", "##[group]x"},
  };
  const CiLogPlugin plugin;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<std::string> got = plugin.unwrap(c.text);
    // An assertion rather than an expectation, because both optionals are dereferenced below; a
    // mismatch ends the test at this row and skips the later ones.
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (got) {
      EXPECT_EQ(*got, *c.want);
    }
  }
}

TEST(CiLogTest, UnwrapKeepsUnprefixedLinesBetweenPrefixedOnes) {
  const CiLogPlugin plugin;
  // Two of the five lines lose a prefix; the other three are copied in place, and no line feed is
  // added after "tail".
  EXPECT_EQ(plugin.unwrap("head\n2024-01-15T10:00:00Z a\nmid\n[Pipeline] b\ntail"), "head\na\nmid\nb\ntail");
}

TEST(CiLogTest, PeelDocument) {
  const CiLogPlugin plugin;
  // "title" and "make" are the two counted lines, one for the job and one for Build. The blank
  // line raises no count but does belong to the content: "make" and an empty line, joined by a
  // line feed, give the "make\n" expected as the second half.
  const auto peeled = plugin.peel_document("title\n::group::Build\nmake\n\n::endgroup::");
  // Stops here if nothing was peeled, since the checks after it read both halves.
  ASSERT_TRUE(peeled.has_value());
  // The envelope's summary reads the whole job, content included.
  EXPECT_EQ(peeled->first,
            "title\nCI|SUMMARY|provider=github_actions status=success steps=2 errors=0 warn=0 art=0 cache=0 retry=0\n"
            "CI|STEP|n=job st=ok l=1 e=0 w=0\nCI|STEP|n=Build st=ok l=1 e=0 w=0");
  EXPECT_EQ(peeled->second, "make\n");

  // The first line is envelope whatever it holds; without any content line there is nothing to peel.
  EXPECT_FALSE(plugin.peel_document("make\n::group::Build\n##[endgroup]\nFinished: SUCCESS\n").has_value());
  // Empty input has no first line to serve as envelope and no content either.
  EXPECT_FALSE(plugin.peel_document("").has_value());

  // Other tools' output has no CI envelope to summarise: no made-up
  // "status=success" job around a disassembly or an application log.
  EXPECT_FALSE(plugin.peel_document("\nt.o:     file format elf64-x86-64\n\n\nDisassembly of section .text:\n\n"
                                    "0000000000000000 <add>:\n   0:\t8d 04 37             \tlea    (%rdi,%rsi,1),%eax\n"
                                    "   3:\tc3                   \tret    \n")
                   .has_value());
  // The annotation at the head does not make the text a job: the two lines after it carry no
  // marker.
  EXPECT_FALSE(plugin.peel_document("##[error]Process completed with exit code 1.\nconnect failed\nretrying\n").has_value());

  // A part of a job whose own output says what failed is no envelope around
  // other text: its lines stay behind its records.
  EXPECT_FALSE(plugin.peel_document("Current runner version: '2.314.1'\n##[group]Run pytest\n##[endgroup]\n"
                                    "ImportError while loading conftest 'broken/conftest.py'.\n"
                                    "broken/conftest.py:7: in <module>\n"
                                    "##[error]Process completed with exit code 4.\nPost job cleanup.\n")
                   .has_value());
}

TEST(CiLogTest, StepNames) {
  struct Case {
    std::string_view line;
    // No value is expected both for a line that opens no step and for an opening whose name cannot
    // be read, such as "section_start:]" or a bracket left open.
    std::optional<std::string_view> want;
  };
  // Where a line offers two names, the readable one wins: a GitLab title after the carriage return
  // replaces the section's identifier. Decoration goes from the front, so "== ### Step: Package
  // ==" leaves "Package ==", and runs of blanks shrink to one. A bare "Run Run cargo test" loses
  // both words, whereas "Run npm ci" behind "##[group]" keeps its "Run". If cleaning leaves
  // nothing, as with "::group::()", the name falls back to "step" so that the step can still be
  // listed.
  const Case cases[] = {
      {"::group::Install deps", "Install deps"},
      {"##[group]Run npm ci", "Run npm ci"},
      {"##[section]Starting: Build", "Build"},
      {"##[section]Finishing: Build", std::nullopt},
      {"##[section]Cleanup", "Cleanup"},
      {"--- lint", "lint"},
      {"+++ :docker: Build image", "docker: Build image"},
      {"[Pipeline] { (Unit Tests))", "Unit Tests"},
      {"section_start:1710148442:build_app[collapsed=true]", "build_app"},
      {"section_start:1710148442:build_app[collapsed=true]\rBuilding the app", "Building the app"},
      {"section_start:1710148442:build_app", "build_app"},
      {"section_start:]", std::nullopt},
      {"##teamcity[blockOpened name='Compile' description='x']", "Compile"},
      {"##teamcity[blockOpened description='x']", std::nullopt},
      {"##teamcity[compilationStarted compiler='javac']", "compile javac"},
      {"##teamcity[compilationStarted]", "compile"},
      {"travis_fold:start:install.1", "install.1"},
      {"== ### Step: Package ==", "Package =="},
      {"note [ci] step: deploy", "deploy"},
      {"[ZIZU-ZA] STEP migrate", "migrate"},
      {">>> [lint] starting", "lint"},
      {">>> [lint starting", std::nullopt},
      {"Run Run cargo test", "cargo test"},
      {"Run ", "step"},
      {"::group::()", "step"},
      {"::group::  spaced    name  ", "spaced name"},
      {"plain output", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.line));
    EXPECT_EQ(ci_log::parse_step_name(c.line), c.want ? std::optional<std::string>(*c.want) : std::nullopt);
  }
  // Together with its prefix this line has 120 bytes, one more than the line below, and is taken
  // as output rather than as a step's opening.
  EXPECT_FALSE(ci_log::parse_step_name("Run " + std::string(116, 'x')).has_value());
  // At 119 bytes the line still opens a step, but its name of 115 characters is cut to 61 plus
  // three dots, 64 in total.
  EXPECT_EQ(ci_log::parse_step_name("Run " + std::string(115, 'x')), std::string(61, 'x') + "...");
}

TEST(CiLogTest, StepEndsAndMarkers) {
  struct Case {
    std::string_view line;
    // Tells whether the line closes a step. In this table each closing line is a marker too, but
    // not the reverse: "Finished: SUCCESS" is a marker that closes nothing.
    bool end;
    bool marker;
  };
  // "[Pipeline] }" has to be the whole line to close a step; with " extra" behind it, it is only a
  // marker. The other closings are known by their beginning and may carry an identifier or
  // attributes, as "section_end:1710148451:prepare_executor" does. The lone colon guards against
  // taking the start of "::" for a marker.
  const Case cases[] = {
      {"::endgroup::", true, true},
      {"[Pipeline] }", true, true},
      {"[Pipeline] } extra", false, true},
      {"section_end:1710148451:prepare_executor", true, true},
      {"##[endgroup]", true, true},
      {"travis_fold:end:install", true, true},
      {"##[section]Finishing: Build", true, true},
      {"##teamcity[blockClosed name='Compile']", true, true},
      {"##teamcity[compilationFinished compiler='javac']", true, true},
      {"Finished: SUCCESS", false, true},
      {"ERROR: Job failed: exit code 1", false, true},
      {"Runner Image: ubuntu-22.04", false, true},
      {"CircleCI received exit code 0", false, true},
      {":", false, false},
      {"npm test", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.line));
    EXPECT_EQ(ci_log::is_step_end(c.line), c.end);
    EXPECT_EQ(ci_log::is_ci_skin_marker(c.line), c.marker);
  }
}

TEST(CiLogTest, Helpers) {
  // The value is what stands between the single quotes after the key, and other attributes on the
  // line are left out of it.
  EXPECT_EQ(ci_log::extract_service_value("##teamcity[message text='boom' status='ERROR']", "text"), "boom");
  // An unclosed quote gives no value instead of the rest of the line, and a message without the
  // attribute gives none either.
  EXPECT_FALSE(ci_log::extract_service_value("##teamcity[message text='open", "text").has_value());
  EXPECT_FALSE(ci_log::extract_service_value("##teamcity[message]", "text").has_value());

  // 64 characters is the longest text left whole. One more gives 61 characters and three dots, so
  // that the result never exceeds 64.
  EXPECT_EQ(ci_log::truncate(std::string(64, 'a')), std::string(64, 'a'));
  EXPECT_EQ(ci_log::truncate(std::string(65, 'a')), std::string(61, 'a') + "...");
  // Characters, not bytes: 64 two-byte letters stay whole; 65 are cut after 61.
  std::string umlauts;
  // Each letter takes two bytes in UTF-8, which makes 130 bytes in total; the cuts below rely on
  // the source being compiled with that encoding.
  for (int i = 0; i < 65; ++i) umlauts += "ä";
  EXPECT_EQ(ci_log::truncate(umlauts.substr(0, 128)), umlauts.substr(0, 128));
  // 61 letters of two bytes are 122 bytes. A cut counted in bytes would shorten the text too early
  // and could split a letter.
  EXPECT_EQ(ci_log::truncate(umlauts), umlauts.substr(0, 122) + "...");

  ci_log::CiStepList list;
  // The result is the step's index in the list, counted from zero.
  EXPECT_EQ(ci_log::push_step(list, "job"), 0U);
  EXPECT_EQ(ci_log::push_step(list, "Build"), 1U);
  // A known name gives its old index and adds no entry. That is how two groups of the same name
  // end up in one record, and how lines outside any group return to "job".
  EXPECT_EQ(ci_log::push_step(list, "job"), 0U);
  EXPECT_EQ(list.steps.size(), 2U);
}

// Covers the form for text that is not a whole job: the first line, one summary, the steps in
// order of first use and at most one error record. In the "Azure" row Build comes before job,
// because the first line outside a section is met only after Build has closed.
TEST(CiLogTest, Compaction) {
  struct Case {
    const char* name;
    std::string_view input;
    // Apart from the blank input, each expected text repeats the input's first line ahead of the
    // records, even if that line is itself a marker or is counted again in a step.
    std::string_view want;
  };
  // The l= figure counts a step's lines without its group markers. In the first row "prologue" and
  // "epilogue" make job's 2, and the two Build groups are merged, so "make" and "make install"
  // make Build's 2. For "3 passed; 2 failed" the record has t=3 f=2: t is the number passed, not
  // the total of 5, and the 2 failures also become the step's error count.
  const Case cases[] = {
      {"StepsAndJobLines",
       "prologue\n::group::Build\nmake\n::endgroup::\nepilogue\n::group::Build\nmake install\n::endgroup::\n",
       "prologue\n"
       "CI|SUMMARY|provider=github_actions status=success steps=2 errors=0 warn=0 art=0 cache=0 retry=0\n"
       "CI|STEP|n=job st=ok l=2 e=0 w=0\nCI|STEP|n=Build st=ok l=2 e=0 w=0"},
      {"AzureSections",
       "##[section]Starting: Build\ncompile\n##[section]Finishing: Build\nafter\n",
       "##[section]Starting: Build\n"
       "CI|SUMMARY|provider=azure_pipelines status=success steps=2 errors=0 warn=0 art=0 cache=0 retry=0\n"
       "CI|STEP|n=Build st=ok l=1 e=0 w=0\nCI|STEP|n=job st=ok l=1 e=0 w=0"},
      {"FailedTestResult",
       "::group::Build\ntest result: 3 passed; 2 failed\n",
       "::group::Build\n"
       "CI|SUMMARY|provider=github_actions status=failed steps=1 errors=2 warn=0 art=0 cache=0 retry=0\n"
       "CI|STEP|n=Build st=failed l=1 e=2 w=0 t=3 f=2\n"
       "!CI|ERROR|s=Build msg=test failed: passed=3 failed=2"},
      {"FailedVerdictBeforeCounts",
       "test result: FAILED. 3 passed; 2 failed\n",
       "test result: FAILED. 3 passed; 2 failed\n"
       "CI|SUMMARY|provider=ci status=failed steps=1 errors=2 warn=0 art=0 cache=0 retry=0\n"
       "CI|STEP|n=job st=failed l=1 e=2 w=0 t=3 f=2\n!CI|ERROR|s=job msg=test failed: passed=3 failed=2"},
      {"ZeroErrorsIsNoError",
       "lint error: none, errors: 0\n",
       "lint error: none, errors: 0\n"
       "CI|SUMMARY|provider=ci status=success steps=1 errors=0 warn=0 art=0 cache=0 retry=0\n"
       "CI|STEP|n=job st=ok l=1 e=0 w=0"},
      {"OnlyFirstErrorRecorded",
       "::error::first thing broke\n::error file=a.c::second thing\n",
       "::error::first thing broke\n"
       "CI|SUMMARY|provider=github_actions status=failed steps=1 errors=2 warn=0 art=0 cache=0 retry=0\n"
       "CI|STEP|n=job st=failed l=2 e=2 w=0\n!CI|ERROR|s=job msg=first thing broke"},
      {"ErrorMessageCleaning",
       "##teamcity[message text='Compilation   error: boom' status='ERROR']\n",
       "##teamcity[message text='Compilation   error: boom' status='ERROR']\n"
       "CI|SUMMARY|provider=teamcity status=failed steps=1 errors=1 warn=0 art=0 cache=0 retry=0\n"
       "CI|STEP|n=job st=failed l=1 e=1 w=0\n!CI|ERROR|s=job msg=Compilation error: boom"},
      {"CountersAndWarnings",
       "Restoring cache\nUploading artifacts...\nRetrying in 5s\n::warning::deprecated input\n",
       "Restoring cache\n"
       "CI|SUMMARY|provider=ci status=success steps=1 errors=0 warn=1 art=1 cache=1 retry=1\n"
       "CI|STEP|n=job st=ok l=4 e=0 w=1"},
      {"LastStatusWins",
       "Finished: UNSTABLE\nthe job was cancelled\n",
       "Finished: UNSTABLE\n"
       "CI|SUMMARY|provider=ci status=canceled steps=1 errors=0 warn=0 art=0 cache=0 retry=0\n"
       "CI|STEP|n=job st=ok l=2 e=0 w=0"},
      {"ErrorWithoutStatusFails",
       "compile\nerror: linker not found\n",
       "compile\n"
       "CI|SUMMARY|provider=ci status=failed steps=1 errors=1 warn=0 art=0 cache=0 retry=0\n"
       "CI|STEP|n=job st=failed l=2 e=1 w=0\n!CI|ERROR|s=job msg=error: linker not found"},
      // The errors a step states are its tools' own figures, not its lines holding error words.
      {"LintFindingsAreCountedNotTheirLines",
       "##[group]Run flake8 app\nflake8 app\n##[endgroup]\n"
       "app/a.py:1:1: F401 'os' imported but unused\napp/a.py:3:80: E501 line too long (92 > 79 characters)\n"
       "app/b.py:7:5: E999 SyntaxError: invalid syntax\n##[error]Process completed with exit code 1.\n",
       // What the command printed after its group is the step's.
       "##[group]Run flake8 app\n"
       "CI|SUMMARY|provider=github_actions status=failed steps=1 errors=3 warn=0 art=0 cache=0 retry=0 exit=1\n"
       "CI|STEP|n=Run flake8 app st=failed l=5 e=3 w=0\n"
       "!CI|ERROR|s=Run flake8 app msg=app/b.py:7:5: E999 SyntaxError: invalid syntax"},
      {"CompilerErrorsAndFailedTargets",
       "--- build\nsrc/a.c:3:5: error: 'x' undeclared\nsrc/a.c:3:5: note: each undeclared identifier is reported once\n"
       "src/a.c:9:1: warning: unused variable 'y'\nmake: *** [Makefile:4: a.o] Error 1\n"
       "src/b.c:2:1: error: expected ';' before '}' token\nmake: *** [Makefile:4: b.o] Error 1\n"
       "make: Target 'all' not remade because of errors.\n",
       "--- build\n"
       "CI|SUMMARY|provider=ci status=failed steps=1 errors=2 warn=1 art=0 cache=0 retry=0\n"
       "CI|STEP|n=build st=failed l=7 e=2 w=1\n!CI|ERROR|s=build msg=src/a.c:3:5: error: 'x' undeclared"},
      {"TestRunnersTotals",
       "--- pytest\nFAILED tests/t.py::test_a - AssertionError\nERROR tests/t.py::test_b - fixture\n"
       "==== 1 failed, 8 passed, 1 error in 0.52s ====\n--- jest\n"
       "Tests:       2 failed, 5 passed, 7 total\n--- go\n--- FAIL: TestCart (0.00s)\n"
       "    --- FAIL: TestCart/empty (0.00s)\n        cart_test.go:7: Total() = 1499, want 1500\nFAIL\n",
       "--- pytest\n"
       "CI|SUMMARY|provider=ci status=failed steps=3 errors=6 warn=0 art=0 cache=0 retry=0\n"
       "CI|STEP|n=pytest st=failed l=3 e=2 w=0\nCI|STEP|n=jest st=failed l=1 e=2 w=0\n"
       "CI|STEP|n=go st=failed l=4 e=2 w=0\n!CI|ERROR|s=pytest msg=FAILED tests/t.py::test_a - AssertionError"},
      {"FailedTargetsWithoutDiagnostics",
       "--- build\nmake[1]: *** [Makefile:9: gen] Error 127\nmake: *** [Makefile:4: all] Error 2\n",
       "--- build\n"
       "CI|SUMMARY|provider=ci status=failed steps=1 errors=2 warn=0 art=0 cache=0 retry=0\n"
       "CI|STEP|n=build st=failed l=2 e=2 w=0"},
      // Where no tool gave a figure, none is stated; a runner's exit code line is no error of its own.
      {"ExitCodeLineAlone",
       "--- test\nERROR: Job failed: exit code 1\n",
       "--- test\n"
       "CI|SUMMARY|provider=ci status=failed steps=1 errors=0 warn=0 art=0 cache=0 retry=0 exit=1\n"
       "CI|STEP|n=test st=failed l=1 e=0 w=0\n!CI|ERROR|s=test msg=Job failed: exit code 1"},
      {"NoFigureNoNumber",
       "--- deploy\nError: connection refused\ndeploy failed\n--- lint\nsrc/a.py:1:1: F401 unused\n",
       "--- deploy\n"
       "CI|SUMMARY|provider=ci status=failed steps=2 errors=? warn=0 art=0 cache=0 retry=0\n"
       "CI|STEP|n=deploy st=failed l=2 e=? w=0\nCI|STEP|n=lint st=failed l=1 e=1 w=0\n"
       "!CI|ERROR|s=deploy msg=connection refused"},
      {"BlankInputUnchanged", "\n  \n", "\n  \n"},
  };
  // Figures are taken from the best source a step offers. With compiler diagnostics present, the
  // two "error:" lines count and make's failed targets do not; without them, two failed targets
  // give e=2 and no error record. The three test runners add up as 1 failed + 1 error, 2 failed,
  // and 2 "--- FAIL" lines, giving errors=6. One step without a figure turns the sum into
  // "errors=?", although the lint step beside it states 1.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Compares the whole text, so an unexpected additional record or a final line feed fails the
    // row as well.
    EXPECT_EQ(compact_ci_log(c.input), c.want);
  }
}

// A summary line such as "0 failed" says "failed" without any failure: it must
// neither count as an error nor turn the job's status to failed.
TEST(CiLogTest, PassingSummaryIsNeverAFailure) {
  // The zero stands before the word in some lines and after it in others ("0 failed", "Failed: 0",
  // "failures: 0"), so both orders have to be read.
  const char* const lines[] = {
      "Tests: 28 passed, 0 failed, 28 total",
      "Failed: 0, Passed: 12, Skipped: 1",
      "Ran 40 checks, failures: 0",
      "Build finished with 0 errors and 2 warnings, 0 failures",
  };
  for (const char* line : lines) {
    SCOPED_TRACE(line);
    // The group puts the line into a named step, which lets the checks look at the step's own
    // state and at the job's.
    const std::string out = compact_ci_log(std::string("::group::Test\n") + line + "\n::endgroup::\n");
    EXPECT_NE(out.find("status=success"), std::string::npos) << out;
    EXPECT_NE(out.find("errors=0"), std::string::npos) << out;
    // Looks at the step records alone: "status=failed" does not contain "st=failed", so the
    // summary cannot satisfy or spoil this check.
    EXPECT_EQ(out.find("st=failed"), std::string::npos) << out;
  }
  // A later real failure still decides.
  EXPECT_NE(compact_ci_log("Tests: 3 passed, 0 failed\nERROR: Job failed: exit code 1\n").find("status=failed"),
            std::string::npos);
}

// The status follows the job's real result: a failure the CI system states,
// or tests that failed, are not undone by a later "success" in a step's output.
TEST(CiLogTest, StatusFollowsTheJobsResult) {
  struct Case {
    const char* name;
    // Owned strings here, unlike the views in the tables above; the expected status is only a
    // fragment of the summary and can stay a view.
    std::string input;
    std::string_view status;
  };
  // What the runner states outranks what tools print. "Job succeeded" after a failed test result
  // gives success, and so does exit code 0 after "retry failed once". A mere "success" in a later
  // upload line does not lift a failure, whether it came from a test result or from exit code 2.
  // Counts matter as well: "1 xfailed" and "cancelled 0" contain alarming words but report nothing
  // wrong.
  const Case cases[] = {
      {"GitHubFailedStepThenCleanup",
       "::group::Run cargo test\nrunning 2 tests\n::endgroup::\n"
       "Error: Process completed with exit code 101.\nPost job cleanup.\nCache saved successfully\n",
       "failed"},
      {"GitLabJobFailed",
       "section_start:1:step_script\nok\nsection_end:1:step_script\nERROR: Job failed: exit code 101\n", "failed"},
      {"CargoTestsFailedThenSuccessWord", "test result: FAILED. 3 passed; 1 failed\nUpload succeeded: success\n",
       "failed"},
      {"StatedZeroExitCode", "retry failed once\nProcess completed with exit code 0.\n", "success"},
      {"JobSucceeded", "warning: slow\nJob succeeded\n", "success"},
      {"StatedSuccessAfterFailedTests", "test result: FAILED. 3 passed; 1 failed\nJob succeeded\n", "success"},
      {"NonZeroExitStatus", "make: *** [all] Error 2\nprocess exited with code 2\nAll done, success\n", "failed"},
      // Each runner's own words for a step's exit code.
      {"AzureQuotedCode", "##[section]Starting: make\nok\n##[error]Bash exited with code '2'.\n", "failed"},
      {"TravisCommandFailed", "$ make\nok\nThe command \"make\" exited with 2.\nDone. Your build exited with 1.\n",
       "failed"},
      {"TravisCommandSucceeded", "$ make\nok\nThe command \"make\" exited with 0.\nDone. Your build exited with 0.\n",
       "success"},
      {"BuildkiteCommandFailed", "+++ make\nok\n\U0001F6A8 Error: The command exited with status 2\n^^^ +++\n", "failed"},
      // Counts that name no failure: tests expected to fail that did, and no test cancelled.
      {"PytestXfailed", "tests/t.py::test_neg XFAIL\n=== 9 passed, 1 skipped, 1 xfailed in 4.20s ===\n", "success"},
      {"NodeCancelledNone", "# tests 4\n# pass 4\n# cancelled 0\n\u2139 cancelled 0\n", "success"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = compact_ci_log(c.input);
    // The blank after the status makes the search match the complete word and ties it to the
    // summary, where further fields follow.
    EXPECT_NE(out.find(fmt::format("status={} ", c.status)), std::string::npos) << out;
  }
  // The exit code comes after the retry count and, for text that is not a whole job, ends the
  // summary line.
  EXPECT_NE(compact_ci_log("ERROR: Job failed: exit code 101\n").find(" retry=0 exit=101\n"), std::string::npos);
  // The code itself, whichever way the runner writes it.
  for (const char* line : {"##[error]Bash exited with code '101'.", "The command \"cargo test\" exited with 101.",
                           "Error: The command exited with status 101", "CircleCI received exit code 101"}) {
    SCOPED_TRACE(line);
    // The output opens with the runner's line itself, so the search uses the record's own form
    // "exit=", which none of these lines contains.
    EXPECT_NE(compact_ci_log(std::string(line) + "\n").find(" exit=101"), std::string::npos);
  }
  // A passing pytest session still fails on its failures.
  EXPECT_NE(compact_ci_log("=== 1 failed, 9 passed, 1 xfailed in 4.20s ===\n").find("status=failed "),
            std::string::npos);
}

// Real cargo test output inside the decoration of a GitLab job and of a
// GitHub Actions job: whichever way the log is compressed, its summary says
// the job failed, and the failing test, its panic and the exit code stay.
TEST(CiLogTest, FailingJobsReadAsFailed) {
  // Both routes start from the same raw log: compress_once takes it whole, and peel_document
  // splits it without a prior unwrap.
  const CiLogPlugin plugin;
  for (const char* name : {"gitlab_cargo_failed.log", "github_cargo_failed.log"}) {
    SCOPED_TRACE(name);
    // The runner's decoration is still on every stored line it was written to, so each route has
    // to deal with prefixes and escapes by itself.
    const std::string log = testing::read_test_data("ci_log", name);
    const std::string whole = joined(compress_once(plugin, log));
    EXPECT_NE(whole.find("status=failed"), std::string::npos) << whole;
    const auto peeled = plugin.peel_document(log);
    // Without a peeled pair the checks that follow would read an empty optional.
    ASSERT_TRUE(peeled.has_value());
    EXPECT_NE(peeled->first.find("status=failed"), std::string::npos) << peeled->first;
    // The envelope is handed over alone and also joined with the content, because peeling divides
    // the log: the result stands in the records, while the tool's output may stand in the second
    // half.
    testing::expect_facts_kept("ci_log", name, peeled->first, peeled->first + "\n" + peeled->second);
  }
}

TEST(CiLogTest, StepSelection) {
  std::string many;
  // Eight steps with one warning each, two more than the six that get a record.
  for (int i = 1; i <= 8; ++i) many += "::group::S" + std::to_string(i) + "\nwarning: w\n::endgroup::\n";
  const std::string interesting = compact_ci_log("::group::Quiet\nok\n::endgroup::\n" + many);
  // A step with nothing to report is left out once others have errors or warnings. It came first
  // in the log, so if it used up one of the six places, S6 would be missing below.
  EXPECT_EQ(interesting.find("n=Quiet"), std::string::npos);
  // The blank after the name keeps a longer name that begins the same way from matching.
  EXPECT_NE(interesting.find("n=S6 "), std::string::npos);
  EXPECT_EQ(interesting.find("n=S7 "), std::string::npos);

  std::string quiet;
  // The same eight steps without warnings: when no step stands out, the first six are listed
  // rather than none.
  for (int i = 1; i <= 8; ++i) quiet += "::group::Q" + std::to_string(i) + "\nok\n::endgroup::\n";
  const std::string listed = compact_ci_log(quiet);
  EXPECT_NE(listed.find("CI|STEP|n=Q6 st=ok l=1 e=0 w=0"), std::string::npos);
  EXPECT_EQ(listed.find("n=Q7"), std::string::npos);
}

// The records in front of a whole job, and the job's lines after them.
std::pair<std::vector<std::string>, std::string> split_records(const std::string& out) {
  // Collected in the order of the output, so the summary is expected at index 0 and the steps
  // after it.
  std::vector<std::string> records;
  std::size_t at = 0;
  // 8 and 11 are the lengths of the two prefixes and must change with them. An error record begins
  // with "!" and would end the loop, leaving it among the job's lines. At the very end of the text
  // the comparison sees an empty piece, matches nothing and stops.
  while (out.compare(at, 8, "CI|STEP|") == 0 || out.compare(at, 11, "CI|SUMMARY|") == 0) {
    const std::size_t lf = out.find('\n', at);
    // The line feed is left out of the record, which lets callers compare a record's end with
    // ends_with.
    records.push_back(out.substr(at, lf - at));
    at = lf + 1;
  }
  // What remains starts right after the last record's line feed, or at the first byte if there was
  // no record.
  return {records, out.substr(at)};
}

TEST(CiLogTest, AWholeJobIsSummedUpInFrontOfItsLines) {
  const CiLogPlugin plugin;
  struct Case {
    // Names a sample in the ci_log folder, one for each runner's own way of marking steps.
    const char* file;
    std::string summary;  // the start of the summary record
    std::string step;     // the record of the failing step
  };
  // Only the beginnings of the records are fixed, so the line and error counts of the samples are
  // not repeated here.
  const Case cases[] = {
      // A downloaded GitHub log writes "##[group]" as Azure Pipelines does; its runner's lines name it.
      {"github_actions.log", "CI|SUMMARY|provider=github_actions status=failed ",
       "CI|STEP|n=Run npm test -- --ci st=failed "},
      // A section is named by its title, which follows a carriage return once the escapes are gone.
      {"gitlab_ci.log", "CI|SUMMARY|provider=gitlab_ci status=failed ",
       "CI|STEP|n=Executing \"step_script\" stage of the job script st=failed "},
      {"jenkins.log", "CI|SUMMARY|provider=jenkins status=failed ", "CI|STEP|n=Test st=failed "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string log = read_sample(c.file);
    // Tells a sample that could not be read from a log that was read and then judged wrongly.
    ASSERT_FALSE(log.empty());
    // unwrap gives no value if there was no prefix to remove; the log itself is then the text to
    // go on with.
    const std::string unwrapped = plugin.unwrap(log).value_or(log);
    ASSERT_TRUE(plugin.reads_whole(log, log));
    // These jobs are short: compress writes them shorter still (see the next test).
    const std::string out = ci_log::whole_job(text::strip_ansi(unwrapped));
    const auto [records, lines] = split_records(out);
    // The summary is read by index below, which needs at least one record.
    ASSERT_FALSE(records.empty());
    EXPECT_TRUE(records[0].starts_with(c.summary)) << records[0];
    // Counts line feeds after the prefixes are gone. Unwrapping removes text within lines but no
    // line, so the figure also holds for the raw log.
    const auto line_count = std::count(unwrapped.begin(), unwrapped.end(), '\n');
    // The lines= field is the last one in a whole job's summary.
    EXPECT_TRUE(records[0].ends_with(fmt::format(" lines={}", line_count))) << records[0];
    EXPECT_TRUE(std::any_of(records.begin(), records.end(),
                            [&](const std::string& r) { return r.starts_with(c.step); }))
        << out.substr(0, 400);
    // The job's own lines follow, as they came (without terminal escapes), and decompress drops the records.
    EXPECT_EQ(lines, text::strip_ansi(unwrapped));
    // Comparing the optional with a string also demands that it has a value. The dictionary is
    // empty, since the records are dropped without any entry from it.
    EXPECT_EQ(plugin.restore(out, Dictionary{}), text::strip_ansi(unwrapped));
  }
}

TEST(CiLogTest, WholeJobsAreKnownByBothEnds) {
  // The runner's opening stands behind an escape sequence here, and behind a timestamp in the
  // GitHub head below; both must be recognised in that raw form.
  const std::string gitlab_head = "\x1b[0KRunning with gitlab-runner 16.9.1 (782c6ecb)\n  on runner-7\n";
  const std::string github_head = "2024-03-11T09:14:02.1180349Z Current runner version: '2.314.1'\n";
  struct Case {
    const char* name;
    std::string text;
    // True needs both ends: an opening that belongs to a runner and, near the end of the text,
    // that runner's result.
    bool whole;
  };
  // A few lines of the runner's own cleanup may follow the result, as after GitHub's exit code
  // line, but the seven lines of other text in "TextAfterTheResult" may not. A GitLab section
  // opens a job only if it is the first one the runner writes: prepare_executor counts,
  // step_script does not. "Started by user" needs the start of the pipeline with it, because the
  // words alone with a "Finished:" line could be ordinary output. An Azure section has to be
  // closed again.
  const Case cases[] = {
      {"GitLabFailed",
       gitlab_head + "$ make\nmake: *** [all] Error 2\n\x1b[31;1mERROR: Job failed: exit code 2\n\x1b[0;m\n", true},
      {"GitLabSucceeded", gitlab_head + "$ make\nok\nJob succeeded\n", true},
      // A GitLab log kept without the runner's header opens at the runner's first section.
      {"GitLabWithoutHeader",
       "section_start:1710148442:prepare_executor\r\x1b[0K\x1b[0K\x1b[36;1mPreparing\x1b[0;m\n$ make\n"
       "\x1b[31;1mERROR: Job failed: exit code 2\n\x1b[0;m\n",
       true},
      {"GitLabFromALaterSection", "section_start:1710148459:step_script\r\x1b[0K\n$ make\nJob succeeded\n", false},
      {"GitHubWithTimestamps",
       github_head + "2024-03-11T09:14:03.0Z ##[error]Process completed with exit code 1.\n"
                     "2024-03-11T09:14:04.0Z Post job cleanup.\n2024-03-11T09:14:05.0Z Cleaning up orphan processes\n",
       true},
      {"JenkinsUnwrapped",
       "Started by user dana\nStart of Pipeline\nnode\n+ make\nEnd of Pipeline\nFinished: SUCCESS\n", true},
      {"JenkinsStartedByAlone", "Started by user dana\nsome output\nFinished: SUCCESS\n", false},
      // A job whose log goes on after its result, or text around a job, is not one job.
      {"TextAfterTheResult", gitlab_head + "$ make\nJob succeeded\n" + std::string(10, '\n') +
                                 "then 1\nthen 2\nthen 3\nthen 4\nthen 5\nthen 6\nthen 7\n",
       false},
      {"TextBeforeTheRunner", "build log of 3 May\n" + gitlab_head + "Job succeeded\n", false},
      {"Azure", "##[section]Starting: Job\n##[section]Starting: make\nok\n##[section]Finishing: make\n"
                "##[section]Finishing: Job\n", true},
      {"Travis", "travis_fold:start:worker_info\r\x1b[0KWorker information\n$ make\n\n"
                 "Done. Your build exited with 1.\n", true},
      {"CircleCI", "Spin up environment\nmake\nExited with code exit status 2\nCircleCI received exit code 2\n", true},
      {"AzureStepCutShort", "##[section]Starting: make\nok\n", false},
      {"NoResult", gitlab_head + "$ make\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The same text is given for both arguments, so the openings are judged with their timestamps
    // and escapes still in place.
    EXPECT_EQ(ci_log::is_whole_job(c.text, c.text), c.whole);
  }
}

TEST(CiLogTest, ALargeWholeJobCountsTheRunsThatSayNothingOfAFailure) {
  // The job has no sections, so its lines all fall to the one step named "job".
  std::string job = "Running with gitlab-runner 16.9.1 (782c6ecb)\n$ pytest -v\n";
  // A long run of passing tests, the sort of lines that may be replaced by a count.
  for (int i = 0; i < 3000; ++i) job += fmt::format("tests/test_cart.py::test_total[{}] PASSED [ 50%]\n", i);
  // This line ends the run, since it names a failure, and has to be found unchanged in the output.
  job += "tests/test_cart.py::test_discount FAILED [ 99%]\n";
  // Five harmless lines between two failing ones form a run too short to be replaced, so they are
  // expected in full.
  for (int i = 0; i < 5; ++i) job += fmt::format("context line {}\n", i);
  job += "E       AssertionError: discount applied twice\n"
         "=== 1 failed, 3000 passed in 4.20s ===\nERROR: Job failed: exit code 1\n";
  // The job is passed without unwrapping, as it was built without prefixes or escapes.
  const std::string out = ci_log::whole_job(job);
  const auto [records, lines] = split_records(out);
  // A summary and one step, and no separate error record: the error lines themselves follow in the
  // text.
  ASSERT_EQ(records.size(), 2U);
  // The one failure pytest's totals line states, not the four lines holding error words.
  EXPECT_EQ(records[1], "CI|STEP|n=job st=failed l=3011 e=1 w=0");
  // Two opening lines, 3000 passing tests, 1 failure, 5 context lines and 3 closing lines make
  // 3011. The summary gives what was in the job, not what is left of it below.
  EXPECT_EQ(records[0], "CI|SUMMARY|provider=gitlab_ci status=failed steps=1 errors=1 warn=0 art=0 cache=0 retry=0 "
                        "exit=1 lines=3011");
  // Of the 3000 passing lines the first two and the last three stay, so the marker in between says
  // 3000 - 5 = 2995. The lines near the failure are kept in their order, and the final line feed
  // is preserved.
  EXPECT_EQ(lines,
            "Running with gitlab-runner 16.9.1 (782c6ecb)\n$ pytest -v\n"
            "tests/test_cart.py::test_total[0] PASSED [ 50%]\ntests/test_cart.py::test_total[1] PASSED [ 50%]\n"
            "\u2026 2995 lines omitted\n"
            "tests/test_cart.py::test_total[2997] PASSED [ 50%]\n"
            "tests/test_cart.py::test_total[2998] PASSED [ 50%]\ntests/test_cart.py::test_total[2999] PASSED [ 50%]\n"
            "tests/test_cart.py::test_discount FAILED [ 99%]\n"
            "context line 0\ncontext line 1\ncontext line 2\ncontext line 3\ncontext line 4\n"
            "E       AssertionError: discount applied twice\n"
            "=== 1 failed, 3000 passed in 4.20s ===\nERROR: Job failed: exit code 1\n");
}

// A job too short for its records to go in front of all of its lines (a
// GitLab cargo test job under 2 KiB, real): its records stay when it is read
// back, and stand for the runner's fixed words, which go; the tool's lines and
// the runner's statement of the result stay.
TEST(CiLogTest, AShortWholeJobKeepsItsRecordsInsteadOfTheRunnersFixedLines) {
  const CiLogPlugin plugin;
  const std::string log = read_sample("tooljob_gitlab_plain_cargo_core_test_failed.log");
  ASSERT_FALSE(log.empty());
  // Guards the purpose of the sample: a longer log could have its records placed in front of all
  // its lines, which is the other form.
  ASSERT_LT(log.size(), 2048U);
  // The short log must still be taken as a whole job; otherwise the checks below would test the
  // handling of a part.
  ASSERT_TRUE(plugin.reads_whole(log, log));
  const std::string out = joined(compress_once(plugin, log));
  // Records alone would add to the text, so a smaller result shows that runner lines were given up
  // for them.
  EXPECT_LT(out.size(), log.size());
  const auto [records, lines] = split_records(out);
  ASSERT_EQ(records.size(), 2U) << out;
  EXPECT_TRUE(records[0].starts_with("CI|SUMMARY|provider=gitlab_ci status=failed ")) << records[0];
  // The exit code ends the summary here. There is no lines= field as in the longer form, since the
  // lines behind the records are no longer the complete job.
  EXPECT_TRUE(records[0].ends_with(" exit=101")) << records[0];
  EXPECT_TRUE(records[1].starts_with("CI|STEP|n=job st=failed ")) << records[1];
  // One of the runner's fixed phrases, standing for the lines that the records replace.
  EXPECT_EQ(lines.find("Cleaning up project directory"), std::string::npos);
  EXPECT_NE(lines.find("ERROR: Job failed: exit code 101"), std::string::npos);
  // These are the facts a reader needs: the command, the failing test, the place of the panic and
  // the totals.
  for (const char* kept : {"$ cargo test -p meter-core --lib", "test tests::peak_picks_largest ... FAILED",
                           "panicked at core/src/lib.rs:31:9:", "test result: FAILED. 2 passed; 1 failed;"}) {
    EXPECT_NE(lines.find(kept), std::string::npos) << kept;
  }
  // Accepts either no value or an unchanged text. The records have to stay, because the runner
  // lines they replaced cannot be rebuilt from them.
  EXPECT_EQ(plugin.restore(out, Dictionary{}).value_or(out), out);
}

// A part of a job (no runner's opening line, or no result line: a log cut
// short, a slice of a long one) whose steps' tools say what failed keeps
// those lines behind its records; decompress gives the part back.
TEST(CiLogTest, APartOfAJobKeepsWhatItsStepsSayFailed) {
  // Begins at a step's group, without the line in which a runner states its version, so the text
  // has no opening of a whole job.
  std::string part = "##[group]Run go test ./...\ngo test ./...\n##[endgroup]\n";
  // Forty lines of progress in a row, enough for the middle to be replaced by a count.
  for (int i = 0; i < 40; ++i) part += fmt::format("=== RUN   TestTotal{}\n", i);
  // The failure is followed by a second step that is cut off without a result; the text therefore
  // lacks a job's end as well.
  part += "--- FAIL: TestTotal (0.00s)\n    cart_test.go:7: Total() = 1499, want 1500\n"
          "FAIL\texample.com/shop/cart\t0.004s\n##[error]Process completed with exit code 1.\n"
          "##[group]Run cargo test\ncargo test\n##[endgroup]\n   Compiling ledger v0.1.0\n";
  // If this text were taken for a whole job, the checks below would pass or fail on a different
  // route.
  ASSERT_FALSE(ci_log::is_whole_job(part, part));
  const CiLogPlugin plugin;
  const std::string out = joined(compress_once(plugin, part));
  // The first and the last RUN line must both survive around the count, which shows that the
  // middle of the run is cut and not one of its ends. The failing step's record is checked beside
  // the tool lines that explain it.
  for (std::string_view kept : {"Run go test ./...", "--- FAIL: TestTotal (0.00s)",
                                "cart_test.go:7: Total() = 1499, want 1500", "FAIL\texample.com/shop/cart",
                                "##[error]Process completed with exit code 1.", "CI|STEP|n=Run go test ./... st=failed",
                                "=== RUN   TestTotal0\n", "=== RUN   TestTotal39\n", "\u2026 34 lines omitted\n"}) {
    EXPECT_NE(out.find(kept), std::string::npos) << kept;
  }
  // Records come on top of the kept lines, so the run that was cut has to save more than they
  // cost.
  EXPECT_LT(out.size(), part.size());
  const std::optional<std::string> restored = plugin.restore(out, Dictionary{});
  ASSERT_TRUE(restored.has_value());
  // The input holds no "CI|" of its own, so a match here could only be a record left behind by
  // restore.
  EXPECT_EQ(restored->find("CI|"), std::string::npos);

  // Steps that say nothing failed keep the records alone; a report of zero failures is no failure.
  std::string quiet;
  // Thirty steps that each restore a cache: repetitive content without a sign of failure.
  for (int i = 0; i < 30; ++i) quiet += fmt::format("::group::Run step {}\nCache restored from key k{}\n::endgroup::\n", i, i);
  quiet += "Test summary: 57 passed, 0 failed, 2 skipped\n";
  // The same question decides in compression whether lines are kept, so a wrong answer to "0
  // failed" would bring back the steps' output that the next checks want gone.
  EXPECT_FALSE(ci_log::output_tells_failure(quiet));
  const std::string compact = joined(compress_once(plugin, quiet));
  EXPECT_EQ(compact.find("Cache restored"), std::string::npos);
  EXPECT_NE(compact.find("status=success"), std::string::npos);
}

// A step's error figure is the one its tools and its runner gave: no step
// is left without one ("e=?") for lines that are the runner's own words or a
// test runner's totals.
TEST(CiLogTest, StepFiguresFromRunnersAndTotals) {
  struct Case {
    const char* name;
    std::string input;
    // A piece of the output, since each row is about one step's record and leaves the summary and
    // the first line open.
    std::string_view want;
  };
  // Maven's closing totals give 1 failure + 2 errors = 3; adding the class's own line would count
  // its failure twice and give 4. The GitLab title contains "failed" but only names the section,
  // so the step has e=0 and l=1, for the one upload line under it. The skipped Jenkins stage
  // likewise mentions a failure that belongs to another stage, and stays ok.
  const Case cases[] = {
      // GitLab's section title, come as a line of its own, names the section; it is no error line.
      {"GitLabSectionTitle",
       "section_start:1710148471:upload_artifacts_on_failure\nUploading artifacts for failed job\n"
       "Uploading artifacts...\nsection_end:1710148473:upload_artifacts_on_failure\n",
       "CI|STEP|n=upload_artifacts_on_failure st=ok l=1 e=0 w=0"},
      // Maven's totals give the failures; a test class's own line is part of them.
      {"MavenTotals",
       "[Pipeline] { (Test)\n"
       "[ERROR] Tests run: 12, Failures: 1, Errors: 0, Skipped: 0, Time elapsed: 0.412 s <<< FAILURE! - in a.T\n"
       "[ERROR] Tests run: 43, Failures: 1, Errors: 2, Skipped: 0\n[Pipeline] }\n",
       "CI|STEP|n=Test st=failed l=2 e=3 w=0"},
      // A stage Jenkins skipped after an earlier failure did not fail.
      {"JenkinsSkippedStage",
       "[Pipeline] { (Deploy)\nStage \"Deploy\" skipped due to earlier failure(s)\n[Pipeline] }\n",
       "CI|STEP|n=Deploy st=ok l=1 e=0 w=0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NE(compact_ci_log(c.input).find(c.want), std::string::npos) << compact_ci_log(c.input);
  }
}

TEST(CiLogTest, CompressNeverExpandsAndKeepsBlankInput) {
  const CiLogPlugin plugin;
  // A summary, a step and an error record would be many times longer than these ten bytes, so the
  // input is expected back as it is.
  EXPECT_EQ(joined(compress_once(plugin, "::error::x")), "::error::x");
  EXPECT_EQ(joined(compress_once(plugin, "\n\n")), "\n\n");
}

TEST(CiLogTest, HostileInputs) {
  const CiLogPlugin plugin;
  // Puts one mebibyte in front of a "Z" followed by a blank, which looks like the end of a
  // timestamp without a "T" near it. The second line is as long and has no line feed at its end.
  const std::string huge_line = "::group::" + std::string(1 << 20, 'x') + "Z \n" + std::string(1 << 20, '9');
  // Contains NUL bytes, so it goes through a helper instead of a plain string conversion, which
  // would end at the first one. The stray high bytes are not valid UTF-8, and the last character
  // is cut off.
  const std::string binary = testing_support::bytes("\xff\xfe\0::error::\x80\x81 failed\0\n[Pipeline] \xc3");
  // The last two inputs end right after a step's prefix, where reading a name has nothing left to
  // look at.
  for (const std::string& input : {huge_line, binary, std::string("section_start:"), std::string("Run ")}) {
    // The results are thrown away on purpose: for these inputs it matters that each call comes
    // back without an exception.
    EXPECT_NO_THROW({
      (void)plugin.detect(make_slice(input));
      (void)compress_once(plugin, input);
      (void)plugin.unwrap(input);
      (void)plugin.peel_document(input);
    });
  }
  // Only the "[Pipeline] " prefix goes. The NULs and the broken bytes are passed on untouched, and
  // the text after a NUL is still processed.
  EXPECT_EQ(plugin.unwrap(binary), testing_support::bytes("\xff\xfe\0::error::\x80\x81 failed\0\n\xc3"));
}

TEST(CiLogTest, PreCheckIgnoresLetterCase) {
  // The two markers are written in other letter cases than the runners use and must still be let
  // through, while the plain line must be turned away.
  testing_support::expect_pre_check_agrees(CiLogPlugin(), {
      {"::GROUP::Build", true},
      {"Running With GitLab-Runner 16.1", true},
      {"plain build output", false},
  });
}

}  // namespace
}  // namespace brevitron

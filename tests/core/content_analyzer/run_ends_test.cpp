#include "core/content_analyzer/run_ends.hpp"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brevitron {
namespace {

struct DocumentCase {
  const char* name;
  std::string text;
  bool whole;
};

// Each input is its own head and tail, as a short input is.
void expect_whole(bool (*is_whole)(std::string_view, std::string_view), const DocumentCase& c) {
  SCOPED_TRACE(c.name);
  EXPECT_EQ(is_whole(c.text, c.text), c.whole);
}

TEST(RunEndsTest, YamlDocument) {
  const DocumentCase cases[] = {
      {"NestedMapping", "compute:\n  azure:\n    small: 0.024\n    large: 0.416\nupdated: 1636233182\n", true},
      {"StreamOfItems", "---\n- name: a\n  size: 1\n- name: b\n  size: 2\n", true},
      {"BlockScalarWithBlankLine", "steps:\n  - run: |\n      make all\n\n      # not a comment\nname: x\n", true},
      // A header of comments before the first key.
      {"CommentHeader", "# Copyright (c) 2020 Ansible Project\n# GNU General Public License v3.0+\n\nplugin_routing:\n"
       "  connection:\n    local:\n      redirect: ansible.builtin.local\n", true},
      // "Category: message" lines: keys at the left edge only, nothing nests.
      {"LogOfCategories", "LogInit: Build: 5.3\nLogHAL: Linux\nLogUObject: Display: Loading\nLogInit: done\n", false},
      // A grep listing: "file:line:" places, not keys.
      {"GrepPlaces", "./a.py:11:module: x\n./a.py:12:  name: y\n./a.py:13:  kind: z\n./a.py:14:  on: w\n", false},
      {"ToolLineAfterDocument", "name: build\nsteps:\n  - run: make\n  - run: test\nDone in 3.1s\n", false},
      {"ToolLineBeforeDocument", "Fetching...\nname: build\nsteps:\n  - run: make\n  - run: test\n", false},
      // Their own readers know these by their keys.
      {"KubernetesManifest", "apiVersion: v1\nkind: Pod\nmetadata:\n  name: web\nspec:\n  containers: []\n", false},
      {"CloudFormationTemplate", "Resources:\n  Bucket:\n    Type: AWS::S3::Bucket\n    Properties: {}\n", false},
  };
  for (const DocumentCase& c : cases) expect_whole(is_whole_yaml_document, c);
}

TEST(RunEndsTest, GoTestStream) {
  const std::string run = R"({"Action":"run","Package":"example.com/m/a","Test":"TestA"})"
                          "\n";
  const std::string test_passed = R"({"Action":"pass","Package":"example.com/m/a","Test":"TestA","Elapsed":0})"
                                  "\n";
  const std::string package_failed = R"({"Action":"fail","Package":"example.com/m/a","Elapsed":0.1})"
                                     "\n";
  const std::string no_tests = R"({"Action":"skip","Package":"example.com/m/b","Elapsed":0})"
                               "\n";
  const DocumentCase cases[] = {
      {"EndsWithPackageResult", run + test_passed + package_failed, true},
      {"EndsWithPackageWithoutTests", run + package_failed + no_tests, true},
      // Cut after a test's result: the package's own result is still to come.
      {"EndsWithTestResult", run + test_passed, false},
      {"ToolLineAfterStream", run + package_failed + "FAIL\n", false},
      {"ToolLineBeforeStream", "go: downloading x\n" + run + package_failed, false},
      // Records of another tool, one a line.
      {"OtherRecords", "{\"level\":\"info\",\"msg\":\"a\"}\n{\"level\":\"error\",\"Action\":\"fail\"}\n", false},
  };
  for (const DocumentCase& c : cases) expect_whole(is_whole_go_test_stream, c);
}

// svn's and cvs's diffs open with "Index:" and a rule; cvs writes its archive
// and revision above the pair, and its notes on standard error may end the text.
TEST(RunEndsTest, DiffOfEachTool) {
  const std::string hunk = "@@ -1,2 +1,2 @@\n a\n-b\n+c\n";
  const std::string rule = "Index: a.py\n===================================================================\n";
  const std::string cvs_head = rule + "RCS file: /r/a.py,v\nretrieving revision 1.2\ndiff -u -r1.2 a.py\n";
  const DocumentCase cases[] = {
      {"Git", "diff --git a/x b/x\n--- a/x\n+++ b/x\n" + hunk, true},
      {"Svn", rule + "--- a.py\t(revision 4)\n+++ a.py\t(working copy)\n" + hunk, true},
      {"Cvs", cvs_head + "--- a.py\t1.2\n+++ a.py\n" + hunk, true},
      {"CvsWithItsNoteLast", cvs_head + "--- a.py\t1.2\n+++ a.py\n" + hunk + "cvs diff: Diffing .\n", true},
      {"Bzr", "=== modified file 'a.py'\n--- old/a.py\t2024-01-26\n+++ new/a.py\t2026-12-12\n" + hunk, true},
      {"CvsWithoutPair", cvs_head + "Binary files differ\nnothing\n", false},
      {"NoteAfterProse", cvs_head + "--- a.py\t1.2\n+++ a.py\n" + hunk + "done.\ncvs diff: Diffing .\n", false},
  };
  for (const DocumentCase& c : cases) expect_whole(is_whole_diff, c);
}

TEST(RunEndsTest, TomlDocument) {
  const DocumentCase cases[] = {
      {"TablesAndArrays", "# manifest\nversion = \"2\"\n\n[pkg.cargo]\nurl = \"https://x/a=b\"\nparts = [\n  1,\n]\n",
       true},
      {"IniSections", "[core]\n\tbare = false\n[remote \"origin\"]\nurl = https://x\n", true},
      {"NoTable", "a = 1\nb = 2\nc = 3\n", false},
      {"ToolLineAfterDocument", "[pkg]\nname = \"x\"\nversion = \"1\"\nFinished in 0.3s\n", false},
      {"ProseFirst", "Settings follow.\n[pkg]\nname = \"x\"\n", false},
      // A build log's bracketed levels are no tables, whatever assignment stands among them.
      {"BuildLogLevels", "[INFO] Scanning for projects\n[INFO] BUILD SUCCESS\nMAVEN_OPTS=-Xmx1g\n[INFO] Total time: 2 s\n",
       false},
  };
  for (const DocumentCase& c : cases) expect_whole(is_whole_toml_document, c);
}

TEST(RunEndsTest, XmlDocument) {
  const DocumentCase cases[] = {
      {"PrologAndRoot",
       "<?xml version=\"1.0\"?>\n<!-- rules -->\n<!DOCTYPE x [\n<!ENTITY a \"b\">\n]>\n<x:reg a=\"1\">\n <k/>\n</x:reg >\n",
       true},
      {"EndsWithAnotherElement", "<registry>\n<k/>\n</registry>\n<other/>\n", false},
      {"TextAfterRoot", "<registry>\n<k/>\n</registry>\nexit 0\n", false},
      {"EndTagOfAnotherName", "<registry>\n<k/>\n</reg>\n", false},
      // Their own readers take these.
      {"JUnitReport", "<testsuites>\n<testsuite name=\"a\"/>\n</testsuites>\n", false},
      {"WebPage", "<!DOCTYPE html>\n<html><body>Whoops</body></html>\n", false},
  };
  for (const DocumentCase& c : cases) expect_whole(is_whole_xml_document, c);
}

// The head of a long input ends inside a line: that part of a line is no line of its own.
TEST(RunEndsTest, HeadCutInsideALineStillReadsWhole) {
  const std::string head = "version = \"2\"\n[pkg.llvm]\nurl = \"x\"\n[pkg.llvm-tools.target.thumbv8r-none-eabih";
  const std::string tail = "f\"]\navailable = true\nurl = \"y\"\n";
  EXPECT_TRUE(is_whole_toml_document(head, tail));
  const std::string yaml_head = "compute:\n  azure:\n    small: 0.024\n    large: 0.4";
  const std::string yaml_tail = "16\n    huge: 1.5\nupdated: 1636233182\n";
  EXPECT_TRUE(is_whole_yaml_document(yaml_head, yaml_tail));
}

// A text cut at "|": where the cut goes. `at` is the text the chunk after the
// cut must start with, "" for the end of the text.
struct SeamCase {
  const char* name;
  std::string text;
  std::string at;
};

void expect_seam(const SeamCase& c) {
  SCOPED_TRACE(c.name);
  const std::size_t seam = c.text.find('|');
  ASSERT_NE(seam, std::string::npos);
  const std::string text = c.text.substr(0, seam) + c.text.substr(seam + 1);
  const std::size_t expected = c.at.empty() ? text.size() : text.find(c.at);
  ASSERT_NE(expected, std::string::npos);
  EXPECT_EQ(run_safe_seam(text, 0, seam), expected) << "cut before: " << text.substr(run_safe_seam(text, 0, seam), 20);
}

const std::string kFileF = "diff --git a/f.py b/f.py\nindex 1a..2b 100644\n--- a/f.py\n+++ b/f.py\n";
const std::string kFileG = "diff --git a/g.mk b/g.mk\n--- a/g.mk\n+++ b/g.mk\n@@ -1 +1 @@\n-\told\n+\tnew\n";

TEST(RunEndsTest, SeamsStayOffTheHunksOfAFile) {
  const SeamCase cases[] = {
      {"InsideAHunk", "commit 1\n\n" + kFileF + "@@ -1,3 +1,3 @@\n a\n-b\n|+c\n d\n" + kFileG, "diff --git a/g.mk"},
      // Removed lines that look like a file's header, and a blank context line, are lines of the hunk.
      {"HunkLinesLikeHeaders", "commit 1\n\n" + kFileF + "@@ -1,4 +1,2 @@\n--- a/x\n|-+++ b/x\n\n a\n" + kFileG,
       "diff --git a/g.mk"},
      {"BetweenTwoHunksOfOneFile",
       "commit 1\n\n" + kFileF + "@@ -1,2 +1,2 @@\n-a\n+b\n c\n|@@ -9 +9 @@\n-y\n+z\n\\ No newline at end of file\n" +
           "commit 2\n",
       "commit 2"},
      {"BetweenAFilesHeaderAndItsHunk", "commit 1\n\n" + kFileF + "|@@ -1 +1 @@\n-a\n+b\n" + kFileG,
       "diff --git a/f.py"},
      {"BetweenFiles", "commit 1\n\n" + kFileF + "@@ -1 +1 @@\n-a\n+b\n|" + kFileG, "diff --git a/g.mk"},
      {"HunkToTheEnd", kFileF + "@@ -1,3 +1,3 @@\n a\n-b\n|+c\n d\n", ""},
      // Lines that start as hunk lines do with no hunk header above them.
      {"ListNotADiff", "Changes:\n- one\n+ two\n|- three\n+ four\nDone\n", "- three"},
      // The cut is checked within its piece only: a hunk whose header lies before it was cut already.
  };
  for (const SeamCase& c : cases) expect_seam(c);
}

TEST(RunEndsTest, SeamsStayOffOpenRuns) {
  const std::string session =
      "============================= test session starts ==============================\n"
      "collected 3 items\n\ntests/test_a.py::test_one PASSED\n";
  const std::string rest = "tests/test_a.py::test_two FAILED\n=================== 1 failed, 2 passed in 0.12s ====\n";
  const std::string gitlab = "Running with gitlab-runner 16.9.1 (782c6ecb)\n  on runner-1 abc\n$ pytest\n";
  const SeamCase cases[] = {
      {"InsideAPytestSession", "setup done\n" + session + "|" + rest + "after the run\n", "after the run"},
      {"AfterAClosedSession", session + rest + "|next output\n", "next output"},
      // An assertion's "==" is no summary.
      {"AssertionIsNoSummary", session + "|E  assert 1 == 2\n" + rest + "x-after\n", "x-after"},
      // A run cut short is not known to be one, and a run ends before the next of its kind opens.
      {"SessionThatNeverEnds", session + "|tests/test_a.py::test_two PASSED\n", "tests/test_a.py::test_two"},
      {"SessionCutShortThenAnother", session + "|killed\n" + session + rest, "killed"},
      {"InsideAGitlabJob", gitlab + "|" + session + rest + "ERROR: Job failed: exit code 1\nnext job\n", "next job"},
      {"InsideAGithubJob",
       "2024-03-11T09:00:00.0000001Z Current runner version: '2.314.1'\n|2024-03-11T09:00:29.0001746Z "
       "##[error]Process completed with exit code 1.\n2024-03-11T09:00:29.0001748Z Cleaning up orphan processes\n"
       "more\n",
       "more"},
      {"InsideAJenkinsBuild", "Started by user admin\n|+ make\nmake: *** [all] Error 2\nFinished: FAILURE\nmore\n",
       "more"},
      // "Started by" inside a line opens nothing.
      {"NoOpenerAtALinesStart", "unit Started by timer\n|more lines\n", "more lines"},
  };
  for (const SeamCase& c : cases) expect_seam(c);
}

// A run that opened before the piece being cut was judged at an earlier cut.
TEST(RunEndsTest, SeamLooksOnlyAtItsOwnPiece) {
  const std::string text = "Running with gitlab-runner 16\nline\nline two\nline three\nJob succeeded\nafter\n";
  const std::size_t floor = text.find("line two");
  const std::size_t seam = text.find("line three");
  EXPECT_EQ(run_safe_seam(text, floor, seam), seam);
  EXPECT_EQ(run_safe_seam(text, 0, seam), text.find("after"));
}

TEST(RunEndsTest, RunsWithinAText) {
  const std::string session =
      "==================== test session starts ====================\nt.py::a PASSED\n"
      "==================== 1 passed in 0.01s ====================\n";
  const std::string job = "Running with gitlab-runner 16\n$ pytest\n" + session + "ERROR: Job failed: exit code 1\n";
  const std::string header = "Running with gitlab-runner 16\n  on runner-1 abc\n";
  const std::string bare_job = "section_start:1710148442:prepare_executor\r\x1B[0KPreparing\nsection_end:1710148451:"
                               "prepare_executor\r\x1B[0K\n$ pytest\n" + session + "ERROR: Job failed: exit code 1\n";
  const std::string long_final = session.substr(0, session.find("t.py::a")) +
                                 "t.py::a FAILED\n= 290 failed, 1127 passed, 15 skipped, 8 warnings in 115.74s (0:01:55) =\n";
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> runs;
  };
  const Case cases[] = {
      {"AmongCommands", "$ make test\n" + session + "$ echo done\n", {session}},
      {"OneAfterAnother", session + session, {session, session}},
      // A session inside a job is part of the job.
      {"SessionInAJob", "fetch\n" + job + "next\n", {job}},
      // A session cut short is none; the one after it is.
      {"CutShortThenWhole", session.substr(0, session.find("==================== 1 passed")) + session, {session}},
      {"NoneEnds", "Running with gitlab-runner 16\n$ make\n", {}},
      // Without its header a job runs from its first section; after the header that section opens no job of its own.
      {"JobWithoutHeader", "fetch\n" + bare_job + "next\n", {bare_job}},
      {"JobsWithAndWithoutHeader", header + bare_job + bare_job, {header + bare_job, bare_job}},
      // A final line longer than the terminal keeps one "=" at each end.
      {"LongFinalLine", "$ pytest\n" + long_final + "$ ls\n", {long_final}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> runs;
    for (const RunExtent& run : runs_within(c.text)) runs.push_back(c.text.substr(run.begin, run.end - run.begin));
    EXPECT_EQ(runs, c.runs);
  }
}

const std::string kPyTrace1 =
    "Traceback (most recent call last):\n  File \"/srv/app.py\", line 4, in main\n    pay(order)\n"
    "  File \"/srv/app.py\", line 9, in pay\n    raise ValueError(order)\nValueError: order 1\n";
const std::string kPyTrace2 =
    "Traceback (most recent call last):\n  File \"/srv/app.py\", line 4, in main\n    pay(order)\n"
    "KeyError: 'mars'\n";
const std::string kJavaTrace1 =
    "Exception in thread \"main\" java.lang.IllegalStateException: import aborted\n"
    "\tat com.shop.Importer.main(Importer.java:36)\n"
    "Caused by: java.lang.NumberFormatException: For input string: \"B-17\"\n"
    "\tat com.shop.Importer.commit(Importer.java:21)\n\t... 1 more\n";
const std::string kJavaTrace2 =
    "java.lang.NumberFormatException: For input string: \"x1\"\n"
    "\tat java.base/java.lang.Integer.parseInt(Integer.java:668)\n"
    "\tat com.shop.Importer.quantity(Importer.java:7)\n";

// A run of traces has no line that closes it: it goes on while the next
// trace follows closely, and one trace alone is no run.
TEST(RunEndsTest, RunsOfTraces) {
  const std::string job = "Running with gitlab-runner 16\n$ python3 app.py\n" + kPyTrace1 + "log\n" + kPyTrace2 +
                          "ERROR: Job failed: exit code 1\n";
  std::string far_apart = kPyTrace1;
  for (int i = 0; i < 11; ++i) far_apart += "INFO order accepted\n";
  far_apart += kPyTrace2;
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> runs;
  };
  const Case cases[] = {
      {"PythonAmongCommands", "$ make check\n" + kPyTrace1 + "ERROR orders: order 2 failed\n" + kPyTrace2 +
                                  "make: *** [Makefile:3: check] Error 1\n",
       {kPyTrace1 + "ERROR orders: order 2 failed\n" + kPyTrace2}},
      {"JavaAmongTaskLines", ":run\nrow 1 rejected\n" + kJavaTrace2 + "row 2 quantity 7\n" + kJavaTrace1 +
                                 ":run FAILED\n",
       {kJavaTrace2 + "row 2 quantity 7\n" + kJavaTrace1}},
      {"OneTraceIsNoRun", "$ run\n" + kPyTrace1 + "done\n", {}},
      {"TracesFarApart", far_apart, {}},
      // A divider of a tool's report (unittest's, pytest's) parts its sections, which its own reader knows.
      {"DividerBetween", kPyTrace1 + "\n======================================================================\n" +
                             kPyTrace2, {}},
      // A blank line parts the sections of a tool's report (Maven's failures, each with its trace)...
      {"BlankLineBetween", kJavaTrace2 + "\n[ERROR] rejectsBadLine  Time elapsed: 0 s  <<< ERROR!\n" + kJavaTrace2, {}},
      // ...but not the records of java.util.logging, which writes one after each logged trace...
      {"LoggedJavaTraces",
       "Dec 15, 2026 7:14:00 AM com.shop.Orders main\nSEVERE: order 1 failed\n" + kJavaTrace2 +
           "\nDec 15, 2026 7:14:01 AM com.shop.Orders main\nSEVERE: order 2 failed\n" + kJavaTrace1 + "\n" +
           kJavaTrace2 + "done\n",
       {kJavaTrace2 + "\nDec 15, 2026 7:14:01 AM com.shop.Orders main\nSEVERE: order 2 failed\n" + kJavaTrace1 +
        "\n" + kJavaTrace2}},
      // ...nor the tracebacks of a chained exception.
      {"ChainedException",
       kPyTrace2 + "\nDuring handling of the above exception, another exception occurred:\n\n" + kPyTrace1,
       {kPyTrace2 + "\nDuring handling of the above exception, another exception occurred:\n\n" + kPyTrace1}},
      // A Python trace and a Java trace are two kinds, each alone.
      {"TwoKinds", kPyTrace1 + kJavaTrace2, {}},
      // A trace cut short before its exception line ends the run before it.
      {"CutShort", kPyTrace2 + kPyTrace1 + kPyTrace1.substr(0, kPyTrace1.find("ValueError: order")),
       {kPyTrace2 + kPyTrace1}},
      // Traces inside a job are part of the job.
      {"InsideAJob", job, {job}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> runs;
    for (const RunExtent& run : runs_within(c.text)) runs.push_back(c.text.substr(run.begin, run.end - run.begin));
    EXPECT_EQ(runs, c.runs);
  }
}

TEST(RunEndsTest, SeamsStayOffTracesAndDocuments) {
  const std::string json = "{\n  \"a\": [\n    1\n  ],\n  \"b\": {\n    \"c\": 2\n  }\n}\n";
  const std::string xml = "<?xml version=\"1.0\"?>\n<root>\n  <a>1</a>\n  <b>\n  </b>\n</root>\n";
  const SeamCase cases[] = {
      {"InsideAPythonTrace", "$ run\n" + kPyTrace1.substr(0, kPyTrace1.find("    pay")) + "|" +
                                 kPyTrace1.substr(kPyTrace1.find("    pay")) + "next\n", "next"},
      // The run goes on past the trace the seam falls in.
      {"BetweenTwoTracesOfARun", "$ run\n" + kPyTrace1 + "|log line\n" + kPyTrace2 + "next\n", "next"},
      {"InsideAJavaTrace", ":run\n" + kJavaTrace1.substr(0, kJavaTrace1.find("Caused")) + "|" +
                               kJavaTrace1.substr(kJavaTrace1.find("Caused")) + ":run FAILED\n",
       ":run FAILED"},
      {"AfterARun", kPyTrace1 + kPyTrace2 + "|next\n", "next"},
      {"InsideAJsonObject", "fetching\n{\n  \"a\": [\n|    1\n  ],\n  \"b\": {}\n}\ndone\n", "done"},
      {"InsideAJsonArray", "fetching\n[\n  {\n    \"a\": 1\n|  }\n]\ndone\n", "done"},
      {"InsideAnXmlDocument", "fetching\n<?xml version=\"1.0\"?>\n<root>\n  <a>1</a>\n|</root>\ndone\n", "done"},
      {"InsideAnXmlDocumentAfterAnInnerEndTag",
       "fetching\n<?xml version=\"1.0\"?>\n<root>\n<a>\n</a>\n|<a>\n</a>\n</root>\ndone\n", "done"},
      {"InsideAYamlDocument", "$ cat a.yml\n---\na:\n  b: 1\n\n|  c: 2\nd: 3\n$ ls\n", "$ ls"},
      {"InsideATomlDocument", "$ cat Cargo.toml\n[package]\nname = \"a\"\nversion = \"1.0.0\"\n\n|[dependencies]\nlog = \"0.4\"\n$ ls\n",
       "$ ls"},
      {"BetweenDocuments", json + "|" + xml, "<?xml"},
      // An opening bracket that no closing one at the left edge follows opens no document.
      {"BracketNeverClosed", "{\n  \"a\": 1\n|  more\n", "  more"},
      // Brackets inside the document, indented, close nothing.
      {"IndentedBracketsInside", "{\n  \"a\": {\n  }\n|  \"b\": 2\n}\ndone\n", "done"},
  };
  for (const SeamCase& c : cases) expect_seam(c);
}

// A JSON, YAML or XML document among other text is taken out whole, from its
// opening line to its own end.
TEST(RunEndsTest, DocumentsWithinAText) {
  const std::string json = "{\n  \"a\": 1\n}\n";
  // Elements inside the root may close at the left edge too: only the root's end tag ends it.
  const std::string xml =
      "<?xml version=\"1.0\"?>\n<!-- made by hand -->\n<!DOCTYPE r [\n<!ELEMENT r (a*)>\n]>\n<r>\n<a>\n"
      "</a>\n<a x=\"1\">\n</a>\n</r>\n";
  const std::string yaml = "---\n# routing\nplugin_routing:\n  lookup:\n\n    - a\n";
  // YAML without "---", known by its shape: keys that nest, from the first
  // of its keys and comments (a comment header across a blank line too).
  const std::string manifest =
      "apiVersion: apps/v1\nkind: Deployment\nmetadata:\n  labels:\n    app: web\n  name: web\nspec:\n"
      "  replicas: 3\n  template:\n    spec:\n      containers:\n      - image: nginx:1.25\n        name: nginx\n";
  const std::string headed = "# Copyright (c) 2020 Ansible Project\n#\n\nplugin_routing:\n  connection:\n"
                             "    local:\n      redirect: ansible.builtin.local\n    ssm:\n"
                             "      redirect: community.aws.ssm\n";
  // TOML and INI: top-level keys before the first table, multi-line strings
  // and arrays whose lines stand at the left edge, a unit's sections.
  const std::string cargo = "# generated\nedition = \"2021\"\n\n[package]\nname = \"shop\"\ndescription = \"\"\"\n"
                            "Orders and\nstock.\n\"\"\"\nkeywords = [\n  \"orders\",\n]\n\n[[bin]]\nname = \"shop\"\n";
  const std::string unit = "[Unit]\nDescription=Web server\nAfter=network.target\n\n[Service]\nExecStart=/usr/sbin/web\n"
                           "\n[Install]\nWantedBy=multi-user.target\n";
  const std::string minified = "{\"runs\":[{\"tool\":{\"driver\":{\"name\":\"clang\"}},\"results\":[" +
                               std::string(300, ' ') + "]}],\"version\":\"2.1.0\"}\n";
  struct Case {
    const char* name;
    std::string text;
    std::string document;
  };
  const Case cases[] = {
      {"XmlEndsAtItsRoot", "$ cat r.xml\n" + xml + "</a>\n$ wc -l\n", xml},
      // A YAML document ends before the first line that is not YAML, blank lines before it left out.
      {"YamlEndsWhereYamlDoes", "$ cat r.yml\n" + yaml + "\n$ ls -l\ntotal 4\n", yaml},
      {"YamlEndsAtItsEndMarker", "$ run\n---\na: 1\n...\nb: 2\n", "---\na: 1\n...\n"},
      // The documents of a stream are one.
      {"YamlStream", "$ run\n---\na: 1\n---\n- b\n$ next\n", "---\na: 1\n---\n- b\n"},
      {"YamlDirective", "%YAML 1.2\n---\na: 1\nDone.\n", "%YAML 1.2\n---\na: 1\n"},
      {"PrettyJson", "$ cat a.json\n" + json + "done\n", json},
      {"JsonAfterABlankLine", "fetching\n\n" + json + "done\n", json},
      // pytest writes its JUnit report on one line, without a line feed at its end.
      {"XmlOnOneLine", "$ cat report.xml\n<?xml version=\"1.0\"?><testsuites><testsuite name=\"pytest\"/></testsuites>\n$ ls\n",
       "<?xml version=\"1.0\"?><testsuites><testsuite name=\"pytest\"/></testsuites>\n"},
      {"MinifiedJsonLine", "$ jq -c . r.sarif\n" + minified + "$ echo done\n", minified},
      {"ManifestWithoutMarker", "$ kubectl create deployment web -o yaml\n" + manifest + "$ echo $?\n", manifest},
      {"YamlWithACommentHeader", "$ cat runtime.yml\n" + headed + "$ wc -l runtime.yml\n", headed},
      {"TomlWithKeysBeforeItsFirstTable", "$ cat Cargo.toml\n" + cargo + "$ cargo build\n   Compiling shop\n", cargo},
      {"IniUnitAfterABlankLine", "loaded\n\n" + unit + "\n$ systemctl status web\n", unit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<RunExtent> runs = runs_within(c.text);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(c.text.substr(runs[0].begin, runs[0].end - runs[0].begin), c.document);
    EXPECT_TRUE(is_document_run(runs[0]));
  }
  // A report whose end tag ends a line inside it, then the same report
  // formatted: two documents, the first not reaching into the second.
  const std::string raw = "<?xml version=\"1.0\"?><testsuites><testcase name=\"a\"><failure>x\ny</failure>"
                          "</testcase></testsuites>\n";
  const std::string formatted = "<?xml version=\"1.0\"?>\n<testsuites>\n  <testcase name=\"a\"/>\n</testsuites>\n";
  const std::string reports = "$ cat report.xml\n" + raw + "$ xmllint --format report.xml\n" + formatted + "$ ls\n";
  std::vector<std::string> documents;
  for (const RunExtent& run : runs_within(reports)) documents.push_back(reports.substr(run.begin, run.end - run.begin));
  EXPECT_EQ(documents, (std::vector<std::string>{raw, formatted}));
  // No document: a rule of "---" before prose, a declaration whose root
  // never ends, a log's lines of "Key: value" shape (a block of a few nested
  // ones too), records of a JSON stream, one a line.
  const std::string record = "{\"level\":\"info\",\"msg\":\"" + std::string(300, 'x') + "\"}\n";
  for (const std::string& text :
       {std::string("---\nSome words here.\n"), std::string("<?xml version=\"1.0\"?>\n<r>\n<a/>\n"),
        std::string("Error: connection refused\nStatus: degraded\nSummary:\n  passed: 3\n  failed: 1\n"
                    "Hint: check the proxy\nDone.\n"),
        std::string("Caused by:\n  error: timed out\nwarning: retrying\n"), "start\n" + record + record + "end\n",
        // A listing under its command's own line is read with that line, and
        // so is a page's metadata under its comment's opening.
        "az repos pr list --project Fabrikam\n" + json, "<!-- YAML\n" + manifest + "-->\n",
        // A build log's bracketed levels, and a section with one key, are no TOML document.
        std::string("[INFO] Building shop 1.0\n[INFO] x = 1\nlevel = 2\n"), std::string("[core]\nbare = false\n$ ls\n")}) {
    EXPECT_TRUE(runs_within(text).empty()) << text;
  }
}

// The one search for run openings judges each line by its first bytes before
// a closer look: lines led by a timestamp, blanks or a character of many bytes
// must still be looked at, and the words elsewhere in a line open nothing.
TEST(RunEndsTest, LinesThatOpenRuns) {
  struct Case {
    const char* name;
    std::string line;
    bool opens;
  };
  const Case cases[] = {
      {"PytestBanner", "========== test session starts ==========", true},
      {"PytestBannerIndented", "   ========== test session starts ==========\r", true},
      {"PytestBannerAfterNoBreakSpace", "\xC2\xA0========== test session starts ==========", true},
      {"PytestBannerAfterTimestamp", "2024-03-11T09:00:01.0000001Z ===== test session starts =====", true},
      {"GithubAfterTimestamp", "2024-03-11T09:00:00.0000001Z Current runner version: '2.314.1'", true},
      {"GithubPlain", "Current runner version: '2.314.1'", true},
      {"Gitlab", "Running with gitlab-runner 16.9.1 (782c6ecb)", true},
      // A job log kept without the runner's header opens at its first section.
      {"GitlabFirstSection", "section_start:1710148442:prepare_executor\r\x1B[0K\x1B[36;1mPreparing", true},
      {"GitlabSecretsSection", "section_start:1710148440:resolve_secrets[collapsed=true]\r\x1B[0KResolving", true},
      {"GitlabLaterSection", "section_start:1710148459:step_script\r\x1B[0K\x1B[36;1mExecuting", false},
      {"GitlabSectionOfAnotherName", "section_start:1710148442:prepare_executor_cache\r\x1B[0K", false},
      {"Jenkins", "Started by user admin", true},
      {"JenkinsPipelineLineNamingItsCause", "[Pipeline] Start of Pipeline - Started by timer", true},
      {"WordsNotAtTheStart", "echo Running with gitlab-runner", false},
      {"QuotedBanner", "'===== test session starts ====='", false},
      {"BannerOfAnotherTitle", "========== FAILURES ==========", false},
      {"DigitsNoTimestamp", "2 ===== test session starts =====", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = "before\n" + c.line + "\nafter\n";
    const std::vector<RunOpening> found = run_openings(text);
    ASSERT_EQ(found.size(), c.opens ? 1U : 0U);
    if (c.opens) {
      EXPECT_EQ(found[0].at, 7U);
    }
  }
}

// The openings of a range are the lines that start in it, each read whole;
// a line the range starts inside belongs to the range before.
TEST(RunEndsTest, OpeningsOfARange) {
  const std::string text = "Started by user a\nx\nStarted by user b\nRunning with gitlab-runner 16\n";
  const std::size_t b = text.find("Started by user b");
  const std::size_t gitlab = text.find("Running");
  const std::vector<RunOpening> all = run_openings(text);
  ASSERT_EQ(all.size(), 3U);
  const std::vector<RunOpening> from_inside = run_openings(text, 3, b + 3);
  ASSERT_EQ(from_inside.size(), 1U);
  EXPECT_EQ(from_inside[0].at, b);
  const std::span<const RunOpening> in = openings_in(all, 1, gitlab);
  ASSERT_EQ(in.size(), 1U);
  EXPECT_EQ(in[0].at, b);
  // A seam that cuts an opening line through its words leaves no run open before it.
  const std::string cut = "a\nRunning with gitlab-runner 16\nJob succeeded\nafter\n";
  EXPECT_EQ(run_safe_seam(cut, 0, cut.find("gitlab")), cut.find("gitlab"));
  EXPECT_EQ(run_safe_seam(cut, 0, cut.find("16")), cut.find("after"));
}

}  // namespace
}  // namespace brevitron

namespace brevitron {
namespace {

// The shape that tells a YAML document from a tool's output that names the
// same words: plugins of tool outputs leave such documents to their reader.
TEST(RunEndsTest, YamlDocumentShape) {
  const struct {
    const char* name;
    std::string text;
    bool document;
  } cases[] = {
      {"Workflow", "name: CI\non: [push]\njobs:\n  plan:\n    runs-on: ubuntu-latest\n    steps:\n"
                   "      - uses: actions/checkout@v4\n      - run: |\n          terraform init\n"
                   "          terraform plan -out plan.bin\n          echo done\n      - run: terraform apply plan.bin\n",
       true},
      {"RoutingTable", "# routing\nplugin_routing:\n  modules:\n    rax_mon_notification_plan:\n"
                       "      redirect: community.general.rax_mon_notification_plan\n    rax_network:\n"
                       "      redirect: community.general.rax_network\n",
       true},
      {"TerraformPlan", "Terraform will perform the following actions:\n\n  # aws_s3_bucket.logs will be created\n"
                        "  + resource \"aws_s3_bucket\" \"logs\" {\n      + bucket = \"logs\"\n    }\n\n"
                        "Plan: 1 to add, 0 to change, 0 to destroy.\n",
       false},
      {"HelmRelease", "NAME: web\nLAST DEPLOYED: Tue Dec 15 04:00:00 2026\nNAMESPACE: default\nSTATUS: deployed\n"
                      "REVISION: 1\nNOTES:\n  Get the URL:\n  kubectl get svc web\n",
       false},
      {"PlaybookRun", "PLAY [web] *****\n\nTASK [Gathering Facts] *****\nok: [host1]\n\nPLAY RECAP *****\n"
                      "host1 : ok=1 changed=0 unreachable=0 failed=0\n",
       false},
      // Keys at the left edge alone, a few of them: a log's "Key: value" lines.
      {"FlatKeys", "Error: refused\nStatus: degraded\nHint: retry\nDone: no\nCode: 7\nHost: a\n", false},
  };
  for (const auto& c : cases) EXPECT_EQ(has_yaml_document_shape(c.text), c.document) << c.name;
}

}  // namespace
}  // namespace brevitron

/*
 * Checks that JUnit XML and SARIF JSON reports are recognised and reduced to pipe-separated
 * records: a summary first, then records for failures or results, then extras such as the slowest
 * case or the totals by rule. The tables drive compact_artifact_summary directly, and an empty
 * expected list means that it yields no lines for that input. Later tests go through the plugin,
 * where a summary longer than its report is discarded and text ahead of the report is kept.
 * cases_xml and sarif_result build repetitive report parts whose numbers the expected records
 * echo.
 */
#include "plugins/artifact_summary_plugin/artifact_summary_plugin.hpp"

#include "plugins/infra_test_support.hpp"
#include "plugins/plugin_test_support.hpp"
#include "support/plugin_harness.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brevitron {
namespace {

using artifact_summary::compact_artifact_summary;
using testing_support::make_slice;

// A suite without a testcase element is not enough for XML. The matching JSON rows have quoted
// runs, tool and results keys together with either the word sarif or a ruleId key; the unquoted
// row has the same words and still must not match.
TEST(ArtifactSummaryTest, Detect) {
  const testing_support::DetectCase cases[] = {
      {"JunitAnyCase", "  <TestSuite><TESTCASE name='a'/></testsuite>", true},
      {"SuitesRoot", "<testsuites><testcase/></testsuites>", true},
      {"NoTestcase", "<testsuite name='a'></testsuite>", false},
      {"SarifVersion", R"({"version":"2.1.0","$schema":"sarif","runs":[{"tool":{},"results":[]}]})", true},
      {"SarifAnyCase", R"({"RUNS":[{"TOOL":{},"RESULTS":[]}],"x":"SARIF"})", true},
      {"SarifByRuleId", R"({"runs":[{"tool":{},"results":[{"RuleId":"x"}]}]})", true},
      {"SarifKeysUnquoted", "runs tool results sarif", false},
      {"Plain", "hello world", false},
  };
  testing_support::expect_detections(ArtifactSummaryPlugin(), cases, 1.0F);
}

// Numbers names and messages alike, t0 with m0 and so on, so a record that pairs the wrong two is
// noticed. The caller adds the enclosing suite.
std::string cases_xml(int count, const char* element) {
  std::string out;
  for (int i = 0; i < count; ++i) {
    out += "<testcase name=\"t" + std::to_string(i) + "\"><" + element + " message=\"m" + std::to_string(i) +
           "\"/></testcase>";
  }
  return out;
}

// A suite's declared totals stand when they exceed the cases found, and missing or unreadable ones
// give way to the cases counted. SuiteTotalsWinOverSuites prints 3, from the inner suite, not the
// 9 on the root. In BadNumbersAreZero the leading space makes tests zero, so the single case gives
// 1; failures of -1 become 0, while +2 is accepted and stays above the one error found. A time of
// +inf also parses, hence infs in the output.
TEST(ArtifactSummaryTest, Junit) {
  // SKIP names the first four skipped cases, so e is missing, and the reason follows the first
  // name. SLOW picks one case among those that did not pass: f takes 9 seconds but passed, and b
  // beats c at 0.3 by coming first. A slowest time of zero writes no SLOW line. PROPS takes the
  // first commit of a suite and leaves os out. A character reference in the message attribute is
  // decoded, but one in element text leaves a gap, which gives left right.
  const testing_support::CompactCase cases[] = {
      {"SuiteTotalsWinOverSuites",
       "<testsuites tests=\"9\">\n<testsuite tests=\"3\" failures=\"1\"><testcase name=\"a\"/></testsuite>\n"
       "</testsuites>",
       {"JUNIT|SUMMARY|suites=1 tests=3 failures=1 errors=0 skipped=0 time=0.000s"}},
      {"NoAttributesCountsCases",
       "<testsuite>\n<testcase name=\"a\"/><testcase name=\"b\"/><testcase name=\"c\"></testcase>"
       "<testcase name=\"d\"/>\n</testsuite>",
       {"JUNIT|SUMMARY|suites=1 tests=4 failures=0 errors=0 skipped=0 time=0.000s"}},
      {"FailureTypeAndBody",
       "<testsuite name=\"s\" tests=\"1\" failures=\"1\">\n<testcase classname=\"pkg.T\" name=\"x\" time=\"0.25\">"
       "<failure type=\"AssertionError\">expected 1\n  got 2</failure><system-out>log line</system-out>"
       "</testcase>\n</testsuite>",
       {"JUNIT|SUMMARY|suites=1 tests=1 failures=1 errors=0 skipped=0 time=0.000s",
        "!JUNIT|FAIL|suite=s test=pkg.T::x time=0.250s msg=AssertionError expected 1 got 2 log line",
        "JUNIT|SLOW|test=pkg.T::x time=0.250s"}},
      {"ReferencesDropped",
       "<testsuite tests=\"1\" errors=\"1\">\n<testcase name=\"x\"><error message=\"a &lt; b\">left&amp;right</error>"
       "</testcase></testsuite>",
       {"JUNIT|SUMMARY|suites=1 tests=1 failures=0 errors=1 skipped=0 time=0.000s",
        "!JUNIT|ERROR|suite=? test=x time=0.000s msg=a < b left right"}},
      {"SkipSampleAndSlowest",
       "<testsuite name=\"s\" tests=\"6\" skipped=\"5\" time=\"1.5\">\n"
       "<testcase name=\"a\" time=\"0.1\"><skipped message=\"no db\"/></testcase>"
       "<testcase name=\"b\" time=\"0.3\"><skipped/></testcase>"
       "<testcase name=\"c\" time=\"0.3\"><skipped/></testcase>"
       "<testcase name=\"d\"><skipped/></testcase><testcase name=\"e\"><skipped/></testcase>"
       "<testcase name=\"f\" time=\"9\"/></testsuite>",
       {"JUNIT|SUMMARY|suites=1 tests=6 failures=0 errors=0 skipped=5 time=1.500s",
        "JUNIT|SKIP|sample=a reason=no db,b,c,d", "JUNIT|SLOW|test=b time=0.300s"}},
      {"Properties",
       "<testsuites><testsuite hostname=\"h1\" tests=\"1\"><properties><property name=\"commit\" value=\"abc\"/>"
       "<property name=\"commit\" value=\"def\"/><property name=\"os\" value=\"linux\"/>"
       "<property name=\"python\"/></properties><testcase name=\"a\"/></testsuite>"
       "<testsuite hostname=\"h2\" tests=\"1\"><testcase name=\"b\"/></testsuite></testsuites>",
       {"JUNIT|SUMMARY|suites=2 tests=2 failures=0 errors=0 skipped=0 time=0.000s",
        "JUNIT|PROPS|hostname=h1 commit=abc hostname=h2"}},
      {"TwelveFailuresTwelveRecords", "<testsuite tests=\"12\" failures=\"12\">\n" + cases_xml(12, "failure") + "</testsuite>",
       [] {
         std::vector<std::string> want = {"JUNIT|SUMMARY|suites=1 tests=12 failures=12 errors=0 skipped=0 time=0.000s"};
         // Follows the order of cases_xml up to t11 with m11. All 12 are expected, so failures are
         // not cut off the way the names of skipped cases are.
         for (int i = 0; i < 12; ++i) {
           want.push_back("!JUNIT|FAIL|suite=? test=t" + std::to_string(i) + " time=0.000s msg=m" + std::to_string(i));
         }
         return want;
       }()},
      {"OpenCaseAtEndDropped",
       "<testsuite tests=\"2\">\n<testcase name=\"a\"><failure message=\"x\"/></testcase>\n"
       "<testcase name=\"b\"><failure message=\"y\"/>",
       {"JUNIT|SUMMARY|suites=1 tests=2 failures=1 errors=0 skipped=0 time=0.000s",
        "!JUNIT|FAIL|suite=? test=a time=0.000s msg=x"}},
      {"BadNumbersAreZero",
       "<testsuite tests=\" 3\" failures=\"-1\" errors=\"+2\" time=\"abc\"><testcase name=\"a\" time=\"+inf\">"
       "<error/></testcase></testsuite>",
       {"JUNIT|SUMMARY|suites=1 tests=1 failures=0 errors=2 skipped=0 time=0.000s",
        "!JUNIT|ERROR|suite=? test=a time=infs msg=", "JUNIT|SLOW|test=a time=infs"}},
      {"MismatchedEndTag", "<testsuite>\n<testcase name=\"a\"></testsuite></testcase>", {}},
      {"NoTests", "<testsuite tests=\"0\">\n<testcase-list/></testsuite>", {}},
      {"BillionLaughs",
       "<?xml version=\"1.0\"?>\n<!DOCTYPE t [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;\">]>"
       "<testsuite><testcase name=\"&b;\"/></testsuite>",
       {}},
  };
  // A case still open when the text ends gets no record, although its unclosed suite is
  // summarised. A wrongly nested end tag gives no lines at all, and neither does the document that
  // declares entities. In NoTests, testcase-list must not be taken for a testcase element, or the
  // count would be 1.
  testing_support::expect_compactions(compact_artifact_summary, cases);
}

// Suites that carry no totals must still report their failing and erroring cases.
TEST(ArtifactSummaryTest, JunitTotalsCountFailingCasesWithoutSuiteTotals) {
  // The first row declares no totals, so its three cases alone give tests=3 failures=1 errors=1.
  // The second declares 3 failures but holds one failing case: the total stays at 3 and a single
  // FAIL record follows, so totals and records need not agree.
  const testing_support::CompactCase cases[] = {
      {"NoTotalsAtAll",
       "<testsuite name=\"s\">\n<testcase name=\"a\"><failure message=\"boom\"/></testcase>"
       "<testcase name=\"b\"><error message=\"crash\"/></testcase><testcase name=\"c\"/></testsuite>",
       {"JUNIT|SUMMARY|suites=1 tests=3 failures=1 errors=1 skipped=0 time=0.000s",
        "!JUNIT|FAIL|suite=s test=a time=0.000s msg=boom", "!JUNIT|ERROR|suite=s test=b time=0.000s msg=crash"}},
      {"TotalsAboveCasesKept",
       "<testsuite tests=\"5\" failures=\"3\">\n<testcase name=\"a\"><failure message=\"x\"/></testcase></testsuite>",
       {"JUNIT|SUMMARY|suites=1 tests=5 failures=3 errors=0 skipped=0 time=0.000s",
        "!JUNIT|FAIL|suite=? test=a time=0.000s msg=x"}},
  };
  testing_support::expect_compactions(compact_artifact_summary, cases);
}

std::string sarif_result(const std::string& level, const std::string& rule, int line) {
  std::string out = "{";
  if (!level.empty()) out += "\"level\":\"" + level + "\",";
  out += "\"ruleId\":\"" + rule + "\",\"message\":{\"text\":\"m\\n  " + rule + "\"}";
  if (line >= 0) {
    out += ",\"locations\":[{\"physicalLocation\":{\"artifactLocation\":{\"uri\":\"src/a.c\"},\"region\":{\"startLine\":" +
           std::to_string(line) + "}}}]";
  }
  return out + "}";
}

TEST(ArtifactSummaryTest, Sarif) {
  std::string fourteen;
  // The rules alternate, so 14 results split into 7 for n0 and 7 for n1. i also serves as the line
  // number, which gives each result its own location.
  for (int i = 0; i < 14; ++i) fourteen += (i > 0 ? "," : "") + sarif_result("note", "n" + std::to_string(i % 2), i);
  std::vector<std::string> fourteen_want = {
      "SARIF|SUMMARY|runs=1 results=14 error=0 warning=0 note=14 none=0 tools=lint"};
  // Every result keeps its record, however many there are.
  for (int i = 0; i < 14; ++i) {
    fourteen_want.push_back("!SARIF|RESULT|level=note rule=n" + std::to_string(i % 2) + " loc=src/a.c:" +
                            std::to_string(i) + " msg=m n" + std::to_string(i % 2));
  }
  fourteen_want.push_back("SARIF|RULES|n0=7,n1=7");
  // In LevelsRulesInvocations a missing level counts and prints as warning; the unknown x also
  // adds to the warning count but keeps its own name in the record. Error and three times error
  // make 4, so 4 + 2 + 1 + 1 = 8 results. Rules go by falling count: r2=3, r3=3, r1=2. The three
  // equal r3 results are not merged. Tool a serves two runs and is named once, and the invocations
  // add up to 2 + 1 = 3, of which one failed.
  const testing_support::CompactCase cases[] = {
      {"EmptyResults", "{\"$schema\":\"sarif\",\n\"runs\":[{\"tool\":{\"driver\":{}},\"results\":[]}]}",
       {"SARIF|SUMMARY|runs=1 results=0 error=0 warning=0 note=0 none=0 tools=?"}},
      {"LevelsRulesInvocations",
       "{\"version\":\"2.1.0\",\"$schema\":\"sarif-2.1.0\",\n\"runs\":[{\"tool\":{\"driver\":{\"name\":\"a\"}},"
       "\"invocations\":[{\"executionSuccessful\":false,\"commandLine\":\"scan\\n --all\"},{\"executionSuccessful\":true}],"
       "\"results\":[" + sarif_result("Error", "r2", 3) + "," + sarif_result("", "r1", -1) + "," +
           sarif_result("none", "r2", 1) + "," + sarif_result("note", "r1", 2) + "," + sarif_result("x", "r2", 0) +
           "," + sarif_result("error", "r3", 5) + "," + sarif_result("error", "r3", 5) + "," +
           sarif_result("error", "r3", 5) + "]},\n{\"tool\":{\"driver\":{\"name\":\"b\"}},\"results\":[]},"
           "{\"tool\":{\"driver\":{\"name\":\"a\"}},\"invocations\":[{}]}]}",
       {"SARIF|SUMMARY|runs=3 results=8 error=4 warning=2 note=1 none=1 tools=a,b inv=3 exec=fail:1",
        "!SARIF|EXEC|cmd=scan --all", "!SARIF|RESULT|level=error rule=r2 loc=src/a.c:3 msg=m r2",
        "!SARIF|RESULT|level=warning rule=r1 loc=? msg=m r1", "!SARIF|RESULT|level=none rule=r2 loc=src/a.c:1 msg=m r2",
        "!SARIF|RESULT|level=note rule=r1 loc=src/a.c:2 msg=m r1", "!SARIF|RESULT|level=x rule=r2 loc=src/a.c:0 msg=m r2",
        "!SARIF|RESULT|level=error rule=r3 loc=src/a.c:5 msg=m r3",
        "!SARIF|RESULT|level=error rule=r3 loc=src/a.c:5 msg=m r3",
        "!SARIF|RESULT|level=error rule=r3 loc=src/a.c:5 msg=m r3", "SARIF|RULES|r2=3,r3=3,r1=2"}},
      {"FourteenResults",
       "{\"version\":\"2.1.0\",\n\"runs\":[{\"tool\":{\"driver\":{\"name\":\"lint\"}},\"results\":[" + fourteen +
           "]}]}",
       fourteen_want},
      {"RunsNotArray", "{\"sarif\":1,\n\"runs\":{\"tool\":1,\"results\":[]}}", {}},
      {"Truncated", "{\"$schema\":\"sarif\",\n\"runs\":[{\"tool\":{},\"results\":[{\"ruleId\":\"a\"", {}},
      {"TextAroundJson", "sarif log:\n{\"runs\":[{\"tool\":{},\"results\":[]}]}", {}},
      // A report minified onto one line is summarised, not kept raw beside its summary.
      {"MinifiedOneLine",
       "{\"version\":\"2.1.0\",\"$schema\":\"sarif\",\"runs\":[{\"tool\":{\"driver\":{\"name\":\"lint\"}},\"results\":[" +
           sarif_result("error", "r1", 4) + "]}]}",
       {"SARIF|SUMMARY|runs=1 results=1 error=1 warning=0 note=0 none=0 tools=lint",
        "!SARIF|RESULT|level=error rule=r1 loc=src/a.c:4 msg=m r1", "SARIF|RULES|r1=1"}},
  };
  // A report cut short, one with a heading before its opening brace and one whose runs is not an
  // array give no lines, so a partial reading is never passed off as a summary.
  testing_support::expect_compactions(compact_artifact_summary, cases);
}

TEST(ArtifactSummaryTest, TextFunctions) {
  // The limit covers the text before the dots, so the result is 263 bytes long.
  EXPECT_EQ(artifact_summary::truncate(std::string(300, 'a'), 260), std::string(260, 'a') + "...");
  // "é" is two bytes at 259-260: it is left out entirely.
  EXPECT_EQ(artifact_summary::truncate(std::string(259, 'a') + "\xC3\xA9" + "bb", 260), std::string(259, 'a') + "...");
  EXPECT_EQ(artifact_summary::truncate("short", 260), "short");
  // A line break goes together with the spaces around it and becomes one space; a tab inside a
  // line stays.
  EXPECT_EQ(artifact_summary::one_line(" a\r\n  b\tc \n"), "a b\tc");
  artifact_summary::JunitCase c;
  EXPECT_EQ(artifact_summary::compact_test_name(c), "?");
  c.class_name = "K";
  // The separator is written even when the name is empty. With both parts the form is pkg.T::x, as
  // in the JUnit table.
  EXPECT_EQ(artifact_summary::compact_test_name(c), "K::");
}

TEST(ArtifactSummaryTest, CompressKeepsShorterInputAndStripsEscapes) {
  const ArtifactSummaryPlugin plugin;
  // The input is handed back whole in this case, so its colour codes come back too.
  const std::string report = "\x1b[32m<testsuite>\x1b[0m\n<testcase name=\"a\"/>\n</testsuite>";
  const testing::Compressed out = testing::compress_one(plugin, report);
  // The summary record is longer than this tiny report: the report stays as received.
  EXPECT_EQ(out.text, report);

  std::string big = "<testsuite name=\"unit\">\n";
  for (int i = 0; i < 50; ++i) big += "  <testcase classname=\"pkg.Test\" name=\"case" + std::to_string(i) + "\"/>\n";
  big += "</testsuite>\n";
  // Here the summary is far shorter and replaces the report, and the escape in front does not
  // survive. The suite declares no totals, so tests=50 comes from counting the cases.
  EXPECT_EQ(testing::compress_one(plugin, "\x1b[1m" + big).text,
            "JUNIT|SUMMARY|suites=1 tests=50 failures=0 errors=0 skipped=0 time=0.000s");
  // A line before the report that is no part of it (the command that wrote it) stays in front.
  EXPECT_EQ(testing::compress_one(plugin, "$ pytest --junitxml=report.xml\n" + big).text,
            "$ pytest --junitxml=report.xml\n"
            "JUNIT|SUMMARY|suites=1 tests=50 failures=0 errors=0 skipped=0 time=0.000s");
}

TEST(ArtifactSummaryTest, HostileInputsReturn) {
  const ArtifactSummaryPlugin plugin;
  // Neither the case nor the suite is closed, and the name alone is a million bytes long.
  const std::string huge_attr = "<testsuite><testcase name=\"" + std::string(1 << 20, 'x') + "\"><failure/>";
  const std::string binary = testing_support::bytes("<testsuite>\x00\xff\xfe<testcase name='a'/>\x01</testsuite>");
  // Starts with the quoted keys of a SARIF report and then nests 100,000 arrays that are never
  // closed. A parser that recursed once per level without a limit could run out of stack here.
  std::string deep = "{\"runs\":[{\"tool\":{},\"results\":[";
  deep += std::string(100000, '[') + "\"sarif\"";
  for (const std::string& text : {huge_attr, binary, deep}) {
    const testing::Compressed out = testing::compress_one(plugin, text);
    EXPECT_FALSE(out.text.empty());
  }
}

TEST(ArtifactSummaryTest, RealReports) {
  struct Case {
    const char* file;
    std::vector<std::string_view> lines;
  };
  const Case cases[] = {
      {"surefire.xml",
       {"JUNIT|SUMMARY|suites=1 tests=4 failures=1 errors=1 skipped=1 time=0.412s",
        "!JUNIT|FAIL|suite=com.acme.cart.CartServiceTest test=com.acme.cart.CartServiceTest::appliesDiscount "
        "time=0.021s msg=expected: <90.00> but was: <100.00>"}},
      {"pytest.xml",
       {"JUNIT|PROPS|hostname=ci-runner-7"}},
      {"jest.xml", {"JUNIT|SUMMARY|suites=2 tests=5 failures=1 errors=0 skipped=0 time=3.104s"}},
      {"codeql.sarif", {"SARIF|RULES|"}},
  };
  const ArtifactSummaryPlugin plugin;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string report = testing::read_test_data("artifact_summary", c.file);
    EXPECT_TRUE(plugin.detect(make_slice(report)).matched);
    const std::string out = testing::compress_one(plugin, report).text;
    // Strictly shorter, so handing the report back unchanged, as is right for the tiny one above,
    // fails here.
    EXPECT_LT(out.size(), report.size());
    for (std::string_view line : c.lines) EXPECT_NE(out.find(line), std::string::npos) << out;
  }
}

}  // namespace
}  // namespace brevitron

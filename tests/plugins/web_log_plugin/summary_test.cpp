#include "plugins/web_log_plugin/summary.hpp"

#include "core/text/lines.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace brevitron::web_log {
namespace {

std::string combined(std::string_view ip, int second, std::string_view method, std::string_view path, int status,
                     int bytes, std::string_view ua, std::string_view referer = "-", std::string_view tail = "") {
  return fmt::format("{} - - [15/Jan/2024:10:30:{:02} +0000] \"{} {} HTTP/1.1\" {} {} \"{}\" \"{}\"{}\n", ip, second,
                     method, path, status, bytes, referer, ua, tail);
}

TEST(WebLogSummaryTest, FullFormOfThirtyLines) {
  std::string log;
  for (int i = 0; i < 28; ++i) {
    log += combined("10.0.0.5", i < 5 ? 45 + i : 59, "GET", i % 2 == 0 ? "/api/items" : "/api/orders?page=2", 200,
                    1800, "curl/8.0");
    if (i == 4) {
      log += combined("10.0.0.5", 50, "GET", "/favicon.ico", 404, 400, "curl/8.0");
      log += combined("10.0.0.5", 51, "GET", "/favicon.ico", 404, 400, "curl/8.0");
    }
  }
  const auto summary = compress_access_records(log);
  ASSERT_TRUE(summary);
  EXPECT_EQ(*summary,
            "$W|SUMMARY|records=30|window=15/Jan/2024:10:30:45..15/Jan/2024:10:30:59|2xx=28|3xx=0|4xx=2|5xx=0|"
            "other=0|ips=1|urls=3|ua=1|bytes=51200|st=200:28,404:2|m=GET:30|src=WEB:30\n"
            "$W|TOP_URL|GET /api/items:14,GET /api/orders:14,GET /favicon.ico:2\n"
            "$W|TOP_IP|$IP1:30|$W|TOP_UA|$UA_CLI:30\n"
            "$W|DICT_IP|$IP1=10.0.0.5(Internal)\n"
            "$W|DICT_UA|$UA_CLI=curl/8.0(Bot/Script)\n"
            "$W|DIAG|err_rate=6.7%|4xx=2|5xx=0\n"
            "$W|ROUTINE|kind=bot|200 OK|GET /api/items|count=14|ips=$IP1|ua=$UA_CLI|avg_ms=-\n"
            "$W|ROUTINE|kind=bot|200 OK|GET /api/orders|count=14|ips=$IP1|ua=$UA_CLI|avg_ms=-\n"
            "!$W|ANOMALY|404 GET /favicon.ico|hits=2|ips=10.0.0.5:2|r=Not Found|"
            "sample=\"10.0.0.5 - - [15/Jan/2024:10:30:50 +...\"\n");
}

// Every status is counted where the summary lists them, however rare among
// many others: the one 499 of a client that gave up included.
TEST(WebLogSummaryTest, EveryStatusIsListed) {
  const int statuses[] = {200, 201, 204, 206, 304, 400, 401, 403, 404, 500, 502, 503, 499};
  std::string log;
  int second = 0;
  for (int status : statuses) {
    const int copies = status == 499 ? 1 : 3;
    for (int i = 0; i < copies; ++i) {
      log += combined("10.0.0.5", second++ % 60, "GET", "/api/items", status, 100, "curl/8.0");
    }
  }
  const auto summary = compress_access_records(log);
  ASSERT_TRUE(summary);
  EXPECT_NE(summary->find("|st=200:3,201:3,204:3,206:3,304:3,400:3,401:3,403:3,404:3,500:3,502:3,503:3,499:1|"),
            std::string::npos)
      << *summary;
}

TEST(WebLogSummaryTest, ScannerGroupsGoToScanLines) {
  std::string log;
  for (int i = 0; i < 24; ++i) {
    log += combined("10.0.0.5", i, "GET", fmt::format("/api/users/{}", 10000 + i), 200, 100,
                    "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0");
  }
  int second = 50;
  for (const char* path : {"/.env", "/.git/config", "/admin", "/backup.zip", "/config.php", "/wp-login.php"}) {
    log += combined("203.0.113.9", second++, "GET", path, 404, 0, "curl/8.0");
  }
  const auto summary = compress_access_records(log);
  ASSERT_TRUE(summary);
  const std::string_view want_block =
      "$W|TOP_IP|$IP1:24,$IP_ATK:6|$W|TOP_UA|$UA_BROWSER:24,$UA_CLI:6\n"
      "$W|DICT_IP|$IP1=10.0.0.5(Internal),$IP_ATK=203.0.113.9(Documentation/Scanner)\n"
      "$W|DICT_UA|$UA_BROWSER=Mozilla/5.0 (X11; Linux x86_64) AppleWebKi...(Browser),$UA_CLI=curl/8.0(Bot/Script)\n"
      "$W|DIAG|err_rate=20.0%|4xx=6|5xx=0\n"
      "$W|ROUTINE|kind=routine|200 OK|GET /api/users/:id|count=24|ips=$IP1|ua=$UA_BROWSER|avg_ms=-\n"
      "!$W|SCAN|source=$IP_ATK|ua=$UA_CLI|window=15/Jan/2024:10:30:50..15/Jan/2024:10:30:55|hits=6|targets=6|"
      "sample=/.env,/.git/config,/admin,/backup.zip,/config.php,/wp-login.php\n";
  // Every error group is made of scanner requests, so no ANOMALY line follows the block.
  EXPECT_TRUE(summary->ends_with(want_block)) << *summary;
}

// A scanner that also tries a password again and again: its 401s are in no
// SCAN line (those count 404 and 403 answers), so they stay an anomaly.
TEST(WebLogSummaryTest, ScannerPasswordFailuresStayAnomalies) {
  std::string log;
  for (int i = 0; i < 24; ++i) {
    log += combined("10.0.0.5", i, "GET", fmt::format("/api/users/{}", 10000 + i), 200, 100,
                    "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0");
  }
  int second = 30;
  for (const char* path : {"/.env", "/.git/config", "/backup.zip", "/config.php", "/wp-login.php"}) {
    log += combined("203.0.113.9", second++, "GET", path, 404, 0, "curl/8.0");
  }
  for (int i = 0; i < 7; ++i) log += combined("203.0.113.9", second++, "GET", "/admin/", 401, 179, "curl/8.0");
  const auto summary = compress_access_records(log);
  ASSERT_TRUE(summary);
  EXPECT_NE(summary->find("!$W|SCAN|source=$IP_ATK|"), std::string::npos) << *summary;
  EXPECT_NE(summary->find("!$W|ANOMALY|401 GET /admin/|hits=7|"), std::string::npos) << *summary;
  EXPECT_EQ(summary->find("!$W|ANOMALY|404 "), std::string::npos) << *summary;
}

TEST(WebLogSummaryTest, CompactHealthForm) {
  const std::string line = combined("10.0.0.7", 1, "GET", "/health", 200, 2, "kube-probe/1.29");
  EXPECT_EQ(compress_access_records("starting probe\n" + line + "\n" + line),
            "starting probe\n$W|SUMMARY|records=2|2xx=2|3xx=0|4xx=0|5xx=0|TOP_URL=GET /health:2|TOP_IP=10.0.0.7:2|"
            "TOP_UA=kube-probe/1.29:2\n");
}

TEST(WebLogSummaryTest, GateAndForms) {
  const std::string a = combined("10.0.0.1", 1, "GET", "/api/a", 200, 512, "curl/8.0");
  const std::string b = combined("10.0.0.1", 2, "GET", "/api/b", 200, 512, "curl/8.0");
  std::string many;
  for (int i = 0; i < 20; ++i) many += a + b;
  struct Case {
    const char* name;
    std::string log;
    std::optional<std::string_view> starts;
  };
  const Case cases[] = {
      {"OneRecord", a, std::nullopt},
      // A request answered 1xx or redirected is counted and kept as written,
      // where the summary saves at least a quarter of the log.
      {"Informational", many + combined("10.0.0.1", 3, "GET", "/ws", 101, 0, "x"), "$W|SUMMARY|records=41|window="},
      {"Redirect", many + combined("10.0.0.1", 3, "GET", "/old", 301, 0, "x"), "$W|SUMMARY|records=41|window="},
      {"RedirectSavingTooLittle", a + b + combined("10.0.0.1", 3, "GET", "/old", 301, 0, "x"), std::nullopt},
      {"NotModifiedPasses", a + combined("10.0.0.1", 3, "GET", "/api/a", 304, 0, "curl/8.0"),
       "$W|SUMMARY|records=2|2xx=1|3xx=1|"},
      {"TwoRoutesTakeFullForm", a + b, "$W|SUMMARY|records=2|window="},
      {"OneErrorTakesFullForm", a + combined("10.0.0.1", 3, "GET", "/api/a", 500, 0, "curl/8.0"),
       "$W|SUMMARY|records=2|window="},
      {"SlowTakesFullForm", a + combined("10.0.0.1", 3, "GET", "/api/a", 200, 0, "curl/8.0", "-", " 1.000"),
       "$W|SUMMARY|records=2|window="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto summary = compress_access_records(c.log);
    ASSERT_EQ(summary.has_value(), c.starts.has_value()) << summary.value_or("");
    if (summary) {
      EXPECT_TRUE(summary->starts_with(*c.starts)) << *summary;
      // Each request answered 1xx or 3xx other than 304 follows as written.
      for (std::string_view line : text::lines(c.log, text::LineBreaks::kLf)) {
        const bool redirected = line.find("\" 101 ") != std::string_view::npos ||
                                line.find("\" 301 ") != std::string_view::npos;
        EXPECT_EQ(summary->find(std::string(line) + "\n") != std::string::npos, redirected) << line;
      }
    }
  }
}

TEST(WebLogSummaryTest, BelowBlockThresholdListsPlainValuesAndReferers) {
  std::string log = "#Version: 1.0\n\n+------+\n$ tail -n 2 access.log\n";
  log += combined("10.0.0.1", 1, "GET", "/a", 200, 512, "curl/8.0", "https://example.com/");
  log += combined("10.0.0.2", 2, "GET", "/b", 200, 0, "curl/8.0", "-", " 1.5");
  log += "\njava.lang.IllegalStateException: boom\n";
  const auto summary = compress_access_records(log);
  ASSERT_TRUE(summary);
  // The summary stands where the log stood: the lines after the last record follow it.
  EXPECT_TRUE(summary->starts_with("$ tail -n 2 access.log\n$W|SUMMARY|")) << *summary;
  EXPECT_NE(summary->find("|bytes=512|"), std::string::npos);
  EXPECT_NE(summary->find("$W|TOP_IP|10.0.0.1:1,10.0.0.2:1|$W|TOP_UA|curl/8.0:2|$W|TOP_REF|https://example.com/:1\n"),
            std::string::npos);
  EXPECT_TRUE(summary->ends_with(
      "!$W|SLOW|GET /b|status=200|ms=1500|ip=10.0.0.2|ua=curl/8.0\njava.lang.IllegalStateException: boom\n"))
      << *summary;
}

TEST(WebLogSummaryTest, AnomalyAndSlowLimits) {
  std::string log;
  for (int i = 0; i < 9; ++i) {
    for (int j = 0; j <= i % 2; ++j) {
      log += combined(fmt::format("10.0.1.{}", i), i, "GET", fmt::format("/e{}", i), 404, 0, "x", "-",
                      fmt::format(" {}.0", 1 + i));
    }
  }
  const auto summary = compress_access_records(log);
  ASSERT_TRUE(summary);
  std::size_t anomalies = 0, slows = 0;
  for (std::size_t pos = summary->find("!$W|ANOMALY|"); pos != std::string::npos;
       pos = summary->find("!$W|ANOMALY|", pos + 1)) {
    ++anomalies;
  }
  for (std::size_t pos = summary->find("!$W|SLOW|"); pos != std::string::npos; pos = summary->find("!$W|SLOW|", pos + 1)) {
    ++slows;
  }
  EXPECT_EQ(anomalies, 8u);
  EXPECT_EQ(slows, 5u);
  // The larger groups come first; among the single ones the last key (/e8) is left out.
  EXPECT_NE(summary->find("!$W|ANOMALY|404 GET /e1|hits=2|"), std::string::npos);
  EXPECT_EQ(summary->find("404 GET /e8|"), std::string::npos);
  EXPECT_NE(summary->find("!$W|SLOW|GET /e8|status=404|ms=9000|"), std::string::npos);
  // What the caps leave out is counted: the /e8 group, and the eight slow
  // requests past the fifth, the slowest of them at 6 s.
  EXPECT_NE(summary->find("!$W|ANOMALY_MORE|groups=1|hits=1\n"), std::string::npos) << *summary;
  EXPECT_TRUE(summary->ends_with("!$W|SLOW_MORE|records=8|max_ms=6000\n")) << *summary;
}

// A route that answered with a server error is always listed, however many
// larger client error groups come before it, and in whatever order its
// status sorts.
TEST(WebLogSummaryTest, ServerErrorsAlwaysAppear) {
  std::string log;
  for (int i = 0; i < 9; ++i) {
    for (int j = 0; j < 3; ++j) {
      log += combined(fmt::format("10.0.1.{}", i), i, "GET", fmt::format("/missing{}", i), 404, 0, "x");
    }
  }
  log += combined("10.0.0.2", 30, "POST", "/api/pay", 502, 0, "x");
  log += combined("10.0.0.3", 31, "GET", "/api/cart", 503, 0, "x");
  const auto summary = compress_access_records(log);
  ASSERT_TRUE(summary);
  EXPECT_NE(summary->find("!$W|ANOMALY|502 POST /api/pay|hits=1|"), std::string::npos) << *summary;
  EXPECT_NE(summary->find("!$W|ANOMALY|503 GET /api/cart|hits=1|"), std::string::npos) << *summary;
  EXPECT_NE(summary->find("!$W|ANOMALY|404 GET /missing7|"), std::string::npos) << *summary;
  EXPECT_EQ(summary->find("404 GET /missing8|"), std::string::npos) << *summary;
  EXPECT_NE(summary->find("!$W|ANOMALY_MORE|groups=1|hits=3\n"), std::string::npos) << *summary;
}

// A proxy's failed requests name the upstreams they went to, their answers
// and the times logged; a client that gave up is listed under its status.
TEST(WebLogSummaryTest, ErrorGroupsKeepUpstreamsAndTimes) {
  std::string log;
  for (int i = 0; i < 12; ++i) {
    log += fmt::format(
        R"-({{"ts":"2026-12-16T10:00:{:02}+00:00","remote":"10.0.0.{}","method":"GET","path":"/api/pay","code":{},"rt":{},"ua":"curl/8.5.0","upstream":"{}","ustatus":"{}","urt":"{}"}})-"
        "\n",
        i, i % 3, i < 4 ? 502 : 200, i < 4 ? "0.400" : "0.005", i < 4 ? "10.1.0.9:8080" : "10.1.0.3:8080",
        i < 4 ? "502" : "200", i < 4 ? "0.300" : "0.004");
  }
  log += R"-({"ts":"2026-12-16T10:00:59+00:00","remote":"10.0.0.7","method":"GET","path":"/api/cart","code":499,"rt":2.5,"ua":"curl/8.5.0","upstream":"-","ustatus":"-","urt":"-"})-"
         "\n";
  const auto summary = compress_access_records(log);
  ASSERT_TRUE(summary);
  EXPECT_NE(summary->find("|st=200:8,502:4,499:1|"), std::string::npos) << *summary;
  EXPECT_NE(summary->find("!$W|ANOMALY|502 GET /api/pay|hits=4|ips=10.0.0.0:2,10.0.0.1:1,10.0.0.2:1|r=Bad Gateway|"
                          "avg_ms=400|up=10.1.0.9:8080:4|up_st=502:4|up_ms=300|"),
            std::string::npos)
      << *summary;
  EXPECT_NE(summary->find("!$W|ANOMALY|499 GET /api/cart|hits=1|ips=10.0.0.7:1|r=Client Closed Request|avg_ms=2500|sample"),
            std::string::npos)
      << *summary;
}

TEST(WebLogSummaryTest, SampleQuotesBecomeApostrophes) {
  std::string log = combined("10.0.0.1", 1, "GET", "/", 404, 0, "x");
  log += "10.0.0.1 - - [1] \"X /a B\" 404 1\n";
  const auto summary = compress_access_records(log);
  ASSERT_TRUE(summary);
  EXPECT_NE(summary->find("sample=\"10.0.0.1 - - [1] 'X /a B' 404 1\""), std::string::npos) << *summary;
}

// The lists a thread keeps from slice to slice leave nothing behind: each
// slice summarises the same whichever slices came before it.
TEST(WebLogSummaryTest, SliceSummaryIndependentOfSlicesBefore) {
  std::vector<std::string> logs(4);
  for (int i = 0; i < 12; ++i) {
    logs[0] += combined(fmt::format("10.0.0.{}", i % 4), i, "GET", fmt::format("/api/items/{}", i % 3), 500 + i % 3,
                        100 + i, "Mozilla/5.0 (X11; Linux x86_64) Gecko/20100101", "https://example.com/a",
                        i % 2 == 0 ? " 2.5" : "");
    // One error of the key of several errors of the slice before.
    logs[1] += combined(fmt::format("10.1.0.{}", i), i, "GET", "/api/items/0", i == 0 ? 500 : 200, 10, "curl/8.0");
    logs[2] += combined(fmt::format("192.168.1.{}", i), i, "GET", fmt::format("/p{}", i), i < 7 ? 404 : 403, 0, "x");
  }
  logs[2] += "a line no reader takes\n";
  logs[3] = combined("10.0.0.1", 1, "GET", "/", 200, 1, "a") + combined("10.0.0.2", 2, "HEAD", "/b", 201, 2, "b");
  std::vector<std::optional<std::string>> first;
  for (const std::string& log : logs) first.push_back(compress_access_records(log));
  for (std::size_t i = logs.size(); i-- > 0;) EXPECT_EQ(compress_access_records(logs[i]), first[i]) << i;
  ASSERT_TRUE(first[0]);
  EXPECT_NE(first[0]->find("!$W|ANOMALY|"), std::string::npos) << *first[0];
  EXPECT_NE(first[0]->find("!$W|SLOW|"), std::string::npos) << *first[0];
}

// A log of many thousand lines is read in parts at once; its one summary
// counts every record as a single reading would: the number, the buckets, the
// window from the first line to the last, and the lines no reader takes, in
// their order, wherever the parts meet.
TEST(WebLogSummaryTest, LongLogReadInPartsSummarisesAsOne) {
  constexpr int kLines = 40'000;
  std::string log;
  std::vector<std::string> kept;
  int ok = 0;
  int missing = 0;
  int failed = 0;
  for (int i = 0; i < kLines; ++i) {
    // Lines no reader takes, at both sides of where parts of 8192 lines meet.
    if (i % 8192 == 0 || i % 8192 == 8191) {
      kept.push_back(fmt::format("worker note {}", i));
      log += kept.back() + "\n";
      continue;
    }
    const int status = i % 97 == 0 ? 502 : i % 13 == 0 ? 404 : 200;
    ok += status == 200;
    missing += status == 404;
    failed += status == 502;
    log += fmt::format("10.0.{}.{} - - [15/Jan/2024:{:02}:{:02}:{:02} +0000] \"GET /api/items/{} HTTP/1.1\" {} 10 \"-\" "
                       "\"curl/8.0\"\n",
                       i % 7, i % 200, i / 3600, i / 60 % 60, i % 60, i % 50, status);
  }
  const int records = ok + missing + failed;
  std::size_t count = 0;
  const auto summary = compress_access_records(log, &count);
  ASSERT_TRUE(summary);
  EXPECT_EQ(count, static_cast<std::size_t>(records));
  std::string head;
  for (const std::string& line : kept) head += line + "\n";
  EXPECT_TRUE(summary->starts_with(head + fmt::format("$W|SUMMARY|records={}|window=15/Jan/2024:00:00:01..15/Jan/2024:"
                                                      "11:06:39|2xx={}|3xx=0|4xx={}|5xx={}|other=0|ips=1400|urls=50|",
                                                      records, ok, missing, failed)))
      << summary->substr(0, 800);
  EXPECT_EQ(summary->find("$W|SUMMARY|", head.size() + 1), std::string::npos);
}

// A long log read in parts is one summary wherever its redirect stands, and
// the redirected request's line is kept once.
// Rows under a header read by it in every part, though the header opens the
// first part only.
TEST(WebLogSummaryTest, LongLogRulesHoldAcrossItsParts) {
  const auto access = [](int i, int status) {
    return fmt::format("10.0.0.{} - - [15/Jan/2024:10:30:{:02} +0000] \"GET /p{} HTTP/1.1\" {} 1 \"-\" \"curl/8.0\"\n",
                       i % 9, i % 60, i % 5, status);
  };
  for (const int at : {0, 20'000, 39'999}) {
    std::string log;
    for (int i = 0; i < 40'000; ++i) log += access(i, i == at ? 301 : 200);
    const auto summary = compress_access_records(log);
    ASSERT_TRUE(summary) << at;
    EXPECT_TRUE(summary->starts_with("$W|SUMMARY|records=40000|")) << at;
    EXPECT_EQ(summary->find("$W|SUMMARY|", 1), std::string::npos) << at;
    EXPECT_NE(summary->find("|3xx=1|"), std::string::npos) << at;
    const std::size_t kept = summary->find(access(at, 301));
    EXPECT_NE(kept, std::string::npos) << at;
    EXPECT_EQ(summary->find(access(at, 301), kept + 1), std::string::npos) << at;
  }
  std::string csv = "timestamp,client_ip,method,path,status,bytes,user_agent\n";
  for (int i = 0; i < 20'000; ++i) {
    csv += fmt::format("2024-03-11T10:00:{:02}Z,10.0.0.{},GET,/c{},{},5,curl/8.0\n", i % 60, i % 9, i % 4, i == 15'000 ? 500 : 200);
  }
  std::size_t count = 0;
  const auto summary = compress_access_records(csv, &count);
  ASSERT_TRUE(summary);
  EXPECT_EQ(count, 20'000U);
  EXPECT_TRUE(summary->starts_with("$W|SUMMARY|records=20000|")) << summary->substr(0, 400);
  EXPECT_NE(summary->find("|5xx=1|"), std::string::npos) << summary->substr(0, 400);
}

}  // namespace
}  // namespace brevitron::web_log

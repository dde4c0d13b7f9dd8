/*
 * Checks how a batch of cloud log records that all hold web server access lines is folded into
 * short summary lines. The `access` helper builds each record, the tests pass a whole batch to
 * `try_render_access_summary`, and the returned text is compared in full or by its prefix. Parsing
 * and collecting are also called directly for a line with no client address and for an empty
 * batch.
 */
#include "plugins/cloud_log_plugin/access.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace brevitron::cloud_log {
namespace {

// A cloud record that carries an application server's access line.
CloudRecord access(std::string time, std::string_view ip, std::string_view request, std::string_view tail,
                   std::optional<std::string> source = std::nullopt, std::string_view level = "INFO") {
  // The level goes into the message text and the last field stays empty, so a `level=` in a
  // summary has to come from parsing the line. The port is fixed because summaries count hits per
  // address alone.
  return CloudRecord{"aws", std::move(time), fmt::format("{}:     {}:51234 - \"{} HTTP/1.1\" {}", level, ip, request, tail),
                     std::move(source), std::nullopt};
}

TEST(CloudLogAccessTest, HealthChecksBecomeOneLine) {
  const std::vector<CloudRecord> records = {
      access("2024-05-01T10:00:00Z", "10.0.0.1", "GET /health", "200 OK"),
      access("2024-05-01T10:01:00.250Z", "10.0.0.2", "GET /health", "200 OK"),
      access("2024-05-01T10:02:00Z", "10.0.0.1", "GET /health", "200 OK"),
  };
  EXPECT_EQ(try_render_access_summary(records),
            "$CL|WEB_HEALTH|provider=aws|2024-05-01 10:00:00..2024-05-01 10:02:00|source=-|GET /health|200 OK|"
            "hits=3|ips=10.0.0.1:2,10.0.0.2:1|level=INFO\n");
}

TEST(CloudLogAccessTest, KindAndTagTable) {
  struct Case {
    std::string_view request;
    std::string_view tail;
    std::string_view prefix;
  };
  // The health tag needs exactly `GET /health` and a 200 OK in either case: another method, a
  // query string, status 204 or trailing words all give the general tag. The 399 and 400 rows pin
  // where the leading `!` starts.
  const Case cases[] = {
      {"GET /health", "200 Ok", "$CL|WEB_HEALTH|"},
      {"HEAD /health", "200 OK", "$CL|WEB_ACCESS|"},
      {"GET /health?probe=1", "200 OK", "$CL|WEB_ACCESS|"},
      {"GET /health", "204 No Content", "$CL|WEB_ACCESS|"},
      {"GET /health", "200 OK then", "$CL|WEB_ACCESS|"},
      {"GET /a", "399 Odd", "$CL|WEB_ACCESS|"},
      {"GET /a", "400 Bad Request", "!$CL|WEB_ACCESS|"},
      {"POST /a", "503 Service Unavailable", "!$CL|WEB_ACCESS|"},
  };
  for (const Case& c : cases) {
    // Two equal records are passed because a single access line gives no summary.
    const std::vector<CloudRecord> records = {access("", "1.1.1.1", c.request, c.tail),
                                              access("", "1.1.1.1", c.request, c.tail)};
    const auto summary = try_render_access_summary(records);
    // Stops the test here on an empty result, since the next check dereferences it.
    ASSERT_TRUE(summary.has_value()) << c.request;
    EXPECT_TRUE(summary->starts_with(c.prefix)) << *summary;
  }
}

TEST(CloudLogAccessTest, NoSummaryUnlessEveryRecordIsAnAccessLine) {
  const CloudRecord hit = access("", "1.1.1.1", "GET /", "200 OK");
  const CloudRecord other{"aws", "", "worker started", std::nullopt, std::nullopt};
  EXPECT_EQ(try_render_access_summary(std::vector<CloudRecord>{hit}), std::nullopt);
  EXPECT_EQ(try_render_access_summary(std::vector<CloudRecord>{hit, other}), std::nullopt);
  EXPECT_EQ(collect_strict_access_records(std::vector<CloudRecord>{}), std::vector<AccessRecord>{});
  // A synthesized line without a client address is no access line.
  const CloudRecord anonymous{"gcp", "", R"(INFO: -:0 - "GET / HTTP/1.1" 200 OK)", std::nullopt, std::nullopt};
  EXPECT_EQ(parse_access_record(anonymous), std::nullopt);
}

TEST(CloudLogAccessTest, GroupingOrderAndFields) {
  const std::vector<CloudRecord> records = {
      access("2024-05-01T10:00:05Z", "9.1.1.1", "GET /b", "500 Internal   Server  Error", "/aws/ecs/api-service-7f9c"),
      access("2024-05-01T10:00:01Z", "10.0.0.2", "GET /a", "200 OK"),
      access("2024-05-01T10:00:01Z", "10.0.0.2", "GET /", "200 OK"),
      access("2024-05-01T10:00:00Z", "10.0.0.2", "GET /b", "500 Internal Server Error", "/aws/ecs/api-service-7f9c",
             "ERROR"),
      access("", "10.0.0.3", "GET /z", "200 OK"),
  };
  // Both `GET /b` records share a group once the runs of spaces in their status are collapsed. Its
  // range reads 10:00:05..10:00:00 because it follows input order, not the clock. `/a` and `/` tie
  // at 10:00:01 and stay in input order.
  const std::string want =
      "$CL|WEB_ACCESS|provider=aws|..|source=-|GET /z|200 OK|hits=1|ips=10.0.0.3:1|level=INFO\n"
      "$CL|WEB_ACCESS|provider=aws|2024-05-01 10:00:01..2024-05-01 10:00:01|source=-|GET /a|200 OK|hits=1|"
      "ips=10.0.0.2:1|level=INFO\n"
      "$CL|WEB_ACCESS|provider=aws|2024-05-01 10:00:01..2024-05-01 10:00:01|source=-|GET /|200 OK|hits=1|"
      "ips=10.0.0.2:1|level=INFO\n"
      "!$CL|WEB_ACCESS|provider=aws|2024-05-01 10:00:05..2024-05-01 10:00:00|source=/aws/api-serv|GET /b|"
      "500 Internal Server Error|hits=2|ips=10.0.0.2:1,9.1.1.1:1|level=INFO\n";
  EXPECT_EQ(try_render_access_summary(records), want);
}

}  // namespace
}  // namespace brevitron::cloud_log

/*
 * Checks how the collection sorts access records into scans, bursts and routine buckets, and the
 * counts it keeps beside them. Each collection test builds its records with rec, runs the
 * collection once and looks at the groups directly, before any text is written. The cases sit on
 * the thresholds: enough hits or one too few, enough routes or enough probes. The quick scan test
 * is run on the same records as the full collection, because it may report a scan too many but
 * must not miss one.
 */
#include "plugins/web_log_plugin/collection.hpp"

#include <gtest/gtest.h>

namespace brevitron::web_log {
namespace {

// The default agent is curl, so a successful request is of kind "bot" unless a test names another
// agent.
WebAccessRecord rec(std::string ip, std::string path, std::string status, std::string ua = "curl/8.0",
                    std::optional<std::uint64_t> ms = std::nullopt, std::string method = "GET") {
  WebAccessRecord r;
  r.ip = std::move(ip);
  r.path = std::move(path);
  r.status = std::move(status);
  r.ua = std::move(ua);
  r.method = std::move(method);
  r.duration_ms = ms;
  r.time = "t";
  r.source = "WEB";
  return r;
}

TEST(WebLogCollectionTest, NoiseClasses) {
  // Health wins over bot, as /healthz fetched by Googlebot shows. Case is ignored in routes and
  // agents. "/ping" has to be the whole route, so /ping/db is routine, whereas "health" also
  // counts inside a longer path.
  const std::tuple<std::string_view, std::string_view, std::string_view> cases[] = {
      {"/static/app.JS", "Mozilla/5.0", "static"},
      {"/HealthZ", "Mozilla/5.0", "health"},
      {"/about", "Googlebot/2.1", "bot"},
      {"/healthz", "Googlebot/2.1", "health"},
      {"/ping", "x", "health"},
      {"/PING", "x", "health"},
      {"/about", "Kube-Probe/1.29", "health"},
      {"/about", "CURL/8.0", "bot"},
      {"/ping/db", "x", "routine"},
      {"/api/health/db", "x", "health"},
      {"/liveness", "x", "health"},
      {"/", "kube-probe/1.29", "health"},
      {"/font.woff2", "x", "static"},
      {"/about", "Mozilla/5.0", "routine"},
  };
  for (const auto& [route, ua, want] : cases) EXPECT_EQ(routine_kind(route, ua), want) << route << " " << ua;
}

TEST(WebLogCollectionTest, ScanGroupThresholds) {
  struct Case {
    const char* name;
    std::vector<std::string> paths;
    bool scan;
  };
  // A client needs five hits, and then either four routes or four probes will do. The first row
  // reaches four routes by its fifth hit; the last has two routes but four requests for /.env.
  const Case cases[] = {
      {"FiveHitsFourRoutes", {"/a", "/b", "/c", "/d", "/a"}, true},
      {"FourHits", {"/a", "/b", "/c", "/d"}, false},
      {"FiveHitsThreeRoutesNoProbe", {"/a", "/b", "/c", "/a", "/b"}, false},
      {"TwoRoutesFourProbes", {"/.env", "/.env", "/.env", "/.env", "/index.html"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<WebAccessRecord> records;
    for (const auto& p : c.paths) records.push_back(rec("9.9.9.9", p, "404"));
    const auto col = collect_access_v3_collection(records);
    EXPECT_EQ(col.scans.size(), c.scan ? 1u : 0u);
    EXPECT_EQ(col.scanner_ips.size(), c.scan ? 1u : 0u);
    // Holds for the rows without a scan too: a 404 does not become routine traffic just because no
    // scan claims it.
    EXPECT_TRUE(col.routines.empty());
  }
}

TEST(WebLogCollectionTest, ProbeRuleJoinsClients) {
  std::vector<WebAccessRecord> records;
  // Three hits from each client are too few for a group of their own. Together they make six
  // probes, and a 403 counts as well as a 404.
  for (int i = 0; i < 3; ++i) {
    records.push_back(rec("1.1.1.1", "/wp-login.php", "404"));
    records.push_back(rec("2.2.2.2", "/.git/config", "403"));
  }
  // A client that forms a scan group of its own is folded into the probe group too.
  for (const char* p : {"/a", "/b", "/c", "/d", "/e"}) records.push_back(rec("3.3.3.3", p, "404", "x"));
  const auto col = collect_access_v3_collection(records);
  ASSERT_EQ(col.scans.size(), 1u);
  EXPECT_EQ(col.scans[0].records.size(), 6u);
  EXPECT_EQ(col.scans[0].targets, (TextSet{"/.git/config", "/wp-login.php"}));
  EXPECT_EQ(col.scanner_ips, (TextSet{"1.1.1.1", "2.2.2.2"}));

  std::vector<WebAccessRecord> single;
  // A single client with six hits on six paths must still give one scan and be listed once.
  for (const char* p : {"/.env", "/admin", "/wp-admin", "/.git/HEAD", "/backup.zip", "/config.php"}) {
    single.push_back(rec("4.4.4.4", p, "404"));
  }
  const auto one = collect_access_v3_collection(single);
  ASSERT_EQ(one.scans.size(), 1u);
  EXPECT_EQ(one.scanner_ips, (TextSet{"4.4.4.4"}));
}

// The quick test may only rule scans out where the collection finds none:
// the smallest scan groups of each kind, and one hit fewer.
TEST(WebLogCollectionTest, MayHoldScansNeverMissesAScan) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> hits;  // address, path; all answered 404
    bool scan;
  };
  const Case cases[] = {
      {"OneClientFiveRoutes", {{"9.9.9.9", "/a"}, {"9.9.9.9", "/b"}, {"9.9.9.9", "/c"}, {"9.9.9.9", "/d"}, {"9.9.9.9", "/e"}},
       true},
      {"OneClientFourHits", {{"9.9.9.9", "/a"}, {"9.9.9.9", "/b"}, {"9.9.9.9", "/c"}, {"9.9.9.9", "/d"}}, false},
      {"ProbesOverTwoClients",
       {{"1.1.1.1", "/.env"}, {"2.2.2.2", "/.env"}, {"1.1.1.1", "/admin"}, {"2.2.2.2", "/admin"}, {"1.1.1.1", "/.git"},
        {"2.2.2.2", "/.git"}},
       true},
      {"FiveProbesOverTwoClients",
       {{"1.1.1.1", "/.env"}, {"2.2.2.2", "/.env"}, {"1.1.1.1", "/admin"}, {"2.2.2.2", "/admin"}, {"1.1.1.1", "/.git"}},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<WebAccessRecord> records;
    for (const auto& [ip, path] : c.hits) records.push_back(rec(ip, path, "404"));
    // Healthy traffic around them adds no scan hits.
    for (int i = 0; i < 30; ++i) records.push_back(rec("5.5.5.5", "/ok", "200"));
    const auto col = collect_access_v3_collection(records);
    EXPECT_EQ(!col.scans.empty(), c.scan);
    // The promise runs one way: a scan found means the quick test said yes. It may say yes for
    // nothing, as with five probes split three and two over two clients.
    if (!col.scans.empty()) {
      EXPECT_TRUE(may_hold_scans(records));
    }
    // With these inputs the quick answer depends on the number of 404 hits alone: five are enough,
    // four are not, and the 30 healthy requests change nothing.
    EXPECT_EQ(may_hold_scans(records), c.hits.size() >= 5);
  }
}

TEST(WebLogCollectionTest, BurstsAndRoutineBuckets) {
  // The three failures of /api do not make a burst, because two are 500 and one is 503. Those of
  // /b share status 502 and do, although they come from two clients. The five-digit user numbers
  // fold into one route, while /api/users/17 stays apart.
  std::vector<WebAccessRecord> records = {
      rec("1.1.1.1", "/api", "500"),          rec("1.1.1.1", "/api", "500"),
      rec("1.1.1.1", "/api", "503"),          rec("1.1.1.1", "/b", "502"),
      rec("1.1.1.1", "/b", "502"),            rec("2.2.2.2", "/b", "502"),
      rec("1.1.1.1", "/api/users/12345", "200", "ua", 10), rec("1.1.1.1", "/api/users/67890", "200", "ua", 20),
      rec("1.1.1.1", "/api/users/17", "200", "ua", 25),    rec("1.1.1.1", "/x", ""),
      rec("1.1.1.1", "/x", "-"),             rec("1.1.1.1", "/gone", "410"),
  };
  const auto col = collect_access_v3_collection(records);
  ASSERT_EQ(col.bursts.size(), 1u);
  EXPECT_EQ(col.bursts[0].size(), 3u);
  EXPECT_EQ(col.bursts[0][0]->path, "/b");
  ASSERT_EQ(col.routines.size(), 4u);
  const RoutineBucket& users = col.routines[0];
  EXPECT_EQ(users.route, "/api/users/:id");
  EXPECT_EQ(users.count, 2u);
  // 10 + 20; the 25 ms belong to /api/users/17, which has a bucket of its own.
  EXPECT_EQ(users.duration_sum_ms, 30u);
  EXPECT_EQ(users.duration_count, 2u);
  // Equal counts: kind ("bot" for curl), then route; equal keys keep their key order ("-" before "|").
  EXPECT_EQ(col.routines[1].kind, "bot");
  // "-" and an empty status both count as "other" below, yet they keep separate buckets here, one
  // hit in each.
  EXPECT_EQ(col.routines[1].status, "-");
  EXPECT_EQ(col.routines[2].status, "");
  EXPECT_EQ(col.routines[3].route, "/api/users/17");
  EXPECT_EQ(col.bucket_counts.at("5xx"), 6u);
  EXPECT_EQ(col.bucket_counts.at("other"), 2u);
  EXPECT_EQ(col.ip_counts.at("2.2.2.2"), 1u);
}

}  // namespace
}  // namespace brevitron::web_log

/*
 * Checks the lines of the access block that sums up web requests: dictionary, error rate, routine
 * traffic, scans and bursts. Most tests build records with rec, pass them to block, which collects
 * them, derives the address and agent tokens from that same collection and writes the text, and
 * then pick out one kind of line with lines_with. The expected numbers depend on the total as well
 * as on the interesting records, so many tests pad their input to 24, the size from which a block
 * is written without scans. One test instead compares a collection made from shortened counts with
 * a full one.
 */
#include "plugins/web_log_plugin/access_block.hpp"

#include "plugins/web_log_plugin/classifiers.hpp"
#include "plugins/web_log_plugin/counters.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace brevitron::web_log {
namespace {

// Defaults describe a plain browser request without a duration from source "WEB", so a test spells
// out just what it is about. The method is fixed to GET.
WebAccessRecord rec(std::string ip, std::string path, std::string status, std::string ua = "Mozilla/5.0 (X11)",
                    std::optional<std::uint64_t> ms = std::nullopt, std::string source = "WEB") {
  WebAccessRecord r;
  r.ip = std::move(ip);
  r.path = std::move(path);
  r.status = std::move(status);
  r.ua = std::move(ua);
  r.method = "GET";
  r.duration_ms = ms;
  // The time is made from the path length, which makes the windows in the expected lines
  // predictable: "/api/cart" has nine characters and gives t9, "/p100" gives t5.
  r.time = "t" + std::to_string(r.path.size());
  r.source = std::move(source);
  return r;
}

// Runs the whole path from records to text. The tokens must come from the same collection that is
// written out, since the lines refer to addresses and agents by them. The result is empty when the
// records do not qualify for a block.
std::string block(const std::vector<WebAccessRecord>& records) {
  const auto col = collect_access_v3_collection(records);
  std::string out;
  append_access_v3_ir(out, records, records.size(), col, build_ip_tokens(col.ip_counts, col.scanner_ips),
                      build_ua_tokens(col.ua_counts));
  return out;
}

// Returns the matching lines without their newline. The prefix is tested at the start of the line,
// and its closing bar matters: "$W|ROUTINE|" does not pick up "$W|ROUTINE_MORE|", and scan lines
// need their leading "!".
std::vector<std::string> lines_with(const std::string& text, std::string_view prefix) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t lf = text.find('\n', pos);
    const std::string line = text.substr(pos, lf - pos);
    if (line.starts_with(prefix)) out.push_back(line);
    pos = lf + 1;
  }
  return out;
}

TEST(WebLogV3BlockTest, ThresholdAndDictLine) {
  // The limit is 24 records, and a true second argument lifts it, so that two are enough. The 23
  // records at the end of the test show the same edge through the whole block.
  EXPECT_FALSE(should_emit_access_v3(23, false));
  EXPECT_TRUE(should_emit_access_v3(24, false));
  EXPECT_TRUE(should_emit_access_v3(2, true));
  EXPECT_EQ(render_access_dict_line("DICT_IP", {}), std::nullopt);
  EXPECT_EQ(render_access_dict_line("DICT_IP", {"a=b(c)", "d=e(f)"}), "$W|DICT_IP|a=b(c),d=e(f)\n");
  std::vector<WebAccessRecord> few(23, rec("10.0.0.1", "/a", "200"));
  EXPECT_EQ(block(few), "");
}

TEST(WebLogV3BlockTest, ErrorRates) {
  struct Case {
    const char* name;
    std::size_t e404, e503;
    std::string_view want;
  };
  // Rates are taken over the padded total of 24 and rounded to one decimal: (3 + 3) / 24 is 25.0%,
  // and 1 / 24 = 4.17% is printed as 4.2%.
  const Case cases[] = {
      {"Quarter", 3, 3, "$W|DIAG|err_rate=25.0%|4xx=3|5xx=3"},
      {"OneIn24", 1, 0, "$W|DIAG|err_rate=4.2%|4xx=1|5xx=0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<WebAccessRecord> records;
    for (std::size_t i = 0; i < c.e404; ++i) records.push_back(rec("10.0.0.1", "/missing", "404"));
    for (std::size_t i = 0; i < c.e503; ++i) records.push_back(rec("10.0.0.1", "/down", "503"));
    while (records.size() < 24) records.push_back(rec("10.0.0.1", "/ok", "200"));
    EXPECT_EQ(lines_with(block(records), "$W|DIAG|"), std::vector<std::string>{std::string(c.want)});
  }
}

TEST(WebLogV3BlockTest, NoisySourceSwitchesDiagToLongForm) {
  std::vector<WebAccessRecord> records(22, rec("10.0.0.1", "/ok", "200"));
  // The one record whose source is not "WEB", and the health request of the noise counts. With the
  // style sheet below it brings the total to 24; the 22 requests for /ok count as no noise.
  records.push_back(rec("10.0.0.1", "/healthz", "200", "kube-probe/1.29", std::nullopt, "CloudFront"));
  records.push_back(rec("10.0.0.1", "/app.css", "200"));
  EXPECT_EQ(lines_with(block(records), "$W|DIAG|"),
            std::vector<std::string>{"$W|DIAG|err_rate=0.0%|4xx=0|5xx=0|noise=health:1,static:1,bot:0"});
}

TEST(WebLogV3BlockTest, RoutineLines) {
  std::vector<WebAccessRecord> records;
  // The three durations average 55 / 3 = 18.3 ms, and two different addresses turn the ips field
  // into Mixed(2). Groups without a duration print "-" instead of a zero.
  records.push_back(rec("10.0.0.1", "/avg", "200", "Mozilla/5.0 (X11)", 10));
  records.push_back(rec("10.0.0.2", "/avg", "200", "Mozilla/5.0 (X11)", 20));
  records.push_back(rec("10.0.0.1", "/avg", "200", "Mozilla/5.0 (X11)", 25));
  records.push_back(rec("10.0.0.1", "/odd", "299"));
  records.push_back(rec("10.0.0.1", "/odd", "299"));
  records.push_back(rec("10.0.0.1", "/single", "200"));          // a single routine request: no line
  records.push_back(rec("10.0.0.1", "/logo.png", "200"));        // a single static request: a line
  while (records.size() < 24) records.push_back(rec("10.0.0.1", "/bulk", "204"));
  // Groups come out by falling count. Padding from 7 to 24 records gives /bulk its 17. Status 299
  // has no reason phrase, so its field ends in a space that must stay.
  const auto routine = lines_with(block(records), "$W|ROUTINE|");
  EXPECT_EQ(routine, (std::vector<std::string>{
                         "$W|ROUTINE|kind=routine|204 No Content|GET /bulk|count=17|ips=$IP1|ua=$UA_BROWSER|avg_ms=-",
                         "$W|ROUTINE|kind=routine|200 OK|GET /avg|count=3|ips=Mixed(2)|ua=$UA_BROWSER|avg_ms=18.3",
                         "$W|ROUTINE|kind=routine|299 |GET /odd|count=2|ips=$IP1|ua=$UA_BROWSER|avg_ms=-",
                         "$W|ROUTINE|kind=static|200 OK|GET /logo.png|count=1|ips=$IP1|ua=$UA_BROWSER|avg_ms=-",
                     }));
  std::vector<WebAccessRecord> many;
  for (int route = 0; route < 10; ++route) {
    for (int i = 0; i < 3; ++i) many.push_back(rec("10.0.0.1", "/r" + std::to_string(route), "200"));
  }
  const std::string ten_routes = block(many);
  // Ten routes with three hits make ten groups, of which eight get a line. The other two are
  // summed up as 2 groups and 2 * 3 = 6 hits.
  EXPECT_EQ(lines_with(ten_routes, "$W|ROUTINE|").size(), 8u);
  EXPECT_EQ(lines_with(ten_routes, "$W|ROUTINE_MORE|"), std::vector<std::string>{"$W|ROUTINE_MORE|groups=2|hits=6"});
}

TEST(WebLogV3BlockTest, ScanLinesAndScanOnlyBlock) {
  std::vector<WebAccessRecord> records;
  for (int i = 0; i < 11; ++i) {
    for (int j = 0; j < 2; ++j) records.push_back(rec("10.0.1." + std::to_string(i), "/ok", "200"));
  }
  for (int i = 0; i < 12; ++i) records.push_back(rec("0.0.0.9", "/p" + std::to_string(100 + i), "404", "curl/8.0"));
  const std::string out = block(records);
  const auto scans = lines_with(out, "!$W|SCAN|");
  ASSERT_EQ(scans.size(), 1u);
  // All twelve paths, /p100 to /p111, are five characters long, hence the window t5..t5. The
  // sample stops after eight of the twelve targets.
  EXPECT_EQ(scans[0],
            "!$W|SCAN|source=$IP_ATK|ua=$UA_CLI|window=t5..t5|hits=12|targets=12|"
            "sample=/p100,/p101,/p102,/p103,/p104,/p105,/p106,/p107");
  EXPECT_NE(out.find("$IP_ATK=0.0.0.9(External)"), std::string::npos);

  // Ten records are too few for an ordinary block, but the five-route scan among them forces one.
  // It carries the dictionary and the scan line and leaves out the error rate.
  std::vector<WebAccessRecord> small;
  for (int i = 0; i < 5; ++i) small.push_back(rec("203.0.113.9", "/p" + std::to_string(i), "404", "curl/8.0"));
  for (int i = 0; i < 5; ++i) small.push_back(rec("10.0.0.1", "/ok", "200"));
  const std::string ten = block(small);
  EXPECT_EQ(lines_with(ten, "$W|DIAG|").size(), 0u);
  EXPECT_EQ(lines_with(ten, "$W|DICT_IP|"),
            std::vector<std::string>{"$W|DICT_IP|$IP1=10.0.0.1(Internal),$IP_ATK=203.0.113.9(Documentation/Scanner)"});
  EXPECT_EQ(lines_with(ten, "!$W|SCAN|").size(), 1u);
  EXPECT_TRUE(lines_with(ten, "!$W|SCAN_MORE|").empty());

  // Seven scanners: five SCAN lines, and the other two (11 and 12 requests)
  // counted, since the ANOMALY lines leave scanners' requests to these.
  std::vector<WebAccessRecord> seven;
  // Scanner s sends 6 + s requests to as many paths, so the seven groups hold 6 to 12 hits, and
  // the two left over add up to 11 + 12 = 23.
  for (int s = 0; s < 7; ++s) {
    for (int i = 0; i < 6 + s; ++i) {
      seven.push_back(rec("203.0.113." + std::to_string(s), "/s" + std::to_string(s) + "/p" + std::to_string(i), "404",
                          "curl/8.0"));
    }
  }
  const std::string scanned = block(seven);
  EXPECT_EQ(lines_with(scanned, "!$W|SCAN|").size(), 5u) << scanned;
  EXPECT_EQ(lines_with(scanned, "!$W|SCAN_MORE|"), std::vector<std::string>{"!$W|SCAN_MORE|groups=2|hits=23"})
      << scanned;
}

TEST(WebLogV3BlockTest, ScannerBeyondTheBusiestAddressesStillResolves) {
  // Eleven clients busier than the scanner push it out of the ranked list the
  // dictionary line is written from; its token must be defined all the same.
  std::vector<WebAccessRecord> records;
  for (int i = 0; i < 11; ++i) {
    for (int j = 0; j < 8; ++j) records.push_back(rec("10.0.2." + std::to_string(i), "/ok", "200"));
  }
  for (int i = 0; i < 5; ++i) records.push_back(rec("198.51.100.7", "/p" + std::to_string(i), "404", "curl/8.0"));
  const std::string out = block(records);
  ASSERT_EQ(lines_with(out, "!$W|SCAN|source=$IP_ATK|").size(), 1u) << out;
  const auto dict = lines_with(out, "$W|DICT_IP|");
  ASSERT_EQ(dict.size(), 1u);
  // The scanner's entry is added after the ranked ones, which is why it must close the line,
  // behind a comma.
  EXPECT_TRUE(dict[0].ends_with(",$IP_ATK=198.51.100.7(Documentation/Edge)")) << dict[0];
}

// The summary hands the collection only the ranked heads of its address and
// agent counts: the block, and the top lists read from the same counts, must
// come out as from the full counts, ties at the cut and a scanner ranked below
// it included.
TEST(WebLogV3BlockTest, RankedHeadsGiveWhatFullCountsGive) {
  std::vector<WebAccessRecord> records;
  // One address ends up with five requests, four with four and four with three, so the tenth place
  // falls among the four tied at two. Which of these the cut keeps has to match the order used on
  // the full counts.
  for (int i = 0; i < 16; ++i) {
    const std::string ip = "10.0.3." + std::to_string(i);
    const std::string ua = "Mozilla/5.0 (agent " + std::to_string(i % 13) + ")";
    // Counts 1 to 4, so many addresses and agents tie across the tenth place.
    for (int j = 0; j <= i % 4; ++j) records.push_back(rec(ip, "/ok/" + std::to_string(j), "200", ua));
  }
  for (int i = 0; i < 5; ++i) records.push_back(rec("198.51.100.7", "/p" + std::to_string(i), "404", "curl/8.0"));
  std::vector<std::string> routes;
  Tally ips;
  Tally agents;
  Tally buckets;
  // Gathers by hand what the collection would otherwise work out for itself. The routes keep the
  // order of the records, one entry for each.
  for (const WebAccessRecord& r : records) {
    routes.push_back(normalize_route(r.path));
    ips.inc(r.ip);
    agents.inc(r.ua);
    buckets.inc(status_bucket(r.status));
  }
  const auto full = collect_access_v3_collection(records);
  // Addresses and agents are handed over as heads, but the status buckets in full.
  const auto heads = collect_access_v3_collection(
      records, routes, RecordCounts{ips.head(kRankedEntries), agents.head(kRankedEntries), buckets.counter()});
  // Makes sure the heads really are shorter. Otherwise the comparisons below would set equal data
  // against itself.
  ASSERT_LT(heads.ip_counts.size(), full.ip_counts.size());
  ASSERT_LT(heads.ua_counts.size(), full.ua_counts.size());
  const auto ip_tokens = build_ip_tokens(full.ip_counts, full.scanner_ips);
  const auto ua_tokens = build_ua_tokens(full.ua_counts);
  EXPECT_EQ(build_ip_tokens(heads.ip_counts, heads.scanner_ips), ip_tokens);
  EXPECT_EQ(build_ua_tokens(heads.ua_counts), ua_tokens);
  for (std::size_t n : {std::size_t{6}, std::size_t{8}, kRankedEntries}) {
    EXPECT_EQ(top_entries(heads.ip_counts, n), top_entries(full.ip_counts, n)) << n;
    EXPECT_EQ(top_entries_tok(heads.ua_counts, n, ua_tokens), top_entries_tok(full.ua_counts, n, ua_tokens)) << n;
  }
  std::string from_full;
  // Both blocks are written with the tokens of the full counts, so a difference can come from the
  // collections alone.
  append_access_v3_ir(from_full, records, records.size(), full, ip_tokens, ua_tokens);
  std::string from_heads;
  append_access_v3_ir(from_heads, records, records.size(), heads, ip_tokens, ua_tokens);
  EXPECT_EQ(from_heads, from_full);
  // Two empty blocks would also be equal; this proves that a block was written.
  EXPECT_EQ(lines_with(from_full, "$W|DICT_IP|").size(), 1u) << from_full;
}

TEST(WebLogV3BlockTest, BurstLines) {
  std::vector<WebAccessRecord> records;
  // One failure from each of three addresses is enough for a burst, since hits are grouped by
  // status and route and not by client. With several addresses the sample reads Mixed(3) instead
  // of a token.
  for (const char* ip : {"10.0.0.1", "10.0.0.2", "10.0.0.3"}) records.push_back(rec(ip, "/api/pay", "502"));
  for (int i = 0; i < 4; ++i) records.push_back(rec("10.0.0.1", "/api/cart", "500"));
  while (records.size() < 24) records.push_back(rec("10.0.0.1", "/ok", "200"));
  EXPECT_EQ(lines_with(block(records), "!$W|BURST|"),
            (std::vector<std::string>{
                "!$W|BURST|500 Internal Server Error|GET /api/cart|window=t9..t9|count=4|ips=1|sample_ip=$IP1",
                "!$W|BURST|502 Bad Gateway|GET /api/pay|window=t8..t8|count=3|ips=3|sample_ip=Mixed(3)",
            }));
  std::vector<WebAccessRecord> six;
  // Six groups of three tie on their count, so the route decides: /e0 to /e4 get the five lines,
  // and /e5 is left for the summary with its three hits.
  for (int route = 0; route < 6; ++route) {
    for (int i = 0; i < 3; ++i) six.push_back(rec("10.0.0.1", "/e" + std::to_string(route), "500"));
  }
  while (six.size() < 24) six.push_back(rec("10.0.0.1", "/ok", "200"));
  const std::string six_block = block(six);
  const auto bursts = lines_with(six_block, "!$W|BURST|");
  ASSERT_EQ(bursts.size(), 5u);
  EXPECT_NE(bursts.back().find("/e4"), std::string::npos);
  EXPECT_EQ(lines_with(six_block, "!$W|BURST_MORE|"), std::vector<std::string>{"!$W|BURST_MORE|groups=1|hits=3"});
}

}  // namespace
}  // namespace brevitron::web_log

/*
 * Checks how single access-log lines of several formats become records, from the patterns up to
 * the finished fields. The first tests hold the patterns to the group numbers that index them. The
 * message tests then send whole lines through parse_access_message, which yields one optional
 * record, and through read_access_message, which appends to a RecordList that can be cleared and
 * filled again. Table tests pin the helpers for times, URLs, status reasons and durations, whose
 * rules show up again in the expected records. The last tests compare the cheap line-start checks
 * with the full patterns, since a check that refused a matching line would lose it.
 */
#include "plugins/web_log_plugin/records.hpp"

#include "core/common/regex.hpp"

#include <gtest/gtest.h>

#include <iterator>
#include <limits>
#include <vector>

namespace brevitron::web_log {
namespace {

// None of the eight patterns may accept an empty line. The pattern text is printed on failure
// because the loop gives no other hint of which one it was.
TEST(WebLogRecordsTest, PatternsCompileAndAnchor) {
  const Regex* patterns[] = {&combined_re(), &common_re(),  &nginx_error_re(),       &uvicorn_re(),
                             &envoy_re(),    &alb_re(),     &cloudwatch_stream_re(), &cloudwatch_table_re()};
  for (const Regex* re : patterns) EXPECT_FALSE(re->is_match("")) << re->pattern();
}

// The group numbers the readers use must be the numbers of the named groups.
TEST(WebLogRecordsTest, GroupNumbersMatchNames) {
  // Holds the pattern by reference, so the accessor must return an object that outlives the table
  // and not a temporary.
  struct Case {
    const Regex& re;
    std::string_view name;
    std::size_t number;
  };
  // Capturing groups are numbered by their opening parentheses from left to right, so a new group
  // put into the middle of a pattern shifts every later number. A group added to a pattern needs
  // its own row here, as nothing compares the table with the full list of groups.
  const Case cases[] = {
      {combined_re(), "ip", CombinedGroup::kIp},
      {combined_re(), "time", CombinedGroup::kTime},
      {combined_re(), "method", CombinedGroup::kMethod},
      {combined_re(), "path", CombinedGroup::kPath},
      {combined_re(), "status", CombinedGroup::kStatus},
      {combined_re(), "bytes", CombinedGroup::kBytes},
      {combined_re(), "referer", CombinedGroup::kReferer},
      {combined_re(), "ua", CombinedGroup::kUa},
      {combined_re(), "tail", CombinedGroup::kTail},
      {common_re(), "ip", CommonGroup::kIp},
      {common_re(), "time", CommonGroup::kTime},
      {common_re(), "method", CommonGroup::kMethod},
      {common_re(), "path", CommonGroup::kPath},
      {common_re(), "status", CommonGroup::kStatus},
      {common_re(), "bytes", CommonGroup::kBytes},
      {common_re(), "tail", CommonGroup::kTail},
      {nginx_error_re(), "time", NginxErrorGroup::kTime},
      {nginx_error_re(), "level", NginxErrorGroup::kLevel},
      {nginx_error_re(), "msg", NginxErrorGroup::kMsg},
      {uvicorn_re(), "ip", UvicornGroup::kIp},
      {uvicorn_re(), "method", UvicornGroup::kMethod},
      {uvicorn_re(), "path", UvicornGroup::kPath},
      {uvicorn_re(), "status", UvicornGroup::kStatus},
      {uvicorn_re(), "reason", UvicornGroup::kReason},
      {envoy_re(), "time", EnvoyGroup::kTime},
      {envoy_re(), "method", EnvoyGroup::kMethod},
      {envoy_re(), "path", EnvoyGroup::kPath},
      {envoy_re(), "status", EnvoyGroup::kStatus},
      {envoy_re(), "flags", EnvoyGroup::kFlags},
      {envoy_re(), "bytes_out", EnvoyGroup::kBytesOut},
      {envoy_re(), "duration", EnvoyGroup::kDuration},
      {envoy_re(), "xff", EnvoyGroup::kXff},
      {envoy_re(), "ua", EnvoyGroup::kUa},
      {alb_re(), "kind", AlbGroup::kKind},
      {alb_re(), "time", AlbGroup::kTime},
      {alb_re(), "ip", AlbGroup::kIp},
      {alb_re(), "request_time", AlbGroup::kRequestTime},
      {alb_re(), "target_time", AlbGroup::kTargetTime},
      {alb_re(), "elb_status", AlbGroup::kElbStatus},
      {alb_re(), "target_status", AlbGroup::kTargetStatus},
      {alb_re(), "sent", AlbGroup::kSent},
      {alb_re(), "method", AlbGroup::kMethod},
      {alb_re(), "path", AlbGroup::kPath},
      {alb_re(), "ua", AlbGroup::kUa},
      {cloudwatch_stream_re(), "time", CloudwatchStreamGroup::kTime},
      {cloudwatch_stream_re(), "stream", CloudwatchStreamGroup::kStream},
      {cloudwatch_stream_re(), "message", CloudwatchStreamGroup::kMessage},
      {cloudwatch_table_re(), "time", CloudwatchTableGroup::kTime},
      {cloudwatch_table_re(), "message", CloudwatchTableGroup::kMessage},
  };
  for (const Case& c : cases) EXPECT_EQ(c.re.group_index(c.name), c.number) << c.re.pattern() << " " << c.name;
}

// One input with its expected record. An empty want means the message is no access line, and an
// empty time_override leaves the time to whatever the message itself holds.
struct MessageCase {
  const char* name;
  std::string_view message;
  std::optional<std::string_view> time_override;
  std::optional<WebAccessRecord> want;
};

// Builds an expected record with the upstream members left empty, so a case that wrongly filled
// them would fail the comparison. Most arguments are strings side by side, so two swapped ones
// still compile.
WebAccessRecord record(std::optional<std::uint64_t> ms, std::string source, std::string time, std::string ip,
                       std::string method, std::string path, std::string status, std::string bytes,
                       std::string referer, std::string ua, std::string reason, std::string_view raw) {
  // The values are matched to members by position alone: a member inserted or moved in
  // WebAccessRecord has to be followed here.
  return WebAccessRecord{ms,     std::move(source), std::move(time),    std::move(ip), std::move(method),
                         std::move(path), std::move(status), std::move(bytes), std::move(referer), std::move(ua),
                         std::move(reason), raw, {}, {}, std::nullopt};
}

// Reads each case twice over: once alone through parse_access_message, then through a shared list
// in both orders. The expected raw line is the message itself, since both are passed the same
// text.
TEST(WebLogRecordsTest, ParseAccessMessageTable) {
  constexpr std::string_view kCombined =
      R"-(203.0.113.7 - alice [15/Jan/2024:10:30:45 +0000] "GET /api/users?id=3 HTTP/1.1" 200 512 "https://example.com/" "Mozilla/5.0 (X11)")-";
  // Three rules meet here: an offset of -0700 stays in the time, empty quotes give empty fields
  // and not "-", and rt=0.2 wins over the bare 0.3, giving 200 ms.
  constexpr std::string_view kCombinedTail =
      R"-(10.0.0.5 - - [15/Jan/2024:10:30:45 -0700] "POST /login HTTP/2.0" 302 - "" "" rt=0.2 0.3)-";
  // This form has no referer or agent, so both are expected as "-". The trailing 0.250 is seconds
  // and becomes 250 ms.
  constexpr std::string_view kCommon = R"-(10.0.0.5 - - [15/Jan/2024:10:30:45 +0000] "GET /health HTTP/1.0" 404 0 0.250)-";
  // The target's status is "-", so the balancer's 502 is taken. The duration is the second of the
  // three times: -1 reads as 0 ms, not as missing. Of 210 and 345 the second is the byte count.
  constexpr std::string_view kAlb =
      R"-(https 2024-01-15T10:30:45.123456Z app/web/50dc6c495c0c9188 198.51.100.20:2817 10.0.0.1:80 0.001 -1 0.000 502 - 210 345 "GET https://shop.example.com:443/cart?x=1 HTTP/1.1" "curl/8.0" ECDHE-RSA-AES128-GCM-SHA256 TLSv1.2)-";
  // With both statuses "-", the status stays "-" and the reason is empty. The target time 0.5
  // gives 500 ms, where the request time 0.25 would give 250. A URL without a path gives "/".
  constexpr std::string_view kAlbNoStatus =
      R"-(h2 2024-01-15T10:30:45Z app/web/1 10.0.0.9:443 - 0.25 0.5 0.000 - - 0 0 "GET https://a.example.com HTTP/2.0" "-")-";
  // The duration 12 is already in milliseconds, so it is not multiplied as seconds are. The flags
  // UF become the reason in place of the text for 503, and the address comes from the quoted
  // 10.1.2.3.
  constexpr std::string_view kEnvoy =
      R"-([2024-01-15T10:30:45.123Z] "GET http://svc/items/9 HTTP/1.1" 503 UF 0 91 12 - "10.1.2.3" "okhttp/4.9" "id" "svc" "10.0.0.2:80")-";
  // The format carries no time, so the record shows "-" unless the caller supplies one. The port
  // is dropped from the address, and the blanks around OK do not reach the reason.
  constexpr std::string_view kUvicorn = R"-(INFO:     127.0.0.1:54321 - "GET /docs HTTP/1.1" 200   OK  )-";

  const MessageCase cases[] = {
      {"Combined", kCombined, std::nullopt,
       record(std::nullopt, "WEB", "15/Jan/2024:10:30:45", "203.0.113.7", "GET", "/api/users?id=3", "200", "512",
              "https://example.com/", "Mozilla/5.0 (X11)", "OK", kCombined)},
      {"CombinedEmptyQuotesAndTail", kCombinedTail, std::nullopt,
       record(200, "WEB", "15/Jan/2024:10:30:45 -0700", "10.0.0.5", "POST", "/login", "302", "-", "", "", "Found",
              kCombinedTail)},
      {"CommonSecondsTail", kCommon, std::nullopt,
       record(250, "WEB", "15/Jan/2024:10:30:45", "10.0.0.5", "GET", "/health", "404", "0", "-", "-", "Not Found",
              kCommon)},
      {"AlbTargetDashTakesElb", kAlb, std::nullopt,
       record(0, "ALB:https", "2024-01-15 10:30:45", "198.51.100.20", "GET", "/cart?x=1", "502", "345", "-",
              "curl/8.0", "Bad Gateway", kAlb)},
      {"AlbWithoutAnyStatus", kAlbNoStatus, std::nullopt,
       record(500, "ALB:h2", "2024-01-15 10:30:45", "10.0.0.9", "GET", "/", "-", "0", "-", "-", "",
              kAlbNoStatus)},
      {"EnvoyMillisecondsAndFlags", kEnvoy, std::nullopt,
       record(12, "Envoy", "2024-01-15 10:30:45", "10.1.2.3", "GET", "/items/9", "503", "91", "-", "okhttp/4.9", "UF",
              kEnvoy)},
      {"UvicornNoTime", kUvicorn, std::nullopt,
       record(std::nullopt, "WEB", "-", "127.0.0.1", "GET", "/docs", "200", "-", "-", "-", "OK",
              kUvicorn)},
      {"UvicornTimeOverride", kUvicorn, "2024-01-15T10:30:45Z",
       record(std::nullopt, "WEB", "2024-01-15 10:30:45", "127.0.0.1", "GET", "/docs", "200", "-", "-", "-", "OK",
              kUvicorn)},
      {"LowerCaseMethod", R"-(10.0.0.5 - - [15/Jan/2024:10:30:45 +0000] "get / HTTP/1.1" 200 1)-", std::nullopt,
       std::nullopt},
      {"NginxErrorIsNoAccessLine",
       "2024/01/15 10:30:45 [error] 1234#0: *5 open() failed (2: No such file or directory)", std::nullopt,
       std::nullopt},
      {"Blank", "   ", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_access_message(c.message, "WEB", c.time_override, c.message), c.want);
  }

  // A list used again holds the fields of earlier records where new ones are
  // read: every case read in one order, then in the other, gives its record.
  RecordList list;
  // The second round puts different records into the places of the first. Place 1 held a duration
  // of 200 ms from the combined line with a tail, and then takes the Uvicorn line without one: a
  // duration not reset would show up as 200.
  for (bool reversed : {false, true}) {
    SCOPED_TRACE(reversed ? "reversed" : "in order");
    list.clear();
    // Keeps the accepted cases in reading order, so that entry i belongs to record i of the list
    // even though refused messages add nothing.
    std::vector<const MessageCase*> read;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      // In the reversed round i = 0 picks index 10 of the 11 cases, the blank message, so the
      // round opens with refusals.
      const MessageCase& c = cases[reversed ? std::size(cases) - 1 - i : i];
      const bool added = read_access_message(c.message, "WEB", c.time_override, c.message, nullptr, list);
      EXPECT_EQ(added, c.want.has_value()) << c.name;
      if (added) read.push_back(&c);
    }
    // Has to stop the test on a mismatch, because the loop below indexes the list by the size of
    // read.
    ASSERT_EQ(list.records().size(), read.size());
    for (std::size_t i = 0; i < read.size(); ++i) EXPECT_EQ(list.records()[i], *read[i]->want) << read[i]->name;
  }
}

// The pattern is tried on the message without its outer blanks, yet raw_line must keep them. The
// same text is passed for both, so only the handling inside the parser can make them differ.
TEST(WebLogRecordsTest, RawLineKeptWhileMessageIsTrimmed) {
  const std::string raw = "  10.0.0.5 - - [15/Jan/2024:10:30:45 +0000] \"GET / HTTP/1.1\" 200 1  ";
  const auto r = parse_access_message(raw, "X", std::nullopt, raw);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->raw_line, raw);
  EXPECT_EQ(r->source, "X");
  EXPECT_EQ(r->referer, "-");
}

TEST(WebLogRecordsTest, CompactTimeTable) {
  // Quotes go first, then " +0000", " +0800" and " UTC" are cut out wherever they stand, not just
  // at the end: "a +00000" leaves "a0". Each takes a single blank along, so "a  UTC" keeps one. In
  // the T form the date and the time of day are joined by a blank and a fraction or offset is
  // dropped, but a following " UTC" stays. A T without a time after it, as in "2024-01-15T",
  // changes nothing.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"2024-01-15T10:30:45.123Z", "2024-01-15 10:30:45"},
      {"2024-01-15T10:30:45+08:00", "2024-01-15 10:30:45"},
      {"\"2024-01-15T10:30:45Z\"", "2024-01-15 10:30:45"},
      {"15/Jan/2024:10:30:45 +0000", "15/Jan/2024:10:30:45"},
      {"15/Jan/2024:10:30:45 +0800", "15/Jan/2024:10:30:45"},
      {"2024-01-15 10:30:45 UTC", "2024-01-15 10:30:45"},
      {"15/Jan/2024:10:30:45 -0700", "15/Jan/2024:10:30:45 -0700"},
      {"Tue 10:00", "Tue 10:00"},
      {"Tue, 15 Jan 2024 10:30:45 UTC", "Tue, 15 Jan 2024 10:30:45"},
      {"2024-01-15T10:30:45 UTC", "2024-01-15 10:30:45 UTC"},
      {"2024-01-15T", "2024-01-15T"},
      {"", ""},
      {"15/Jan/2024:10:30:45", "15/Jan/2024:10:30:45"},
      {"\" +0000\"", ""},
      {"a +0000 +0000", "a"},
      {"a +00000", "a0"},
      {"a +0000 UTC", "a"},
      {"a  UTC", "a "},
      {"a +0800x", "ax"},
      {"a UTCb", "ab"},
      {"a +08000000", "a0000"},
  };
  // A record read into a list used before gets its time written over the
  // longer one of the record that had its place.
  const std::string_view line = R"-(10.0.0.5 - - [15/Jan/2024:10:30:45 +0000] "GET / HTTP/1.1" 200 1)-";
  RecordList list;
  // Each input is checked twice, directly and as the time override of a real line. The empty input
  // shows that an override that is present but empty still replaces the line's own time.
  for (const auto& [in, want] : cases) {
    EXPECT_EQ(compact_time(in), want) << in;
    list.clear();
    // This text has 29 characters and the longest expected result 26, so a time written over it
    // without being shortened would leave a visible rest.
    ASSERT_TRUE(read_access_message(line, "WEB", "an earlier, longer time stamp", line, nullptr, list));
    list.clear();
    ASSERT_TRUE(read_access_message(line, "WEB", in, line, nullptr, list));
    ASSERT_EQ(list.records().size(), 1U);
    EXPECT_EQ(list.records()[0].time, want) << in;
  }
}

TEST(WebLogRecordsTest, PathFromUrlTable) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"http://example.com/items?id=3", "/items?id=3"},
      {"https://example.com:443/a/b", "/a/b"},
      {"https://example.com", "/"},
      {"https://", "/"},
      {"http://", "/"},
      {"HTTP://example.com/x", "HTTP://example.com/x"},
      {" /health ", "/health"},
      {"/a", "/a"},
      {"ftp://host/x", "ftp://host/x"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(path_from_url(in), want) << in;
}

// The code is compared as it stands: "200 " with a trailing blank finds nothing. An unlisted code
// such as 418 gives an empty reason and no error.
TEST(WebLogRecordsTest, StatusReasonNeedsExactKnownCode) {
  EXPECT_EQ(status_reason("404"), "Not Found");
  EXPECT_EQ(status_reason("504"), "Gateway Timeout");
  EXPECT_EQ(status_reason("200 "), "");
  EXPECT_EQ(status_reason("418"), "");
  EXPECT_EQ(status_reason(""), "");
}

TEST(WebLogRecordsTest, ParseDurationTable) {
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  // Input is seconds, output whole milliseconds. 0.0625 is exactly 62.5 ms and must give 63, so a
  // half rounds up and not to the even 62. Negative values and NaN give 0, and values too large,
  // 1e400 included, give the largest integer instead of wrapping. A closing "s" and quotes are
  // allowed, while "12ms" is refused rather than read as 12.
  const std::pair<std::string_view, std::optional<std::uint64_t>> cases[] = {
      {"0.123", 123},       {"0.123s", 123},   {"\"1.5\"", 1500},  {"-1", 0},         {"0.0625", 63},
      {"0.0004", 0},        {"+2", 2000},      {"1e-3", 1},        {".5", 500},       {"5.", 5000},
      {"inf", kMax},        {"Infinity", kMax}, {"NaN", 0},        {"1e400", kMax},   {"-inf", 0},
      {"1e-400", 0},        {"12ms", std::nullopt}, {"-", std::nullopt}, {"", std::nullopt},
      {"1 2", std::nullopt}, {"0x10", std::nullopt}, {".", std::nullopt}, {"e5", std::nullopt},
      {"1e", std::nullopt},  {"s", std::nullopt},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(parse_duration_ms(in), want) << in;
}

// The duration of a combined line is read only where its format puts one:
// a named time ("rt=", "request_time=", then an upstream's "urt="), the first word of its tail written as seconds with a fraction (whether the
// tail is one plain word or needs splitting at Unicode blanks), ingress-nginx's
// request time after the request length, or Apache's %D in microseconds
// (alone, or followed by %T: the same time in whole seconds).
TEST(WebLogRecordsTest, TailDurationTable) {
  // For two whole numbers the first is tried as microseconds against the second as seconds:
  // 2350417 is 2350 ms, whose whole seconds are 2, so it counts. 48213 is 0 whole seconds, which
  // agrees with 0 but not with 7, and 512 does not agree with 1024. In "12 0.5" the number with a
  // fraction is taken.
  const std::pair<std::string_view, std::optional<std::uint64_t>> cases[] = {
      {"0.250", 250},
      {"\"0.4\"", 400},
      // A named time is the one its name says: the request's before an upstream's.
      {"rt=0.2 0.3", 200},
      {"rt=0.005 uct=\"0.000\" uht=\"0.005\" urt=\"0.391\"", 5},
      {"uct=\"0.000\" urt=\"0.391\"", 391},
      {"0.2\u00a00.3", 200},         // no-break space splits the words
      {"x\u20030.7", 700},           // so does an em space
      {"0.2\u00e9", std::nullopt},   // a letter glued to the number
      {"abc", std::nullopt},
      {"0.1\t\t2", 100},
      {"615 0.002 [default-shop-80] [] 10.0.4.7:8080 612 0.002 200 5d1c7a", 2},  // ingress-nginx
      {"48213", 48},                                                          // Apache %D, microseconds
      {"512 1024", std::nullopt},  // byte counts are no duration
      {"2350417 2", 2350},         // Apache "%D %T"
      {"48213 0", 48},
      {"48213 7", std::nullopt},   // the seconds do not agree: not one time twice
      {"12 0.5", 500},
  };
  for (const auto& [tail, want] : cases) {
    const std::string line =
        std::string(R"-(10.0.0.5 - - [15/Jan/2024:10:30:45 +0000] "GET / HTTP/1.1" 200 1 "-" "ua" )-") +
        std::string(tail);
    const auto r = parse_access_message(line, "WEB", std::nullopt, line);
    // A tail without a readable duration still leaves a valid record; only its duration_ms is
    // empty.
    ASSERT_TRUE(r) << tail;
    EXPECT_EQ(r->duration_ms, want) << tail;
  }
}

// A custom format names the agent, the upstreams, their answers and times
// after the request: read as the JSON members of the same names are.
TEST(WebLogRecordsTest, NamedTailFields) {
  // An empty upstream or upstream_status means none was named, while a missing agent is "-". The
  // two times are kept apart: upstream_ms is the upstreams' and ms the whole request's.
  struct Case {
    const char* name;
    std::string_view line;
    std::string_view ua;
    std::string_view upstream;
    std::string_view upstream_status;
    std::optional<std::uint64_t> upstream_ms;
    std::optional<std::uint64_t> ms;
  };
  // A request retried on a second upstream lists one value per try, and the times are added: 0.001
  // and 0.017 give 18 ms, 0.002 : 0.010 gives 12. A value therefore runs on past a comma or colon
  // and its blanks. Names in the tail fill the agent only where the line has no field for it, so
  // "other" does not replace curl/8.5.0. Escaped quotes stay escaped.
  const Case cases[] = {
      {"CommonWithFields",
       R"-(10.0.3.10 - - [16/Dec/2026:18:03:35 +0000] "GET /health HTTP/1.1" 502 19 rt=0.017 uct=-, 0.000 urt=0.001, 0.017 us=502, 502 ua="Mozilla/5.0 (X11; Linux \"x\")" upstream=10.0.0.9:8080, 10.0.0.3:8080)-",
       R"-(Mozilla/5.0 (X11; Linux \"x\"))-", "10.0.0.9:8080, 10.0.0.3:8080", "502, 502", 18, 17},
      {"CombinedKeepsItsOwnAgent",
       R"-(10.0.0.5 - - [16/Dec/2026:18:03:35 +0000] "GET / HTTP/1.1" 499 0 "-" "curl/8.5.0" rt=0.391 urt="0.390" upstream_addr=10.0.5.1:8080 ua="other")-",
       "curl/8.5.0", "10.0.5.1:8080", "", 390, 391},
      {"ColonSeparatedList",
       R"-(10.0.0.5 - - [16/Dec/2026:18:03:35 +0000] "GET / HTTP/1.1" 200 1 rt=0.012 urt=0.002 : 0.010 upstream=a:80 : b:80)-",
       "-", "a:80 : b:80", "", 12, 12},
      {"DashesAreNone",
       R"-(10.0.0.5 - - [16/Dec/2026:18:03:35 +0000] "GET / HTTP/1.1" 499 0 rt=0.2 urt=- us=- upstream=- ua="-")-", "-", "",
       "", std::nullopt, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = parse_access_message(c.line, "WEB", std::nullopt, c.line);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->ua, c.ua);
    EXPECT_EQ(r->upstream, c.upstream);
    EXPECT_EQ(r->upstream_status, c.upstream_status);
    EXPECT_EQ(r->upstream_ms, c.upstream_ms);
    EXPECT_EQ(r->duration_ms, c.ms);
  }
}

// The address test skips the text patterns only where they cannot match: the
// white space after the address may be any the pattern knows, and digits
// of other scripts belong to the address.
TEST(WebLogRecordsTest, AddressTestNeverRejectsAnAccessLine) {
  const std::string_view tail = " - - [t] \"GET / HTTP/1.1\" 200 1";
  const std::string_view starts[] = {
      "10.0.0.1 ", "10.0.0.1\t", "10.0.0.1\x0b", "10.0.0.1\x0c", "::1 ", "fe80::1 ",
      "10.0.0.1\xc2\xa0",              // no-break space
      "10.0.0.1\xe2\x80\x83",          // em space
      "\xd9\xa1\xd9\xa0.0.0.1 ",       // Arabic-Indic digits
      "10\xd9\xa1.0.0.1 ",
      "10.0.0.1/8 ", "10.0.0.1x ", "g10.0.0.1 ", "2024/01/15 ", " 10.0.0.1 ", "",
  };
  // Counts the lines the common pattern accepts. The check in the loop applies to matching lines
  // alone, so without a minimum it could pass with nothing compared.
  std::size_t matched = 0;
  for (std::string_view start : starts) {
    const std::string line = std::string(start) + std::string(tail);
    SCOPED_TRACE(line);
    const bool common = common_re().is_match(line);
    if (common) ++matched;
    // The rule runs one way: a line that a pattern accepts must pass the address test, but the
    // test may also pass lines that no pattern takes, as these are still refused later. The
    // combined form needs two more quoted fields, hence the added text.
    if (common || combined_re().is_match(line + " \"-\" \"-\"")) {
      EXPECT_TRUE(address_then_space(line));
    }
  }
  EXPECT_GE(matched, 8u);
  // The test has to refuse something too, or it would skip no work: here a slash inside the
  // address, an address with nothing after it, and a line that does not open with an address.
  EXPECT_FALSE(address_then_space("10.0.0.1/8 - - [t]"));
  EXPECT_FALSE(address_then_space("10.0.0.1"));
  EXPECT_FALSE(address_then_space("x 10.0.0.1 "));
}

// The first-byte tests skip a pattern only where it cannot match: a digit of
// another script is one digit to the pattern, but several bytes.
TEST(WebLogRecordsTest, LineStartTestsNeverRejectAMatch) {
  // The checks after the loop pick lines by index, so new ones belong at the end. A full-width
  // digit takes three bytes in UTF-8 and an Arabic-Indic one two, so the separator after a
  // four-digit year stands at byte 12 or 8 instead of 4.
  const std::string_view lines[] = {
      "2024-01-15T10:30:45Z app/web message",
      "\uff12\uff10\uff12\uff14-01-15T10:30:45Z stream message",  // full-width digits
      "\u0662\u0660\u0662\u0664-01-15T1 s m",                   // Arabic-Indic digits
      "2024/01/15 10:30:45 [error] 1#0: *5 failed",
      "\uff12\uff10\uff12\uff14/01/15 10:30:45 [error] 1#0: *5 failed",
      "202-01-15T10:30:45Z s m",
      "2024",
      "20245-01-15T1 s m",
      "",
  };
  for (std::string_view line : lines) {
    if (cloudwatch_stream_re().is_match(line)) {
      EXPECT_TRUE(may_start_dashed_date(line)) << line;
    }
    if (nginx_error_re().is_match(line)) {
      EXPECT_TRUE(may_be_nginx_error(line)) << line;
    }
  }
  // Proves that the loop really tried a year of full-width digits against the dashed-date check;
  // the same is done below for the slashed date. The three-digit and five-digit years show that
  // the check does refuse plain digits when their count is wrong.
  EXPECT_TRUE(cloudwatch_stream_re().is_match(lines[1]));
  EXPECT_FALSE(address_then_space(lines[3]));
  EXPECT_TRUE(nginx_error_re().is_match(lines[4]));
  EXPECT_FALSE(may_start_dashed_date(lines[5]));
  EXPECT_FALSE(may_start_dashed_date(lines[7]));
}

}  // namespace
}  // namespace brevitron::web_log

/*
 * Checks how web server log lines in structured layouts become access records: W3C and IIS rows,
 * CSV exports, wrapped and CloudWatch rows, JSON objects and key=value lines. For column layouts a
 * header line is first turned into a CsvState, whose column names then give meaning to the cells
 * of later rows. Rows go either straight to one format's reader or through parse_access_record,
 * which takes the CSV and W3C states as pointers, null where no such header is in force. Many
 * tests run a table of named cases, where an empty optional means that no record, or no duration,
 * must come out.
 */
#include "plugins/web_log_plugin/structured.hpp"

#include <gtest/gtest.h>

#include <string_view>
#include <utility>

namespace brevitron::web_log {
namespace {

// The line must be one that w3c_header accepts, because its result is dereferenced without a
// check. Lines expected to be refused are passed to w3c_header itself, as HeaderRecognition does.
CsvState fields(std::string_view line) { return *w3c_header(line); }
CsvState header(std::string_view line) { return *csv_header(line); }

// The list names 16 columns and the row holds 16 values, so each value is found by the position of
// its name. The row carries both a server address (s-ip) and a client address (c-ip), which makes
// a mix-up of the two visible.
TEST(WebLogStructuredTest, IisRowUnderFieldList) {
  const CsvState f = fields(
      "#Fields: date time s-sitename s-ip cs-Method cs-uri-stem cs-uri-query s-port cs-username c-ip "
      "cs(User-Agent) cs(Referer) sc-Status sc-substatus sc-win32-status time-taken");
  // Column names are stored in lower case, whatever case the server wrote, so later lookups can
  // compare plain lower-case names.
  EXPECT_EQ(f.columns[4], "cs-method");
  EXPECT_EQ(f.columns[10], "cs(user-agent)");
  const std::string row =
      "2024-01-15 10:30:45 W3SVC1 10.0.0.1 GET /default.aspx id=7 443 - 192.168.1.20 "
      "Mozilla/5.0+(Windows+NT+10.0)+like%2FGecko https://intranet%2Fhome 200 0 0 +15";
  // The null second argument says that no CSV header is in force; the W3C field list alone
  // describes the row.
  const auto r = parse_access_record(row, nullptr, &f);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->source, "IIS_W3C");
  EXPECT_EQ(r->time, "2024-01-15 10:30:45");
  EXPECT_EQ(r->method, "GET");
  // The path joins two columns, the stem /default.aspx and the query id=7, with a question mark
  // between them.
  EXPECT_EQ(r->path, "/default.aspx?id=7");
  EXPECT_EQ(r->ip, "192.168.1.20");
  // W3C values cannot hold blanks, so the log writes them as plus signs. Both those and the %2F
  // escape are turned back in the agent, and the escape in the referer too.
  EXPECT_EQ(r->ua, "Mozilla/5.0 (Windows NT 10.0) like/Gecko");
  EXPECT_EQ(r->referer, "https://intranet/home");
  // The field list has no column for the response size, and a missing text value reads as "-".
  EXPECT_EQ(r->bytes, "-");
  // IIS counts time-taken in milliseconds, so +15 is 15 ms; the leading plus sign is accepted.
  EXPECT_EQ(r->duration_ms, 15u);
  // The raw line stays exactly as it was read, with its plus signs and escapes, although the
  // parsed fields are decoded.
  EXPECT_EQ(r->raw_line, row);
}

TEST(WebLogStructuredTest, W3cSourcesAndDurations) {
  struct Case {
    const char* name;
    std::string_view fields;
    std::string_view row;
    std::string_view source;
    // An empty value is compared like any other: the row must then give no duration at all, not
    // zero.
    std::optional<std::uint64_t> ms;
    std::string_view path;
  };
  // The columns decide the source, and the source decides the unit of time-taken. With s-sitename
  // the row is IIS and the time is whole milliseconds, so 1.5 gives no duration; without it the
  // time is in seconds and 1.5 becomes 1500 ms. An x-edge-location column outranks s-sitename. A
  // query of "-" adds nothing to the path, and a fourth value under three columns is ignored.
  const Case cases[] = {
      {"IisFraction", "#Fields: s-sitename cs-method cs-uri-stem sc-status time-taken", "S GET /a 200 1.5", "IIS_W3C",
       std::nullopt, "/a"},
      {"PlainSeconds", "#Fields: cs-method cs-uri-stem cs-uri-query sc-status time-taken", "GET /a - 200 1.5", "W3C",
       1500, "/a"},
      {"EdgeWinsOverSite", "#Fields: s-sitename x-edge-location cs-method cs-uri-stem sc-status", "S LHR GET /x 304",
       "CloudFront", std::nullopt, "/x"},
      {"ExtraValuesIgnored", "#Fields: cs-method cs-uri sc-status", "GET /b 200 extra", "W3C", std::nullopt, "/b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CsvState f = fields(c.fields);
    const auto r = parse_w3c_record(c.row, f);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->source, c.source);
    EXPECT_EQ(r->duration_ms, c.ms);
    EXPECT_EQ(r->path, c.path);
  }
}

// The field list has 12 columns and the first row only 11 values, so no value can be trusted to
// stand under its name and the row is refused. The second line is in the common text format and
// also splits into fewer than 12 pieces. parse_access_record must therefore go on to the text
// patterns, which give the source WEB, even while a field list is in force.
TEST(WebLogStructuredTest, ShortW3cRowFallsThroughToText) {
  const CsvState f = fields(
      "#Fields: date time s-ip cs-method cs-uri-stem cs-uri-query s-port cs-username c-ip cs(User-Agent) sc-status "
      "time-taken");
  EXPECT_FALSE(parse_w3c_record("2024-01-15 10:30:45 10.0.0.1 GET /a - 80 - 10.0.0.9 curl/8.0 200", f));
  const std::string line = R"-(10.0.0.5 - - [15/Jan/2024:10:30:45 +0000] "GET / HTTP/1.1" 200 1)-";
  const auto r = parse_access_record(line, nullptr, &f);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->source, "WEB");
}

TEST(WebLogStructuredTest, CsvFlatAndMessageForms) {
  const CsvState flat = header("method,url,status");
  // Cells are trimmed, so the blanks after the commas do not reach the path. The header has no
  // time, address or agent column, and those fields read as "-".
  const auto r = parse_access_record("GET, /a, 200", &flat, nullptr);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->source, "CSV_ACCESS");
  EXPECT_EQ(r->time, "-");
  EXPECT_EQ(r->path, "/a");
  EXPECT_EQ(r->ip, "-");
  EXPECT_EQ(r->ua, "-");
  // A CSV row needs exactly as many cells as the header has columns: two or four cells under three
  // columns are refused. W3C rows differ here, since they may carry extra values.
  EXPECT_FALSE(parse_csv_record("GET,/a", flat));
  EXPECT_FALSE(parse_csv_record("GET,/a,200,x", flat));

  const CsvState export_header = header(
      "timestamp,provider,client_ip,request_method,request_uri,response_status,body_bytes_sent,http_user_agent,"
      "request_time");
  // The quoted agent contains a comma and must stay one cell, or the count would no longer match
  // the nine columns. The provider cell becomes the source, the full URL is cut to its path, the
  // reason text is derived from status 201, and 0.042 seconds becomes 42 ms.
  const auto full = parse_csv_record(
      "2024-01-15T10:30:45Z,edge,198.51.100.7,POST,https://api.example.com/v1/orders,201,88,\"Mozilla/5.0 (a, b)\","
      "0.042",
      export_header);
  ASSERT_TRUE(full);
  EXPECT_EQ(full->source, "edge");
  EXPECT_EQ(full->time, "2024-01-15 10:30:45");
  EXPECT_EQ(full->path, "/v1/orders");
  EXPECT_EQ(full->status, "201");
  EXPECT_EQ(full->reason, "Created");
  EXPECT_EQ(full->ua, "Mozilla/5.0 (a, b)");
  EXPECT_EQ(full->duration_ms, 42u);

  const CsvState message = header("@timestamp,@message,method,status");
  // The message cell holds a whole access line with its quotes doubled for CSV. The path comes
  // from that inner line, while the time comes from the @timestamp column, as its form without the
  // bracketed date shows.
  const auto m = parse_csv_record(
      "2024-01-15T10:30:45Z,\"10.0.0.5 - - [15/Jan/2024:10:30:45 +0000] \"\"GET /x HTTP/1.1\"\" 200 5\",GET,200",
      message);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->source, "CSV");
  EXPECT_EQ(m->time, "2024-01-15 10:30:45");
  EXPECT_EQ(m->path, "/x");
  // A message column that holds no access line gives no record, flat columns or not.
  EXPECT_FALSE(parse_csv_record("2024-01-15T10:30:45Z,hello,GET,200", message));
}

// A CSV cell holding `text`, quotes doubled.
std::string csv_quote(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    out.push_back(c);
    if (c == '"') out.push_back('"');
  }
  return out + "\"";
}

TEST(WebLogStructuredTest, WrapperAndCloudWatchRows) {
  const std::string access = R"-(10.0.0.5 - - [15/Jan/2024:10:30:45 +0000] "GET /x HTTP/1.1" 200 5)-";
  const std::string quoted = csv_quote(access);
  // This copy of the access line has every double quote removed, so the request can no longer be
  // told apart from its neighbours. The last three cases put it inside wrappers that are
  // themselves well formed.
  std::string unquoted = access;
  std::erase(unquoted, '"');
  struct Case {
    const char* name;
    std::string line;
    std::optional<std::string_view> source;
    std::string_view time;
  };
  // A wrapper label may hold a hyphen, but one with a dot or with 33 characters is refused. An
  // access line put into a CSV cell without CSV quoting loses its own quotes when the cell is
  // read, and then matches no pattern. Stream names are shortened behind the AWS: prefix. An
  // Insights row keeps its time as the number written, while the other forms turn theirs into date
  // and time.
  const Case cases[] = {
      {"Wrapper", "2024-01-15T10:30:45Z,nginx-1," + quoted, "nginx-1", "2024-01-15 10:30:45"},
      {"WrapperLabelWithDot", "2024-01-15T10:30:45Z,nginx.1," + quoted, std::nullopt, ""},
      {"WrapperLabelTooLong", "2024-01-15T10:30:45Z," + std::string(33, 'a') + "," + quoted, std::nullopt,
       ""},
      {"Stream", "2024-01-15T10:30:45.000Z 2024/01/15/[$LATEST]0123456789abcdef " + access,
       "AWS:2024/01/[$LATEST", "2024-01-15 10:30:45"},
      {"ShortStream", "2024-01-15T10:30:45.000Z web-1 " + access, "AWS:web-1", "2024-01-15 10:30:45"},
      {"UnquotedWrapperLosesItsQuotes", "2024-01-15T10:30:45Z,nginx-1," + access, std::nullopt, ""},
      {"InsightsRow", "| 1705314645000 | " + access + " |", "CLOUD_TABLE", "1705314645000"},
      // Each wrapper around a line that lost its quotes: no access pattern reads it.
      {"StreamWithoutQuotes", "2024-01-15T10:30:45.000Z web-1 " + unquoted, std::nullopt, ""},
      {"WrapperWithoutQuotes", "2024-01-15T10:30:45Z,nginx-1," + unquoted, std::nullopt, ""},
      {"InsightsRowWithoutQuotes", "| 1705314645000 | " + unquoted + " |", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = parse_wrapped_record(c.line);
    // Presence is compared first, and the assertion leaves the test on a mismatch. Past the next
    // line both the record and the expected source exist, so both can be dereferenced.
    ASSERT_EQ(r.has_value(), c.source.has_value());
    if (!r) continue;
    EXPECT_EQ(r->source, *c.source);
    EXPECT_EQ(r->time, c.time);
    // The raw line is the whole wrapped line, not just the access line found inside it.
    EXPECT_EQ(r->raw_line, c.line);
  }
}

TEST(WebLogStructuredTest, JsonForms) {
  struct Case {
    const char* name;
    std::string_view line;
    // Where this is empty the line must give no record, and the members after it are not looked
    // at.
    std::optional<std::string_view> source;
    std::string_view method;
    std::string_view path;
    std::string_view status;
    std::optional<std::uint64_t> ms;
  };
  // A status may be text or an integer, but 200.0 is refused. A GCP latency of 1.250s becomes 1250
  // ms, and its missing method reads as GET. An envelope takes its source from the resource type,
  // and one whose message is no access line falls back to the flat keys, which a CSV message
  // column does not do. A request time of 0.000 is a known duration of 0, not a missing one. Text
  // after the object, an array and a cut-off line give no record.
  const Case cases[] = {
      {"FlatNginx",
       R"-({"time_local":"2024-01-15T10:30:45+00:00","remote_addr":"10.0.0.5","request_method":"GET","request_uri":"/api?q=1","status":"200","body_bytes_sent":"512","http_referer":"-","http_user_agent":"curl/8.0","request_time":"0.120"})-",
       "JSON_ACCESS", "GET", "/api?q=1", "200", 120},
      {"FlatIntegerStatus", R"-({"method":"PUT","status":204,"path":"/x","source":"app"})-", "app", "PUT", "/x", "204",
       std::nullopt},
      {"FlatFloatStatusIsNone", R"-({"method":"GET","status":200.0,"path":"/x"})-", std::nullopt, "", "", "",
       std::nullopt},
      {"CloudflareKeys",
       R"-({"ClientIP":"198.51.100.1","ClientRequestMethod":"GET","ClientRequestURI":"/img.png","EdgeResponseStatus":304,"EdgeResponseBytes":0})-",
       "JSON_ACCESS", "GET", "/img.png", "304", std::nullopt},
      {"GcpHttpRequest",
       R"-({"httpRequest":{"requestUrl":"https://shop.example.com/cart","status":503,"remoteIp":"203.0.113.4","latency":"1.250s","userAgent":"Go-http-client/1.1"},"timestamp":"2024-01-15T10:30:45.123456Z"})-",
       "GCP_HTTP", "GET", "/cart", "503", 1250},
      {"GcpWithoutStatusIsNone", R"-({"httpRequest":{"requestMethod":"GET"},"method":"GET","status":"200"})-",
       std::nullopt, "", "", "", std::nullopt},
      {"Envelope",
       R"-({"log":"10.0.0.5 - - [15/Jan/2024:10:30:45 +0000] \"GET /e HTTP/1.1\" 200 5","resource":{"type":"k8s_container"},"timestamp":"2024-01-15T10:30:46Z"})-",
       "k8s_container", "GET", "/e", "200", std::nullopt},
      {"EnvelopeNoAccessLineUsesFlatKeys", R"-({"message":"ready","method":"GET","status":"200","path":"/m"})-",
       "JSON_ACCESS", "GET", "/m", "200", std::nullopt},
      // nginx's JSON format writes the request line whole.
      {"RequestLine",
       R"-({"time":"2026-12-15T23:04:00+00:00","remote_addr":"127.0.0.1","request":"GET /missing3.php?a=1 HTTP/1.1","status":404,"body_bytes_sent":153,"request_time":0.000})-",
       "JSON_ACCESS", "GET", "/missing3.php?a=1", "404", 0},
      {"RequestLineOfBadRequestIsNone", R"-({"request":"GARBAGE","status":400})-", std::nullopt, "", "", "",
       std::nullopt},
      {"RequestLineWithoutProtocolIsNone", R"-({"request":"GET /x","status":200})-", std::nullopt, "", "", "",
       std::nullopt},
      // An application's record of a handled request names no target: no access record.
      {"AppRecordWithoutTargetIsNone",
       R"-({"level":"info","ts":1797500000.731,"caller":"app/handler.go:41","msg":"handled","method":"GET","status":200,"id":1})-",
       std::nullopt, "", "", "", std::nullopt},
      {"TrailingGarbage", R"-({"method":"GET","status":"200"} x)-", std::nullopt, "", "", "", std::nullopt},
      {"Array", R"-([{"method":"GET","status":"200"}])-", std::nullopt, "", "", "", std::nullopt},
      {"Truncated", R"-({"method":"GET","status":"2)-", std::nullopt, "", "", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = parse_json_record(c.line);
    ASSERT_EQ(r.has_value(), c.source.has_value());
    if (!r) continue;
    EXPECT_EQ(r->source, *c.source);
    EXPECT_EQ(r->method, c.method);
    EXPECT_EQ(r->path, c.path);
    EXPECT_EQ(r->status, c.status);
    EXPECT_EQ(r->duration_ms, c.ms);
  }
}

// A JSON access log names its members as its configuration chose: the client,
// the agent and the times are read whatever the names, times as numbers or text.
TEST(WebLogStructuredTest, JsonMembersUnderTheirOtherNames) {
  struct Case {
    const char* name;
    std::string_view line;
    std::string_view ip;
    std::string_view ua;
    std::string_view status;
    std::optional<std::uint64_t> ms;
    std::string_view time = {};  // checked where given
  };
  // The request's own time is preferred: 0.391 wins over an upstream time of 0.390. Without one
  // the upstream times are added up, so "0.004, 0.391" gives 4 + 391 = 395 ms. A duration_us of
  // 5300 gives 5 ms. ISO times are rewritten with a blank between date and time, while the form
  // 17/Dec/2026:16:47:03 is kept and loses only its offset.
  const Case cases[] = {
      {"ShortNames",
       R"-({"time":"16/Dec/2026:10:00:00 +0000","remote":"10.1.0.7","req":"GET /api/items HTTP/1.1","status":499,"bytes":0,"ref":"-","ua":"curl/8.5.0","rt":0.391,"urt":"0.390","upstream":"10.0.5.1:8080"})-",
       "10.1.0.7", "curl/8.5.0", "499", 391},
      {"ClientIpAndCode",
       R"-({"ts":"2026-12-16T10:00:00+00:00","client_ip":"10.1.0.5","method":"GET","uri":"/api/items","code":"200","http_user_agent":"kube-probe/1.29","request_time":"0.006"})-",
       "10.1.0.5", "kube-probe/1.29", "200", 6},
      // Two upstreams tried: the request took both.
      {"UpstreamTimesOnly",
       R"-({"remote_ip":"10.1.0.9","method":"POST","path":"/pay","status":502,"agent":"Go-http-client/1.1","upstream_response_time":"0.004, 0.391"})-",
       "10.1.0.9", "Go-http-client/1.1", "502", 395},
      {"NoTime", R"-({"client":"10.1.0.2","method":"GET","path":"/","status":200,"userAgent":"Mozilla/5.0"})-",
       "10.1.0.2", "Mozilla/5.0", "200", std::nullopt, "-"},
      // A time under a name no list knows is read by its name and its shape;
      // the upstream's address and time beside it are neither.
      {"TimeNamedAtT",
       R"-({"@t":"2026-12-17T16:47:03+00:00","client":"10.1.0.3","method":"GET","uri":"/","status":"302","agent":"curl/8.5.0","upstream_addr":"10.0.5.1:8080","upstream_response_time":"0.004"})-",
       "10.1.0.3", "curl/8.5.0", "302", 4, "2026-12-17 16:47:03"},
      {"TimeNamedLoggedAt",
       R"-({"upstream_addr":"10.0.5.1:8080","logged_at":"17/Dec/2026:16:47:03 +0000","client":"10.1.0.4","method":"GET","uri":"/","status":200,"agent":"curl/8.5.0"})-",
       "10.1.0.4", "curl/8.5.0", "200", std::nullopt, "17/Dec/2026:16:47:03"},
      {"TimeNamedWhen",
       R"-({"when":"2026-12-17T16:23:24+00:00","peer":"127.0.0.1","verb":"GET","target":"/","code":200,"agent":"curl/8.5"})-",
       "127.0.0.1", "curl/8.5", "200", std::nullopt, "2026-12-17 16:23:24"},
      {"TimeUnderAnyName",
       R"-({"seen":"2026-12-17T16:23:25+00:00","peer":"127.0.0.2","verb":"GET","target":"/","code":404,"agent":"curl/8.5"})-",
       "127.0.0.2", "curl/8.5", "404", std::nullopt, "2026-12-17 16:23:25"},
      // Times in the unit their names state, never read as seconds.
      {"ApacheNamesMilliseconds",
       R"-({"@timestamp":"2026-12-16T10:00:00+00:00","client":"10.0.6.206","verb":"GET","url":"/static/app.js","response":200,"bytes":2982,"duration_ms":12,"agent":"curl/8.5.0"})-",
       "10.0.6.206", "curl/8.5.0", "200", 12},
      {"Microseconds",
       R"-({"remote_host":"10.0.0.8","request_method":"GET","request_uri":"/","status":304,"duration_us":"5300","user_agent":"curl/8.5.0"})-",
       "10.0.0.8", "curl/8.5.0", "304", 5},
      // Members no list names are read by the words of their names.
      {"NamedByWords",
       R"-({"peer_address":"10.2.0.1","method":"GET","path":"/","status":200,"client_agent":"Wget/1.21"})-", "10.2.0.1",
       "Wget/1.21", "200", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = parse_json_record(c.line);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->ip, c.ip);
    EXPECT_EQ(r->ua, c.ua);
    EXPECT_EQ(r->status, c.status);
    EXPECT_EQ(r->duration_ms, c.ms);
    if (!c.time.empty()) {
      EXPECT_EQ(r->time, c.time);
    }
  }
}

// Fields grouped in objects, and lines of key=value fields (nginx's
// log_format written so), are read by the names JSON lines use.
TEST(WebLogStructuredTest, GroupedAndKeyValueFields) {
  struct Case {
    const char* name;
    std::string_view line;
    std::string_view ip;
    std::string_view method;
    std::string_view path;
    std::string_view status;
    std::string_view ua;
    std::optional<std::uint64_t> ms;
    std::optional<std::uint64_t> upstream_ms;
  };
  // Nested names act as if joined, so client.ip and client_ip meet, and the original agent text is
  // taken over the bare name. The event duration of 7000000 ns gives 7 ms, and a backend_time of
  // 0.008 s gives 8 ms. In key=value lines a quoted value may hold blanks and brackets, an escaped
  // quote is restored, and urt=- means no upstream time. With urt=0.004 alone, both durations are
  // 4.
  const Case cases[] = {
      {"NginxGroupedHttp",
       R"-({"@timestamp":"2026-12-16T22:45:26+00:00","remote_ip":"127.0.0.1","http":{"method":"GET","path":"/slow"},"status_code":"499","ua":"Googlebot/2.1","duration_ms":"12","backend_time":"0.008"})-",
       "127.0.0.1", "GET", "/slow", "499", "Googlebot/2.1", 12, 8},
      // An event's duration counts nanoseconds.
      {"EcsGroups",
       R"-({"source":{"ip":"10.2.0.4"},"http":{"request":{"method":"POST"},"response":{"status_code":502}},"url":{"path":"/pay"},"user_agent":{"name":"curl","original":"curl/8.5.0"},"event":{"duration":7000000}})-",
       "10.2.0.4", "POST", "/pay", "502", "curl/8.5.0", 7, std::nullopt},
      // A member at the top wins over a grouped one of the same joined name.
      {"TopLevelWins",
       R"-({"client_ip":"10.0.0.1","client":{"ip":"10.9.9.9"},"method":"GET","path":"/","status":200})-", "10.0.0.1",
       "GET", "/", "200", "-", std::nullopt, std::nullopt},
      {"KeyValueLine",
       R"-(time=2026-12-16T22:45:26+00:00 client=127.0.0.1 method=GET uri="/a b/[x]" status=499 bytes=0 rt=0.391 urt=- ua="Mozilla/5.0 (X11; Linux x86_64)")-",
       "127.0.0.1", "GET", "/a b/[x]", "499", "Mozilla/5.0 (X11; Linux x86_64)", 391, std::nullopt},
      {"KeyValueEscapedQuote", R"-(remote_addr=10.0.0.2 request="GET /q HTTP/1.1" status=200 ua="say \"hi\"" urt=0.004)-",
       "10.0.0.2", "GET", "/q", "200", R"(say "hi")", 4, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Neither header state is given, so the line's own shape must lead to the JSON or the
    // key=value reader.
    const auto r = parse_access_record(c.line, nullptr, nullptr);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->ip, c.ip);
    EXPECT_EQ(r->method, c.method);
    EXPECT_EQ(r->path, c.path);
    EXPECT_EQ(r->status, c.status);
    EXPECT_EQ(r->ua, c.ua);
    EXPECT_EQ(r->duration_ms, c.ms);
    EXPECT_EQ(r->upstream_ms, c.upstream_ms);
  }
  // Lines that only hold key=value pieces among other text are no records.
  for (std::string_view line : {
           "level=info msg=started port=8080 status=ok",             // no method or request
           "retrying request method=GET path=/ status=503 attempt=2",  // prose before the fields
           R"(method=GET path="/a status=200 client=1.2.3.4)",       // a quote never closed
           "method=GET status=200 path=/",                           // too few fields
           "method=GET status=200 path=/ x=\"y\"z",                // text glued to a quoted value
       }) {
    // The key=value reader is called directly, so a refusal is its own and not the outcome of some
    // other format's reader.
    EXPECT_FALSE(parse_key_value_record(line)) << line;
  }
}

// The response's bytes under a name no list knows are read by its words;
// the request's, the upstream's and the headers' sizes are not the response's.
TEST(WebLogStructuredTest, JsonBytesUnderTheirOtherNames) {
  // Sizes come out as text whether the member was a number or a string. A "-" stands for no size:
  // in the last case sent holds "-", and bytes_in must not be used in its place.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {R"-({"peer":"10.0.0.1","verb":"GET","path":"/","http_status":200,"sent":157})-", "157"},
      {R"-({"peer":"10.0.0.1","verb":"GET","path":"/","http_status":200,"resp_bytes":"2048"})-", "2048"},
      {R"-({"peer":"10.0.0.1","verb":"GET","path":"/","http_status":200,"request_length":90,"req_size":90})-", "-"},
      {R"-({"peer":"10.0.0.1","verb":"GET","path":"/","http_status":200,"upstream_bytes_received":512})-", "-"},
      {R"-({"peer":"10.0.0.1","verb":"GET","path":"/","http_status":200,"bytes_in":64,"sent":"-"})-", "-"},
  };
  for (const auto& [line, bytes] : cases) {
    SCOPED_TRACE(line);
    const auto r = parse_json_record(line);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->bytes, bytes);
  }
}

TEST(WebLogStructuredTest, JsonUpstreamMembers) {
  const auto r = parse_json_record(
      R"-({"remote":"10.0.0.5","method":"GET","path":"/api","code":502,"rt":0.391,"upstream":"10.1.0.9:8080","ustatus":"502","urt":"0.390"})-");
  ASSERT_TRUE(r.has_value());
  // The upstream's address, status and time are kept apart from the client's: 0.390 s is the
  // upstream's share and 0.391 s the whole request.
  EXPECT_EQ(r->upstream, "10.1.0.9:8080");
  EXPECT_EQ(r->upstream_status, "502");
  EXPECT_EQ(r->upstream_ms, 390u);
  EXPECT_EQ(r->duration_ms, 391u);
  // Names no list knows are read by their words.
  const auto short_names = parse_json_record(
      R"-({"ts":"2026-12-16T18:03:35+00:00","remote":"10.0.1.1","req":"GET /slow HTTP/1.1","code":499,"dur":0.234,"up":"127.0.0.1:18089, 127.0.0.1:18081","up_status":"502, -","up_time":"0.001, 0.234","ua":"curl/8.5.0"})-");
  ASSERT_TRUE(short_names.has_value());
  EXPECT_EQ(short_names->duration_ms, 234u);
  // With several upstreams the address and status lists are kept as written, including the "-" for
  // the one that gave no status. Their times are summed instead: 1 + 234 = 235 ms.
  EXPECT_EQ(short_names->upstream, "127.0.0.1:18089, 127.0.0.1:18081");
  EXPECT_EQ(short_names->upstream_status, "502, -");
  EXPECT_EQ(short_names->upstream_ms, 235u);
  const auto in_ms = parse_json_record(
      R"-({"remote":"10.0.1.1","method":"GET","path":"/","status":200,"req_duration_ms":"12","upstream_latency_ms":7})-");
  ASSERT_TRUE(in_ms.has_value());
  // Names ending in _ms are taken as milliseconds already, as text or as a number; read as
  // seconds, 12 would become 12000.
  EXPECT_EQ(in_ms->duration_ms, 12u);
  EXPECT_EQ(in_ms->upstream_ms, 7u);
  // An upstream's address is no status: "upstream" holds the letters "st".
  const auto address_only = parse_json_record(
      R"-({"remote":"10.0.1.1","method":"GET","path":"/","status":502,"upstream_addr":"10.0.0.9:80","up_st":"502"})-");
  ASSERT_TRUE(address_only.has_value());
  EXPECT_EQ(address_only->upstream, "10.0.0.9:80");
  EXPECT_EQ(address_only->upstream_status, "502");
  const auto no_status = parse_json_record(
      R"-({"remote":"10.0.1.1","method":"GET","path":"/","status":502,"upstream_host":"10.0.0.9:80"})-");
  ASSERT_TRUE(no_status.has_value());
  // The response's own status of 502 must not be borrowed for the upstream. A missing upstream
  // status is an empty string, not the "-" used for other missing text fields.
  EXPECT_EQ(no_status->upstream_status, "");
  // nginx writes "-" where no upstream was asked (a client gone first).
  const auto none = parse_json_record(
      R"-({"remote_addr":"10.0.0.5","request_method":"GET","request_uri":"/","status":499,"upstream_addr":"-","upstream_status":"-"})-");
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ(none->upstream, "");
  EXPECT_EQ(none->upstream_status, "");
  EXPECT_EQ(none->upstream_ms, std::nullopt);
}

TEST(WebLogStructuredTest, HeaderRecognition) {
  // A message column beside another column makes a header, and so does status together with
  // request. A message column alone on the line or status among unrelated names does not, and
  // neither does a JSON object that happens to contain both words.
  const std::pair<std::string_view, bool> csv_cases[] = {
      {"Status,Request", true},
      {"@timestamp,@message", true},
      // A column name may follow near misses of it, in either case.
      {"mess,sta,Mes,MESSAGE", true},
      {"st,Stat,req,STATUS,ReQuest", true},
      // Quotes the reading drops may stand between its letters.
      {"mes\"sage\",id", true},
      {"mmm,MMM,sss,SSS,status", false},
      {"id,name", false},
      {"message", false},
      {R"-({"message":1,"status":2})-", false},
  };
  for (const auto& [line, is_header] : csv_cases) EXPECT_EQ(csv_header(line).has_value(), is_header) << line;
  // Names are trimmed and put in lower case, and their order is kept because cells are matched by
  // position.
  EXPECT_EQ(header(" Time , Status , Method ").columns, (std::vector<std::string>{"time", "status", "method"}));

  // Column names may be in any case, but the #Fields: mark must be written exactly so and stand
  // first on the line, with only blanks before it, a no-break space included. The last list is
  // refused because it has no status column.
  EXPECT_TRUE(w3c_header("#Fields: cs-Method sc-Status"));
  EXPECT_TRUE(w3c_header("\u00a0#Fields: cs-method sc-status"));
  EXPECT_FALSE(w3c_header("x #Fields: cs-method sc-status"));
  EXPECT_FALSE(w3c_header("#fields: cs-method sc-status"));
  EXPECT_FALSE(w3c_header("#Fields: date time cs-method"));
}

TEST(WebLogStructuredTest, SplitCsvLineTable) {
  // An empty line still gives one empty cell. A quote in the middle of a cell is dropped and
  // starts quoting there, and a quote that is never closed makes the rest of the line, commas
  // included, part of the same cell.
  const std::pair<std::string_view, std::vector<std::string>> cases[] = {
      {"a,\"b,c\",d", {"a", "b,c", "d"}},
      {"\"say \"\"hi\"\"\",x", {"say \"hi\"", "x"}},
      {"", {""}},
      {" a , b ", {"a", "b"}},
      {"mid\"dle,x", {"middle,x"}},
      {"\"open,cell", {"open,cell"}},
  };
  for (const auto& [line, want] : cases) EXPECT_EQ(split_csv_line(line), want) << line;
}

TEST(WebLogStructuredTest, CsvValueSubstringPassAndPriority) {
  const std::vector<std::string> columns = {"elb_status_code", "@message", "status"};
  const std::vector<std::string> cells = {"502", "m", "200"};
  // An exact name wins over a partial one even when the partial match stands earlier:
  // elb_status_code comes first, yet the value is 200 from the status column. Only without an
  // exact match does a column that merely contains the name count, as in the next two checks.
  EXPECT_EQ(csv_value(columns, cells, {"status"}), "200");
  EXPECT_EQ(csv_value(columns, {"a", "b", "c"}, {"message"}), "b");
  EXPECT_EQ(csv_value({"elb_status_code", "x"}, {"502", "1"}, {"status"}), "502");
  EXPECT_EQ(csv_value(columns, cells, {"absent"}), std::nullopt);
}

TEST(WebLogStructuredTest, SmallHelpers) {
  // This is no general percent decoder: the upper-case escapes for blank, slash, colon, question
  // mark and equals sign are replaced, while lower-case %2f and %41 stay as written.
  EXPECT_EQ(compact_w3c_text("a+b%20c%2Fd%3Ae%3Ff%3Dg%2fh%41"), "a b c/d:e?f=g%2fh%41");
  for (std::string_view noise : {"", "+----+", "|---|---|", "| @timestamp | @Message |", "  -  "}) {
    EXPECT_TRUE(is_cloudwatch_table_noise(noise)) << noise;
  }
  EXPECT_FALSE(is_cloudwatch_table_noise("timestamp message"));
  EXPECT_FALSE(is_cloudwatch_table_noise("| 1705314645 | x |"));
  // A long stream name keeps its first two parts and the first eight bytes of its last part, here
  // [$LATEST without the closing bracket.
  EXPECT_EQ(compact_stream("2024/01/15/[$LATEST]0123456789abcdef"), "2024/01/[$LATEST");
  EXPECT_EQ(compact_stream("web-1"), "web-1");
  // Names that do not fit that shape come back unchanged, as with the empty part here. So does a
  // name whose cut at eight bytes would split a character, which would leave invalid UTF-8.
  EXPECT_EQ(compact_stream("a//b"), "a//b");
  EXPECT_EQ(compact_stream("a/b/1234567\u00e9x"), "a/b/1234567\u00e9x");  // byte 8 inside a character
}

// Table noise is judged on the trimmed line, Unicode blanks included; an
// invalid byte is no blank.
TEST(WebLogStructuredTest, CloudwatchTableNoise) {
  const std::pair<std::string_view, bool> cases[] = {
      {"", true},
      {"  -+-  ", true},
      {"\u00a0---\u00a0", true},
      {"\u2003", true},
      {"\t\r\v\f", true},
      {"--x--", false},
      {"---\xff", false},
      {"| Timestamp | Message |", true},
      {"| a | b |", false},
  };
  for (const auto& [line, noise] : cases) EXPECT_EQ(is_cloudwatch_table_noise(line), noise) << line;
}

TEST(WebLogStructuredTest, SkippedLines) {
  // Blank lines, directives and table borders give no record even with no header in force. The
  // last line starts like a border and is skipped although text follows.
  for (std::string_view line : {"", "   ", "#Version: 1.0", "+---+", "|--- x"}) {
    EXPECT_FALSE(parse_access_record(line, nullptr, nullptr)) << line;
  }
}

}  // namespace
}  // namespace brevitron::web_log

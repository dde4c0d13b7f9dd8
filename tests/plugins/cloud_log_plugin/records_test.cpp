/*
 * Pins how one line of log text becomes a CloudRecord and which lines are turned down. Whole lines
 * go through parse_cloud_record in one large table; the tests after it call the helpers directly,
 * for JSON lookups, the guess at a provider, command lines and stream lines. PrintTo from the
 * printers header makes a failed comparison show the fields by name.
 */
#include "plugins/cloud_log_plugin/records.hpp"

#include "core/common/regex.hpp"
#include "plugins/cloud_log_plugin/printers.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace brevitron::cloud_log {
namespace {

constexpr std::nullopt_t kNone = std::nullopt;

// Calling the five accessors builds each pattern, so a bad one shows up here. One that matched
// empty text would demand nothing of a line.
TEST(CloudLogRecordsTest, PatternsCompileAndAnchor) {
  const Regex* patterns[] = {&time_source_message_re(), &time_level_source_message_re(), &uvicorn_access_re(),
                             &lambda_line_re(), &bracket_time_level_re()};
  for (const Regex* re : patterns) EXPECT_FALSE(re->is_match("")) << re->pattern();
}

// want set to nullopt means the line gives no record. That differs from a record with an empty
// message: "message":"" gives one, "message":null does not.
struct LineCase {
  const char* name;
  std::string_view line;
  std::optional<CloudRecord> want;
};

// CloudRecord values list provider, time, message, source and level, in that order. WARNING must
// be read whole, not stopped at WARN. ocid1 in the source gives oci although the message says
// huaweicloud, and logStream outweighs textPayload. Numbers and booleans are taken as their JSON
// text.
TEST(CloudLogRecordsTest, ParseCloudRecordTable) {
  const LineCase cases[] = {
      {"Blank", "   \t ", kNone},
      {"CommandLine", "aws logs tail /aws/ecs/api --follow", kNone},
      {"AliyunCommandAnyCase", "ALIYUN log GetLogs --project=shop", kNone},
      {"RulerOnly", "---+---+---", kNone},
      // A message that holds a bar is no table row: the record stays.
      {"PipeInJsonMessage", R"({"message":"a | b"})", CloudRecord{"cloud", "", "a | b", kNone, kNone}},
      {"TimeLevelSourceMessage", "  2024-05-01T10:00:00Z INFO api-7 started  ",
       CloudRecord{"cloud", "2024-05-01T10:00:00Z", "started", "api-7", "INFO"}},
      {"WarningFoundPastWarn", "2024-05-01T10:00:00Z WARNING api-7 slow start",
       CloudRecord{"cloud", "2024-05-01T10:00:00Z", "slow start", "api-7", "WARNING"}},
      {"StreamLine", "2024-05-01T10:00:00.123Z ecs/api/abc INFO: started",
       CloudRecord{"aws", "2024-05-01T10:00:00.123Z", "INFO: started", "ecs/api/abc", kNone}},
      {"StreamLineWithoutMarkers", "2024-05-01T10:00:00Z web-1 started", kNone},
      {"LambdaLine", "[ERROR] 2024-05-01T10:00:00.000Z 3f2a-11 boom",
       CloudRecord{"aws", "2024-05-01T10:00:00.000Z", "boom", "3f2a-11", "ERROR"}},
      {"LambdaLineNeedsZulu", "[ERROR] 2024-05-01T10:00:00.000+00:00 3f2a-11 boom", kNone},
      {"BracketTimeLevel", "[2024-05-01 10:00:00,123] WARNING: disk low",
       CloudRecord{"cloud", "2024-05-01 10:00:00,123", "disk low", kNone, "WARNING"}},
      {"JsonMessageOnly", R"({"message":"hello"})", CloudRecord{"cloud", "", "hello", kNone, kNone}},
      {"JsonEmptyMessage", R"({"message":""})", CloudRecord{"cloud", "", "", kNone, kNone}},
      {"JsonNullMessage", R"({"message":null})", kNone},
      {"JsonTrailingText", R"({"message":"x"} tail)", kNone},
      {"JsonArray", R"(["message","x"])", kNone},
      {"GcpEnvelope",
       R"({"textPayload":"boom","severity":"ERROR","timestamp":"2024-05-01T10:00:00Z","resource":{"labels":{"container_name":"api"}}})",
       CloudRecord{"gcp", "2024-05-01T10:00:00Z", "boom", "api", "ERROR"}},
      {"AwsKeyGroupWins", R"({"textPayload":"x","logStream":"s1"})", CloudRecord{"aws", "", "x", "s1", kNone}},
      {"ScalarsAsJsonText", R"({"message":42,"time":1714557600,"level":true})",
       CloudRecord{"cloud", "1714557600", "42", kNone, "true"}},
      {"AliyunEnvelope", R"({"__time__":"1714557600","__source__":"10.0.0.1","content":"hello"})",
       CloudRecord{"aliyun", "1714557600", "hello", "10.0.0.1", kNone}},
      {"OciFromSourceBeforeTextKeywords", R"({"message":"huaweicloud","source":"ocid1.instance.oc1..aa"})",
       CloudRecord{"oci", "", "huaweicloud", "ocid1.instance.oc1..aa", kNone}},
      {"HttpRequestSynthesized",
       R"({"httpRequest":{"requestMethod":"get","requestUrl":"https://example.com/api/items?x=1","status":404,"remoteIp":"10.0.0.1"}})",
       CloudRecord{"cloud", "", R"(INFO: 10.0.0.1:0 - "GET /api/items?x=1 HTTP/1.1" 404 ERR)", kNone, kNone}},
      {"HttpRequestOkWithoutIp", R"({"httpRequest":{"method":"GET","url":"https://host","status":"200"}})",
       CloudRecord{"cloud", "", R"(INFO: -:0 - "GET https://host HTTP/1.1" 200 OK)", kNone, kNone}},
      {"HttpRequestCreatedIsErr", R"({"httpRequest":{"method":"POST","url":"/a","status":201,"ip":" 1.2.3.4 "}})",
       CloudRecord{"cloud", "", R"(INFO: 1.2.3.4:0 - "POST /a HTTP/1.1" 201 ERR)", kNone, kNone}},
      {"HttpRequestIncomplete", R"({"httpRequest":{"method":"GET","url":"/a","status":"  "}})", kNone},
      {"PayloadRequestPath", R"({"jsonPayload":{"method":"GET","path":"/p","statusCode":503}})",
       CloudRecord{"gcp", "", R"(INFO: -:0 - "GET /p HTTP/1.1" 503 ERR)", kNone, kNone}},
      {"CloudflareEdgeFields",
       R"({"RayID":"8a1b","EdgeStartTimestamp":"2024-05-01T10:00:00Z","ClientIP":"203.0.113.9","ClientRequestMethod":"GET","ClientRequestURI":"/api","EdgeResponseStatus":200})",
       CloudRecord{"cloudflare", "2024-05-01T10:00:00Z", R"(INFO: 203.0.113.9:0 - "GET /api HTTP/1.1" 200 OK)", "8a1b",
                   kNone}},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_cloud_record(c.line, nullptr), c.want);
  }
}

TEST(CloudLogRecordsTest, JsonLookupsStopAtNonObjects) {
  // A path through a string or an array finds nothing; the next path is tried.
  const auto r = parse_json_record(R"({"jsonPayload":"flat","LogMessage":"second","level":["x"],"severity":"WARN"})");
  // ASSERT ends the test here, since reading through an empty optional below would be undefined.
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->message, "second");
  EXPECT_EQ(r->level, "WARN");
  // The key jsonPayload is enough for gcp, though its string value held no message to read.
  EXPECT_EQ(r->provider, "gcp");
}

// Signs are found anywhere in the text and in either case, so Social gives oci through the letters
// inside it. The order of checks matters: logstream stands beside loggroupname or tccli in two
// rows, and those give huawei and tencent. Text without a sign falls back to cloud.
TEST(CloudLogRecordsTest, InferProviderTable) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"Social feed", "oci"},
      {"loggroupname=x logstream=y", "huawei"},
      {"tccli and logstream", "tencent"},
      {"nothing to see", "cloud"},
      {"POST https://logging.GoogleApis.com/v2/entries:write", "gcp"},
      {"/subscriptions/1/Microsoft.Web/sites/shop", "azure"},
      {"__TIME__=1", "aliyun"},
      {"ecs/api/1234", "aws"},
      {"wrangler tail shop-worker", "cloudflare"},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(infer_provider(text), want) << text;
}

// Tool and log service must go together: aws s3 ls and oci os object list both hold the word logs
// in an argument and are refused. A prompt, run or npx may come before the tool, and case does not
// matter.
TEST(CloudLogRecordsTest, CommandLineTable) {
  const std::pair<std::string_view, bool> cases[] = {
      {"aws logs tail /ecs/api --follow", true},
      {"AWS Logs filter-log-events --log-group-name x", true},
      {"aws s3 ls s3://bucket/logs", false},
      {"$ aws logs filter-log-events --log-group-name x", true},
      {"gcloud logging read 'severity>=ERROR'", true},
      {"az monitor log-analytics query -w ws", true},
      {"aliyun log GetLogs", true},
      {"run aliyun log", true},
      {"oci os object list --bucket-name logs", false},
      {"oci logging search", true},
      {"tccli cls SearchLog", true},
      {"hcloud LTS ListLogs", true},
      {"npx wrangler tail shop", true},
      {"the logs were tailed", false},
  };
  for (const auto& [line, want] : cases) EXPECT_EQ(is_cloud_command_line(line), want) << line;
}

// A line of time, source and message needs a sign that it is a log. In the table above, web-1
// started fails on both halves: web-1 is no cloud source and started no inner log.
TEST(CloudLogRecordsTest, StreamLineAcceptanceTests) {
  EXPECT_TRUE(looks_like_inner_log("  Traceback (most recent call last):"));
  EXPECT_TRUE(looks_like_inner_log("GET /health"));
  EXPECT_FALSE(looks_like_inner_log("started"));
  EXPECT_FALSE(looks_like_inner_log("error"));  // markers are case-sensitive
  EXPECT_TRUE(looks_like_cloud_source("projects/p/logs/run"));
  EXPECT_TRUE(looks_like_cloud_source("my-app-1"));
  EXPECT_FALSE(looks_like_cloud_source("web-1"));
}

}  // namespace
}  // namespace brevitron::cloud_log

/*
 * Turns one line of log output into a CloudRecord with provider, time, message, source and level.
 * A line passes from the strictest reading to the loosest: table noise and tool commands are
 * dropped first, then JSON, CSV and pipe rows are tried, and the regular expressions for plain
 * text come last. JSON fields are found through ordered lists of key paths, where the first usable
 * hit wins, so the order of the tables below decides results. A missing message is the one gap
 * that stops a JSON object from becoming a record. The tables and patterns are constant and no
 * state passes from line to line; a CSV header must come from the caller.
 */
#include "plugins/cloud_log_plugin/records.hpp"

#include "core/common/regex.hpp"
#include "core/text/ascii.hpp"
#include "core/text/json_nesting.hpp"
#include "core/text/whitespace.hpp"
#include "plugins/cloud_log_plugin/tabular.hpp"
#include "plugins/cloud_log_plugin/word_lists.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <exception>
#include <span>

namespace brevitron::cloud_log {
namespace {

using nlohmann::json;

// A key path from the top-level object down; unused keys are empty.
struct JsonPath {
  std::string_view k0;
  std::string_view k1 = {};
  std::string_view k2 = {};
};

// Order is precedence: plain message keys come before nested payloads, and the loose "event" and
// request url come last. An object that matches here never reaches the synthesized access line,
// even if it also carries an "httpRequest".
constexpr JsonPath kMessagePaths[] = {
    {"message"},     {"@message"},
    {"log"},         {"msg"},
    {"content"},     {"textPayload"},
    {"jsonPayload", "message"},
    {"jsonPayload", "msg"},
    {"protoPayload", "status", "message"},
    {"properties", "message"},
    {"LogMessage"},  {"ResultDescription"},
    {"Message"},     {"data", "message"},
    {"data", "logContent"},
    {"data", "content"},
    {"logContent"},  {"log_content"},
    {"Content"},     {"event"},
    {"request", "url"},
};

// Values are kept as found, without conversion. A numeric "__time__" of 1714557600 becomes the
// text "1714557600".
constexpr JsonPath kTimePaths[] = {
    {"timestamp"}, {"time"},      {"@timestamp"},       {"datetime"},  {"TimeGenerated"}, {"__time__"},
    {"receiveTimestamp"}, {"eventTime"}, {"timeLocal"}, {"Timestamp"}, {"timeUnixNano"},  {"EdgeStartTimestamp"},
};

// A record with both "logStream" and "source" is named by its stream, as the earlier path wins.
constexpr JsonPath kSourcePaths[] = {
    {"logStream"},  {"@logStream"},    {"logStreamName"}, {"logName"},
    {"resource", "labels", "container_name"},
    {"resourceId"}, {"Category"},      {"__source__"},    {"source"},
    {"resourceName"}, {"topic"},       {"logsetName"},    {"logGroupName"},
    {"containerName"}, {"cloud_RoleName"}, {"scriptName"}, {"rayID"},
    {"RayID"},
};

// Numbers count as well as words: {"level": 30} gives the level "30". "type" and "status" are only
// reached when the keys before them give no text, number or boolean.
constexpr JsonPath kLevelPaths[] = {
    {"level"}, {"severity"}, {"SeverityLevel"}, {"LogLevel"}, {"priority"}, {"type"}, {"status"}, {"levelName"},
};

constexpr JsonPath kOciHintPaths[] = {{"source"}, {"type"}};

// Top-level keys that name the provider of a JSON envelope, in order of precedence.
struct ProviderKeys {
  std::string_view provider;
  std::span<const std::string_view> keys;
};
constexpr std::string_view kAwsKeys[] = {"logGroup", "logStream", "logStreamName", "@logStream", "@message"};
constexpr std::string_view kGcpKeys[] = {"textPayload", "jsonPayload", "protoPayload", "logName"};
constexpr std::string_view kAzureKeys[] = {"TimeGenerated", "resourceId"};
constexpr std::string_view kAliyunKeys[] = {"__time__", "__source__"};
constexpr std::string_view kTencentKeys[] = {"logsetName", "topic"};
constexpr std::string_view kHuaweiKeys[] = {"logGroupName", "log_content"};
constexpr std::string_view kCloudflareKeys[] = {"scriptName", "rayID", "RayID", "EdgeStartTimestamp",
                                                "ClientRequestURI"};
// Keys are compared exactly, including letter case, and their mere presence decides, even with a
// null value. An object with both "logName" and "resourceId" is "gcp", because that group stands
// before "azure".
constexpr ProviderKeys kJsonProviderKeys[] = {
    {"aws", kAwsKeys},       {"gcp", kGcpKeys},         {"azure", kAzureKeys},          {"aliyun", kAliyunKeys},
    {"tencent", kTencentKeys}, {"huawei", kHuaweiKeys}, {"cloudflare", kCloudflareKeys},
};

// Keywords of the lower-cased text that name a provider, in order of precedence.
constexpr std::string_view kHuaweiWords[] = {"huaweicloud", "hcloud", "lts/", "log_content", "loggroupname"};
constexpr std::string_view kTencentWords[] = {"tencentcloud", "tccli", "cls/", "logsetname"};
constexpr std::string_view kCloudflareWords[] = {"cloudflare", "wrangler", "rayid", "scriptname"};
constexpr std::string_view kOciWords[] = {"oci", "ocid1.", "oraclecloud"};
constexpr std::string_view kAwsWords[] = {"loggroup", "logstream", "ecs/"};
constexpr std::string_view kGcpWords[] = {"textpayload", "gcloud", "logname", "googleapis.com", "projects/"};
constexpr std::string_view kAzureWords[] = {"timegenerated", "microsoft.", "resourceid"};
constexpr std::string_view kAliyunWords[] = {"__time__", "__source__", "aliyun"};
// Every word must be lower case, since infer_provider compares it with lower-cased text. Huawei
// must stay before AWS: "loggroupname" contains the AWS word "loggroup", so the other order would
// label those lines "aws".
constexpr ProviderKeys kProviderWords[] = {
    {"huawei", kHuaweiWords}, {"tencent", kTencentWords}, {"cloudflare", kCloudflareWords}, {"oci", kOciWords},
    {"aws", kAwsWords},       {"gcp", kGcpWords},         {"azure", kAzureWords},           {"aliyun", kAliyunWords},
};

// The keys an embedded HTTP request is read from.
struct AccessKeys {
  // Method, url and status must all be found under this one base; a try never borrows a field from
  // another object.
  std::string_view base;  // empty: the record object itself
  std::span<const std::string_view> ip;
  std::span<const std::string_view> method;
  std::span<const std::string_view> url;
  std::span<const std::string_view> status;
};
constexpr std::string_view kIpKeys[] = {"remoteIp", "clientIp", "ClientIP", "sourceIp", "ip"};
constexpr std::string_view kMethodKeys[] = {"requestMethod", "method", "ClientRequestMethod"};
constexpr std::string_view kUrlKeys[] = {"requestUrl", "requestUri", "url", "ClientRequestURI"};
constexpr std::string_view kStatusKeys[] = {"status", "statusCode", "EdgeResponseStatus"};
constexpr std::string_view kPayloadUrlKeys[] = {"requestUrl", "requestUri", "path", "url", "ClientRequestURI"};
constexpr std::string_view kEdgeIpKeys[] = {"ClientIP", "remoteIp", "clientIp", "sourceIp", "ip"};
constexpr std::string_view kEdgeMethodKeys[] = {"ClientRequestMethod", "requestMethod", "method"};
constexpr std::string_view kEdgeUrlKeys[] = {"ClientRequestURI", "requestUrl", "requestUri", "path", "url"};
constexpr std::string_view kEdgeStatusKeys[] = {"EdgeResponseStatus", "status", "statusCode", "elb_status_code"};
// The nested request objects are tried before the record itself, whose own "status" or "url" may
// belong to something other than a request.
constexpr AccessKeys kAccessTries[] = {
    {"httpRequest", kIpKeys, kMethodKeys, kUrlKeys, kStatusKeys},
    {"jsonPayload", kIpKeys, kMethodKeys, kPayloadUrlKeys, kStatusKeys},
    {"", kEdgeIpKeys, kEdgeMethodKeys, kEdgeUrlKeys, kEdgeStatusKeys},
};

constexpr std::string_view kInnerLogMarkers[] = {
    "INFO:", "ERROR:", "WARNING:", "Traceback", "Exception", " at ", "GET ", "POST ", "SELECT ",
    "duration:", "Connection accepted", "client disconnected", "ERROR", "WARN",
};
constexpr std::string_view kCloudSourceMarkers[] = {
    "Microsoft.", "ecs", "app", "ocid1.", "tencent", "cloudflare", "workers",
};
// Compared with the lower-cased line, so entries must be lower case. The spaces around "aliyun"
// keep host names and longer words from matching; a line that begins with the word is tested
// separately.
constexpr std::string_view kCommandMarkers[] = {
    " aliyun ", "oci logging", "tccli cls", "hcloud lts", "wrangler tail",
};

// The returned pointer refers into `value` and is valid only as long as that lives unchanged. Null
// stands for both a missing key and a value that is no object, so callers can chain lookups
// without checking types; a key holding JSON null still gives a pointer.
const json* member(const json& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  auto it = value.find(key);
  return it == value.end() ? nullptr : &*it;
}

const json* at_path(const json& value, const JsonPath& path) {
  const json* current = &value;
  for (std::string_view key : {path.k0, path.k1, path.k2}) {
    // An empty key ends the path, so {"log"} stops after one step and {"data", "content"} after
    // two.
    if (key.empty()) break;
    current = member(*current, key);
    if (current == nullptr) return nullptr;
  }
  return current;
}

// The JSON text of a boolean or a number.
std::optional<std::string> scalar_text(const json& value) {
  // A status of 200 and one of "200" end up as the same text, which the comparison in
  // synthesize_http_access_from_path relies on. Null, arrays and objects give none, and the
  // callers then move on to their next key.
  if (value.is_boolean()) return std::string(value.get<bool>() ? "true" : "false");
  if (value.is_number()) return value.dump();
  return std::nullopt;
}

// The first path that ends at a string (unchanged, even empty), a boolean or a number.
std::optional<std::string> first_json_string(const json& value, std::span<const JsonPath> paths) {
  for (const JsonPath& path : paths) {
    const json* found = at_path(value, path);
    if (found == nullptr) continue;
    // An empty string ends the search here, so {"message": "", "log": "x"} yields an empty
    // message. first_object_string differs: it passes over blank strings.
    if (found->is_string()) return found->get_ref<const std::string&>();
    // A container does not end the search: if "message" holds an object, the later paths still get
    // their turn.
    if (auto text = scalar_text(*found)) return text;
  }
  return std::nullopt;
}

// The first key of the object itself whose value is a non-blank string (trimmed), a boolean or a number.
std::optional<std::string> first_object_string(const json& object, std::span<const std::string_view> keys) {
  for (std::string_view key : keys) {
    const json* found = member(object, key);
    if (found == nullptr) continue;
    if (found->is_string()) {
      const std::string_view trimmed = text::trim(found->get_ref<const std::string&>());
      if (!trimmed.empty()) return std::string(trimmed);
      continue;
    }
    if (auto text = scalar_text(*found)) return text;
  }
  return std::nullopt;
}

// The path of an absolute http(s) URL with query and fragment; any other url trimmed but unchanged.
std::string normalize_access_path(std::string_view url) {
  const std::string_view trimmed = text::trim(url);
  if (trimmed.starts_with("http://") || trimmed.starts_with("https://")) {
    const std::size_t host = trimmed.find("://") + 3;
    const std::size_t slash = trimmed.find('/', host);
    if (slash != std::string_view::npos) return std::string(trimmed.substr(slash));
  }
  return std::string(trimmed);
}

std::optional<std::string> synthesize_http_access_from_path(const json& value, const AccessKeys& keys) {
  const json* base = keys.base.empty() ? &value : member(value, keys.base);
  if (base == nullptr) return std::nullopt;
  const auto method = first_object_string(*base, keys.method);
  const auto url = first_object_string(*base, keys.url);
  const auto status = first_object_string(*base, keys.status);
  // Without all three there is no request to describe, and the caller goes on to its next set of
  // keys. The ip alone may be missing.
  if (!method || !url || !status) return std::nullopt;
  const std::string ip = first_object_string(*base, keys.ip).value_or("-");
  const std::string_view reason = *status == "200" ? "OK" : "ERR";
  // The line follows the form of uvicorn_access_re: port 0 fills the place where digits are
  // required, the method is upper-cased because the pattern takes only A to Z, and a reason is
  // written because the pattern demands white space after the status.
  return fmt::format("INFO: {}:0 - \"{} {} HTTP/1.1\" {} {}", ip, text::to_ascii_upper(*method), normalize_access_path(*url),
                     *status, reason);
}

// A message in the shape of an application server's access line, for envelopes
// that carry an HTTP request instead of a message.
std::optional<std::string> synthesize_http_access_message(const json& value) {
  for (const AccessKeys& keys : kAccessTries) {
    if (auto line = synthesize_http_access_from_path(value, keys)) return line;
  }
  return std::nullopt;
}

std::string infer_provider_from_json(const json& value, std::string_view line) {
  for (const ProviderKeys& group : kJsonProviderKeys) {
    for (std::string_view key : group.keys) {
      if (member(value, key) != nullptr) return std::string(group.provider);
    }
  }
  // No envelope key was found. OCI records are recognised by the value of "source" or "type"
  // instead, before the word search over the raw line.
  const std::string hint = text::to_ascii_lower(first_json_string(value, kOciHintPaths).value_or(""));
  if (contains(hint, "ocid1.") || contains(hint, "oraclecloud")) return "oci";
  return infer_provider(line);
}

std::optional<CloudRecord> record_from_json(const json& value, std::string_view line) {
  // The message is settled first, since without one there is no record. A missing time becomes an
  // empty string, while a missing source or level stays unset.
  std::optional<std::string> message = first_json_string(value, kMessagePaths);
  if (!message) message = synthesize_http_access_message(value);
  if (!message) return std::nullopt;
  CloudRecord record;
  record.provider = infer_provider_from_json(value, line);
  record.time = first_json_string(value, kTimePaths).value_or("");
  record.message = std::move(*message);
  record.source = first_json_string(value, kSourcePaths);
  record.level = first_json_string(value, kLevelPaths);
  return record;
}

std::optional<CloudRecord> parse_cloud_record_from_structured(std::string_view line,
                                                              const std::vector<std::string>* csv_header) {
  // JSON goes first because its keys name their fields. A CSV row can be read only against a
  // header, so a null `csv_header` skips that step.
  if (auto record = parse_json_record(line)) return record;
  if (csv_header != nullptr) {
    if (auto record = parse_csv_record(*csv_header, line)) return record;
  }
  return parse_pipe_table_record(line);
}

std::optional<CloudRecord> parse_cloud_record_from_text_patterns(std::string_view line) {
  // The stricter pattern goes first. The next one also matches "2024-05-01T10:00:00Z ERROR ecs/app
  // card declined", but would take "ERROR" for the source.
  if (auto c = time_level_source_message_re().captures(line)) {
    // The initializers go by position: provider, time, message, source, level. Time and message
    // are both strings, so swapping them would still compile.
    return CloudRecord{infer_provider(line), std::string(c->str("time")), std::string(c->str("message")),
                       std::string(c->str("source")), std::string(c->str("level"))};
  }
  if (auto c = time_source_message_re().captures(line)) {
    // The pattern accepts almost any text after a time stamp, so both the source and the message
    // must look the part. A line that fails here yields no record, as the two patterns below need
    // a leading bracket.
    if (looks_like_cloud_source(c->str("source")) && looks_like_inner_log(c->str("message"))) {
      return CloudRecord{"aws", std::string(c->str("time")), std::string(c->str("message")),
                         std::string(c->str("source")), std::nullopt};
    }
  }
  if (auto c = lambda_line_re().captures(line)) {
    return CloudRecord{"aws", std::string(c->str("time")), std::string(c->str("message")),
                       std::string(c->str("source")), std::string(c->str("level"))};
  }
  if (auto c = bracket_time_level_re().captures(line)) {
    return CloudRecord{"cloud", std::string(c->str("time")), std::string(c->str("message")), std::nullopt,
                       std::string(c->str("level"))};
  }
  return std::nullopt;
}

// The record of a line that is one JSON object `accept` takes; none for any
// other line. Only an object can yield a record: every lookup is by key.
template <typename Accept>
std::optional<CloudRecord> json_object_record(std::string_view line, Accept accept) {
  const std::string_view trimmed = text::trim(line);
  if (trimmed.empty() || trimmed.front() != '{') return std::nullopt;
  // The depth is checked on the raw text, before a tree is built from it.
  if (text::json_nesting_deeper_than(line, text::kMaxRecordJsonDepth)) return std::nullopt;
  try {
    // Malformed text gives a discarded value instead of an exception, and is_object is false for
    // it. Text after the closing brace also makes the parse fail, so only a line that is one whole
    // object passes.
    const json value = json::parse(line.begin(), line.end(), nullptr, /*allow_exceptions=*/false);
    if (!value.is_object() || !accept(value)) return std::nullopt;
    return record_from_json(value, line);
  } catch (const std::exception&) {
    // A value the reader rejects is simply no JSON record.
    return std::nullopt;
  }
}

}  // namespace

// The date and time must be joined by "T"; fractions and zones are taken by \S+. The Regex is
// built on the first call and never destroyed, so the reference stays valid until the process
// ends. The same holds for the patterns below.
const Regex& time_source_message_re() {
  static const Regex& re = *new Regex(R"(^(?P<time>\d{4}-\d{2}-\d{2}T\S+)\s+(?P<source>\S+)\s+(?P<message>.+)$)");
  return re;
}

const Regex& time_level_source_message_re() {
  static const Regex& re = *new Regex(
      R"(^(?P<time>\d{4}-\d{2}-\d{2}T\S+)\s+(?P<level>INFO|WARN|WARNING|ERROR|DEBUG|TRACE|CRITICAL|NOTICE)\s+)"
      R"((?P<source>\S+)\s+(?P<message>.+)$)");
  return re;
}

// The ip class includes the colon for IPv6, so the last colon followed by digits separates the
// port.
const Regex& uvicorn_access_re() {
  static const Regex& re = *new Regex(
      R"(^(?P<level>[A-Z]+):\s+(?P<ip>[\da-fA-F:\.]+):\d+\s+-\s+"(?P<method>[A-Z]+)\s+(?P<path>[^\s"]+)\s+)"
      R"(HTTP/[0-9.]+"\s+(?P<status>\d{3})\s+(?P<reason>.*)$)");
  return re;
}

// Matches "[INFO] 2024-05-01T10:00:00Z 4f2a-91 message": the time must end in "Z", and the source
// is an id of lower-case hex digits and dashes.
const Regex& lambda_line_re() {
  static const Regex& re =
      *new Regex(R"(^\[(?P<level>[A-Z]+)\]\s+(?P<time>\d{4}-\d{2}-\d{2}T\S+Z)\s+(?P<source>[a-f0-9\-]+)\s+)"
                 R"((?P<message>.+)$)");
  return re;
}

// Here the time has a space instead of "T" and needs a comma with fractional digits, as in
// "[2024-05-01 10:00:00,123] ERROR: card declined".
const Regex& bracket_time_level_re() {
  static const Regex& re = *new Regex(
      R"(^\[(?P<time>\d{4}-\d{2}-\d{2}\s\d{2}:\d{2}:\d{2},\d+)\]\s+(?P<level>[A-Z]+):\s+(?P<message>.+)$)");
  return re;
}

std::optional<CloudRecord> parse_cloud_record(std::string_view line, const std::vector<std::string>* csv_header) {
  const std::string_view trimmed = text::trim(line);
  if (trimmed.empty()) return std::nullopt;
  // These lines must be dropped before any reader sees them, or a table rule or an echoed command
  // could become a record.
  if (is_table_noise(trimmed) || is_cloud_command_line(trimmed)) return std::nullopt;
  if (auto record = parse_cloud_record_from_structured(trimmed, csv_header)) return record;
  return parse_cloud_record_from_text_patterns(trimmed);
}

// Stricter than parse_json_record: an object must carry a key from kJsonProviderKeys, so an
// application's own {"message": "x"} is refused. A key alone is not enough, as record_from_json
// still needs a message.
std::optional<CloudRecord> parse_envelope_record(std::string_view line) {
  return json_object_record(line, [](const json& value) {
    return std::any_of(std::begin(kJsonProviderKeys), std::end(kJsonProviderKeys), [&](const ProviderKeys& group) {
      return std::any_of(group.keys.begin(), group.keys.end(),
                         [&](std::string_view key) { return member(value, key) != nullptr; });
    });
  });
}

std::optional<CloudRecord> parse_json_record(std::string_view line) {
  return json_object_record(line, [](const json&) { return true; });
}

std::string infer_provider(std::string_view text) {
  const std::string lower = text::to_ascii_lower(text);
  for (const ProviderKeys& group : kProviderWords) {
    if (text::contains_any(lower, group.keys)) return std::string(group.provider);
  }
  // The generic name marks an unknown provider; has_provider_json_line does not count it as
  // evidence of a cloud log.
  return "cloud";
}

bool is_cloud_command_line(std::string_view line) {
  const std::string lower = text::to_ascii_lower(line);
  // The two words are tested separately so that options may stand between them, as in "aws
  // --profile dev logs tail".
  if (contains(lower, "aws ") && contains(lower, " logs ")) return true;
  if (contains(lower, "gcloud logging") || contains(lower, "az monitor")) return true;
  if (lower.starts_with("aliyun ")) return true;
  return text::contains_any(lower, kCommandMarkers);
}

bool looks_like_inner_log(std::string_view text) { return text::contains_any(text::trim(text), kInnerLogMarkers); }

bool looks_like_cloud_source(std::string_view text) {
  return contains(text, "/") || text::contains_any(text, kCloudSourceMarkers);
}

}  // namespace brevitron::cloud_log

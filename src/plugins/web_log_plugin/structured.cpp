#include "plugins/web_log_plugin/structured.hpp"

#include "core/common/regex.hpp"
#include "core/text/ascii.hpp"
#include "core/text/json_nesting.hpp"
#include "core/text/lines.hpp"
#include "core/text/unicode.hpp"
#include "core/text/utf8.hpp"
#include "core/text/whitespace.hpp"
#include "plugins/web_log_plugin/records.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <limits>

namespace brevitron::web_log {
namespace {

using nlohmann::json;

// Walks one CSV line, calling `on_char(c)` for every byte that belongs to a
// cell and `on_end()` at every cell end (the last one included). Quotes and
// commas are ASCII, so walking bytes never splits a UTF-8 character.
template <typename OnChar, typename OnEnd>
void walk_csv(std::string_view line, OnChar on_char, OnEnd on_end) {
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '"') {
      if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
        on_char('"');
        ++i;
      } else {
        quoted = !quoted;
      }
    } else if (c == ',' && !quoted) {
      on_end();
    } else {
      on_char(c);
    }
  }
  on_end();
}

// Whether a cell of `line` can contain `word` (ASCII lower case) once read and
// lower-cased: a cell's letters stand in the line in order, with only the
// quote characters the reading drops between them, in any ASCII case.
bool holds_cell_word(std::string_view line, std::string_view word) {
  const auto lower = [](char c) { return text::ascii_lower(c); };
  // A match opens with the word's first letter in either case: the search
  // steps from one such byte to the next instead of trying every place of a
  // line that is, in most logs, no header at all.
  const char first = word.front();
  const char upper = first >= 'a' && first <= 'z' ? static_cast<char>(first - 'a' + 'A') : first;
  std::size_t next_first = line.find(first);
  std::size_t next_upper = line.find(upper);
  while (next_first != std::string_view::npos || next_upper != std::string_view::npos) {
    const std::size_t start = std::min(next_first, next_upper);
    if (start == next_first) next_first = line.find(first, start + 1);
    if (start == next_upper) next_upper = line.find(upper, start + 1);
    std::size_t at = start;
    std::size_t matched = 0;
    while (matched < word.size() && at < line.size()) {
      if (lower(line[at]) == word[matched]) {
        ++matched;
      } else if (line[at] != '"' || matched == 0) {
        break;
      }
      ++at;
    }
    if (matched == word.size()) return true;
  }
  return false;
}

std::size_t csv_cell_count(std::string_view line) {
  // Counting needs only whether each comma stands inside quotes. Flipping at
  // every quote gives the same answer as walk_csv: a doubled quote inside
  // quotes flips twice and leaves the state as reading it does.
  // Most lines hold no comma at all: one cell, whatever their quotes.
  if (!line.contains(',')) return 1;
  std::size_t cells = 1;
  bool quoted = false;
  std::size_t pos = 0;
  while (pos < line.size()) {
    const std::size_t quote = std::min(line.find('"', pos), line.size());
    if (!quoted) cells += static_cast<std::size_t>(std::count(line.begin() + pos, line.begin() + quote, ','));
    quoted = !quoted;
    pos = quote + 1;
  }
  return cells;
}

// The column index under the first of `names`: exact pass, then (for CSV) a substring pass.
template <typename Columns>
std::optional<std::size_t> find_column(const Columns& columns, std::initializer_list<std::string_view> names,
                                       bool substring_pass) {
  for (std::string_view name : names) {
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (columns[i] == name) return i;
    }
  }
  if (!substring_pass) return std::nullopt;
  for (std::string_view name : names) {
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (std::string_view(columns[i]).find(name) != std::string_view::npos) return i;
    }
  }
  return std::nullopt;
}

bool contains(std::string_view hay, std::string_view needle) { return hay.find(needle) != std::string_view::npos; }

// The JSON string reached by following `keys` from `value`; null when a step
// is no object, a key is missing, or the value reached is no string.
const std::string* json_string(const json& value, std::initializer_list<std::string_view> keys) {
  const json* at = &value;
  for (std::string_view key : keys) {
    if (!at->is_object()) return nullptr;
    auto it = at->find(key);
    if (it == at->end()) return nullptr;
    at = &*it;
  }
  return at->is_string() ? &at->get_ref<const std::string&>() : nullptr;
}

// The first of several single-key lookups that finds a string.
const std::string* first_string(const json& value, std::initializer_list<std::string_view> keys) {
  for (std::string_view key : keys) {
    if (const std::string* s = json_string(value, {key})) return s;
  }
  return nullptr;
}

// A status-like value: a JSON string as is, or an integer that fits a signed 64-bit value.
std::optional<std::string> json_status(const json& object, std::string_view key) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(key);
  if (it == object.end()) return std::nullopt;
  if (it->is_string()) return it->get_ref<const std::string&>();
  if (it->is_number_integer() && !it->is_number_unsigned()) return std::to_string(it->get<std::int64_t>());
  if (it->is_number_unsigned()) {
    const auto value = it->get<std::uint64_t>();
    if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::to_string(value);
  }
  return std::nullopt;
}

std::optional<std::string> first_status(const json& object, std::initializer_list<std::string_view> keys) {
  for (std::string_view key : keys) {
    if (auto s = json_status(object, key)) return s;
  }
  return std::nullopt;
}

// The method and target of a whole request line, "GET /a?b=1 HTTP/1.1", as
// nginx's JSON logs hold it in one member; none for any other text ("GARBAGE"
// of a bad request, say).
struct RequestLine {
  std::string_view method;
  std::string_view target;
};

std::optional<RequestLine> split_request_line(const std::string* line) {
  if (line == nullptr) return std::nullopt;
  const std::string_view t = *line;
  const std::size_t first = t.find(' ');
  const std::size_t last = t.rfind(' ');
  if (first == std::string_view::npos || first == 0 || last == first) return std::nullopt;
  const std::string_view method = t.substr(0, first);
  const std::string_view target = t.substr(first + 1, last - first - 1);
  if (!std::all_of(method.begin(), method.end(), [](char c) { return c >= 'A' && c <= 'Z'; })) return std::nullopt;
  if (target.empty() || target.find(' ') != std::string_view::npos || !t.substr(last + 1).starts_with("HTTP/")) {
    return std::nullopt;
  }
  return RequestLine{method, target};
}

// The first of `keys` that holds a duration in seconds, written as a number
// (0.005) or as text ("0.005"); nginx writes a list ("0.004, 0.391", "0.002 :
// 0.010") when a request went to several upstreams, whose time is their sum.
std::optional<std::uint64_t> first_seconds_ms(const json& object, std::initializer_list<std::string_view> keys) {
  for (std::string_view key : keys) {
    const auto it = object.find(key);
    if (it == object.end()) continue;
    if (it->is_number()) return parse_duration_ms(fmt::format("{}", it->get<double>()));
    if (!it->is_string()) continue;
    if (const std::optional<std::uint64_t> total = summed_seconds_ms(it->get_ref<const std::string&>())) return total;
  }
  return std::nullopt;
}

// The first of `keys` that holds a count of units of `seconds_per_unit`
// seconds (0.001 for milliseconds), as a number or as text.
std::optional<std::uint64_t> first_scaled_ms(const json& object, std::initializer_list<std::string_view> keys,
                                             double seconds_per_unit) {
  for (std::string_view key : keys) {
    const auto it = object.find(key);
    if (it == object.end()) continue;
    std::optional<std::uint64_t> ms;
    if (it->is_number()) ms = parse_scaled_ms(fmt::format("{}", it->get<double>()), seconds_per_unit);
    if (it->is_string()) ms = parse_scaled_ms(it->get_ref<const std::string&>(), seconds_per_unit);
    if (ms) return ms;
  }
  return std::nullopt;
}

// The request's duration under the names web servers and proxies give it:
// in seconds (nginx's variables, shortened ones), in milliseconds or in
// microseconds (Apache's %D) where the name says so. The request's own time
// first: an upstream's leaves out the proxy's share.
std::optional<std::uint64_t> json_duration_ms(const json& v) {
  if (auto ms = first_seconds_ms(v, {"request_time", "rt", "reqtime", "response_time", "duration", "latency",
                                     "elapsed", "request_duration"})) {
    return ms;
  }
  if (auto ms = first_scaled_ms(v, {"duration_ms", "request_time_ms", "response_time_ms", "latency_ms", "elapsed_ms",
                                    "time_ms", "took_ms", "rt_ms", "durationMs", "latencyMs", "responseTimeMs"},
                                0.001)) {
    return ms;
  }
  if (auto ms = first_scaled_ms(v, {"duration_us", "request_time_us", "duration_micros", "time_us", "time_taken_us",
                                    "request_duration_us", "microseconds", "time_taken_microseconds", "D"},
                                0.000001)) {
    return ms;
  }
  if (auto ms = first_scaled_ms(v, {"event_duration", "duration_ns"}, 0.000000001)) return ms;
  return first_seconds_ms(v, {"upstream_response_time", "urt", "upstream_time"});
}

// Whether a value may be a client's address: an IPv4 or IPv6 address, perhaps
// with a port, and nothing else.
bool address_shaped(std::string_view value) {
  if (value.empty() || value.size() > 64) return false;
  const bool separated = value.find('.') != std::string_view::npos || value.find(':') != std::string_view::npos;
  return separated && std::all_of(value.begin(), value.end(), [](char c) {
           return text::is_ascii_hex(c) || c == '.' || c == ':' || c == '[' || c == ']';
         });
}

// A date with its time of day as a log writes it ("2026-12-17T16:47:08+00:00",
// "17/Dec/2026:16:47:08 +0000"): a digit first, a date separator and a ':'.
bool date_time_shaped(std::string_view value) {
  return !value.empty() && text::is_ascii_digit(value.front()) && value.find(':') != std::string_view::npos &&
         value.find_first_of("-/") != std::string_view::npos;
}

// A member read by the words its name holds, where no known name is there:
// the first string under a key that holds one of `words` (ASCII, any case)
// and none of `unless`, and whose value `fits`.
template <typename Fits>
const std::string* string_named_like(const json& v, std::initializer_list<std::string_view> words,
                                     std::initializer_list<std::string_view> unless, Fits fits) {
  for (auto it = v.begin(); it != v.end(); ++it) {
    if (!it->is_string() || !fits(it->get_ref<const std::string&>())) continue;
    const std::string key = text::to_ascii_lower(it.key());
    const auto has = [&](std::string_view w) { return key.find(w) != std::string::npos; };
    if (std::any_of(words.begin(), words.end(), has) && std::none_of(unless.begin(), unless.end(), has)) {
      return &it.value().get_ref<const std::string&>();
    }
  }
  return nullptr;
}

// Whether a member name is the upstream's: "upstream_addr", "up", "up_time".
bool upstream_named(std::string_view lower_key) {
  return lower_key.starts_with("upstream") || lower_key == "up" || lower_key.starts_with("up_") ||
         lower_key.starts_with("backend");
}

bool holds_any(std::string_view lower_key, std::initializer_list<std::string_view> words) {
  return std::any_of(words.begin(), words.end(),
                     [&](std::string_view w) { return lower_key.find(w) != std::string_view::npos; });
}

// A duration under a name no list above knows, read by the words the name
// holds ("dur", "up_time"): in milliseconds or microseconds where the name
// ends so, else in seconds. `upstream` picks the upstream's time or the
// request's own.
// The bytes of the response under a name no list above knows, read by the
// words the name holds ("sent", "resp_bytes"): never the request's, the
// upstream's or the headers' size, and only digits.
std::optional<std::string> bytes_named_like(const json& v) {
  for (auto it = v.begin(); it != v.end(); ++it) {
    const std::string key = text::to_ascii_lower(it.key());
    if (key != "sent" && !holds_any(key, {"bytes", "size"})) continue;
    if (upstream_named(key) || holds_any(key, {"req", "recv", "received", "header", "_in", "in_"})) continue;
    std::optional<std::string> value = json_status(v, it.key());
    if (value && !value->empty() && std::all_of(value->begin(), value->end(), text::is_ascii_digit)) return value;
  }
  return std::nullopt;
}

std::optional<std::uint64_t> duration_named_like(const json& v, bool upstream) {
  for (auto it = v.begin(); it != v.end(); ++it) {
    const std::string key = text::to_ascii_lower(it.key());
    if (upstream_named(key) != upstream || holds_any(key, {"stamp", "local", "iso", "date", "status", "addr"})) {
      continue;
    }
    const bool timed = upstream ? holds_any(key, {"time", "rt", "dur", "latency", "elapsed"})
                                : holds_any(key, {"dur", "latency", "elapsed", "took", "req_time", "resp_time"});
    if (!timed) continue;
    std::string written;
    if (it->is_number()) {
      written = fmt::format("{}", it->get<double>());
    } else if (it->is_string()) {
      written = it->get<std::string>();
    } else {
      continue;
    }
    std::optional<std::uint64_t> ms;
    if (key.ends_with("ms")) {
      ms = parse_scaled_ms(written, 0.001);
    } else if (key.ends_with("us")) {
      ms = parse_scaled_ms(written, 0.000001);
    } else {
      ms = summed_seconds_ms(written);
    }
    if (ms) return ms;
  }
  return std::nullopt;
}

// The upstream's address or status under a name no list above knows ("up",
// "up_status"): a member named for the upstream whose value fits.
const std::string* upstream_named_like(const json& v, bool status) {
  for (auto it = v.begin(); it != v.end(); ++it) {
    if (!it->is_string()) continue;
    const std::string key = text::to_ascii_lower(it.key());
    if (!upstream_named(key) || holds_any(key, {"time", "rt", "dur", "latency"})) continue;
    const bool names_status = holds_any(key, {"status", "code"}) || key.ends_with("_st");
    if (names_status == status) return &it.value().get_ref<const std::string&>();
  }
  return nullptr;
}

std::string or_dash(const std::string* s) { return s != nullptr ? *s : std::string("-"); }
std::string or_dash(std::optional<std::string> s) { return s ? std::move(*s) : std::string("-"); }

std::optional<WebAccessRecord> flat_json_record(const json& v, std::string_view line) {
  // An envelope whose message field carries a text access line.
  if (const std::string* message = first_string(v, {"message", "log", "textPayload"})) {
    const std::string* source = first_string(v, {"cloud", "provider"});
    if (source == nullptr) source = json_string(v, {"resource", "type"});
    const std::string* time = first_string(v, {"timestamp", "@timestamp", "time"});
    auto record = parse_access_message(*message, source != nullptr ? std::string_view(*source) : "JSON",
                                       time != nullptr ? std::optional<std::string_view>(*time) : std::nullopt,
                                       line);
    if (record) return record;
  }

  WebAccessRecord r;
  std::string url;
  if (const auto found = v.find("httpRequest"); found != v.end()) {
    const json& request = *found;
    auto status = json_status(request, "status");
    if (!status) return std::nullopt;
    r.source = std::string("GCP_HTTP");
    r.status = std::move(*status);
    url = or_dash(json_string(v, {"httpRequest", "requestUrl"}));
    const std::string* time = json_string(v, {"timestamp"});
    r.time = time != nullptr ? compact_time(*time) : std::string("-");
    r.ip = or_dash(json_string(v, {"httpRequest", "remoteIp"}));
    const std::string* method = json_string(v, {"httpRequest", "requestMethod"});
    r.method = method != nullptr ? *method : std::string("GET");
    r.bytes = or_dash(json_status(request, "responseSize"));
    r.referer = or_dash(json_string(v, {"httpRequest", "referer"}));
    r.ua = or_dash(json_string(v, {"httpRequest", "userAgent"}));
    if (const std::string* latency = json_string(v, {"httpRequest", "latency"})) {
      r.duration_ms = parse_duration_ms(*latency);
    }
  } else {
    // A web server's JSON log names its members as its configuration chose:
    // nginx's variable names, shortened ones ("remote", "ua", "rt"), others'
    // ("client_ip", "code").
    const std::string* method =
        first_string(v, {"request_method", "method", "ClientRequestMethod", "http_method", "verb",
                         "http_request_method"});
    const std::optional<RequestLine> request =
        method == nullptr ? split_request_line(first_string(v, {"request", "req", "request_line", "requestLine"}))
                          : std::nullopt;
    if (method == nullptr && !request) return std::nullopt;
    auto status = first_status(v, {"status", "EdgeResponseStatus", "response_status", "status_code", "statusCode",
                                   "response_code", "http_status", "code", "response", "sc_status", "http_code",
                                   "httpStatus", "resp_status", "http_status_code", "http_response_status_code",
                                   "response_status_code"});
    if (!status) return std::nullopt;
    r.method = method != nullptr ? *method : std::string(request->method);
    r.status = std::move(*status);
    url = or_dash(first_string(v, {"request_uri", "path", "uri", "ClientRequestURI", "url", "request_path",
                                   "request_url", "requestUri", "target", "endpoint", "http_path",
                                   "http_uri", "http_url", "url_path", "url_original"}));
    if (request && url == "-") url = request->target;
    // An application's record that logs a method and a status beside its
    // message ("handled", a caller, an id) is no access record unless it
    // names what was requested: a summary of it would invent the target and
    // drop the message.
    if (url == "-") return std::nullopt;
    const std::string* source = first_string(v, {"source", "provider"});
    r.source = source != nullptr ? *source : std::string("JSON_ACCESS");
    const std::string* time = first_string(
        v, {"time_local", "time", "timestamp", "EdgeStartTimestamp", "time_iso8601", "@timestamp", "ts", "datetime"});
    // Under another name ("@t", "logged_at", "when"): a member named for a
    // time whose value is a date and a time, never a duration or an address;
    // failing that, the one member whose value has that shape.
    if (time == nullptr) {
      time = string_named_like(v, {"time", "stamp", "date", "@t", "ts", "_at", "when"}, {"upstream", "addr", "up_"},
                               date_time_shaped);
    }
    if (time == nullptr) time = string_named_like(v, {""}, {"upstream", "addr", "up_"}, date_time_shaped);
    r.time = time != nullptr ? compact_time(*time) : std::string("-");
    const std::string* ip =
        first_string(v, {"remote_addr", "client_ip", "ClientIP", "remote", "remote_ip", "client", "clientip",
                         "client_addr", "ip", "remoteIP", "remote_host", "realip_remote_addr", "remoteAddr", "clientIp",
                         "client_address", "src_ip", "source_ip", "peer", "source_address"});
    if (ip == nullptr) {
      ip = string_named_like(v, {"client", "remote", "ip", "addr"}, {"upstream", "server", "host"}, address_shaped);
    }
    r.ip = or_dash(ip);
    std::optional<std::string> bytes = first_status(
        v, {"body_bytes_sent", "bytes", "EdgeResponseBytes", "bytes_sent", "size", "response_size", "body_bytes"});
    if (!bytes) bytes = bytes_named_like(v);
    r.bytes = or_dash(std::move(bytes));
    r.referer = or_dash(first_string(v, {"http_referer", "referer", "referrer", "ref"}));
    const std::string* ua = first_string(
        v, {"http_user_agent", "user_agent", "ClientRequestUserAgent", "ua", "agent", "useragent", "userAgent",
            "user_agent_original"});
    if (ua == nullptr) ua = string_named_like(v, {"agent"}, {}, [](std::string_view) { return true; });
    r.ua = or_dash(ua);
    r.duration_ms = json_duration_ms(v);
    if (!r.duration_ms) r.duration_ms = duration_named_like(v, false);
    const std::string* upstream = first_string(
        v, {"upstream_addr", "upstream", "upstream_address", "upstream_host", "upstream_server", "backend_addr"});
    if (upstream == nullptr) upstream = upstream_named_like(v, false);
    if (upstream != nullptr && *upstream != "-") r.upstream = *upstream;
    if (auto upstream_status = first_status(v, {"upstream_status", "ustatus", "upstream_code"})) {
      if (*upstream_status != "-") r.upstream_status = std::move(*upstream_status);
    } else if (const std::string* named = upstream_named_like(v, true); named != nullptr && *named != "-") {
      r.upstream_status = *named;
    }
    r.upstream_ms = first_seconds_ms(v, {"upstream_response_time", "urt", "upstream_time", "upstream_rt"});
    if (!r.upstream_ms) r.upstream_ms = duration_named_like(v, true);
  }
  r.path = path_from_url(url);
  r.reason = status_reason(r.status);
  r.raw_line = line;
  return r;
}

// Objects nested deeper than this inside a record are not read for fields.
constexpr int kMaxFieldGroupDepth = 3;

bool holds_object_member(const json& v) {
  return std::any_of(v.begin(), v.end(), [](const json& member) { return member.is_object(); });
}

void add_joined_members(const json& group, const std::string& prefix, int depth, json& flat) {
  for (auto it = group.begin(); it != group.end(); ++it) {
    const std::string joined = prefix + it.key();
    if (it->is_object()) {
      if (depth < kMaxFieldGroupDepth) add_joined_members(*it, joined + "_", depth + 1, flat);
    } else if (!flat.contains(joined)) {
      flat[joined] = *it;
    }
  }
}

// A JSON access log may group its fields ("http": {"method": ..., "path": ...},
// "client": {"ip": ...}, "user_agent": {"original": ...}). Each grouped field
// is read under its joined name ("http_method", "user_agent_original"); a
// member written so at the top wins. A field's bare name is not enough: an
// "event": {"duration": ...} counts nanoseconds, no request time in seconds.
json with_grouped_fields(const json& v) {
  json flat = v;
  for (auto it = v.begin(); it != v.end(); ++it) {
    if (it->is_object()) add_joined_members(*it, it.key() + "_", 1, flat);
  }
  return flat;
}

std::optional<WebAccessRecord> json_record(const json& v, std::string_view line) {
  if (v.contains("httpRequest") || !holds_object_member(v)) return flat_json_record(v, line);
  return flat_json_record(with_grouped_fields(v), line);
}

bool is_wrapper_label(std::string_view label) {
  if (label.empty() || label.size() > 32) return false;
  for (std::size_t pos = 0; pos < label.size();) {
    const char32_t c = text::decode_at(label, pos);
    if (c != '-' && c != '_' && !text::is_alphanumeric(c)) return false;
  }
  return true;
}

// A trimmed line that no reader takes: blank, a comment, or table decoration.
bool never_a_record(std::string_view t) { return t.empty() || t.front() == '#' || is_cloudwatch_table_noise(t); }

// The record of a trimmed line in one of the structured forms, tried in turn.
std::optional<WebAccessRecord> parse_structured_record(std::string_view t, const CsvState* csv, const CsvState* w3c) {
  if (w3c != nullptr) {
    if (auto r = parse_w3c_record(t, *w3c)) return r;
  }
  if (csv != nullptr) {
    if (auto r = parse_csv_record(t, *csv)) return r;
  }
  if (auto r = parse_wrapped_record(t)) return r;
  if (auto r = parse_json_record(t)) return r;
  return parse_key_value_record(t);
}

}  // namespace

std::optional<WebAccessRecord> parse_access_record(std::string_view line, const CsvState* csv, const CsvState* w3c,
                                                   CombinedMatch* seen) {
  const std::string_view t = text::trim(line);
  if (never_a_record(t)) return std::nullopt;
  if (auto r = parse_structured_record(t, csv, w3c)) return r;
  return parse_access_message(t, "WEB", std::nullopt, line, seen);
}

bool read_trimmed_access_record(std::string_view line, std::string_view t, const CsvState* csv, const CsvState* w3c,
                                CombinedMatch* seen, RecordList& into) {
  if (auto r = parse_structured_record(t, csv, w3c)) {
    into.add(std::move(*r));
    return true;
  }
  return read_access_message(t, "WEB", std::nullopt, line, seen, into);
}

bool is_access_record(std::string_view line, const CsvState* csv, const CsvState* w3c, CombinedMatch* seen) {
  const std::string_view t = text::trim(line);
  if (never_a_record(t)) return false;
  return parse_structured_record(t, csv, w3c).has_value() || is_access_message(t, seen);
}

std::optional<WebAccessRecord> parse_w3c_record(std::string_view line, const CsvState& fields) {
  const std::vector<std::string>& names = fields.columns;
  const std::vector<std::string_view> values = split_w3c_line(line);
  if (values.size() < names.size()) return std::nullopt;
  auto method = w3c_value(names, values, {"cs-method"});
  auto status = w3c_value(names, values, {"sc-status"});
  auto stem = w3c_value(names, values, {"cs-uri-stem", "cs-uri"});
  if (!method || !status || !stem) return std::nullopt;

  const auto query = w3c_value(names, values, {"cs-uri-query"});
  const std::string url = (!query || query->empty() || *query == "-") ? *stem : fmt::format("{}?{}", *stem, *query);
  const auto date = w3c_value(names, values, {"date"});
  const auto time = w3c_value(names, values, {"time"});

  WebAccessRecord r;
  r.time = text::collapse_whitespace(fmt::format("{} {}", date.value_or(""), time.value_or("")));
  const bool edge = std::any_of(names.begin(), names.end(), [](const std::string& n) { return n.starts_with("x-edge-"); });
  const bool iis = std::find(names.begin(), names.end(), "s-sitename") != names.end();
  r.source = edge ? "CloudFront" : (iis ? "IIS_W3C" : "W3C");
  r.ip = or_dash(w3c_value(names, values, {"c-ip", "client-ip", "x-forwarded-for"}));
  r.bytes = or_dash(w3c_value(names, values, {"sc-bytes", "bytes"}));
  const auto referer = w3c_value(names, values, {"cs(referer)"});
  r.referer = referer ? compact_w3c_text(*referer) : std::string("-");
  const auto ua = w3c_value(names, values, {"cs(user-agent)", "user-agent"});
  r.ua = ua ? compact_w3c_text(*ua) : std::string("-");
  if (const auto taken = w3c_value(names, values, {"time-taken"})) {
    // IIS logs time-taken in milliseconds; other W3C writers in seconds.
    r.duration_ms = r.source == "IIS_W3C" ? parse_u64(*taken) : parse_duration_ms(*taken);
  }
  r.method = std::move(*method);
  r.status = std::move(*status);
  r.path = path_from_url(url);
  r.reason = status_reason(r.status);
  r.raw_line = line;
  return r;
}

std::optional<WebAccessRecord> parse_csv_record(std::string_view line, const CsvState& header) {
  const std::vector<std::string>& columns = header.columns;
  if (csv_cell_count(line) != columns.size()) return std::nullopt;
  const std::vector<std::string> cells = split_csv_line(line);

  if (auto message = csv_value(columns, cells, {"message", "log", "textpayload"})) {
    const auto source = csv_value(columns, cells, {"provider", "cloud", "source"});
    const auto time = csv_value(columns, cells, {"timestamp", "time"});
    return parse_access_message(*message, source ? std::string_view(*source) : "CSV",
                                time ? std::optional<std::string_view>(*time) : std::nullopt, line);
  }

  auto method = csv_value(columns, cells, {"method", "request_method", "clientrequestmethod"});
  auto path = csv_value(columns, cells, {"path", "uri", "request_uri", "clientrequesturi", "url"});
  auto status = csv_value(columns, cells, {"status", "response_status", "edgeresponsestatus"});
  if (!method || !path || !status) return std::nullopt;

  WebAccessRecord r;
  auto source = csv_value(columns, cells, {"provider", "source"});
  r.source = source ? std::move(*source) : std::string("CSV_ACCESS");
  const auto time = csv_value(columns, cells, {"timestamp", "time"});
  r.time = time ? compact_time(*time) : std::string("-");
  r.ip = or_dash(csv_value(columns, cells, {"ip", "remote_addr", "client_ip", "clientip"}));
  r.bytes = or_dash(csv_value(columns, cells, {"bytes", "body_bytes_sent"}));
  r.referer = or_dash(csv_value(columns, cells, {"referer", "http_referer"}));
  r.ua = or_dash(csv_value(columns, cells, {"user_agent", "ua", "http_user_agent", "clientrequestuseragent"}));
  if (const auto duration =
          csv_value(columns, cells, {"request_time", "duration", "latency", "upstream_response_time"})) {
    r.duration_ms = parse_duration_ms(*duration);
  }
  r.method = std::move(*method);
  r.path = path_from_url(*path);
  r.status = std::move(*status);
  r.reason = status_reason(r.status);
  r.raw_line = line;
  return r;
}

std::optional<WebAccessRecord> parse_wrapped_record(std::string_view line) {
  // Every text access pattern holds a quote, and each wrapper's message is
  // made of the line's bytes (a CSV cell drops quotes but never adds one):
  // a wrapper without a quote holds no access line. Looked for only once the
  // line may be a wrapper, which most lines are not.
  const auto quoted = [&] { return line.contains('"'); };
  // Count first: most lines are no three-cell rows, and counting allocates
  // nothing. Three cells need two commas, which many lines have not (an
  // access line's agent holds one at most, most often): two searches cost
  // less than counting.
  const auto two_commas = [&] {
    const std::size_t first = line.find(',');
    return first != std::string_view::npos && line.find(',', first + 1) != std::string_view::npos;
  };
  if (two_commas() && csv_cell_count(line) == 3 && quoted()) {
    const std::vector<std::string> cells = split_csv_line(line);
    if (contains(cells[0], ":") && is_wrapper_label(cells[1])) {
      if (auto r = parse_access_message(cells[2], cells[1], std::string_view(cells[0]), line)) return r;
    }
  }
  // Both patterns are anchored; the first bytes rule them out for most lines.
  if (auto c = may_start_dashed_date(line) && quoted() ? cloudwatch_stream_re().captures(line) : std::nullopt) {
    const std::string source = fmt::format("AWS:{}", compact_stream(c->str(CloudwatchStreamGroup::kStream)));
    return parse_access_message(c->str(CloudwatchStreamGroup::kMessage), source, c->str(CloudwatchStreamGroup::kTime),
                                line);
  }
  if (auto c = line.starts_with('|') && quoted() ? cloudwatch_table_re().captures(line) : std::nullopt) {
    return parse_access_message(c->str(CloudwatchTableGroup::kMessage), "CLOUD_TABLE",
                                c->str(CloudwatchTableGroup::kTime), line);
  }
  return std::nullopt;
}

std::optional<WebAccessRecord> parse_json_record(std::string_view line) {
  // Only an object can hold the keys read below; anything else needs no parse.
  if (line.empty() || line.front() != '{') return std::nullopt;
  if (text::json_nesting_deeper_than(line, text::kMaxRecordJsonDepth)) return std::nullopt;
  try {
    const json v = json::parse(line.begin(), line.end(), nullptr, /*allow_exceptions=*/false);
    if (!v.is_object()) return std::nullopt;
    return json_record(v, line);
  } catch (const std::exception&) {
    // A value the reader rejects is simply no JSON access line.
    return std::nullopt;
  }
}

namespace {

bool is_field_name_byte(char c) { return text::is_ascii_alnum(c) || c == '_' || c == '.' || c == '-' || c == '@'; }

// The value of one field at `pos`, quoted ("a b", with \" and \\ for a
// quote and a backslash) or bare up to the next blank; `pos` moves past it.
std::optional<std::string> field_value(std::string_view line, std::size_t& pos) {
  if (pos < line.size() && line[pos] == '"') {
    std::string value;
    for (++pos; pos < line.size(); ++pos) {
      const char c = line[pos];
      if (c == '"') {
        ++pos;
        return value;
      }
      if (c == '\\' && pos + 1 < line.size() && (line[pos + 1] == '"' || line[pos + 1] == '\\')) ++pos;
      value.push_back(line[pos]);
    }
    return std::nullopt;  // a quote never closed
  }
  const std::size_t end = std::min(line.find(' ', pos), line.size());
  std::string value(line.substr(pos, end - pos));
  pos = end;
  if (value.find('"') != std::string::npos) return std::nullopt;
  return value;
}

// Fewer fields than this make no access record: method, target, status and a
// client or time at least.
constexpr std::size_t kMinKeyValueFields = 4;

}  // namespace

std::optional<WebAccessRecord> parse_key_value_record(std::string_view line) {
  // Every piece of the line is a field: a line of prose with one "a=b" in it
  // is no record.
  json fields = json::object();
  std::size_t pos = 0;
  while (pos < line.size()) {
    const std::size_t start = pos;
    while (pos < line.size() && is_field_name_byte(line[pos])) ++pos;
    if (pos == start || pos >= line.size() || line[pos] != '=') return std::nullopt;
    std::string name(line.substr(start, pos - start));
    ++pos;
    std::optional<std::string> value = field_value(line, pos);
    if (!value) return std::nullopt;
    if (pos < line.size() && line[pos] != ' ') return std::nullopt;
    while (pos < line.size() && line[pos] == ' ') ++pos;
    if (!fields.contains(name)) fields[std::move(name)] = std::move(*value);
  }
  if (fields.size() < kMinKeyValueFields) return std::nullopt;
  return json_record(fields, line);
}

std::optional<CsvState> csv_header(std::string_view line) {
  if (csv_cell_count(line) < 2) return std::nullopt;
  const std::string_view lead = text::trim_start(line);
  if (!lead.empty() && (lead.front() == '{' || lead.front() == '[')) return std::nullopt;
  // The column names the test below looks for show in the line itself, so a
  // line without them needs no split.
  if (!holds_cell_word(line, "message") &&
      !(holds_cell_word(line, "status") && (holds_cell_word(line, "method") || holds_cell_word(line, "request")))) {
    return std::nullopt;
  }
  CsvState state;
  state.columns = split_csv_line(line);
  for (std::string& column : state.columns) column = text::to_ascii_lower(column);
  auto any = [&](std::string_view word) {
    return std::any_of(state.columns.begin(), state.columns.end(), [&](const std::string& c) { return contains(c, word); });
  };
  if (any("message") || (any("status") && (any("method") || any("request")))) return state;
  return std::nullopt;
}

std::optional<CsvState> w3c_header(std::string_view line) {
  if (line.find('#') == std::string_view::npos) return std::nullopt;
  const std::string_view lead = text::trim_start(line);
  if (!lead.starts_with("#Fields:")) return std::nullopt;
  CsvState state;
  for (std::string_view name : text::split_whitespace(lead.substr(8))) {
    state.columns.push_back(text::to_ascii_lower(name));
  }
  const auto has = [&](std::string_view name) {
    return std::find(state.columns.begin(), state.columns.end(), name) != state.columns.end();
  };
  if (has("cs-method") && has("sc-status")) return state;
  return std::nullopt;
}

void read_context_headers(std::string_view context, std::optional<CsvState>& csv, std::optional<CsvState>& w3c) {
  text::for_each_line(context, text::LineBreaks::kLf, [&](std::string_view line) {
    const std::string_view t = text::trim(line);
    if (auto fields = w3c_header(t)) {
      w3c = std::move(fields);
    } else if (!t.starts_with('#')) {
      if (auto header = csv_header(t)) csv = std::move(header);
    }
  });
}

std::vector<std::string> split_csv_line(std::string_view line) {
  std::vector<std::string> cells;
  std::string cell;
  walk_csv(line, [&](char c) { cell.push_back(c); },
           [&] {
             cells.emplace_back(text::trim(cell));
             cell.clear();
           });
  return cells;
}

std::vector<std::string_view> split_w3c_line(std::string_view line) { return text::split_whitespace(line); }

std::optional<std::string> csv_value(const std::vector<std::string>& columns, const std::vector<std::string>& cells,
                                     std::initializer_list<std::string_view> names) {
  const auto at = find_column(columns, names, true);
  if (!at || *at >= cells.size()) return std::nullopt;
  return cells[*at];
}

std::optional<std::string> w3c_value(const std::vector<std::string>& fields,
                                     const std::vector<std::string_view>& values,
                                     std::initializer_list<std::string_view> names) {
  const auto at = find_column(fields, names, false);
  if (!at || *at >= values.size()) return std::nullopt;
  return std::string(values[*at]);
}

std::string compact_w3c_text(std::string_view text) {
  static constexpr std::pair<std::string_view, std::string_view> kEscapes[] = {
      {"%20", " "}, {"%2F", "/"}, {"%3A", ":"}, {"%3F", "?"}, {"%3D", "="}};
  std::string out(text);
  for (const auto& [from, to] : kEscapes) {
    std::string next;
    next.reserve(out.size());
    std::size_t pos = 0;
    for (std::size_t hit = out.find(from); hit != std::string::npos; hit = out.find(from, pos)) {
      next.append(out, pos, hit - pos);
      next += to;
      pos = hit + from.size();
    }
    next.append(out, pos);
    out = std::move(next);
  }
  std::replace(out.begin(), out.end(), '+', ' ');
  return out;
}

bool is_cloudwatch_table_noise(std::string_view line) {
  // Without a "|" only a line of dashes, pluses and blanks is noise. An ASCII
  // byte is never trimmed off, so any other one settles it without trimming.
  if (line.find('|') == std::string_view::npos &&
      std::any_of(line.begin(), line.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x80 && c != '-' && c != '+' && c != ' ' && (c < '\t' || c > '\r');
      })) {
    return false;
  }
  const std::string_view t = text::trim(line);
  if (t.find_first_not_of("-+") == std::string_view::npos) return true;
  if (t.starts_with("|---")) return true;
  if (!contains(t, "|")) return false;
  const std::string folded = text::to_ascii_lower(t);
  return contains(folded, "timestamp") && contains(folded, "message");
}

std::string compact_stream(std::string_view stream) {
  const std::size_t pieces = static_cast<std::size_t>(std::count(stream.begin(), stream.end(), '/')) + 1;
  if (pieces < 3) return std::string(stream);
  const std::size_t first_end = stream.find('/');
  const std::size_t second_end = stream.find('/', first_end + 1);
  const std::string_view last = stream.substr(stream.rfind('/') + 1);
  // Cut the last piece at 8 bytes only on a character boundary.
  const bool cut = last.size() > 8 && (static_cast<unsigned char>(last[8]) & 0xC0) != 0x80;
  return fmt::format("{}/{}/{}", stream.substr(0, first_end), stream.substr(first_end + 1, second_end - first_end - 1),
                     cut ? last.substr(0, 8) : last);
}

}  // namespace brevitron::web_log

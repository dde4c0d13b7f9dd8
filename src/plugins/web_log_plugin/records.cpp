#include "plugins/web_log_plugin/records.hpp"

#include "core/common/regex.hpp"
#include "core/common/string_fill.hpp"
#include "core/text/ascii.hpp"
#include "core/text/whitespace.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>

#include <sys/mman.h>

namespace brevitron::web_log {
namespace {

// The index of the first byte at or after `i` that is no ASCII digit.
std::size_t skip_digits(std::string_view text, std::size_t i) {
  while (i < text.size() && text::is_ascii_digit(text[i])) ++i;
  return i;
}

// The end of the mantissa of a decimal number filling all of `body` (digits
// with an optional fraction, then an optional exponent), or nullopt when
// `body` is no such number: from_chars alone would accept a prefix.
std::optional<std::size_t> decimal_mantissa_end(std::string_view body) {
  std::size_t i = skip_digits(body, 0);
  std::size_t digits = i;
  if (i < body.size() && body[i] == '.') {
    const std::size_t fraction = i + 1;
    i = skip_digits(body, fraction);
    digits += i - fraction;
  }
  if (digits == 0) return std::nullopt;
  const std::size_t mantissa_end = i;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
    const std::size_t exp_digits_start = i;
    i = skip_digits(body, i);
    if (i == exp_digits_start) return std::nullopt;
  }
  if (i != body.size()) return std::nullopt;
  return mantissa_end;
}

// A well-formed decimal too large or too small for a double: infinity or 0,
// decided by its decimal magnitude.
double out_of_range_value(std::string_view body, std::size_t mantissa_end) {
  const std::string_view mantissa = body.substr(0, mantissa_end);
  const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
  const std::size_t first = mantissa.find_first_of("123456789");
  if (first == std::string_view::npos) return 0.0;
  const long long magnitude =
      first < point ? static_cast<long long>(point - first) : -static_cast<long long>(first - point);
  long long exponent = 0;
  if (mantissa_end < body.size()) {
    std::string_view exp = body.substr(mantissa_end + 1);
    const bool exp_negative = !exp.empty() && exp.front() == '-';
    if (!exp.empty() && (exp.front() == '+' || exp.front() == '-')) exp.remove_prefix(1);
    for (char c : exp) {
      exponent = std::min<long long>(exponent * 10 + (c - '0'), 1'000'000'000LL);
    }
    if (exp_negative) exponent = -exponent;
  }
  return magnitude + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
}

// Reads a floating-point number the way durations are written: an optional
// sign, digits with an optional fraction and exponent, or inf / infinity / nan
// in any case. Anything else (a unit suffix, blanks, hex) is no number.
std::optional<double> parse_float(std::string_view text) {
  std::string_view body = text;
  bool negative = false;
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  const std::string lowered = text::to_ascii_lower(body);
  if (lowered == "inf" || lowered == "infinity") {
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  }
  if (lowered == "nan") return std::numeric_limits<double>::quiet_NaN();

  const std::optional<std::size_t> mantissa_end = decimal_mantissa_end(body);
  if (!mantissa_end) return std::nullopt;
  double value = 0.0;
  const auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value);
  if (ec == std::errc::result_out_of_range) {
    value = out_of_range_value(body, *mantissa_end);
  } else if (ec != std::errc() || end != body.data() + body.size()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

// Seconds to whole milliseconds, halves away from zero, saturating at both ends; NaN is 0.
std::uint64_t seconds_to_ms(double seconds) {
  const double ms = std::round(seconds * 1000.0);
  if (std::isnan(ms) || ms <= 0.0) return 0;
  if (ms >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(ms);
}

// A duration written as seconds with a fraction ("0.123", nginx's
// $request_time): a bare whole number after the user agent is as often a
// byte or request length as a time, and is no duration.
std::optional<std::uint64_t> fractional_seconds_ms(std::string_view word) {
  if (word.find('.') == std::string_view::npos) return std::nullopt;
  return parse_duration_ms(word);
}

// The duration of a combined or common line, read only where the format puts
// one after the user agent:
// - ingress-nginx: "<request_length> <request_time> [<upstream>] ...", the
//   second word, in seconds;
// - Apache with %D: the tail is one whole number, in microseconds; with "%D
//   %T" it is followed by the same time in whole seconds, which tells it;
// - a named time ("rt=0.005", "request_time=0.005"), the request's before the upstream's;
// - otherwise the first word written as seconds with a fraction.
std::optional<std::uint64_t> tail_duration(std::string_view tail) {
  // A tail of printable ASCII alone ("0.123") is one word under any notion of
  // white space, so it needs no split.
  if (tail.find('=') == std::string_view::npos &&
      std::all_of(tail.begin(), tail.end(), [](char c) { return c > ' ' && c < '\x7f'; })) {
    if (text::is_ascii_digits(tail)) {
      const std::optional<std::uint64_t> micros = parse_u64(tail);
      if (micros) return *micros / 1000;
      return std::nullopt;
    }
    return tail.empty() ? std::nullopt : fractional_seconds_ms(tail);
  }
  const std::vector<std::string_view> words = text::split_whitespace(tail);
  if (words.size() >= 3 && text::is_ascii_digits(words[0]) && words[2].starts_with('[')) {
    return parse_duration_ms(words[1]);
  }
  if (words.size() == 2 && text::is_ascii_digits(words[0]) && text::is_ascii_digits(words[1])) {
    const std::optional<std::uint64_t> micros = parse_u64(words[0]);
    const std::optional<std::uint64_t> seconds = parse_u64(words[1]);
    if (micros && seconds && *micros / 1'000'000 == *seconds) return *micros / 1000;
  }
  // Named times ("rt=0.005 uct=\"0.000\" urt=\"0.391\""): the request's own first.
  for (std::string_view names : {std::string_view("rt request_time reqtime rqt"),
                                 std::string_view("urt upstream_response_time uht")}) {
    for (std::string_view word : words) {
      const std::size_t eq = word.find('=');
      if (eq == std::string_view::npos || eq == 0) continue;
      const std::string_view name = word.substr(0, eq);
      bool named = false;
      for (std::string_view known : text::split_whitespace(names)) named = named || known == name;
      if (!named) continue;
      if (auto ms = parse_duration_ms(word.substr(eq + 1))) return ms;
    }
  }
  for (std::string_view word : words) {
    if (auto ms = fractional_seconds_ms(word)) return ms;
  }
  return std::nullopt;
}

// The value of each "name=value" field of a line's tail, in order: a quoted
// value runs to its closing quote ('ua="curl/8.1 (x)"'), a bare one to the
// next blank, taking the further words of a list nginx writes for a request
// sent to several upstreams ("urt=0.001, 0.017", "us=502 : 200").
template <typename Visit>
void for_each_tail_field(std::string_view tail, Visit visit) {
  std::size_t pos = 0;
  while (pos < tail.size()) {
    while (pos < tail.size() && text::is_ascii_whitespace(static_cast<unsigned char>(tail[pos]))) ++pos;
    std::size_t end = pos;
    while (end < tail.size() && (text::is_ascii_letter(tail[end]) || tail[end] == '_')) ++end;
    if (end == pos || end == tail.size() || tail[end] != '=') {
      while (pos < tail.size() && !text::is_ascii_whitespace(static_cast<unsigned char>(tail[pos]))) ++pos;
      continue;
    }
    const std::string_view name = tail.substr(pos, end - pos);
    pos = end + 1;
    if (pos < tail.size() && tail[pos] == '"') {
      std::size_t close = pos + 1;
      while (close < tail.size() && tail[close] != '"') close += tail[close] == '\\' ? 2 : 1;
      close = std::min(close, tail.size());
      visit(name, tail.substr(pos + 1, close - pos - 1));
      pos = close + 1;
      continue;
    }
    std::size_t value_end = pos;
    for (;;) {
      while (value_end < tail.size() && !text::is_ascii_whitespace(static_cast<unsigned char>(tail[value_end]))) {
        ++value_end;
      }
      const std::string_view rest = tail.substr(value_end);
      if (tail.substr(pos, value_end - pos).ends_with(',') && rest.starts_with(' ')) {
        ++value_end;
      } else if (rest.starts_with(" : ")) {
        value_end += 3;
      } else {
        break;
      }
    }
    visit(name, tail.substr(pos, value_end - pos));
    pos = value_end;
  }
}

// The fields a custom log format names after the request's own: the user
// agent where the line has none of its own, the upstreams, their answers and
// their times ("ua=\"curl/8.1\" upstream=10.0.0.3:8080 us=502 urt=0.391").
void read_tail_fields(WebAccessRecord& r, std::string_view tail) {
  if (tail.find('=') == std::string_view::npos) return;
  const auto named = [](std::string_view name, std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), name) != names.end();
  };
  for_each_tail_field(tail, [&](std::string_view name, std::string_view value) {
    if (value.empty() || value == "-") return;
    if (named(name, {"ua", "user_agent", "http_user_agent", "agent"})) {
      if (r.ua == "-") r.ua.assign(value);
    } else if (named(name, {"upstream", "upstream_addr", "ups", "backend"})) {
      r.upstream.assign(value);
    } else if (named(name, {"us", "ustatus", "upstream_status"})) {
      r.upstream_status.assign(value);
    } else if (named(name, {"urt", "upstream_response_time", "upstream_time"})) {
      r.upstream_ms = summed_seconds_ms(value);
    }
  });
}

// Sets `field` to `value` in the storage it has, when that is large enough:
// assign() goes through a general replace, which costs several times the
// copy of a short field.
void set_field(std::string& field, std::string_view value) {
  if (value.size() > field.capacity()) {
    field.assign(value);
    return;
  }
  overwrite_to_size(field, value.size(), [&](char* out) { std::copy(value.begin(), value.end(), out); });
}

// A fresh "-" for fields a format does not carry.
std::string dash() { return std::string(1, '-'); }

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size())) {
    text.replace(pos, from.size(), to);
  }
}

// Whether "\d{4}" then `next` may open `text`. Four ASCII digits are exactly
// what "\d{4}" takes; any other byte below 0x80 ends the match, and a byte
// above may begin a Unicode digit.
bool may_start_four_digits_then(std::string_view text, char next) {
  for (std::size_t i = 0; i < 4; ++i) {
    if (i == text.size()) return false;
    const char c = text[i];
    if (static_cast<unsigned char>(c) >= 0x80) return true;
    if (!text::is_ascii_digit(c)) return false;
  }
  return text.size() > 4 && text[4] == next;
}

// Every reader's pattern is anchored, so the start of a (trimmed) message
// decides which can match; all but the ALB one also need the quote around the
// request.
class MessageStart {
 public:
  explicit MessageStart(std::string_view msg)
      : msg_(msg), first_(msg.empty() ? '\0' : msg.front()), quoted_(msg.contains('"')) {}

  bool may_be_alb() const {
    return msg_.starts_with("ht") || msg_.starts_with("h2") || msg_.starts_with("ws") || msg_.starts_with("gr");
  }
  bool may_be_envoy() const { return quoted_ && first_ == '['; }
  bool may_be_uvicorn() const { return quoted_ && text::is_ascii_upper(first_); }
  // combined_re, common_re
  bool may_be_text_access() const { return quoted_ && may_start_address(msg_); }

 private:
  std::string_view msg_;
  char first_;
  bool quoted_;
};

// match_combined of `msg`, taken from `seen` when that holds the match of
// these very bytes already, and left there otherwise.
std::optional<CombinedFields> match_combined_once(std::string_view msg, CombinedMatch* seen) {
  if (seen == nullptr) return match_combined(msg);
  if (!seen->is_of(msg)) *seen = CombinedMatch{msg, match_combined(msg)};
  return seen->fields;
}

}  // namespace

const Regex& combined_re() {
  static const Regex& re = *new Regex(
      R"re(^(?P<ip>[\da-fA-F:\.]+)\s+(?P<ident>\S+)\s+(?P<user>\S+)\s+\[(?P<time>[^\]]+)\]\s+"(?P<method>[A-Z]+)\s+(?P<path>[^\s]+)\s+(?P<proto>[^"]+)"\s+(?P<status>\d{3})\s+(?P<bytes>\d+|-)\s+"(?P<referer>[^"]*)"\s+"(?P<ua>[^"]*)"(?:\s+(?P<tail>.*))?$)re");
  return re;
}

const Regex& common_re() {
  static const Regex& re = *new Regex(
      R"re(^(?P<ip>[\da-fA-F:\.]+)\s+(?P<ident>\S+)\s+(?P<user>\S+)\s+\[(?P<time>[^\]]+)\]\s+"(?P<method>[A-Z]+)\s+(?P<path>[^\s]+)\s+(?P<proto>[^"]+)"\s+(?P<status>\d{3})\s+(?P<bytes>\d+|-)(?:\s+(?P<tail>.*))?$)re");
  return re;
}

const Regex& nginx_error_re() {
  static const Regex& re = *new Regex(
      R"re(^(?P<time>\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2})\s+\[(?P<level>[a-z]+)\]\s+(?P<pid>\d+)#\d+:\s+\*\d+\s+(?P<msg>.*)$)re");
  return re;
}

const Regex& uvicorn_re() {
  static const Regex& re = *new Regex(
      R"re(^(?P<level>[A-Z]+):\s+(?P<ip>[\da-fA-F:\.]+):\d+\s+-\s+"(?P<method>[A-Z]+)\s+(?P<path>[^\s"]+)\s+HTTP/[0-9.]+"\s+(?P<status>\d{3})\s+(?P<reason>.*)$)re");
  return re;
}

const Regex& envoy_re() {
  static const Regex& re = *new Regex(
      R"re(^\[(?P<time>[^\]]+)\]\s+"(?P<method>[A-Z]+)\s+(?P<path>[^\s"]+)\s+HTTP/[0-9.]+"\s+(?P<status>\d{3})\s+(?P<flags>\S+)\s+(?P<bytes_in>\d+|-)\s+(?P<bytes_out>\d+|-)\s+(?P<duration>\d+|-)\s+\S+\s+"(?P<xff>[^"]*)"\s+"(?P<ua>[^"]*)".*$)re");
  return re;
}

const Regex& alb_re() {
  static const Regex& re = *new Regex(
      R"re(^(?P<kind>http|https|h2|ws|wss|grpcs)\s+(?P<time>\d{4}-\d{2}-\d{2}T\S+)\s+\S+\s+(?P<ip>[\da-fA-F:\.]+):\d+\s+\S+\s+(?P<request_time>-?\d+(?:\.\d+)?)\s+(?P<target_time>-?\d+(?:\.\d+)?)\s+(?P<response_time>-?\d+(?:\.\d+)?)\s+(?P<elb_status>\d{3}|-)\s+(?P<target_status>\d{3}|-)\s+(?P<received>\d+|-)\s+(?P<sent>\d+|-)\s+"(?P<method>[A-Z]+)\s+(?P<path>[^\s"]+)\s+HTTP/[0-9.]+"\s+"(?P<ua>[^"]*)".*$)re");
  return re;
}

const Regex& cloudwatch_stream_re() {
  static const Regex& re = *new Regex(R"re(^(?P<time>\d{4}-\d{2}-\d{2}T\S+)\s+(?P<stream>\S+)\s+(?P<message>.+)$)re");
  return re;
}

const Regex& cloudwatch_table_re() {
  static const Regex& re =
      *new Regex(R"re(^\|\s*(?P<time>\d{10,}|\d{4}-\d{2}-\d{2}T[^|]+)\s*\|\s*(?P<message>.*?)\s*\|$)re");
  return re;
}

bool may_start_address(std::string_view text) {
  if (text.empty()) return false;
  const char c = text.front();
  return text::is_ascii_hex(c) || c == ':' || c == '.' ||
         static_cast<unsigned char>(c) >= 0x80;
}

bool may_be_access_line(std::string_view text) { return may_start_address(text) && text.contains('"'); }

bool address_then_space(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text::is_ascii_hex(text[i]) || text[i] == ':' || text[i] == '.')) ++i;
  if (i == text.size()) return false;
  const auto next = static_cast<unsigned char>(text[i]);
  if (next >= 0x80) return true;
  return i > 0 && text::is_ascii_whitespace(next);
}

bool may_be_nginx_error(std::string_view text) { return may_start_four_digits_then(text, '/'); }

bool may_start_dashed_date(std::string_view text) { return may_start_four_digits_then(text, '-'); }

namespace {

// compact_time(text), assigned to `out` in the storage it has.
// REQUIRES: `text` does not view `out`.
void assign_compact_time(std::string& out, std::string_view text) {
  const std::string_view t = trim_char(text::trim(text), '"');
  // Only a "T" right after a digit separates date and time ("2024-01-15T10:30:45"); the
  // "T" of a zone name or a weekday ("UTC", "Tue") must not cut the stamp apart.
  std::size_t tpos = t.find('T');
  while (tpos != std::string_view::npos && (tpos == 0 || !text::is_ascii_digit(t[tpos - 1]))) {
    tpos = t.find('T', tpos + 1);
  }
  if (tpos != std::string_view::npos) {
    const std::string_view date = t.substr(0, tpos);
    std::string_view clock = t.substr(tpos + 1);
    clock = clock.substr(0, std::min(clock.find_first_of("+.Z"), clock.size()));
    if (!clock.empty()) {
      out.reserve(date.size() + 1 + clock.size());
      out.assign(date).append(1, ' ').append(clock);
      return;
    }
  }
  // Every text removed below begins with a blank. With no blank, or with one
  // blank that begins such a text at the very end, the removals come down to
  // none or that one: what is left holds no blank for a later one.
  const std::size_t blank = t.find(' ');
  if (blank == std::string_view::npos) {
    set_field(out, t);
    return;
  }
  if (t.find(' ', blank + 1) == std::string_view::npos) {
    const std::string_view tail = t.substr(blank);
    if (tail == " +0000" || tail == " +0800" || tail == " UTC") {
      set_field(out, t.substr(0, blank));
      return;
    }
  }
  out.assign(t);
  replace_all(out, " +0000", "");
  replace_all(out, " +0800", "");
  replace_all(out, " UTC", "");
}

// What a reader takes from its caller besides the message: the source named
// for formats that carry none, and a time that stands for the line's own.
struct MessageOrigin {
  std::string_view source;
  std::optional<std::string_view> time_override;

  std::string time_of(std::string_view own) const { return compact_time(time_override ? *time_override : own); }
};

void fill_alb(WebAccessRecord& r, const Captures& c, const MessageOrigin& origin) {
  r.source = fmt::format("ALB:{}", c.str(AlbGroup::kKind));
  r.time = origin.time_of(c.str(AlbGroup::kTime));
  r.ip = c.str(AlbGroup::kIp);
  r.method = c.str(AlbGroup::kMethod);
  r.path = path_from_url(c.str(AlbGroup::kPath));
  const std::string_view target = c.str(AlbGroup::kTargetStatus);
  r.status = target == "-" ? c.str(AlbGroup::kElbStatus) : target;
  r.bytes = c.str(AlbGroup::kSent);
  r.referer = dash();
  r.ua = c.str(AlbGroup::kUa);
  r.reason = status_reason(r.status);
  r.duration_ms = parse_duration_ms(c.str(AlbGroup::kTargetTime));
  if (!r.duration_ms) r.duration_ms = parse_duration_ms(c.str(AlbGroup::kRequestTime));
}

void fill_envoy(WebAccessRecord& r, const Captures& c, const MessageOrigin& origin) {
  r.source = std::string("Envoy");
  r.time = origin.time_of(c.str(EnvoyGroup::kTime));
  r.ip = c.str(EnvoyGroup::kXff);
  r.method = c.str(EnvoyGroup::kMethod);
  r.path = path_from_url(c.str(EnvoyGroup::kPath));
  r.status = c.str(EnvoyGroup::kStatus);
  r.bytes = c.str(EnvoyGroup::kBytesOut);
  r.referer = dash();
  r.ua = c.str(EnvoyGroup::kUa);
  r.reason = c.str(EnvoyGroup::kFlags);
  // Envoy writes its duration in milliseconds already.
  r.duration_ms = parse_u64(c.str(EnvoyGroup::kDuration));
}

// The client and the request as written, under the group numbers of a
// format whose pattern names them all and keeps the path as it stands.
template <typename Group>
void fill_request(WebAccessRecord& r, const Captures& c) {
  r.ip = c.str(Group::kIp);
  r.method = c.str(Group::kMethod);
  r.path = c.str(Group::kPath);
  r.status = c.str(Group::kStatus);
}

void fill_uvicorn(WebAccessRecord& r, const Captures& c, const MessageOrigin& origin) {
  r.source = origin.source;
  r.time = origin.time_override ? compact_time(*origin.time_override) : std::string("-");
  fill_request<UvicornGroup>(r, c);
  r.bytes = dash();
  r.referer = dash();
  r.ua = dash();
  r.reason = text::collapse_whitespace(c.str(UvicornGroup::kReason));
}

void fill_common(WebAccessRecord& r, const Captures& c, const MessageOrigin& origin) {
  r.source = origin.source;
  r.time = origin.time_of(c.str(CommonGroup::kTime));
  fill_request<CommonGroup>(r, c);
  r.bytes = c.str(CommonGroup::kBytes);
  r.referer = dash();
  r.ua = dash();
  r.reason = status_reason(r.status);
  r.duration_ms = tail_duration(c.str(CommonGroup::kTail));
  read_tail_fields(r, c.str(CommonGroup::kTail));
}

// The combined line, the common case: every field is assigned in the storage
// the record has (it may hold an earlier record's values).
void assign_combined(WebAccessRecord& r, const CombinedFields& c, const MessageOrigin& origin,
                     std::string_view raw_line) {
  r.duration_ms = tail_duration(c.tail.value_or(std::string_view{}));
  set_field(r.source, origin.source);
  assign_compact_time(r.time, origin.time_override ? *origin.time_override : c.time);
  set_field(r.ip, c.ip);
  set_field(r.method, c.method);
  set_field(r.path, c.path);
  set_field(r.status, c.status);
  set_field(r.bytes, c.bytes);
  set_field(r.referer, c.referer);
  set_field(r.ua, c.ua);
  set_field(r.reason, status_reason(c.status));
  r.raw_line = raw_line;
  r.upstream.clear();
  r.upstream_status.clear();
  r.upstream_ms.reset();
  if (c.tail) read_tail_fields(r, *c.tail);
}

// Reads `message` as parse_access_message does and hands the record to
// `place`: `place.put(record)` takes a record built apart, `place.fill(set)`
// calls `set` on the record where the caller keeps it, which sets every
// field (the record may hold an earlier one's values, whose storage the
// assignments reuse). False when there is no record.
template <typename Place>
bool read_message(std::string_view message, std::string_view source, std::optional<std::string_view> time_override,
                  std::string_view raw_line, CombinedMatch* seen, Place& place) {
  const std::string_view msg = text::trim(message);
  const MessageOrigin origin{source, time_override};

  const MessageStart start(msg);
  // The pattern is fetched only when it may match: each fetch tests its
  // one-time initialisation again.
  const auto try_read = [&](bool may_start, const Regex& (*re)()) {
    return may_start ? re().captures(msg) : std::nullopt;
  };
  // A record of the formats read through a pattern, filled in and handed over;
  // only those paths need one built before it is placed.
  const auto finish = [&](void (*fill)(WebAccessRecord&, const Captures&, const MessageOrigin&), const Captures& c) {
    WebAccessRecord r;
    fill(r, c, origin);
    r.raw_line = raw_line;
    place.put(std::move(r));
    return true;
  };
  if (auto c = try_read(start.may_be_alb(), &alb_re)) return finish(&fill_alb, *c);
  if (auto c = try_read(start.may_be_envoy(), &envoy_re)) return finish(&fill_envoy, *c);
  if (auto c = try_read(start.may_be_uvicorn(), &uvicorn_re)) return finish(&fill_uvicorn, *c);
  if (start.may_be_text_access()) {
    if (auto c = match_combined_once(msg, seen)) {
      place.fill([&](WebAccessRecord& r) { assign_combined(r, *c, origin, raw_line); });
      return true;
    }
  }
  // An nginx error line opens with a date, whose digits are address bytes too.
  if (auto c = try_read(start.may_be_text_access() && address_then_space(msg), &common_re)) {
    return finish(&fill_common, *c);
  }
  return false;
}

// Where read_message hands a record: a record of its own, or the end of a list.
struct PlaceInOptional {
  std::optional<WebAccessRecord> out;
  void put(WebAccessRecord&& r) { out = std::move(r); }
  template <typename Set>
  void fill(Set set) {
    set(out.emplace());
  }
};

struct PlaceInList {
  RecordList& into;
  void put(WebAccessRecord&& r) { into.add(std::move(r)); }
  template <typename Set>
  void fill(Set set) {
    set(into.add());
  }
};

}  // namespace

std::optional<WebAccessRecord> parse_access_message(std::string_view message, std::string_view source,
                                                    std::optional<std::string_view> time_override,
                                                    std::string_view raw_line, CombinedMatch* seen) {
  PlaceInOptional place;
  read_message(message, source, time_override, raw_line, seen, place);
  return std::move(place.out);
}

bool read_access_message(std::string_view message, std::string_view source,
                         std::optional<std::string_view> time_override, std::string_view raw_line, CombinedMatch* seen,
                         RecordList& into) {
  PlaceInList place{into};
  return read_message(message, source, time_override, raw_line, seen, place);
}

bool is_access_message(std::string_view message, CombinedMatch* seen) {
  const std::string_view msg = text::trim(message);
  const MessageStart start(msg);
  if (start.may_be_alb() && alb_re().is_match(msg)) return true;
  if (start.may_be_envoy() && envoy_re().is_match(msg)) return true;
  if (start.may_be_uvicorn() && uvicorn_re().is_match(msg)) return true;
  return start.may_be_text_access() && (match_combined_once(msg, seen) || common_re().is_match(msg));
}

std::string compact_time(std::string_view text) {
  std::string out;
  assign_compact_time(out, text);
  return out;
}

std::string_view path_from_url(std::string_view text) {
  const std::string_view t = text::trim(text);
  if (t.size() < 7) return t;
  std::string_view rest;
  if (t.starts_with("http://")) {
    rest = t.substr(7);
  } else if (t.size() > 7 && t.starts_with("https://")) {
    rest = t.substr(8);
  } else {
    return t;
  }
  const std::size_t slash = rest.find('/');
  return slash == std::string_view::npos ? std::string_view("/") : rest.substr(slash);
}

std::string_view status_reason(std::string_view status) {
  struct Reason {
    std::string_view status;
    std::string_view reason;
  };
  static constexpr Reason kReasons[] = {
      {"200", "OK"},
      {"201", "Created"},
      {"204", "No Content"},
      {"301", "Moved Permanently"},
      {"302", "Found"},
      {"400", "Bad Request"},
      {"401", "Unauthorized"},
      {"403", "Forbidden"},
      {"404", "Not Found"},
      {"408", "Request Timeout"},
      {"429", "Too Many Requests"},
      {"499", "Client Closed Request"},
      {"500", "Internal Server Error"},
      {"502", "Bad Gateway"},
      {"503", "Service Unavailable"},
      {"504", "Gateway Timeout"},
  };
  for (const Reason& r : kReasons) {
    if (r.status == status) return r.reason;
  }
  return {};
}

std::optional<std::uint64_t> parse_duration_ms(std::string_view text) {
  std::string_view t = trim_char(text::trim(text), '"');
  if (t.empty() || t == "-") return std::nullopt;
  if (t.back() == 's') t.remove_suffix(1);
  const auto seconds = parse_float(t);
  if (!seconds) return std::nullopt;
  return seconds_to_ms(*seconds);
}

std::optional<std::uint64_t> parse_scaled_ms(std::string_view text, double seconds_per_unit) {
  const std::string_view t = trim_char(text::trim(text), '"');
  const auto value = parse_float(t);
  if (!value) return std::nullopt;
  return seconds_to_ms(*value * seconds_per_unit);
}


std::string_view trim_char(std::string_view text, char c) {
  while (!text.empty() && text.front() == c) text.remove_prefix(1);
  while (!text.empty() && text.back() == c) text.remove_suffix(1);
  return text;
}

std::optional<std::uint64_t> parse_u64(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

namespace {

// Storage of at least this size is mapped on its own, in huge pages.
constexpr std::size_t kMappedBytes = std::size_t{8} << 20;
constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;

std::size_t mapped_size(std::size_t bytes) { return (bytes + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes; }

}  // namespace

void* allocate_large(std::size_t bytes) {
  if (bytes < kMappedBytes) return ::operator new(bytes);
  // Mapped one huge page more than needed, and cut to a huge-page boundary,
  // so that every page of it can be a huge one.
  const std::size_t size = mapped_size(bytes);
  void* const mapped = ::mmap(nullptr, size + kHugePageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  const auto start = reinterpret_cast<std::uintptr_t>(mapped);
  const std::uintptr_t aligned = (start + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
  if (aligned != start) ::munmap(mapped, aligned - start);
  if (const std::size_t tail = start + size + kHugePageBytes - (aligned + size); tail != 0) {
    ::munmap(reinterpret_cast<void*>(aligned + size), tail);
  }
  ::madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(aligned);
}

void free_large(void* data, std::size_t bytes) {
  if (bytes < kMappedBytes) {
    ::operator delete(data);
    return;
  }
  ::munmap(data, mapped_size(bytes));
}

void RecordList::open_parts(std::span<RecordList> parts, std::span<const std::size_t> capacities) {
  std::size_t total = 0;
  for (std::size_t capacity : capacities) total += capacity;
  records_.clear();
  records_.resize(total);
  shared_ = nullptr;
  base_ = 0;
  size_ = 0;
  std::size_t base = 0;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    parts[i].shared_ = &records_;
    parts[i].base_ = base;
    parts[i].size_ = 0;
    base += capacities[i];
  }
}

void RecordList::join_parts(std::span<const RecordList> parts) {
  size_ = 0;
  for (const RecordList& part : parts) {
    if (part.base_ != size_) {
      const auto first = records_.begin() + static_cast<std::ptrdiff_t>(part.base_);
      std::move(first, first + static_cast<std::ptrdiff_t>(part.size_),
                records_.begin() + static_cast<std::ptrdiff_t>(size_));
    }
    size_ += part.size_;
  }
}

}  // namespace brevitron::web_log

namespace brevitron::web_log {

std::optional<std::uint64_t> summed_seconds_ms(std::string_view written) {
  std::optional<std::uint64_t> total;
  for (std::string_view part : text::split_whitespace(written)) {
    while (part.ends_with(',')) part.remove_suffix(1);
    if (const std::optional<std::uint64_t> ms = parse_duration_ms(part)) total = total.value_or(0) + *ms;
  }
  return total;
}

}  // namespace brevitron::web_log

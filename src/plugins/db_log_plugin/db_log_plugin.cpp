#include "plugins/db_log_plugin/db_log_plugin.hpp"

#include "core/common/regex.hpp"
#include "core/compression/slice_profile.hpp"
#include "core/literal_lines/literal.hpp"
#include "core/text/ascii.hpp"
#include "core/text/json_nesting.hpp"
#include "core/text/lines.hpp"
#include "core/text_slicer/slice.hpp"
#include "core/utils/roi.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <limits>

namespace brevitron {
namespace {

using nlohmann::json;

// Detection reads the head of a slice only.
constexpr std::size_t kDetectLines = 10;
constexpr float kDetectThreshold = 0.3F;
// JSON values past this length are cut; the row stays one short line.
constexpr std::size_t kMaxJsonValueBytes = 80;
// Serialising a JSON value recurses once per nesting level. A value nested
// deeper than this is cut to null below it first: every level adds at least
// one byte before its children, so the kept head of the text is the same.
constexpr int kMaxDumpDepth = 128;


const Regex& pg_line_re() {
  static const Regex& re = *new Regex(
      R"(^(?P<time>\d{4}-\d{2}-\d{2}\s\d{2}:\d{2}:\d{2}\.\d{3}\s[A-Z]+)\s+\[(?P<pid>\d+)\]\s+(?P<level>[A-Z]+):\s+(?P<msg>.*)$)");
  return re;
}

// A PostgreSQL line whose prefix also names the session's user and database,
// as a common server configuration writes it ("... [4242] app@shop LOG:  ...").
// Read for detection only: compaction leaves such lines as they are.
const Regex& pg_session_line_re() {
  static const Regex& re = *new Regex(
      R"(^\d{4}-\d{2}-\d{2}\s\d{2}:\d{2}:\d{2}\.\d{3}\s[A-Z]+\s+\[\d+\]\s+\S*@\S*\s+[A-Z]+:\s)");
  return re;
}

const Regex& mysql_line_re() {
  static const Regex& re = *new Regex(
      R"(^(?P<time>\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{6}Z)\s+(?P<tid>\d+)\s+\[(?P<level>[A-Za-z]+)\]\s+(?P<msg>.*)$)");
  return re;
}

const Regex& mongo_text_re() {
  static const Regex& re =
      *new Regex(R"re("ctx"\s*:\s*"(?P<ctx>[^"]+)".*"msg"\s*:\s*"(?P<msg>[^"]+)")re");
  return re;
}

const Regex& redis_line_re() {
  static const Regex& re = *new Regex(
      R"(^(?P<pid>\d+):(?P<role>[A-Z])\s+(?P<time>\d{1,2}\s+\w+\s+\d{4}\s+\d{2}:\d{2}:\d{2}\.\d{3})\s+(?P<level>[*#-])\s+(?P<msg>.*)$)");
  return re;
}

// Exactly the PostgreSQL and MySQL rows that compress writes: tag, id field
// and level word; whether the "!" fits the level is checked apart.
constexpr RestoreTrigger kRestored[] = {{"PG|pid=", true}, {"!PG|pid=", true}, {"MY|tid=", true}, {"!MY|tid=", true}};

const Regex& own_row_re() {
  static const Regex& re = *new Regex(
      R"(^(?P<tag>!?PG)\|pid=\d+\|(?P<pg_level>[A-Z]+)\||^(?P<tag2>!?MY)\|tid=\d+\|(?P<my_level>[A-Za-z]+)\|)");
  return re;
}

std::string_view tag_for(std::string_view engine, bool error) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kTags = {{
      {"PG", "!PG"}, {"MY", "!MY"}, {"MONGO", "!MONGO"}, {"REDIS", "!REDIS"}}};
  for (const auto& [plain, flagged] : kTags) {
    if (plain == engine) return error ? flagged : plain;
  }
  return engine;
}

bool contains_ascii_caseless(std::string_view haystack, std::string_view needle) {
  return text::to_ascii_lower(haystack).find(needle) != std::string::npos;
}

bool deeper_than(const json& value, int levels) {
  if (!value.is_structured()) return false;
  if (levels == 0) return true;
  for (const json& child : value) {
    if (deeper_than(child, levels - 1)) return true;
  }
  return false;
}

json pruned(const json& value, int levels) {
  if (!value.is_structured()) return value;
  if (levels == 0) return nullptr;
  json out = value.is_object() ? json::object() : json::array();
  if (value.is_object()) {
    for (const auto& [key, child] : value.items()) out[key] = pruned(child, levels - 1);
  } else {
    for (const json& child : value) out.push_back(pruned(child, levels - 1));
  }
  return out;
}

std::string compact_json_text(const json& value) {
  constexpr auto kReplace = json::error_handler_t::replace;
  if (deeper_than(value, kMaxDumpDepth)) return pruned(value, kMaxDumpDepth).dump(-1, ' ', false, kReplace);
  return value.dump(-1, ' ', false, kReplace);
}

// A string's own text (never cut); any other value as compact JSON, cut to 80 bytes plus "...".
std::string compact_json_value(const json& value) {
  if (value.is_string()) return value.get_ref<const std::string&>();
  std::string dumped = compact_json_text(value);
  if (dumped.size() <= kMaxJsonValueBytes) return dumped;
  return fmt::format("{}...", db_log::truncate_utf8_safe(dumped, kMaxJsonValueBytes));
}

// The member `key` of `object`; nullptr when `object` is null, no object, or lacks it.
const json* member(const json* object, std::string_view key) {
  if (object == nullptr || !object->is_object()) return nullptr;
  auto it = object->find(key);
  return it == object->end() ? nullptr : &*it;
}

std::string_view string_member(const json* object, std::string_view key, std::string_view fallback) {
  const json* m = member(object, key);
  return m != nullptr && m->is_string() ? std::string_view(m->get_ref<const std::string&>()) : fallback;
}

std::optional<std::string> compact_mongo_command(const json& command) {
  static constexpr std::array<std::string_view, 7> kVerbs = {"find",  "aggregate", "insert",  "update",
                                                             "delete", "count",     "distinct"};
  if (!command.is_object() || command.empty()) return std::nullopt;
  for (std::string_view verb : kVerbs) {
    if (const json* v = member(&command, verb)) return fmt::format("{}={}", verb, compact_json_value(*v));
  }
  // Members of a read object are ordered by key: the first is the smallest.
  return fmt::format("cmd={}", command.begin().key());
}

// Only an object can carry "msg"; other lines need no parse.
bool may_be_json_object(std::string_view line) {
  std::size_t first = 0;
  while (first < line.size() && (line[first] == ' ' || line[first] == '\t' || line[first] == '\r' ||
                                 line[first] == '\n')) {
    ++first;
  }
  return first < line.size() && line[first] == '{';
}

// The first text among the members that MongoDB uses for an error's reason.
std::optional<std::string_view> reason_member(const json* object) {
  for (std::string_view key : {"errmsg", "message", "reason", "errorMessage"}) {
    if (const json* reason = member(object, key); reason != nullptr && reason->is_string()) {
      return reason->get_ref<const std::string&>();
    }
  }
  return std::nullopt;
}

// Why a MongoDB operation failed: "attr.error" as text; as an object its
// message ("errmsg", "message", ...) or, without one, the object itself; as a
// number (an error code) together with the message that "attr" carries
// beside it ("No space left on device (28)").
std::optional<std::string> mongo_error_reason(const json* attr) {
  const json* err = member(attr, "error");
  if (err == nullptr || err->is_null()) return std::nullopt;
  if (err->is_string()) return err->get<std::string>();
  if (err->is_object()) {
    if (const std::optional<std::string_view> reason = reason_member(err)) return std::string(*reason);
    return compact_json_value(*err);
  }
  if (const std::optional<std::string_view> reason = reason_member(attr)) {
    return fmt::format("{} ({})", *reason, compact_json_value(*err));
  }
  return compact_json_value(*err);
}

std::optional<std::string> read_mongo_json_line(std::string_view line) {
  if (text::json_nesting_deeper_than(line, text::kMaxRecordJsonDepth)) return std::nullopt;
  const json doc = json::parse(line.begin(), line.end(), nullptr, /*allow_exceptions=*/false);
  const json* msg = member(&doc, "msg");
  if (msg == nullptr || !msg->is_string()) return std::nullopt;
  // A string "msg" is common to most JSON loggers; MongoDB's own lines also
  // carry their severity "s" and context "ctx" as strings, which other
  // loggers (pino, zap, bunyan) do not write.
  const json* s = member(&doc, "s");
  const json* ctx = member(&doc, "ctx");
  if (s == nullptr || !s->is_string() || ctx == nullptr || !ctx->is_string()) return std::nullopt;
  const std::string& message = msg->get_ref<const std::string&>();
  const std::string_view severity = string_member(&doc, "s", "?");
  const json* attr = member(&doc, "attr");

  const bool error = db_log::is_db_error_level(severity) || contains_ascii_caseless(message, "error");
  std::string row = fmt::format("{}|ctx={}|{}|{}|{}", tag_for("MONGO", error), string_member(&doc, "ctx", "-"),
                                string_member(&doc, "c", "-"), severity, message);
  auto out = std::back_inserter(row);
  if (const json* ns = member(attr, "ns"); ns != nullptr && ns->is_string()) {
    fmt::format_to(out, "|ns={}", ns->get_ref<const std::string&>());
  }
  if (const json* command = member(attr, "command")) {
    if (auto part = compact_mongo_command(*command)) fmt::format_to(out, "|{}", *part);
  }
  if (const json* dur = member(attr, "durationMillis")) {
    if (dur->is_number_integer() &&
        (!dur->is_number_unsigned() ||
         dur->get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))) {
      fmt::format_to(out, "|dur={}ms", dur->get<std::int64_t>());
    }
  }
  if (std::optional<std::string> err = mongo_error_reason(attr)) fmt::format_to(out, "|err={}", *err);
  if (const json* code = member(attr, "code")) fmt::format_to(out, "|code={}", compact_json_value(*code));
  // The time as written: {"$date": "..."} in MongoDB's own lines.
  const json* t = member(&doc, "t");
  if (const json* date = member(t, "$date"); date != nullptr && !date->is_structured()) {
    fmt::format_to(out, "|t={}", compact_json_value(*date));
  } else if (t != nullptr && t->is_string()) {
    fmt::format_to(out, "|t={}", t->get_ref<const std::string&>());
  }
  return row;
}

std::optional<std::string> compact_mongo_json_line(std::string_view line) {
  if (!may_be_json_object(line)) return std::nullopt;
  try {
    return read_mongo_json_line(line);
  } catch (const std::exception&) {
    // Whatever the JSON reader rejects is simply not a JSON log line.
    return std::nullopt;
  }
}

// Whether the PostgreSQL, MySQL or Redis form may fit: each opens with a run
// of "\d" (other scripts' digits included) and then "-" or ":".
bool may_open_with_number(std::string_view line) {
  std::size_t digits = 0;
  while (digits < line.size() && text::is_ascii_digit(line[digits])) ++digits;
  if (digits == line.size()) return false;
  const auto next = static_cast<unsigned char>(line[digits]);
  return next >= 0x80 || (digits > 0 && (next == '-' || next == ':'));
}

// A line opening that a pattern needs: "9" stands for a "\d", " " for a "\s"
// and any other byte for itself.
template <std::size_t N>
struct Shape {
  char bytes[N - 1];
  consteval Shape(const char (&literal)[N]) { std::copy_n(literal, N - 1, bytes); }  // NOLINT: literals convert
};

// The fixed-width openings of pg_line_re and mysql_line_re: the time up to its
// blank after the milliseconds, or up to the "Z" and its blank.
constexpr Shape kPgOpening = "9999-99-99 99:99:99.999 ";
constexpr Shape kMysqlOpening = "9999-99-99T99:99:99.999999Z ";

// Whether `line` may open with `kShape`. Beyond ASCII "\d" and "\s" take other
// scripts' digits and blanks, which are wider than one byte, so a byte beyond
// ASCII where the shape asks for one leaves the answer to the pattern. The
// shape is a constant: unrolled, each place is one or two compares.
template <Shape kShape>
bool may_open_with(std::string_view line) {
  constexpr std::size_t kSize = sizeof(kShape.bytes);
  if (line.size() < kSize) return false;
#pragma GCC unroll 32
  for (std::size_t i = 0; i < kSize; ++i) {
    const auto c = static_cast<unsigned char>(line[i]);
    const char want = kShape.bytes[i];
    if ((want == '9' || want == ' ') && c >= 0x80) return true;
    const bool fits = want == '9' ? text::is_ascii_digit(c) : want == ' ' ? text::is_ascii_whitespace(c) : c == want;
    if (!fits) return false;
  }
  return true;
}

// redis_line_re's opening: digits, ":", a capital letter and a blank.
bool may_open_redis_row(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && text::is_ascii_digit(line[i])) ++i;
  if (i < line.size() && static_cast<unsigned char>(line[i]) >= 0x80) return true;
  if (i == 0 || i + 2 >= line.size() || line[i] != ':' || line[i + 1] < 'A' || line[i + 1] > 'Z') return false;
  const auto blank = static_cast<unsigned char>(line[i + 2]);
  return blank >= 0x80 || text::is_ascii_whitespace(blank);
}

// Whether the line holds "\"ctx\"", looked for from its "x": JSON lines are
// full of quotes, and few of their bytes are an "x".
bool holds_ctx_key(std::string_view line) {
  constexpr std::string_view kKey = R"("ctx")";
  constexpr std::size_t kX = 3;
  for (std::size_t x = line.find('x', kX); x != std::string_view::npos; x = line.find('x', x + 1)) {
    if (line.substr(x - kX).starts_with(kKey)) return true;
  }
  return false;
}

// Whether compact_db_line has a row for the line, without writing the row. A
// duration row is a PostgreSQL row as well ("LOG" is its level, the rest of
// the line its message), so the general form answers for both.
bool is_engine_line(std::string_view line) {
  if (may_open_with_number(line) && ((may_open_with<kPgOpening>(line) &&
                                      (pg_line_re().is_match(line) || pg_session_line_re().is_match(line))) ||
                                     (may_open_with<kMysqlOpening>(line) && mysql_line_re().is_match(line)) ||
                                     (may_open_redis_row(line) && redis_line_re().is_match(line)))) {
    return true;
  }
  if (compact_mongo_json_line(line)) return true;
  return holds_ctx_key(line) && mongo_text_re().is_match(line);
}

}  // namespace

namespace db_log {

bool is_db_error_level(std::string_view word) {
  static constexpr std::array<std::string_view, 8> kLevels = {"E",     "W",     "ERR",    "ERROR",
                                                              "FATAL", "PANIC", "SEVERE", "WARNING"};
  if (word.empty() || word.size() > 7) return false;
  std::string upper(word);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  for (std::string_view level : kLevels) {
    if (upper == level) return true;
  }
  return false;
}

std::string_view truncate_utf8_safe(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

}  // namespace db_log

std::optional<std::string> DbLogPlugin::compact_db_line(std::string_view line) const {
  // PostgreSQL, MySQL and Redis lines are already short: their time and
  // process id are most of what a row would save, and an outage without
  // them has no start or length. They stay as they are. A MongoDB JSON line
  // carries much that a reader does not need: its row keeps the time.
  return compact_mongo_json_line(line);
}

Detection DbLogPlugin::detect(const Slice& slice) const {
  std::size_t rows = 0;
  const std::size_t taken = text::for_each_head_line(slice.text(), text::LineBreaks::kLf, kDetectLines, [&](std::string_view line) {
    if (is_engine_line(line)) ++rows;
  });
  if (taken == 0) return {};
  const float confidence = static_cast<float>(rows) / static_cast<float>(taken);
  return Detection{confidence >= kDetectThreshold, confidence};
}

bool DbLogPlugin::may_detect(const Slice& /*slice*/, const SliceProfile& profile) const {
  // Without a row of its own the slice scores nothing. The PostgreSQL, MySQL
  // and Redis rows hold ":" and "." in their times and a "-" in the date or
  // "*", "#" or "-" as the Redis level; a MongoDB row names "msg", in a JSON
  // line possibly as an escape.
  if (profile.has_byte(':') && profile.has_byte('.') &&
      (profile.has_byte('-') || profile.has_byte('*') || profile.has_byte('#'))) {
    return true;
  }
  return profile.may_contain("\"msg\"") || (profile.has_byte('{') && profile.has_byte('\\'));
}

PluginResult DbLogPlugin::compress(const Slice& slice, const DictionaryEngine& /*dict*/, DedupEngine& /*dedup*/,
                                   Arena& /*arena*/) const {
  const std::string_view input = slice.text();
  std::string out;
  out.reserve(input.size() + 16);
  // Line by line as the text is read: a list of the lines would be one more pass and a copy of their views.
  text::for_each_line(input, text::LineBreaks::kLf, [&](std::string_view line) {
    if (auto row = compact_db_line(line)) {
      out += *row;
    } else {
      out += line;
    }
    out.push_back('\n');
  });
  return CompressResult::single_text(prefer_non_expanding(input, std::move(out)), name());
}

std::optional<std::string> DbLogPlugin::restore(std::string_view text, const Dictionary& dict) const {
  return rewrite_tagged_lines(kRestored, text, [&](std::string_view line, std::string& out) {
    const auto c = own_row_re().captures(line);
    if (!c) return false;
    const bool pg = c->name("tag").has_value();
    const std::string_view tag = pg ? c->str("tag") : c->str("tag2");
    const std::string_view level = pg ? c->str("pg_level") : c->str("my_level");
    // Compress flags a row exactly when its level is an error level; a line
    // where the two disagree was not written by it.
    if (tag.starts_with('!') != db_log::is_db_error_level(level)) return false;
    const std::string_view rest = line.substr(tag.size() + 1);
    const std::size_t first = rest.find('|');
    const std::size_t second = rest.find('|', first + 1);
    append_literal_line(out,
                        fmt::format("[{}] {} {}: {}", tag, rest.substr(0, first),
                                    rest.substr(first + 1, second - first - 1), rest.substr(second + 1)),
                        dict);
    return true;
  });
}

RestoreShapes DbLogPlugin::restore_shapes() const { return {kRestored, {}, false}; }

}  // namespace brevitron

/*
 * Shortens the head of a log line by swapping a bracketed timestamp for its distance from the
 * first one read, and holds the RFC 3339 reader and writer beneath that. convert_line hands the
 * line to extract_prefixes_and_rest, which asks parse_rfc3339 for an instant and measures it
 * against base_. That member is the converter's one piece of state: the first timestamp that
 * parses sets it and it stays until clear_base, so results depend on the order in which lines
 * arrive. The small readers share a cursor, pos, which moves past each piece they accept.
 */
#include "core/timestamp_converter/timestamp_converter.hpp"

#include "core/text/ascii.hpp"
#include "core/text/decimal.hpp"
#include "core/text/whitespace.hpp"

#include <date/date.h>
#include <fmt/format.h>

namespace brevitron {
namespace {

// A line shorter than this cannot hold a bracketed timestamp worth converting.
constexpr std::size_t kMinTimestampLine = 20;
// Longest bracket content read as a timestamp (six fractional digits and a zone letter fit).
constexpr std::size_t kMaxTimestampContent = 28;
constexpr std::string_view kPipelineMarker = "[Pipeline]";

// Exactly `count` digits at `pos` (at most four: no overflow), consumed.
bool read_digits(std::string_view s, std::size_t& pos, std::size_t count, int& value) {
  // Fails before pos or value is touched; both change only once the digits have parsed.
  if (pos + count > s.size()) return false;
  const std::optional<int> read = text::parse_decimal<int>(s.substr(pos, count));
  if (!read) return false;
  value = *read;
  pos += count;
  return true;
}

bool expect(std::string_view s, std::size_t& pos, char c) {
  if (pos >= s.size() || s[pos] != c) return false;
  ++pos;
  return true;
}

// The fraction of a second at `pos` (a "." and one or more digits), consumed,
// as nanoseconds; 0 when none is written; nullopt for a "." without digits.
// Digits past the ninth add nothing.
std::optional<std::int64_t> read_fraction(std::string_view s, std::size_t& pos) {
  std::int64_t nanos = 0;
  if (pos >= s.size() || s[pos] != '.') return nanos;
  ++pos;
  const std::size_t first = pos;
  // Weight of the first digit in nanoseconds: ".25" adds 2 * 100,000,000 and 5 * 10,000,000,
  // giving 250,000,000. After the ninth digit the division turns 1 into 0.
  std::int64_t scale = 100'000'000;
  while (pos < s.size() && text::is_ascii_digit(s[pos])) {
    nanos += (s[pos] - '0') * scale;
    scale /= 10;
    ++pos;
  }
  if (pos == first) return std::nullopt;
  return nanos;
}

// The offset from UTC at `pos` ("Z", or a sign and "hh:mm"), consumed, in
// minutes; nullopt when none is there or it is out of range.
std::optional<int> read_offset(std::string_view s, std::size_t& pos) {
  if (pos < s.size() && (s[pos] == 'Z' || s[pos] == 'z')) {
    ++pos;
    return 0;
  }
  if (pos >= s.size() || (s[pos] != '+' && s[pos] != '-')) return std::nullopt;
  const int sign = s[pos] == '-' ? -1 : 1;
  ++pos;
  int oh = 0, om = 0;
  if (!read_digits(s, pos, 2, oh) || !expect(s, pos, ':') || !read_digits(s, pos, 2, om)) return std::nullopt;
  if (oh > 23 || om > 59) return std::nullopt;
  // The sign covers hours and minutes alike: "-05:30" gives -330.
  return sign * (oh * 60 + om);
}

}  // namespace

std::optional<UtcInstant> parse_rfc3339(std::string_view s) {
  using namespace std::chrono;
  std::size_t pos = 0;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!read_digits(s, pos, 4, year) || !expect(s, pos, '-') || !read_digits(s, pos, 2, month) ||
      !expect(s, pos, '-') || !read_digits(s, pos, 2, day)) {
    return std::nullopt;
  }
  if (pos >= s.size() || (s[pos] != 'T' && s[pos] != 't' && s[pos] != ' ')) return std::nullopt;
  ++pos;
  if (!read_digits(s, pos, 2, hour) || !expect(s, pos, ':') || !read_digits(s, pos, 2, minute) ||
      !expect(s, pos, ':') || !read_digits(s, pos, 2, second)) {
    return std::nullopt;
  }
  const std::optional<std::int64_t> nanos = read_fraction(s, pos);
  if (!nanos) return std::nullopt;
  const std::optional<int> offset_minutes = read_offset(s, pos);
  // The offset is required and must end the text, so "2024-05-01T10:00:00" alone gives nullopt, as
  // does anything after the zone.
  if (!offset_minutes || pos != s.size()) return std::nullopt;
  // Well-formed digits can still name no real day: 2023-02-29 gets this far and is turned down by
  // ok() below.
  const date::year_month_day ymd{date::year{year}, date::month{static_cast<unsigned>(month)},
                                 date::day{static_cast<unsigned>(day)}};
  // A leap second (":60") is accepted and counts as the last second of its minute running over.
  if (!ymd.ok() || hour > 23 || minute > 59 || second > 60) return std::nullopt;
  const auto days = date::sys_days{ymd};
  // Subtracting the offset turns local time into UTC: 10:00 at +02:00 is 10:00 less 120 minutes,
  // 08:00.
  const UtcInstant instant = time_point_cast<nanoseconds>(days) + hours{hour} + minutes{minute} + seconds{second} +
                             nanoseconds{*nanos} - minutes{*offset_minutes};
  return instant;
}

std::string format_rfc3339(UtcInstant instant) {
  using namespace std::chrono;
  // floor rounds towards the past, so the time of day is never negative: one nanosecond before the
  // epoch falls on 1969-12-31 at 23:59:59.999999999.
  const auto day_point = floor<date::days>(instant);
  const date::year_month_day ymd{day_point};
  const auto time_of_day = instant - day_point;
  const auto h = duration_cast<hours>(time_of_day);
  const auto m = duration_cast<minutes>(time_of_day - h);
  const auto sec = duration_cast<seconds>(time_of_day - h - m);
  const auto ns = (time_of_day - h - m - sec).count();
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(ymd.year()),
                                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), h.count(),
                                m.count(), sec.count());
  if (ns != 0) {
    // Picks the shortest form that loses nothing: 5,000,000 ns gives ".005", 250,000 gives
    // ".000250" and 1,500 gives ".000001500". The zero padding keeps each digit at its place.
    if (ns % 1'000'000 == 0) {
      out += fmt::format(".{:03}", ns / 1'000'000);
    } else if (ns % 1'000 == 0) {
      out += fmt::format(".{:06}", ns / 1'000);
    } else {
      out += fmt::format(".{:09}", ns);
    }
  }
  out += "+00:00";
  return out;
}

std::optional<std::string> TimestampConverter::base_rfc3339() const {
  if (!base_) return std::nullopt;
  return format_rfc3339(*base_);
}

std::optional<std::pair<std::string, std::string_view>> TimestampConverter::extract_prefixes_and_rest(
    std::string_view line) {
  if (line.empty()) return std::nullopt;
  std::string prefixes;
  std::string_view rest = line;
  if (line.size() >= kMinTimestampLine && line.front() == '[') {
    const std::size_t close = line.find(']', 1);
    if (close != std::string_view::npos) {
      const std::string_view content = line.substr(1, close - 1);
      // A cheap test before any copy or parse: "[INFO]" has no T, and "[TEST]" has neither colon
      // nor dash. A date and time split by a blank also stops here, although parse_rfc3339 would
      // take it.
      const bool shaped = content.size() <= kMaxTimestampContent && content.find('T') != std::string_view::npos &&
                          content.find_first_of(":-") != std::string_view::npos;
      if (shaped) {
        std::string zoned(content);
        // parse_rfc3339 insists on a zone, so text without one is read as UTC.
        if (!zoned.ends_with('Z')) zoned.push_back('Z');
        if (auto instant = parse_rfc3339(zoned)) {
          if (!base_) base_ = *instant;
          // Cut towards zero to whole milliseconds: 1.9996 s after the base gives 1999. The line
          // that sets the base gets 0, and a line earlier than the base gets a negative number.
          const auto distance = std::chrono::duration_cast<std::chrono::milliseconds>(*instant - *base_).count();
          prefixes = fmt::format("[T+{}ms]", distance);
          rest = text::trim_start(line.substr(close + 1));
        }
      }
    }
  }
  // Tested on what follows a converted timestamp, or else on the whole line, so the marker counts
  // only at the head. "[Pipeline] sh" alone gives "$PL" and "sh".
  if (rest.starts_with(kPipelineMarker)) {
    if (!prefixes.empty()) prefixes.push_back(' ');
    prefixes += "$PL";
    rest = text::trim_start(rest.substr(kPipelineMarker.size()));
  }
  if (prefixes.empty()) return std::nullopt;
  return std::pair<std::string, std::string_view>{std::move(prefixes), rest};
}

std::string TimestampConverter::convert_line(std::string_view line) {
  auto parts = extract_prefixes_and_rest(line);
  if (!parts) return std::string(line);
  std::string out = std::move(parts->first);
  // No blank is added when nothing follows the prefixes, so a bare "[Pipeline]" becomes "$PL".
  if (!parts->second.empty()) {
    out.push_back(' ');
    out.append(parts->second);
  }
  return out;
}

}  // namespace brevitron

#include "plugins/syslog_plugin/syslog_plugin.hpp"

#include "core/common/regex.hpp"
#include "core/compression/slice_profile.hpp"
#include "core/dictionary/dictionary_engine.hpp"
#include "core/dictionary/token_registry.hpp"
#include "core/literal_lines/literal.hpp"
#include "core/text/ascii.hpp"
#include "core/text/lines.hpp"
#include "core/text/split.hpp"
#include "core/text/whitespace.hpp"
#include "core/text_slicer/slice.hpp"
#include "core/utils/roi.hpp"
#include "plugins/ls_listing_plugin/shared_prefixes.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace brevitron {
namespace {

// Detection looks at the head of a slice only.
constexpr std::size_t kDetectLines = 5;
constexpr float kDetectThreshold = 0.5F;
// Tag, time, host, process, pid and message; the message keeps any further "|".
constexpr std::size_t kRecordFields = 6;
constexpr std::string_view kRecordPrefix = "$SYS|";
constexpr RestoreTrigger kRecordTrigger[] = {{kRecordPrefix, true}};
// A log of another tool whose lines open with their time (dpkg's, the
// alternatives system's) is written as runs of lines under the time they share.
constexpr RestoreTrigger kRestored[] = {{kRecordPrefix, true}, {kSharedPrefixTag, true}};
// Such a log is this plugin's only where no reader of its own tool knows it:
// above the fallback, below any reader that matched.
constexpr float kStampedConfidence = 0.3F;
// Of the head lines, this share must open with a time.
constexpr float kStampedShare = 0.6F;

// The time is BSD's "Mar  3 01:02:03" or RFC 3339's "2024-05-01T10:00:01.001117+00:00",
// which Debian's rsyslog writes by default; journalctl's short forms add a
// fraction to the first ("Mar  3 01:02:03.123456", -o short-precise) and
// write the second's zone without a colon ("+0000", -o short-iso).
const Regex& line_re() {
  static const Regex& re = *new Regex(
      R"(^(?P<time>[A-Z][a-z]{2}\s+\d+\s+\d{2}:\d{2}:\d{2}(?:\.\d{1,9})?|\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(?:\.\d{1,9})?(?:Z|[+-]\d{2}:?\d{2}))\s+(?P<host>[a-zA-Z0-9_\-\.]+)\s+(?P<proc>[a-zA-Z0-9_\-\.]+)(?:\[(?P<pid>\d+)\])?:\s+(?P<msg>.*)$)");
  return re;
}

// Host and process go through the run's macros when there is a registry; short ones stay as they are.
std::string field_text(std::string_view field, DictionaryManager* manager) {
  return manager != nullptr ? manager->get_or_add_macro(field) : std::string(field);
}

// The groups of a record line; the process id is empty when the line has none.
struct RecordFields {
  std::string_view time, host, proc, pid, msg;
};

// A line of ASCII without CR, VT or FF, on which "\s", "\d" and "." of
// line_re each mean one plain set of bytes; any other line is left to the
// pattern (Unicode blanks and digits, invalid UTF-8, line breaks).
// Eight bytes at a time: the message is most of a line, and every line of
// a syslog slice is checked.
bool is_plain_line(std::string_view line) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  std::size_t pos = 0;
  for (; pos + 8 <= line.size(); pos += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, line.data() + pos, 8);
    // On each byte's low seven bits (at most 0x7F, so no sum carries into
    // the next byte), bit 7 of the sum is set from 0x0A on, and from 0x0E on.
    const std::uint64_t low = word & ~kHigh;
    const std::uint64_t from_lf = low + kOnes * (0x80 - 0x0A);
    const std::uint64_t from_so = low + kOnes * (0x80 - 0x0E);
    if (((word | (from_lf & ~from_so)) & kHigh) != 0) return false;
  }
  for (; pos < line.size(); ++pos) {
    const auto b = static_cast<unsigned char>(line[pos]);
    if (b >= 0x80 || (b >= 0x0A && b <= 0x0D)) return false;
  }
  return true;
}

// line_re read by hand on a plain line, with the groups it would take: each
// part of the pattern is followed by a byte it cannot take, so none of them
// gives back what it took and the first reading is the only one.
class PlainLineReader {
 public:
  explicit PlainLineReader(std::string_view line) : line_(line) {}

  std::optional<RecordFields> read() {
    RecordFields f;
    if (!read_time()) return std::nullopt;
    f.time = line_.substr(0, pos_);
    if (!blanks()) return std::nullopt;
    f.host = name();
    if (f.host.empty() || !blanks()) return std::nullopt;
    f.proc = name();
    if (f.proc.empty()) return std::nullopt;
    if (take('[')) {
      f.pid = digits(kUnbounded);
      if (f.pid.empty() || !take(']')) return std::nullopt;
    }
    if (!take(':') || !blanks()) return std::nullopt;
    f.msg = line_.substr(pos_);
    return f;
  }

 private:
  static constexpr std::size_t kUnbounded = std::string_view::npos;

  static bool is_blank(char c) { return c == ' ' || c == '\t'; }
  static bool is_name_byte(char c) { return text::is_ascii_word_byte(static_cast<unsigned char>(c)) || c == '-' || c == '.'; }

  bool at(bool (*in)(char)) const { return pos_ < line_.size() && in(line_[pos_]); }
  bool take(char c) {
    if (pos_ >= line_.size() || line_[pos_] != c) return false;
    ++pos_;
    return true;
  }
  // Up to `most` digits; what was taken.
  std::string_view digits(std::size_t most) {
    const std::size_t from = pos_;
    while (pos_ - from < most && at(text::is_ascii_digit)) ++pos_;
    return line_.substr(from, pos_ - from);
  }
  bool exactly_digits(std::size_t n) { return digits(n).size() == n; }
  bool blanks() {
    const std::size_t from = pos_;
    while (at(is_blank)) ++pos_;
    return pos_ > from;
  }
  std::string_view name() {
    const std::size_t from = pos_;
    while (at(is_name_byte)) ++pos_;
    return line_.substr(from, pos_ - from);
  }
  bool clock() { return exactly_digits(2) && take(':') && exactly_digits(2) && take(':') && exactly_digits(2); }

  // At most nine digits of a fraction after a clock, when there is one: a
  // tenth is no zone or blank, so the line is no record.
  bool fraction() {
    if (!take('.')) return true;
    const std::size_t n = digits(kUnbounded).size();
    return n > 0 && n <= 9;
  }

  // "Mar  3 01:02:03", "Mar  3 01:02:03.123456", "2024-05-01T10:00:01.001117+00:00"
  // or "2024-05-01T10:00:01+0000".
  bool read_time() {
    if (pos_ < line_.size() && text::is_ascii_upper(line_[pos_])) {
      ++pos_;
      for (int i = 0; i < 2; ++i) {
        if (pos_ >= line_.size() || line_[pos_] < 'a' || line_[pos_] > 'z') return false;
        ++pos_;
      }
      return blanks() && !digits(kUnbounded).empty() && blanks() && clock() && fraction();
    }
    if (!(exactly_digits(4) && take('-') && exactly_digits(2) && take('-') && exactly_digits(2) && take('T') &&
          clock() && fraction())) {
      return false;
    }
    if (take('Z')) return true;
    if (!take('+') && !take('-')) return false;
    if (!exactly_digits(2)) return false;
    take(':');
    return exactly_digits(2);
  }

  std::string_view line_;
  std::size_t pos_ = 0;
};

// The groups of line_re in `line`, nullopt when it does not match.
std::optional<RecordFields> read_record(std::string_view line) {
  if (is_plain_line(line)) return PlainLineReader(line).read();
  static const std::size_t kTime = *line_re().group_index("time");
  static const std::size_t kHost = *line_re().group_index("host");
  static const std::size_t kProc = *line_re().group_index("proc");
  static const std::size_t kPid = *line_re().group_index("pid");
  static const std::size_t kMsg = *line_re().group_index("msg");
  const std::optional<Captures> c = line_re().captures(line);
  if (!c) return std::nullopt;
  return RecordFields{c->str(kTime), c->str(kHost), c->str(kProc), c->str(kPid), c->str(kMsg)};
}

// Whether decompress gives `line` back from its record: it writes one blank
// between time, host and process and one after the colon. A line spaced
// otherwise ("sudo[2250]:   deploy : TTY=...") is kept as it is.
bool record_holds(std::string_view line, const RecordFields& f) {
  std::size_t pos = 0;
  const auto piece = [&](std::string_view expected) {
    // A field read from this very place of the line holds without comparing
    // its bytes with themselves (the message is most of the line).
    const bool in_place = expected.data() == line.data() + pos && expected.size() <= line.size() - pos;
    if (!in_place && !line.substr(pos).starts_with(expected)) return false;
    pos += expected.size();
    return true;
  };
  if (!(piece(f.time) && piece(" ") && piece(f.host) && piece(" ") && piece(f.proc))) return false;
  if (!f.pid.empty() && !(piece("[") && piece(f.pid) && piece("]"))) return false;
  return piece(": ") && piece(f.msg) && pos == line.size();
}

// Written a field at a time.
void append_record(std::string& out, const RecordFields& f, DictionaryManager* manager) {
  out += kRecordPrefix;
  out += f.time;
  out.push_back('|');
  out += field_text(f.host, manager);
  out.push_back('|');
  out += field_text(f.proc, manager);
  out.push_back('|');
  out += f.pid;
  out.push_back('|');
  out += f.msg;
  out.push_back('\n');
}

// The fields of a record line: tag, time, host, process, pid and message,
// the message keeping any further "|"; nullopt when there are fewer.
std::optional<std::array<std::string_view, kRecordFields>> record_fields(std::string_view line) {
  std::array<std::string_view, kRecordFields> f;
  std::string_view rest = line;
  for (std::size_t i = 0; i + 1 < kRecordFields; ++i) {
    const auto cut = text::split_once(rest, "|");
    if (!cut) return std::nullopt;
    f[i] = cut->first;
    rest = cut->second;
  }
  f[kRecordFields - 1] = rest;
  return f;
}

// What the head lines of a text are: syslog records, lines that open with
// their time, or neither.
struct HeadLines {
  std::size_t taken = 0;
  std::size_t records = 0;
  std::size_t stamped = 0;
  // Lines logged in the same second as the line before them.
  std::size_t same_second = 0;

  // A log of timed lines that are no syslog records, whose lines share their
  // times: a log of one line a second saves nothing under them.
  bool stamped_log() const {
    return records == 0 && same_second > 0 &&
           static_cast<float>(stamped) >= kStampedShare * static_cast<float>(taken);
  }
};

HeadLines read_head(std::string_view text) {
  HeadLines head;
  std::string_view previous;
  head.taken = text::for_each_head_line(text, text::LineBreaks::kLf, kDetectLines, [&](std::string_view line) {
    const std::size_t stamp = stamp_length(line);
    if (read_record(line)) {
      ++head.records;
    } else if (stamp > 0) {
      ++head.stamped;
      if (line.substr(0, stamp) == previous) ++head.same_second;
    }
    previous = line.substr(0, stamp);
  });
  return head;
}

}  // namespace

Detection SyslogPlugin::detect(const Slice& slice) const {
  // The head lines only: cutting a long slice into all its lines cost more than matching five.
  const HeadLines head = read_head(slice.text());
  if (head.taken == 0) return {};
  const float confidence = static_cast<float>(head.records) / static_cast<float>(head.taken);
  if (head.stamped_log()) return Detection{true, kStampedConfidence};
  return Detection{confidence >= kDetectThreshold, confidence};
}

bool SyslogPlugin::may_detect(const Slice& /*slice*/, const SliceProfile& profile) const {
  const std::string_view text = profile.text();
  // A log whose lines open with their time, past a command line.
  if (const std::size_t lf = text.find('\n'); lf != std::string_view::npos) {
    const std::string_view second = text.substr(lf + 1, text.find('\n', lf + 1) - lf - 1);
    if (stamp_length(text.substr(0, lf)) > 0 || stamp_length(second) > 0) return true;
  }
  // A record line has a colon followed by white space before its message
  // ("\s" in the pattern takes Unicode blanks, whose UTF-8 lead bytes are these).
  if (!profile.may_contain_any({": ", ":\t", ":\v", ":\f", ":\r", ":\xC2", ":\xE1", ":\xE2", ":\xE3"})) return false;
  // A slice of one line is ranked only when that line is a record, which
  // opens with a month's name and white space, or with an RFC 3339 date.
  const std::size_t lf = text.find('\n');
  if (lf != std::string_view::npos && lf + 1 < text.size()) return true;
  const auto in = [](char c, char low, char high) { return c >= low && c <= high; };
  if (text.size() >= 5 && in(text[0], '0', '9') && in(text[1], '0', '9') && in(text[2], '0', '9') &&
      in(text[3], '0', '9') && text[4] == '-') {
    return true;
  }
  return text.size() >= 4 && in(text[0], 'A', 'Z') && in(text[1], 'a', 'z') && in(text[2], 'a', 'z') &&
         std::string_view("\t\v\f\r \xC2\xE1\xE2\xE3").find(text[3]) != std::string_view::npos;
}

PluginResult SyslogPlugin::compress(const Slice& slice, const DictionaryEngine& dict, DedupEngine& /*dedup*/,
                                    Arena& /*arena*/) const {
  const std::string_view input = slice.text();
  // A log of timed lines that are no syslog records; one line is no log worth a header. its runs under their times.
  if (read_head(input).stamped_log()) {
    if (std::optional<std::string> runs = write_stamped_runs(input)) {
      return CompressResult::single_text(prefer_non_expanding(input, std::move(*runs)), name());
    }
  }
  DictionaryManager* manager = dict.manager();
  std::string out;
  out.reserve(input.size() + 16);
  // Line by line as the text is read: a list of the lines would be one more pass and a copy of their views.
  text::for_each_line(input, text::LineBreaks::kLf, [&](std::string_view line) {
    if (const auto record = read_record(line); record && record_holds(line, *record)) {
      append_record(out, *record, manager);
    } else {
      out += line;
      out.push_back('\n');
    }
  });
  return CompressResult::single_text(prefer_non_expanding(input, std::move(out)), name());
}

std::optional<std::string> SyslogPlugin::restore(std::string_view text, const Dictionary& dict) const {
  // One line's text, written into the same storage for every record: a list
  // of fields and a formatted string per line cost more than the copying.
  std::optional<std::string> runs = restore_shared_prefixes(text, dict);
  if (runs) text = *runs;
  std::string scratch;
  std::optional<std::string> records = rewrite_tagged_lines(kRecordTrigger, text, [&](std::string_view line, std::string& out) {
    const std::optional<std::array<std::string_view, kRecordFields>> f = record_fields(line);
    if (!f) return false;
    const auto [tag, time, host, proc, pid, msg] = *f;
    scratch.clear();
    scratch.append(time).append(1, ' ').append(host).append(1, ' ').append(proc);
    if (!pid.empty()) scratch.append(1, '[').append(pid).append(1, ']');
    scratch.append(": ").append(msg);
    append_literal_line(out, scratch, dict);
    return true;
  });
  return records ? std::move(records) : std::move(runs);
}

// A run's header governs the lines after it: the restore reads the whole text.
RestoreShapes SyslogPlugin::restore_shapes() const { return {kRestored, {}, true}; }

std::optional<std::pair<std::string, std::string>> SyslogPlugin::peel_document(std::string_view text) const {
  const std::vector<std::string_view> all = text::lines(text, text::LineBreaks::kLf);
  if (all.size() < 2) return std::nullopt;
  std::string envelope(all.front());
  envelope.push_back('\n');
  std::string body;
  bool has_body = false;
  for (std::size_t i = 1; i < all.size(); ++i) {
    if (const auto record = read_record(all[i])) {
      // A syslog line is envelope either way; it is a record only where the record gives it back.
      if (record_holds(all[i], *record)) {
        append_record(envelope, *record, nullptr);
      } else {
        envelope += all[i];
        envelope.push_back('\n');
      }
    } else {
      if (has_body) body.push_back('\n');
      body += all[i];
      has_body = true;
    }
  }
  if (!has_body) return std::nullopt;
  return std::pair{std::move(envelope), std::move(body)};
}

}  // namespace brevitron

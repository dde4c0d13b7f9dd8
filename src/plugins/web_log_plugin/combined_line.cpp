#include "plugins/web_log_plugin/combined_line.hpp"

#include "core/common/regex.hpp"
#include "core/text/ascii.hpp"
#include "plugins/web_log_plugin/records.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace brevitron::web_log {
namespace {

// On printable ASCII the pattern's classes are plain byte tests: the blank is
// the only white space ("\s"), and "\d" is an ASCII digit.
// Whether every byte is printable ASCII or a blank, eight bytes at a time:
// every access line is checked whole before it is scanned.
bool all_plain(std::string_view s) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  std::uint64_t outside = 0;
  std::size_t pos = 0;
  for (; pos + 8 <= s.size(); pos += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, s.data() + pos, 8);
    // On each byte's low seven bits (at most 0x7F, so no sum carries into the
    // next byte), bit 7 of the sum is clear below the blank, and set on DEL.
    const std::uint64_t low = word & ~kHigh;
    outside |= word | ~(low + kOnes * (0x80 - ' ')) | (low + kOnes);
  }
  if ((outside & kHigh) != 0) return false;
  for (; pos < s.size(); ++pos) {
    if (static_cast<unsigned char>(static_cast<unsigned char>(s[pos]) - ' ') > '~' - ' ') return false;
  }
  return true;
}
constexpr bool is_address_char(char c) {
  return text::is_ascii_hex(c) || c == ':' || c == '.';
}

// The classes as bits of one table, so that a run tests a byte with one load.
enum ByteClass : unsigned char { kDigit = 1, kAddress = 2, kUpper = 4, kBlank = 8 };
constexpr std::array<unsigned char, 256> kClasses = [] {
  std::array<unsigned char, 256> table{};
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    table[b] = static_cast<unsigned char>((text::is_ascii_digit(c) ? kDigit : 0) | (is_address_char(c) ? kAddress : 0) |
                                          (text::is_ascii_upper(c) ? kUpper : 0) | (c == ' ' ? kBlank : 0));
  }
  return table;
}();

// A cursor over the subject. Each step below takes the longest run its
// class allows; the pattern's backtracking cannot end a run elsewhere because
// the item after each run cannot begin with a byte of the run's class, so the
// longest run is the only one that can lead to a match.
class Scanner {
 public:
  explicit Scanner(std::string_view s) : s_(s) {}

  bool at_end() const { return pos_ == s_.size(); }
  char peek() const { return s_[pos_]; }
  std::size_t pos() const { return pos_; }

  // The longest non-empty run of bytes of class `cls`.
  bool run(ByteClass cls, std::string_view& out) {
    const std::size_t start = pos_;
    skip(cls);
    out = s_.substr(start, pos_ - start);
    return pos_ > start;
  }
  bool blanks() {
    const std::size_t start = pos_;
    skip(kBlank);
    return pos_ > start;
  }
  // The longest non-empty run of bytes other than the blank, the only white
  // space the subject holds: everything up to the next blank or the end.
  bool word(std::string_view& out) {
    const std::size_t start = pos_;
    pos_ = std::min(s_.find(' ', pos_), s_.size());
    out = s_.substr(start, pos_ - start);
    return pos_ > start;
  }
  bool byte(char c) {
    if (at_end() || s_[pos_] != c) return false;
    ++pos_;
    return true;
  }
  // Everything up to the next `c` (possibly nothing), and the `c` itself.
  bool until(char c, std::string_view& out) {
    const std::size_t end = s_.find(c, pos_);
    if (end == std::string_view::npos) return false;
    out = s_.substr(pos_, end - pos_);
    pos_ = end + 1;
    return true;
  }
  std::string_view rest() {
    const std::string_view r = s_.substr(pos_);
    pos_ = s_.size();
    return r;
  }

 private:
  void skip(ByteClass cls) {
    while (pos_ < s_.size() && (kClasses[static_cast<unsigned char>(s_[pos_])] & cls) != 0) ++pos_;
  }

  std::string_view s_;
  std::size_t pos_ = 0;
};

CombinedFields fields_of(const Captures& c) {
  return CombinedFields{c.str(CombinedGroup::kIp),      c.str(CombinedGroup::kTime),  c.str(CombinedGroup::kMethod),
                        c.str(CombinedGroup::kPath),    c.str(CombinedGroup::kStatus), c.str(CombinedGroup::kBytes),
                        c.str(CombinedGroup::kReferer), c.str(CombinedGroup::kUa),    c.get(CombinedGroup::kTail)};
}

}  // namespace

ScanVerdict scan_combined_line(std::string_view subject, CombinedFields& out) {
  if (subject.size() > kMaxScannedBytes || !all_plain(subject)) {
    return ScanVerdict::kUndecided;
  }
  constexpr auto kNo = ScanVerdict::kNoMatch;
  Scanner s(subject);
  CombinedFields f;
  std::string_view ident;
  std::string_view user;
  // address, identity, user, each run ended by blanks
  if (!s.run(kAddress, f.ip) || !s.blanks()) return kNo;
  if (!s.word(ident) || !s.blanks()) return kNo;
  if (!s.word(user) || !s.blanks()) return kNo;
  // [time] then blanks and the request's opening quote
  if (!s.byte('[') || !s.until(']', f.time) || f.time.empty()) return kNo;
  if (!s.blanks() || !s.byte('"')) return kNo;
  if (!s.run(kUpper, f.method) || !s.blanks()) return kNo;
  if (!s.word(f.path) || !s.blanks()) return kNo;
  // The protocol may hold blanks too: when the blanks after the path run up
  // to a quote, the pattern gives some of them to the protocol. Left to it.
  if (s.at_end()) return kNo;
  if (s.peek() == '"') return ScanVerdict::kUndecided;
  std::string_view proto;
  if (!s.until('"', proto)) return kNo;
  // status: exactly three digits, then blanks
  if (!s.blanks()) return kNo;
  // (fewer digits fail "\d{3}", a fourth stands where a blank must)
  if (!s.run(kDigit, f.status) || f.status.size() != 3 || !s.blanks()) return kNo;
  // bytes: digits or a single "-"
  if (!s.at_end() && s.peek() == '-') {
    f.bytes = subject.substr(s.pos(), 1);
    s.byte('-');
  } else if (!s.run(kDigit, f.bytes)) {
    return kNo;
  }
  if (!s.blanks() || !s.byte('"') || !s.until('"', f.referer)) return kNo;
  if (!s.blanks() || !s.byte('"') || !s.until('"', f.ua)) return kNo;
  if (!s.at_end()) {
    // Optional tail: blanks, then everything to the end ("." takes every printable byte).
    if (!s.blanks()) return kNo;
    f.tail = s.rest();
  }
  out = f;
  return ScanVerdict::kMatch;
}

std::optional<CombinedFields> match_combined(std::string_view subject) {
  CombinedFields f;
  switch (scan_combined_line(subject, f)) {
    case ScanVerdict::kMatch: return f;
    case ScanVerdict::kNoMatch: return std::nullopt;
    case ScanVerdict::kUndecided: break;
  }
  const std::optional<Captures> c = combined_re().captures(subject);
  if (!c) return std::nullopt;
  return fields_of(*c);
}

}  // namespace brevitron::web_log

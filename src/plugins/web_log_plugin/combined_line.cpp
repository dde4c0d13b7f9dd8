#include "plugins/web_log_plugin/combined_line.hpp"

#include "core/common/regex.hpp"
#include "plugins/web_log_plugin/line_scan.hpp"
#include "plugins/web_log_plugin/records.hpp"

#include <cstddef>

namespace brevitron::web_log {
namespace {

CombinedFields fields_of(const Captures& c) {
  return CombinedFields{c.str(CombinedGroup::kIp),      c.str(CombinedGroup::kTime),  c.str(CombinedGroup::kMethod),
                        c.str(CombinedGroup::kPath),    c.str(CombinedGroup::kStatus), c.str(CombinedGroup::kBytes),
                        c.str(CombinedGroup::kReferer), c.str(CombinedGroup::kUa),    c.get(CombinedGroup::kTail)};
}

}  // namespace

ScanVerdict scan_combined_line(std::string_view subject, CombinedFields& out) {
  if (subject.size() > kMaxScannedBytes || !is_plain_text(subject)) {
    return ScanVerdict::kUndecided;
  }
  constexpr auto kNo = ScanVerdict::kNoMatch;
  LineScanner s(subject);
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

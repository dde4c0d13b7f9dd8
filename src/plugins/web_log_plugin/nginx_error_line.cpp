#include "plugins/web_log_plugin/nginx_error_line.hpp"

#include "plugins/web_log_plugin/combined_line.hpp"
#include "plugins/web_log_plugin/line_scan.hpp"
#include "plugins/web_log_plugin/records.hpp"

namespace brevitron::web_log {
namespace {

// nginx_error_re read on plain text: every run below is followed by a byte
// its class does not hold ("/", ":", "]", "#", "*" or the blank), and the
// blanks before the message are taken whole before "." takes the rest, as
// the pattern's first reading does.
std::optional<NginxErrorFields> scan_nginx_error(std::string_view subject) {
  LineScanner s(subject);
  NginxErrorFields f;
  std::string_view ignored;
  // "2024/01/15 10:30:45"
  if (!(s.digits(4) && s.byte('/') && s.digits(2) && s.byte('/') && s.digits(2) && s.byte(' ') && s.digits(2) &&
        s.byte(':') && s.digits(2) && s.byte(':') && s.digits(2))) {
    return std::nullopt;
  }
  f.time = subject.substr(0, s.pos());
  if (!s.blanks() || !s.byte('[') || !s.run(kLower, f.level) || !s.byte(']')) return std::nullopt;
  // pid#tid: *connection
  if (!s.blanks() || !s.run(kDigit, ignored) || !s.byte('#') || !s.run(kDigit, ignored) || !s.byte(':')) {
    return std::nullopt;
  }
  if (!s.blanks() || !s.byte('*') || !s.run(kDigit, ignored) || !s.blanks()) return std::nullopt;
  f.msg = s.rest();
  return f;
}

}  // namespace

std::optional<NginxErrorFields> match_nginx_error(std::string_view subject) {
  if (subject.size() <= kMaxScannedBytes && is_plain_text(subject)) return scan_nginx_error(subject);
  const std::optional<Captures> c = nginx_error_re().captures(subject);
  if (!c) return std::nullopt;
  return NginxErrorFields{c->str(NginxErrorGroup::kTime), c->str(NginxErrorGroup::kLevel),
                          c->str(NginxErrorGroup::kMsg)};
}

}  // namespace brevitron::web_log

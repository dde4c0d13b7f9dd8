#pragma once
// The fields of an nginx error line, read by a plain left-to-right scan where
// the line's bytes allow it and by nginx_error_re otherwise.

#include <optional>
#include <string_view>

namespace brevitron::web_log {

// The groups of nginx_error_re that readers use. Views into the subject.
struct NginxErrorFields {
  std::string_view time;
  std::string_view level;
  std::string_view msg;

  friend bool operator==(const NginxErrorFields&, const NginxErrorFields&) = default;
};

// nginx_error_re's groups on `subject`: read by hand on plain text
// (is_plain_text) no longer than kMaxScannedBytes, by the pattern otherwise.
std::optional<NginxErrorFields> match_nginx_error(std::string_view subject);

}  // namespace brevitron::web_log

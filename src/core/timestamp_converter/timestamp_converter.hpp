#pragma once
// Rewrites the head of a log line into a short relative form: the first
// bracketed timestamp of a run becomes its base, every bracketed timestamp
// becomes "[T+{}ms]" against it, and a "[Pipeline]" marker becomes "$PL".
// One converter per run or chunk, used by one thread at a time.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace brevitron {

// Nanoseconds since the Unix epoch, UTC.
using UtcInstant = std::chrono::sys_time<std::chrono::nanoseconds>;

class TimestampConverter {
 public:
  // The line with its convertible head rewritten, or the line unchanged.
  std::string convert_line(std::string_view line);
  // The converted prefixes joined by one blank, and the rest of the line;
  // nullopt when the line has no convertible head. The rest views `line`.
  std::optional<std::pair<std::string, std::string_view>> extract_prefixes_and_rest(std::string_view line);

  const std::optional<UtcInstant>& base() const { return base_; }
  void clear_base() { base_.reset(); }
  // The base as RFC 3339 text in UTC, when there is one.
  std::optional<std::string> base_rfc3339() const;

 private:
  std::optional<UtcInstant> base_;
};

// Parses an RFC 3339 date-time ("2024-05-01T10:00:00.5Z", "...+02:00").
std::optional<UtcInstant> parse_rfc3339(std::string_view text);
// RFC 3339 text in UTC with a "+00:00" offset and 0, 3, 6 or 9 fractional digits.
std::string format_rfc3339(UtcInstant instant);

}  // namespace brevitron

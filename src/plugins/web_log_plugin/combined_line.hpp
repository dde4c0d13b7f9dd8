#pragma once
// The fields of a combined access line, read by a plain left-to-right scan
// where the line's bytes allow it and by combined_re otherwise.

#include <optional>
#include <string_view>

namespace brevitron::web_log {

// The groups of combined_re that readers use. Views into the subject.
struct CombinedFields {
  std::string_view ip;
  std::string_view time;
  std::string_view method;
  std::string_view path;
  std::string_view status;
  std::string_view bytes;
  std::string_view referer;
  std::string_view ua;
  std::optional<std::string_view> tail;  // none when the line ends right after the agent's quote

  friend bool operator==(const CombinedFields&, const CombinedFields&) = default;
};

// What the scan can tell about a subject without the pattern.
enum class ScanVerdict { kMatch, kNoMatch, kUndecided };

// Reads `subject` as combined_re would, for subjects where every step of that
// pattern has a single way to go: printable ASCII and blanks only, at most
// kMaxScannedBytes long. `out` is set on kMatch. Anything else is kUndecided.
ScanVerdict scan_combined_line(std::string_view subject, CombinedFields& out);

// Subjects longer than this go to the pattern, whose step limits a line this
// short cannot come near.
inline constexpr std::size_t kMaxScannedBytes = 16 * 1024;

// combined_re's groups on `subject`: the scan's verdict where it has one, the pattern's otherwise.
std::optional<CombinedFields> match_combined(std::string_view subject);

}  // namespace brevitron::web_log

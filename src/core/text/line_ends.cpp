/*
 * Rewrites CR LF pairs and lone CRs as single LFs, into a new string or within the given one, and
 * can put a CR back before each LF. Both rewriters hop from CR to CR and move the bytes between as
 * whole runs. A text that breaks_all_crlf accepts survives normalizing followed by crlf_breaks
 * byte for byte.
 */
#include "core/text/line_ends.hpp"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace brevitron::text {

std::optional<std::string> normalize_line_ends(std::string_view text) {
  std::size_t cr = text.find('\r');
  if (cr == std::string_view::npos) return std::nullopt;
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;
  for (; cr != std::string_view::npos; cr = text.find('\r', copied)) {
    out.append(text, copied, cr - copied);
    out.push_back('\n');
    copied = cr + (cr + 1 < text.size() && text[cr + 1] == '\n' ? 2 : 1);
  }
  out.append(text, copied, std::string_view::npos);
  return out;
}

bool normalize_line_ends_in_place(std::string& text) {
  std::size_t cr = text.find('\r');
  if (cr == std::string::npos) return false;
  // A break never gets longer, so the text is written over itself from the
  // first CR on, each run between CRs moved down at once.
  std::size_t kept = cr;
  while (cr != std::string::npos) {
    text[kept++] = '\n';
    const std::size_t from = cr + (cr + 1 < text.size() && text[cr + 1] == '\n' ? 2 : 1);
    cr = text.find('\r', from);
    const std::size_t run = (cr == std::string::npos ? text.size() : cr) - from;
    // The two ranges may overlap, hence memmove; while only lone CRs have been met, kept equals
    // from and nothing needs moving.
    if (kept != from) std::memmove(text.data() + kept, text.data() + from, run);
    kept += run;
  }
  text.resize(kept);
  return true;
}

void terminate_lines(std::string& text) {
  if (text.empty()) return;
  normalize_line_ends_in_place(text);
  // Normalizing never empties a non-empty text, so back() is valid here.
  if (text.back() != '\n') text.push_back('\n');
}

bool breaks_all_crlf(std::string_view text) {
  std::size_t pairs = 0;
  for (std::size_t cr = text.find('\r'); cr != std::string_view::npos; cr = text.find('\r', cr + 1)) {
    if (cr + 1 == text.size() || text[cr + 1] != '\n') return false;
    ++pairs;
  }
  // Each pair accounts for one LF, so a surplus means a lone LF: "a\r\nb\n" has 1 pair but 2 LFs.
  return pairs > 0 && pairs == static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

std::string crlf_breaks(std::string_view text) {
  std::string out;
  out.reserve(text.size() + static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')));
  for (const char c : text) {
    if (c == '\n') out.push_back('\r');
    out.push_back(c);
  }
  return out;
}

}  // namespace brevitron::text

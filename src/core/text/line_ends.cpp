#include "core/text/line_ends.hpp"

#include <cstddef>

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

void terminate_lines(std::string& text) {
  if (text.empty()) return;
  if (text.find('\r') != std::string::npos) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      const char c = text[i];
      if (c != '\r') {
        text[kept++] = c;
      } else if (i + 1 >= text.size() || text[i + 1] != '\n') {
        text[kept++] = '\n';
      }
    }
    text.resize(kept);
  }
  if (text.back() != '\n') text.push_back('\n');
}

}  // namespace brevitron::text

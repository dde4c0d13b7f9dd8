#pragma once
// Allocation-free line walking and trimming for the detector's hot loops, which
// visit every slice of every mixed log. Both agree exactly with text::lines and
// text::trim.

#include "core/utils/mod.hpp"

#include <string_view>
#include <type_traits>

namespace brevitron::gcc_log {

// Calls `visit` with each line text::lines(text) would return, in order. A
// visitor returning bool stops the walk by returning false.
template <typename Visit>
void for_each_line(std::string_view text, Visit&& visit) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t lf = text.find('\n', pos);
    std::string_view line = text.substr(pos, lf == std::string_view::npos ? std::string_view::npos : lf - pos);
    // As in text::lines, only a CR that ends a line break is dropped.
    if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if constexpr (std::is_same_v<std::invoke_result_t<Visit&, std::string_view>, bool>) {
      if (!visit(line)) return;
    } else {
      visit(line);
    }
    if (lf == std::string_view::npos) return;
    pos = lf + 1;
  }
}

// ASCII white space as text::is_unicode_whitespace sees it.
constexpr bool is_ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// text::trim, without decoding where both ends are plain ASCII (almost every
// line): an ASCII byte is a whole character, white space or not. A byte of
// 0x80 or more at a deciding place leaves the work to text::trim.
inline std::string_view trim(std::string_view line) {
  const auto unicode = [](char c) { return static_cast<unsigned char>(c) >= 0x80; };
  std::size_t start = 0;
  while (start < line.size() && is_ascii_space(line[start])) ++start;
  if (start < line.size() && unicode(line[start])) return text::trim(line);
  std::size_t end = line.size();
  while (end > start && is_ascii_space(line[end - 1])) --end;
  if (end > start && unicode(line[end - 1])) return text::trim(line);
  return line.substr(start, end - start);
}

}  // namespace brevitron::gcc_log

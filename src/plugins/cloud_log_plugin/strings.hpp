#pragma once
// Plain substring tests over fixed word lists, shared by the plugin's readers.

#include <cstddef>
#include <span>
#include <string_view>

namespace brevitron::cloud_log {

inline bool contains(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }

// Same length and equal once ASCII letters are folded to lower case; no other folding.
inline bool equals_ignore_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

inline bool contains_any(std::string_view text, std::span<const std::string_view> words) {
  for (std::string_view word : words) {
    if (contains(text, word)) return true;
  }
  return false;
}

}  // namespace brevitron::cloud_log

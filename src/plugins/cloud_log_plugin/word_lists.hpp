#pragma once
// Plain substring tests over fixed word lists, shared by the plugin's readers.

#include <cstddef>
#include <span>
#include <string_view>

namespace brevitron::cloud_log {

inline bool contains(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }

inline bool contains_any(std::string_view text, std::span<const std::string_view> words) {
  for (std::string_view word : words) {
    if (contains(text, word)) return true;
  }
  return false;
}

}  // namespace brevitron::cloud_log

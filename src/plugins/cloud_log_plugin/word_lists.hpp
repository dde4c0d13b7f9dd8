#pragma once
// A plain substring test shared by the plugin's readers.

#include <string_view>

namespace brevitron::cloud_log {

inline bool contains(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }

}  // namespace brevitron::cloud_log

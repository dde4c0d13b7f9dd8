// Every string a JSON value holds, keys included: where a test looks for text
// that must not appear, a writer's escaping must not hide it.

#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace brevitron::testing_support {

inline void collect_strings(const nlohmann::json& value, std::vector<std::string>& out) {
  if (value.is_string()) {
    out.push_back(value.get<std::string>());
  } else if (value.is_object()) {
    for (const auto& [key, inner] : value.items()) {
      out.push_back(key);
      collect_strings(inner, out);
    }
  } else if (value.is_array()) {
    for (const auto& inner : value) collect_strings(inner, out);
  }
}

}  // namespace brevitron::testing_support

#pragma once
// Finding a JSON object embedded in a line of text.

#include <cstddef>
#include <optional>
#include <string_view>

namespace brevitron {

struct JsonObjectSpan {
  std::string_view text;  // view into the argument
  std::size_t start = 0;
  std::size_t end = 0;    // one past the closing brace
};

// The first balanced object ("{" to its matching "}", braces inside strings
// ignored); need not be valid JSON. nullopt when there is none.
std::optional<JsonObjectSpan> extract_json_object(std::string_view text);

}  // namespace brevitron

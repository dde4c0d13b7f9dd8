#include "core/utils/json.hpp"

namespace brevitron {
namespace {

// Offset of the first "{" outside a double-quoted string, or npos.
std::size_t first_unquoted_brace(std::string_view text) {
  bool in_string = false;
  bool escaped = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '{') {
      return i;
    }
  }
  return std::string_view::npos;
}

}  // namespace

std::optional<JsonObjectSpan> extract_json_object(std::string_view text) {
  if (text.find('{') == std::string_view::npos) return std::nullopt;
  std::size_t start = first_unquoted_brace(text);
  if (start == std::string_view::npos) start = text.find('{');
  bool in_string = false;
  bool escaped = false;
  std::size_t depth = 0;
  for (std::size_t i = start; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '{') {
      ++depth;
    } else if (c == '}') {
      if (depth > 0) --depth;
      if (depth == 0) return JsonObjectSpan{text.substr(start, i + 1 - start), start, i + 1};
    }
  }
  return std::nullopt;
}

}  // namespace brevitron

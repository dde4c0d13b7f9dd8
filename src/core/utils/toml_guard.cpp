#include "core/utils/toml_guard.hpp"

#include <vector>

namespace brevitron {
namespace {

// Index just past the string that opens at `i` (a basic, literal or
// multi-line string); the text's end when it is not closed.
std::size_t skip_string(std::string_view text, std::size_t i) {
  const char quote = text[i];
  const bool basic = quote == '"';
  const std::string_view triple = basic ? std::string_view("\"\"\"") : std::string_view("'''");
  const bool multi_line = text.substr(i, 3) == triple;
  i += multi_line ? 3 : 1;
  while (i < text.size()) {
    const char c = text[i];
    if (basic && c == '\\') {
      i += 2;
    } else if (multi_line ? text.substr(i, 3) == triple : c == quote) {
      return i + (multi_line ? 3 : 1);
    } else if (!multi_line && c == '\n') {
      return i;
    } else {
      ++i;
    }
  }
  return text.size();
}

}  // namespace

// An upper bound of how deep the text can make the reader nest: the key parts
// of the current table header, plus the open brackets and the key parts
// written along them (a comma starts a new key or element, a line break a new
// top-level key). Strings and comments do not count.
bool toml_nesting_within_limit(std::string_view text) {
  std::size_t header = 0;
  std::vector<std::size_t> parts{0};  // key parts per open bracket level, level 0 first
  std::size_t open_parts = 0;         // their sum
  bool line_start = true;
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == '\n') {
      if (parts.size() == 1) {
        open_parts -= parts[0];
        parts[0] = 0;
      }
      line_start = true;
      ++i;
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
      continue;
    }
    if (c == '#') {
      const std::size_t lf = text.find('\n', i);
      i = lf == std::string_view::npos ? text.size() : lf;
      continue;
    }
    if (c == '"' || c == '\'') {
      i = skip_string(text, i);
      line_start = false;
      continue;
    }
    if (line_start && parts.size() == 1 && c == '[') {
      // A table header, "[a.b]" or "[[a.b]]": its parts hold until the next header.
      header = 0;
      ++i;
      while (i < text.size() && text[i] != ']' && text[i] != '\n') {
        if (text[i] == '"' || text[i] == '\'') {
          i = skip_string(text, i);
          continue;
        }
        if (text[i] == '.') ++header;
        ++i;
      }
      line_start = false;
      if (header > kMaxTomlNesting) return false;
      continue;
    }
    line_start = false;
    if (c == '[' || c == '{') {
      parts.push_back(0);
    } else if ((c == ']' || c == '}') && parts.size() > 1) {
      open_parts -= parts.back();
      parts.pop_back();
    } else if (c == ',') {
      open_parts -= parts.back();
      parts.back() = 0;
    } else if (c == '.') {
      ++parts.back();
      ++open_parts;
    }
    if (header + parts.size() - 1 + open_parts > kMaxTomlNesting) return false;
    ++i;
  }
  return true;
}

bool toml_headers_hold_keys(std::string_view text) {
  const auto key_start = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '"' || c == '\'';
  };
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t lf = text.find('\n', i);
    const std::size_t end = lf == std::string_view::npos ? text.size() : lf;
    std::size_t j = text.find_first_not_of(" \t", i);
    if (j < end && text[j] == '[') {
      ++j;
      if (j < end && text[j] == '[') ++j;
      while (j < end && (text[j] == ' ' || text[j] == '\t')) ++j;
      if (j >= end || !key_start(text[j])) return false;
    }
    i = end + 1;
  }
  return true;
}

}  // namespace brevitron

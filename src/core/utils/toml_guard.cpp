#include "core/utils/toml_guard.hpp"

#include "core/text/ascii.hpp"

#include <vector>

namespace brevitron {
namespace {

bool key_start(char c) {
  return text::is_ascii_alnum(c) || c == '_' || c == '-' || c == '"' || c == '\'';
}

// Whether the line that starts at `i` opens with "[" or "[[" and no key after it.
bool header_without_key(std::string_view text, std::size_t i) {
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  if (i >= text.size() || text[i] != '[') return false;
  ++i;
  if (i < text.size() && text[i] == '[') ++i;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  return i >= text.size() || !key_start(text[i]);
}

// Both checks share one pass: nesting is counted over the text's syntax, and
// every line start the pass crosses, inside a string or not, is checked for a
// header without its key (the reader trips on such a line wherever it stands).
class Walk {
 public:
  explicit Walk(std::string_view text) : text_(text) { note_line(0); }

  TomlGuard run() {
    if (!nesting_within_limit()) return TomlGuard::kTooDeep;
    return header_without_key_ ? TomlGuard::kHeaderWithoutKey : TomlGuard::kFits;
  }

 private:
  void note_line(std::size_t start) {
    if (!header_without_key_ && header_without_key(text_, start)) header_without_key_ = true;
  }

  // Index just past the string that opens at `i` (a basic, literal or
  // multi-line string); the text's end when it is not closed.
  std::size_t skip_string(std::size_t i) {
    const std::string_view text = text_;
    const char quote = text[i];
    const bool basic = quote == '"';
    const std::string_view triple = basic ? std::string_view("\"\"\"") : std::string_view("'''");
    const bool multi_line = text.substr(i, 3) == triple;
    i += multi_line ? 3 : 1;
    while (i < text.size()) {
      const char c = text[i];
      if (basic && c == '\\') {
        // An escaped line break continues the string on the next line.
        if (i + 1 < text.size() && text[i + 1] == '\n') note_line(i + 2);
        i += 2;
      } else if (multi_line ? text.substr(i, 3) == triple : c == quote) {
        return i + (multi_line ? 3 : 1);
      } else if (!multi_line && c == '\n') {
        return i;
      } else {
        if (c == '\n') note_line(i + 1);
        ++i;
      }
    }
    return text.size();
  }

  // An upper bound of how deep the text can make the reader nest: the key
  // parts of the current table header, plus the open brackets and the key
  // parts written along them (a comma starts a new key or element, a line
  // break a new top-level key). Strings and comments do not count.
  bool nesting_within_limit() {
    const std::string_view text = text_;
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
        note_line(i);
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
        i = skip_string(i);
        line_start = false;
        continue;
      }
      if (line_start && parts.size() == 1 && c == '[') {
        // A table header, "[a.b]" or "[[a.b]]": its parts hold until the next header.
        header = 0;
        ++i;
        while (i < text.size() && text[i] != ']' && text[i] != '\n') {
          if (text[i] == '"' || text[i] == '\'') {
            i = skip_string(i);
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

  std::string_view text_;
  bool header_without_key_ = false;
};

}  // namespace

TomlGuard check_toml_guard(std::string_view text) { return Walk(text).run(); }

}  // namespace brevitron

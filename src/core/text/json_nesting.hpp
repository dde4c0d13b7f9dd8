#pragma once
// JSON-shaped text read without parsing it: how strings are quoted, where
// they end, the brackets outside them, and how deep those nest.

#include <cstddef>
#include <string_view>

namespace brevitron::text {

// Tolerant reading of JSON-shaped text (a log line that may hold a record,
// a piece of a Python dict's repr): nothing is validated, and a text cut short
// is read as far as it goes.

// How strings are quoted in such a text.
struct JsonQuoting {
  // Keys and strings may be quoted with ' as well as ", as a Python dict's repr writes them.
  bool single_quotes = false;
  // A backslash takes the byte after it into the string. Off for texts whose
  // writer never escaped a quote.
  bool backslash_escapes = true;
};

// One past the quote that closes the string opened by the quote at
// `text[open]`; npos when the string is not closed.
inline std::size_t json_string_end(std::string_view text, std::size_t open, JsonQuoting quoting = {}) {
  const char quote = text[open];
  for (std::size_t i = open + 1; i < text.size(); ++i) {
    if (text[i] == '\\' && quoting.backslash_escapes) {
      ++i;
    } else if (text[i] == quote) {
      return i + 1;
    }
  }
  return std::string_view::npos;
}

// Calls `on_bracket(at)` for each "{", "}", "[" and "]" of `text` from `from`
// on that stands outside a double-quoted string (a string left open runs to
// the end), until it returns false. Returns the offset of the bracket it
// stopped at, or text.size().
template <typename OnBracket>
std::size_t walk_json_brackets(std::string_view text, std::size_t from, OnBracket&& on_bracket) {
  for (std::size_t i = from; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      const std::size_t end = json_string_end(text, i);
      if (end == std::string_view::npos) break;
      i = end - 1;
    } else if ((c == '{' || c == '}' || c == '[' || c == ']') && !on_bracket(i)) {
      return i;
    }
  }
  return text.size();
}

// Whether brackets outside JSON strings nest deeper than `max_depth` anywhere
// in `text`. A JSON tree costs tens of bytes per level, so a line of a few
// megabytes of "[{" would take gigabytes to parse; readers of records from
// logs refuse such text before parsing it.
bool json_nesting_deeper_than(std::string_view text, std::size_t max_depth);
// How deep a record read from a log line may nest; far beyond any real one.
inline constexpr std::size_t kMaxRecordJsonDepth = 128;

}  // namespace brevitron::text

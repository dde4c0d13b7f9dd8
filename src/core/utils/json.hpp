#pragma once
// JSON text helpers: finding an object embedded in a line of text, and the
// string and float writers that every JSON the system writes shares.

#include <cstddef>
#include <optional>
#include <string>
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

// Appends `s` as a quoted JSON string: '"', '\\', \b \t \n \f \r and the other
// control bytes (as \u00XX, lower-case hex) escaped, everything else copied.
// Invalid UTF-8 is written as U+FFFD, so the result is always valid UTF-8.
void append_json_string(std::string& out, std::string_view s);
// The number of bytes append_json_string writes for `s`, quotes included.
std::size_t json_string_size(std::string_view s);
// Writes what append_json_string appends to the buffer at `out`, which has room
// for json_string_size(s) bytes; returns the end of what it wrote.
char* write_json_string(char* out, std::string_view s);

// Appends the shortest text that reads back to the same value: a plain
// decimal with at least one fractional digit ("1.0", "0.25") when
// 1e-5 <= |x| < 1e16, otherwise an exponent form ("1e-7", "1.5e16"). A
// non-finite value is written as null.
void append_json_float(std::string& out, double value);
void append_json_float(std::string& out, float value);

}  // namespace brevitron

#pragma once
// JSON text helpers: finding an object embedded in a line of text, and the
// one writer of strings, numbers and objects that every JSON the system
// writes shares.

#include "core/text/json_nesting.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brevitron {

// Tolerant reading of JSON-shaped text: the quoting rules and the bracket
// walk live with the other text primitives.
using text::JsonQuoting;
using text::json_string_end;
using text::walk_json_brackets;

// The values of the members named by `keys` at the top level of the first
// object of `text` (its "{" up to its "}", or to the text's end), in the order
// of `keys`: the first member of each name, nullopt where none is read. A
// string value is what stands between its quotes, escapes as written; any
// other value is its trimmed text up to the next "," or "}" of the object; a
// member cut off after its colon has an empty value, and one whose string is
// not closed has none. Reading stops at what is no member.
std::vector<std::optional<std::string_view>> read_json_fields(std::string_view text,
                                                              std::span<const std::string_view> keys,
                                                              JsonQuoting quoting = {});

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

// The decimal exponents (of a value's leading digit) a float is written for
// as a plain decimal; outside them it takes an exponent form.
struct PlainExponents {
  int min;
  int max;
};
// 1e-5 <= |x| < 1e16: the customary cut-offs of JSON writers, so ratios and
// counts read naturally while extreme magnitudes stay short ("1e-7", "1.5e16").
inline constexpr PlainExponents kJsonPlainExponents{-5, 15};

// Appends the shortest text that reads back to the same value: a plain
// decimal with at least one fractional digit ("1.0", "0.25") when its exponent
// lies in `plain`, otherwise an exponent form ("1e-7", "1.5e16"). A non-finite
// value is written as null.
void append_json_float(std::string& out, double value, PlainExponents plain = kJsonPlainExponents);
void append_json_float(std::string& out, float value, PlainExponents plain = kJsonPlainExponents);
// Appends the decimal digits of a non-negative integer.
void append_json_integer(std::string& out, unsigned __int128 value);

// Where a JSON text goes: appended to a string, only counted, or written into
// a buffer already sized by that count. The three share one writer of strings,
// so the size a large text is laid out by is exactly what is then written.
// Each takes raw(text), copied as it is, and string(s), written as
// append_json_string writes it.
class JsonStringOut {
 public:
  explicit JsonStringOut(std::string& out) : out_(out) {}
  void raw(std::string_view text) { out_ += text; }
  void string(std::string_view s) { append_json_string(out_, s); }
  void integer(unsigned __int128 value) { append_json_integer(out_, value); }
  void real(float value) { append_json_float(out_, value); }

 private:
  std::string& out_;
};

struct JsonSizeOut {
  std::size_t size = 0;
  void raw(std::string_view text) { size += text.size(); }
  void string(std::string_view s) { size += json_string_size(s); }
};

struct JsonBufferOut {
  char* at;
  void raw(std::string_view text) {
    if (text.empty()) return;
    std::memcpy(at, text.data(), text.size());
    at += text.size();
  }
  void string(std::string_view s) { at = write_json_string(at, s); }
};

// Writes `map` (pairs of a key text and a value) as one JSON object, members
// in the map's order, each value written by `write_value(out, value)`.
template <typename Out, typename Map, typename WriteValue>
void write_json_object(Out& out, const Map& map, WriteValue&& write_value) {
  out.raw("{");
  bool first = true;
  for (const auto& [key, value] : map) {
    if (!first) out.raw(",");
    first = false;
    out.string(key);
    out.raw(":");
    write_value(out, value);
  }
  out.raw("}");
}

}  // namespace brevitron

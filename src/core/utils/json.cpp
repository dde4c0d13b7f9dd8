#include "core/utils/json.hpp"

#include "core/text/ascii.hpp"
#include "core/text/utf8.hpp"
#include "core/text/whitespace.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace brevitron {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// What a byte turns into inside a JSON string: 0 copied as it is, 'u' written
// as \u00XX, kNonAscii the start of a run that must be checked as UTF-8, any
// other value the letter after the backslash.
constexpr char kNonAscii = 1;
constexpr std::array<char, 256> kEscapes = [] {
  std::array<char, 256> table{};
  for (int c = 0; c < 0x20; ++c) table[c] = 'u';
  table['\b'] = 'b';
  table['\t'] = 't';
  table['\n'] = 'n';
  table['\f'] = 'f';
  table['\r'] = 'r';
  table['"'] = '"';
  table['\\'] = '\\';
  for (int c = 0x80; c < 0x100; ++c) table[c] = kNonAscii;
  return table;
}();

// The shortest digits that read back to the same value (to_chars), plain when
// the decimal exponent lies in `plain`, else in exponent form; whole numbers
// keep a ".0" so they still read as floats.
template <typename F>
void append_float(std::string& out, F value, PlainExponents plain) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));  // "-d.ddde-XX"
  if (sci.front() == '-') {
    out.push_back('-');
    sci.remove_prefix(1);
  }
  const std::size_t e = sci.find('e');
  const char* exp_begin = sci.data() + e + 1;
  if (*exp_begin == '+') ++exp_begin;
  int exponent = 0;
  std::from_chars(exp_begin, sci.data() + sci.size(), exponent);

  char digits[32];
  std::size_t count = 0;
  for (const char c : sci.substr(0, e)) {
    if (c != '.') digits[count++] = c;
  }
  if (exponent < plain.min || exponent > plain.max) {
    out.push_back(digits[0]);
    if (count > 1) {
      out.push_back('.');
      out.append(digits + 1, count - 1);
    }
    out.push_back('e');
    out += std::to_string(exponent);
  } else if (exponent < 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out.append(digits, count);
  } else {
    const auto whole = static_cast<std::size_t>(exponent) + 1;
    if (count <= whole) {
      out.append(digits, count);
      out.append(whole - count, '0');
      out += ".0";
    } else {
      out.append(digits, whole);
      out.push_back('.');
      out.append(digits + whole, count - whole);
    }
  }
}

// The first byte at or after `i` that may need more than a plain copy (a
// control byte, a quote, a backslash or a non-ASCII byte), found sixteen bytes
// at a time; stops early, at most fifteen bytes before the end, for the caller's
// byte loop to finish.
std::size_t skip_plain_bytes(std::string_view s, std::size_t i) {
#if defined(__SSE2__)
  const __m128i space = _mm_set1_epi8(0x20);
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  while (i + 16 <= s.size()) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i));
    // A signed compare: bytes from 0x80 up are negative, so "below a space" takes them with the control bytes.
    const __m128i special = _mm_or_si128(_mm_cmplt_epi8(bytes, space),
                                         _mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)));
    const int mask = _mm_movemask_epi8(special);
    if (mask != 0) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    i += 16;
  }
#endif
  return i;
}

// A quoted JSON string. A multi-byte sequence never spans an ASCII byte, so
// each run of non-ASCII bytes can be checked on its own; only a broken run
// (a plugin that cut a character in two) costs a copy, through the same lossy
// decoding as everywhere else. Written to any of the three outputs of
// json.hpp, so the size counted is the size written.
template <typename Out>
void escape_json_string(Out& out, std::string_view s) {
  out.raw("\"");
  std::size_t copied = 0;  // bytes of `s` already in `out`
  std::size_t i = 0;
  while (i < s.size()) {
    const auto byte = static_cast<unsigned char>(s[i]);
    const char escape = kEscapes[byte];
    if (escape == 0) {
      i = skip_plain_bytes(s, i + 1);
      continue;
    }
    if (escape == kNonAscii) {
      std::size_t end = i + 1;
      while (end < s.size() && static_cast<unsigned char>(s[end]) >= 0x80) ++end;
      const std::string_view run = s.substr(i, end - i);
      if (!text::is_valid_utf8(run)) {
        out.raw(s.substr(copied, i - copied));
        out.raw(text::lossy_utf8(run));
        copied = end;
      }
      i = end;
      continue;
    }
    out.raw(s.substr(copied, i - copied));
    if (escape == 'u') {
      const char unicode[] = {'\\', 'u', '0', '0', kHexDigits[byte >> 4], kHexDigits[byte & 0xF]};
      out.raw(std::string_view(unicode, sizeof unicode));
    } else {
      const char pair[] = {'\\', escape};
      out.raw(std::string_view(pair, sizeof pair));
    }
    copied = ++i;
  }
  out.raw(s.substr(copied));
  out.raw("\"");
}

}  // namespace

void append_json_float(std::string& out, double value, PlainExponents plain) { append_float(out, value, plain); }
void append_json_float(std::string& out, float value, PlainExponents plain) { append_float(out, value, plain); }

void append_json_integer(std::string& out, unsigned __int128 value) {
  char buf[40];  // 2^128 has 39 digits
  char* p = buf + sizeof buf;
  do {
    *--p = static_cast<char>('0' + static_cast<int>(value % 10));
    value /= 10;
  } while (value != 0);
  out.append(p, buf + sizeof buf);
}

void append_json_string(std::string& out, std::string_view s) {
  JsonStringOut sink(out);
  escape_json_string(sink, s);
}

std::size_t json_string_size(std::string_view s) {
  JsonSizeOut sink;
  escape_json_string(sink, s);
  return sink.size;
}

char* write_json_string(char* out, std::string_view s) {
  JsonBufferOut sink{out};
  escape_json_string(sink, s);
  return sink.at;
}

std::optional<JsonObjectSpan> extract_json_object(std::string_view text) {
  if (text.find('{') == std::string_view::npos) return std::nullopt;
  // The first brace outside a string; failing that (every brace quoted), the first brace.
  std::size_t start = walk_json_brackets(text, 0, [&](std::size_t at) { return text[at] != '{'; });
  if (start == text.size()) start = text.find('{');
  std::size_t depth = 0;
  const std::size_t close = walk_json_brackets(text, start, [&](std::size_t at) {
    if (text[at] == '{') ++depth;
    if (text[at] != '}') return true;
    if (depth > 0) --depth;
    return depth != 0;
  });
  if (close == text.size()) return std::nullopt;
  return JsonObjectSpan{text.substr(start, close + 1 - start), start, close + 1};
}

namespace {

bool is_blank(char c) { return text::is_ascii_whitespace(static_cast<unsigned char>(c)); }

std::size_t skip_blanks(std::string_view text, std::size_t i) {
  while (i < text.size() && is_blank(text[i])) ++i;
  return i;
}

bool opens_string(char c, JsonQuoting quoting) { return c == '"' || (c == '\'' && quoting.single_quotes); }

// The end of a value that is no string: the next "," or "}" outside strings
// and outside the brackets it opens, or the text's end.
std::size_t plain_value_end(std::string_view text, std::size_t i, JsonQuoting quoting) {
  std::size_t depth = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (opens_string(c, quoting)) {
      const std::size_t end = json_string_end(text, i, quoting);
      if (end == std::string_view::npos) return text.size();
      i = end - 1;
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if (depth > 0 && (c == '}' || c == ']')) {
      --depth;
    } else if (depth == 0 && (c == ',' || c == '}')) {
      return i;
    }
  }
  return text.size();
}

}  // namespace

std::vector<std::optional<std::string_view>> read_json_fields(std::string_view text,
                                                              std::span<const std::string_view> keys,
                                                              JsonQuoting quoting) {
  std::vector<std::optional<std::string_view>> values(keys.size());
  std::vector<bool> seen(keys.size(), false);
  const std::size_t open = text.find('{');
  if (open == std::string_view::npos) return values;
  std::size_t i = open + 1;
  while (true) {
    while (i < text.size() && (is_blank(text[i]) || text[i] == ',')) ++i;
    if (i >= text.size() || !opens_string(text[i], quoting)) break;
    const std::size_t key_end = json_string_end(text, i, quoting);
    if (key_end == std::string_view::npos) break;
    const std::string_view key = text.substr(i + 1, key_end - i - 2);
    i = skip_blanks(text, key_end);
    if (i >= text.size() || text[i] != ':') break;
    i = skip_blanks(text, i + 1);
    std::optional<std::string_view> value;
    bool last = false;
    if (i < text.size() && opens_string(text[i], quoting)) {
      const std::size_t end = json_string_end(text, i, quoting);
      if (end == std::string_view::npos) {
        last = true;
      } else {
        value = text.substr(i + 1, end - i - 2);
        i = end;
      }
    } else {
      const std::size_t end = plain_value_end(text, i, quoting);
      value = text::trim(text.substr(i, end - i));
      i = end;
    }
    for (std::size_t k = 0; k < keys.size(); ++k) {
      if (!seen[k] && keys[k] == key) {
        seen[k] = true;
        values[k] = value;
      }
    }
    if (last || i >= text.size() || text[i] == '}') break;
  }
  return values;
}

}  // namespace brevitron

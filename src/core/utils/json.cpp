#include "core/utils/json.hpp"

#include "core/text/utf8.hpp"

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

// Decimal exponents from kPlainMinExponent to kPlainMaxExponent
// (1e-5 <= |x| < 1e16) are written as plain decimals, the rest in exponent
// form: the customary cut-offs of JSON writers, so ratios and counts read
// naturally while extreme magnitudes stay short ("1e-7", "1.5e16").
constexpr int kPlainMinExponent = -5;
constexpr int kPlainMaxExponent = 15;

// The shortest digits that read back to the same value (to_chars), laid out
// by the rule above; whole numbers keep a ".0" so they still read as floats.
template <typename F>
void append_float(std::string& out, F value) {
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
  if (exponent < kPlainMinExponent || exponent > kPlainMaxExponent) {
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

// Where a quoted string goes: a growing string, a count of bytes, or a buffer
// already sized by that count. One escaping routine serves all three, so the
// size a writer reserves is exactly what it then writes.
struct StringSink {
  std::string& out;
  void append(const char* p, std::size_t n) { out.append(p, n); }
  void push_back(char c) { out.push_back(c); }
};
struct CountSink {
  std::size_t size = 0;
  void append(const char*, std::size_t n) { size += n; }
  void push_back(char) { ++size; }
};
struct BufferSink {
  char* at;
  void append(const char* p, std::size_t n) {
    if (n == 0) return;
    std::memcpy(at, p, n);
    at += n;
  }
  void push_back(char c) { *at++ = c; }
};

// A quoted JSON string. A multi-byte sequence never spans an ASCII byte, so
// each run of non-ASCII bytes can be checked on its own; only a broken run
// (a plugin that cut a character in two) costs a copy, through the same lossy
// decoding as everywhere else.
template <typename Sink>
void escape_json_string(Sink& out, std::string_view s) {
  out.push_back('"');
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
        out.append(s.data() + copied, i - copied);
        const std::string lossy = text::lossy_utf8(run);
        out.append(lossy.data(), lossy.size());
        copied = end;
      }
      i = end;
      continue;
    }
    out.append(s.data() + copied, i - copied);
    out.push_back('\\');
    out.push_back(escape);
    if (escape == 'u') {
      out.push_back('0');
      out.push_back('0');
      out.push_back(kHexDigits[byte >> 4]);
      out.push_back(kHexDigits[byte & 0xF]);
    }
    copied = ++i;
  }
  out.append(s.data() + copied, s.size() - copied);
  out.push_back('"');
}

}  // namespace

void append_json_float(std::string& out, double value) { append_float(out, value); }
void append_json_float(std::string& out, float value) { append_float(out, value); }

void append_json_string(std::string& out, std::string_view s) {
  StringSink sink{out};
  escape_json_string(sink, s);
}

std::size_t json_string_size(std::string_view s) {
  CountSink sink;
  escape_json_string(sink, s);
  return sink.size;
}

char* write_json_string(char* out, std::string_view s) {
  BufferSink sink{out};
  escape_json_string(sink, s);
  return sink.at;
}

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

#include "python/lone_surrogates.hpp"

#include "core/text/utf8.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

namespace brevitron::python {
namespace {

constexpr Py_UCS4 kLowFirst = 0xDC00;
constexpr Py_UCS4 kLowLast = 0xDFFF;
constexpr Py_UCS4 kHighFirst = 0xD800;
constexpr Py_UCS4 kStandInFirst = 0x10FC00;  // stands for kLowFirst; the range ends at U+10FFFF

bool is_low(Py_UCS4 c) { return c >= kLowFirst && c <= kLowLast; }
bool is_high(Py_UCS4 c) { return c >= kHighFirst && c < kLowFirst; }
// Needs no upper bound: U+10FFFF is the last code point, and the 1024 values from kStandInFirst
// match the 1024 low surrogates one to one.
bool is_stand_in(Py_UCS4 c) { return c >= kStandInFirst; }

// The stand-in whose UTF-8 form starts at `p` (4 bytes readable), or nullopt.
// Every stand-in is F4 8F, then B0..BF, then a continuation byte.
std::optional<Py_UCS4> stand_in_at(const unsigned char* p) {
  if (p[0] != 0xF4 || p[1] != 0x8F || p[2] < 0xB0 || p[2] > 0xBF || (p[3] & 0xC0) != 0x80) return std::nullopt;
  // The first two bytes are fixed and give 0x10F000; the last two add six bits each. F4 8F B2 80
  // gives 0x10F000 | 0xC80 = U+10FC80, which stands for U+DC80.
  return 0x100000 | (Py_UCS4{0x0F} << 12) | ((Py_UCS4{p[2]} & 0x3F) << 6) | (Py_UCS4{p[3]} & 0x3F);
}

std::optional<Py_UCS4> hex4(std::string_view text, std::size_t at) {
  if (at + 4 > text.size()) return std::nullopt;
  Py_UCS4 value = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    const char c = text[i];
    const int digit = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
    if (digit < 0) return std::nullopt;
    value = value << 4 | static_cast<Py_UCS4>(digit);
  }
  return value;
}

// One "\uXXXX" escape of a JSON text: its value, its length (6, or 12 for a
// high surrogate joined with the low one after it) and, for such a pair, the
// character the two make.
struct Escape {
  Py_UCS4 value;
  std::size_t length;
  std::optional<Py_UCS4> pair;
};

// The escape at `at` (a backslash followed by 'u'), or nullopt when it is
// malformed (the reader of the JSON reports it).
std::optional<Escape> escape_at(std::string_view json, std::size_t at) {
  const std::optional<Py_UCS4> value = hex4(json, at + 2);
  if (!value) return std::nullopt;
  Escape escape{*value, 6, std::nullopt};
  // hex4 has shown that at + 6 is within the text, so substr cannot throw here, even when the
  // escape ends the text.
  if (is_high(*value) && json.substr(at + 6, 2) == "\\u") {
    if (const std::optional<Py_UCS4> low = hex4(json, at + 8); low && is_low(*low)) {
      escape.length = 12;
      escape.pair = 0x10000 + ((*value - kHighFirst) << 10) + (*low - kLowFirst);
    }
  }
  return escape;
}

// Why a text holding both a lone surrogate and the character `c` at `at` is refused.
std::string mixed_message(std::string_view what, Py_UCS4 c, std::size_t at) {
  char code[16];
  PyOS_snprintf(code, sizeof(code), "U+%04X", static_cast<unsigned>(c));
  // `at` counts characters when the text is a str argument and bytes when it is JSON.
  return std::string(what) + " holds both lone surrogates and " + code + " at " + std::to_string(at) +
         "; characters U+10FC00..U+10FFFF stand for lone surrogates inside a call, so the two could not be "
         "told apart";
}

}  // namespace

bool encode_with_stand_ins(PyObject* str, const char* parameter, std::string& out) {
  const int kind = PyUnicode_KIND(str);
  const void* data = PyUnicode_DATA(str);
  const Py_ssize_t length = PyUnicode_GET_LENGTH(str);
  out.clear();
  out.reserve(static_cast<std::size_t>(length) + static_cast<std::size_t>(length) / 2);
  for (Py_ssize_t i = 0; i < length; ++i) {
    const Py_UCS4 c = PyUnicode_READ(kind, data, i);
    if (is_high(c)) {
      PyErr_Format(PyExc_ValueError,
                   "argument '%s': the lone high surrogate U+%04X at %zd cannot be carried; of the lone "
                   "surrogates only the low ones (U+DC00..U+DFFF, which 'surrogateescape' decoding makes of "
                   "bytes that are not UTF-8) are",
                   parameter, static_cast<unsigned>(c), i);
      return false;
    }
    // Refused even if no surrogate has been met yet: utf8_argument comes here only after the
    // strict encoder has failed on one, so the text does hold both.
    if (is_stand_in(c)) {
      const std::string message =
          mixed_message(std::string("argument '") + parameter + "'", c, static_cast<std::size_t>(i));
      PyErr_Format(PyExc_ValueError, "%s", message.c_str());
      return false;
    }
    text::append_utf8(out, is_low(c) ? kStandInFirst + (c - kLowFirst) : c);
  }
  return true;
}

std::string escape_stand_ins(std::string_view json) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(json.size() + json.size() / 8);
  const auto* bytes = reinterpret_cast<const unsigned char*>(json.data());
  std::size_t done = 0;
  for (std::size_t at = 0; at + 4 <= json.size();) {
    // The search stops three bytes short of the end, so stand_in_at can read four bytes from any
    // hit. In 10 bytes, the last position tried is 6.
    const void* lead = std::memchr(bytes + at, 0xF4, json.size() - 3 - at);
    if (lead == nullptr) break;
    at = static_cast<std::size_t>(static_cast<const unsigned char*>(lead) - bytes);
    const std::optional<Py_UCS4> c = stand_in_at(bytes + at);
    if (!c) {
      // F4 also leads other characters; `done` stays put, so these bytes are copied with the next
      // run.
      ++at;
      continue;
    }
    out.append(json.substr(done, at - done));
    const Py_UCS4 surrogate = kLowFirst + (*c - kStandInFirst);
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(surrogate >> shift) & 0xF]);
    at += 4;
    done = at;
  }
  out.append(json.substr(done));
  return out;
}

bool has_lone_low_escape(std::string_view json) {
  for (std::size_t at = json.find('\\'); at != std::string_view::npos; at = json.find('\\', at)) {
    if (at + 1 < json.size() && json[at + 1] == 'u') {
      if (const std::optional<Escape> escape = escape_at(json, at)) {
        if (!escape->pair && is_low(escape->value)) return true;
        // Steps over a joined pair whole; otherwise its low half would be taken for a lone one.
        at += escape->length;
        continue;
      }
    }
    at += 2;  // an escaped character: a backslash after it starts a new escape
  }
  return false;
}

std::optional<std::string> unescape_to_stand_ins(std::string_view json, bool raw_stand_ins_are_ours,
                                                 std::string& out) {
  out.clear();
  out.reserve(json.size());
  const auto* bytes = reinterpret_cast<const unsigned char*>(json.data());
  for (std::size_t at = 0; at < json.size();) {
    if (!raw_stand_ins_are_ours && bytes[at] == 0xF4 && at + 4 <= json.size()) {
      if (const std::optional<Py_UCS4> c = stand_in_at(bytes + at)) return mixed_message("output_json", *c, at);
    }
    if (json[at] != '\\' || at + 1 >= json.size()) {
      out.push_back(json[at++]);
      continue;
    }
    const std::optional<Escape> escape = json[at + 1] == 'u' ? escape_at(json, at) : std::nullopt;
    if (!escape) {
      out.append(json.substr(at, 2));
      at += 2;
      continue;
    }
    if (escape->pair && is_stand_in(*escape->pair)) return mixed_message("output_json", *escape->pair, at);
    if (!escape->pair && is_low(escape->value)) {
      text::append_utf8(out, kStandInFirst + (escape->value - kLowFirst));
    } else {
      out.append(json.substr(at, escape->length));
    }
    at += escape->length;
  }
  return std::nullopt;
}

PyObject* restore_surrogates(PyObject* str) {
  if (str == nullptr || PyUnicode_KIND(str) != PyUnicode_4BYTE_KIND) return str;
  const Py_UCS4* data = PyUnicode_4BYTE_DATA(str);
  const Py_ssize_t length = PyUnicode_GET_LENGTH(str);
  Py_UCS4 widest = 0;
  bool any = false;
  for (Py_ssize_t i = 0; i < length; ++i) {
    Py_UCS4 c = data[i];
    if (is_stand_in(c)) {
      c = kLowFirst + (c - kStandInFirst);
      any = true;
    }
    if (c > widest) widest = c;
  }
  if (!any) return str;
  PyObject* restored = PyUnicode_New(length, widest);
  if (restored != nullptr) {
    const int kind = PyUnicode_KIND(restored);
    void* out = PyUnicode_DATA(restored);
    for (Py_ssize_t i = 0; i < length; ++i) {
      const Py_UCS4 c = data[i];
      PyUnicode_WRITE(kind, out, i, is_stand_in(c) ? kLowFirst + (c - kStandInFirst) : c);
    }
  }
  // Released only after the copy, since `data` points into `str`; this also runs when the
  // allocation failed, so the reference is consumed either way.
  Py_DECREF(str);
  return restored;
}

}  // namespace brevitron::python

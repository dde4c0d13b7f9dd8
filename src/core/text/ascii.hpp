#pragma once
// ASCII character classes, case-insensitive comparison and prefix/substring
// sets: the byte-level tests every reader of tool output needs. Bytes at or
// above 0x80 belong to no class here; Unicode classes live in core/text/unicode.hpp.

#include <cstddef>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace brevitron::text {

constexpr bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool is_ascii_alnum(char c) { return is_ascii_digit(c) || is_ascii_letter(c); }
constexpr bool is_ascii_upper(char c) { return c >= 'A' && c <= 'Z'; }
constexpr bool is_ascii_lower(char c) { return c >= 'a' && c <= 'z'; }
// Hexadecimal digits in either case.
constexpr bool is_ascii_hex(char c) { return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Hexadecimal digits as hashes and addresses are printed: lower case only.
constexpr bool is_ascii_lower_hex(char c) { return is_ascii_digit(c) || (c >= 'a' && c <= 'f'); }
// Whether `s` is one or more ASCII digits (and nothing else).
constexpr bool is_ascii_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!is_ascii_digit(c)) return false;
  }
  return true;
}

constexpr char ascii_lower(char c) { return is_ascii_upper(c) ? static_cast<char>(c - 'A' + 'a') : c; }

// The White_Space characters of ASCII (tab to carriage return, and space): what
// is_unicode_whitespace says of a byte below 0x80, decided on the byte.
constexpr bool is_ascii_whitespace(unsigned char byte) { return byte == ' ' || (byte >= 0x09 && byte <= 0x0D); }
// ASCII letters, digits and "_": what a pattern's \w takes below 0x80.
constexpr bool is_ascii_word_byte(unsigned char byte) { return is_ascii_alnum(static_cast<char>(byte)) || byte == '_'; }

// ASCII-only lower-casing.
inline std::string to_ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}
// ASCII-only upper-casing.
inline std::string to_ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}
// Whether the texts are equal with ASCII letters in either case, as their
// to_ascii_lower copies would be, without copying them.
constexpr bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

// Whether `text` starts with `lower_prefix` when its ASCII capitals are read
// as small letters. REQUIRES: `lower_prefix` holds no ASCII capital (one that
// does never matches).
constexpr bool starts_with_lower_ascii(std::string_view text, std::string_view lower_prefix) {
  if (text.size() < lower_prefix.size()) return false;
  for (std::size_t i = 0; i < lower_prefix.size(); ++i) {
    if (ascii_lower(text[i]) != lower_prefix[i]) return false;
  }
  return true;
}

// Whether `text` starts with any of `prefixes` / contains any of `needles`.
constexpr bool starts_with_any(std::string_view text, std::span<const std::string_view> prefixes) {
  for (std::string_view prefix : prefixes) {
    if (text.starts_with(prefix)) return true;
  }
  return false;
}
constexpr bool starts_with_any(std::string_view text, std::initializer_list<std::string_view> prefixes) {
  return starts_with_any(text, std::span<const std::string_view>(prefixes.begin(), prefixes.size()));
}
constexpr bool contains_any(std::string_view text, std::span<const std::string_view> needles) {
  for (std::string_view needle : needles) {
    if (text.find(needle) != std::string_view::npos) return true;
  }
  return false;
}
constexpr bool contains_any(std::string_view text, std::initializer_list<std::string_view> needles) {
  return contains_any(text, std::span<const std::string_view>(needles.begin(), needles.size()));
}

}  // namespace brevitron::text

#pragma once
// Unsigned decimal numbers read from text: ASCII digits only, no sign, no
// blanks, and a number too large for its type is no number.

#include "core/text/ascii.hpp"

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

namespace brevitron::text {

// The number `digits` spells when it is one or more ASCII digits and nothing
// else, and the number fits `T`; nullopt otherwise. Leading zeros are read.
template <std::integral T = std::uint64_t>
constexpr std::optional<T> parse_decimal(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  constexpr T kMax = std::numeric_limits<T>::max();
  T value = 0;
  for (const char c : digits) {
    if (!is_ascii_digit(c)) return std::nullopt;
    const auto digit = static_cast<T>(c - '0');
    if (value > (kMax - digit) / 10) return std::nullopt;
    value = static_cast<T>(value * 10 + digit);
  }
  return value;
}

// The number the ASCII digits at the front of `s` spell, and `s` advanced past
// them; nullopt, and `s` as given, when it does not open with a digit or the
// number does not fit `T`.
template <std::integral T = std::uint64_t>
constexpr std::optional<T> take_decimal(std::string_view& s) {
  std::size_t end = 0;
  while (end < s.size() && is_ascii_digit(s[end])) ++end;
  const std::optional<T> value = parse_decimal<T>(s.substr(0, end));
  if (value) s.remove_prefix(end);
  return value;
}

}  // namespace brevitron::text

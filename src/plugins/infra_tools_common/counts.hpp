#pragma once
// Counts as build and test tools print them: "12", or "+12" in a delta.

#include "core/text/decimal.hpp"
#include "core/text/whitespace.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

namespace brevitron::infra_tools_common {

// ASCII digits only, after at most one "+", that fit 64 bits; nullopt otherwise.
inline std::optional<std::uint64_t> parse_count(std::string_view word) {
  if (word.starts_with('+')) word.remove_prefix(1);
  return text::parse_decimal(word);
}

// The first white-space separated word of `text` that parse_count reads.
inline std::optional<std::uint64_t> first_count(std::string_view text) {
  for (const std::string_view word : text::split_whitespace(text)) {
    if (const std::optional<std::uint64_t> value = parse_count(word)) return value;
  }
  return std::nullopt;
}

}  // namespace brevitron::infra_tools_common

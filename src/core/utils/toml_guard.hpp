#pragma once
// A guard in front of the TOML reader, which every reader of TOML text calls
// first: the reader recurses once per key part and per bracket and overflows
// the stack long before its own limit on nested values catches dotted keys
// and headers, so texts that could nest too deep are never handed to it.

#include <cstddef>
#include <string_view>

namespace brevitron {

// Deeper texts are refused before the reader sees them.
inline constexpr std::size_t kMaxTomlNesting = 128;

// Whether `text` cannot make the reader nest deeper than kMaxTomlNesting.
bool toml_nesting_within_limit(std::string_view text);

}  // namespace brevitron

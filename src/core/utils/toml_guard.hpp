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

// Whether every line that opens with "[" (or "[[") goes on with a key on the
// same line. The reader does not report a header without one as an error: it
// asserts the key is there, and in an optimised build assumes it, so a JSON
// array ("[" and then "{" on the next line) must never reach it. A TOML
// document that puts a nested array's "[" first on a line is turned away too,
// and comes through unchanged.
bool toml_headers_hold_keys(std::string_view text);

}  // namespace brevitron

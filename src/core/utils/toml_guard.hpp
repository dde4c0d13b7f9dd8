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

enum class TomlGuard {
  kFits,
  // The text could make the reader nest deeper than kMaxTomlNesting.
  kTooDeep,
  // A line opens with "[" (or "[[") and no key follows on the same line. The
  // reader does not report a header without one as an error: it asserts the
  // key is there, and in an optimised build assumes it, so a JSON array ("["
  // and then "{" on the next line) must never reach it. A TOML document that
  // puts a nested array's "[" first on a line is turned away too, and comes
  // through unchanged.
  kHeaderWithoutKey,
};

// Whether `text` may be handed to the TOML reader, in one walk over it. A text
// both too deep and with a header lacking its key is kTooDeep.
[[nodiscard]] TomlGuard check_toml_guard(std::string_view text);

}  // namespace brevitron

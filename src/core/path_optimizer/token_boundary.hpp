#pragma once
// Finding and replacing a path token only where it ends: '$P1' must not hit
// the front of '$P12', '$P1-x' or '$P1_'. Only the byte after an occurrence
// decides; the byte before it is never looked at. Pure functions, safe on any thread.

#include <cstddef>
#include <string>
#include <string_view>

namespace brevitron {

// Whether position `pos` of `text` (directly after an occurrence) ends a token:
// the end of the text, or a byte that is no ASCII letter, digit, "-" or "_".
bool is_path_token_boundary(std::string_view text, std::size_t pos);

// `text` with every occurrence of `token` that ends at a boundary replaced.
// Occurrences are found left to right without overlap, and a replacement is
// never searched again. An empty token leaves the text unchanged.
std::string replace_path_token_boundary(std::string_view text, std::string_view token, std::string_view replacement);

}  // namespace brevitron

#pragma once
// A text cut at a separator into a bounded number of pieces.

#include <cstddef>
#include <string_view>
#include <vector>

namespace brevitron::text {

// At most `max_pieces` pieces of `text` split at `separator`; the last piece
// keeps every further separator. Views into `text`.
std::vector<std::string_view> split_n(std::string_view text, char separator, std::size_t max_pieces);

}  // namespace brevitron::text

#pragma once
// The never-expand rule that ends most compress paths.

#include <string>
#include <string_view>

namespace brevitron {

// Returns `compact` when it is not longer than `input`, compared both as they
// are and with trailing LFs then trailing CRs removed; otherwise a copy of `input`.
std::string prefer_non_expanding(std::string_view input, std::string compact);

// `text` without its trailing LFs and then its trailing CRs: the part the
// never-expand rules measure. A view into `text`.
std::string_view without_trailing_breaks(std::string_view text);

}  // namespace brevitron

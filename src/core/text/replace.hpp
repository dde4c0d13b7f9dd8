#pragma once
// Replacing the occurrences of a word that end where the caller's rule says a
// word ends: path prefixes and path tokens are written this way, each with its
// own rule for what may not follow.

#include <concepts>
#include <cstddef>
#include <string>
#include <string_view>

namespace brevitron::text {

// `text` with every occurrence of `needle` replaced by `replacement` where
// `ends_here(end)` holds, `end` being the index just past the occurrence.
// Occurrences are found left to right without overlap, and a replacement is
// never searched again. An empty needle leaves the text unchanged.
template <std::predicate<std::size_t> EndsHere>
std::string replace_where_ending(std::string_view text, std::string_view needle, std::string_view replacement,
                                 EndsHere ends_here) {
  std::string out;
  out.reserve(text.size());
  if (needle.empty()) {
    out.append(text);
    return out;
  }
  std::size_t pos = 0;
  while (true) {
    const std::size_t found = text.find(needle, pos);
    if (found == std::string_view::npos) {
      out.append(text.substr(pos));
      return out;
    }
    out.append(text.substr(pos, found - pos));
    const std::size_t end = found + needle.size();
    out.append(ends_here(end) ? replacement : needle);
    pos = end;
  }
}

}  // namespace brevitron::text

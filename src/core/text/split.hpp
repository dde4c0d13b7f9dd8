#pragma once
// A text cut at a separator into a bounded number of pieces.

#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace brevitron::text {

// At most `max_pieces` pieces of `text` split at `separator`; the last piece
// keeps every further separator. Views into `text`.
std::vector<std::string_view> split_n(std::string_view text, char separator, std::size_t max_pieces);

// The pieces of `text` between line feeds, each as written (a CR before an
// LF stays, for forms that must give every byte back); no final empty piece
// after a trailing LF, none for an empty text. Views into `text`.
std::vector<std::string_view> split_at_lf(std::string_view text);

// (before, after) around the first occurrence of `separator`; nullopt when it
// does not occur.
inline std::optional<std::pair<std::string_view, std::string_view>> split_once(std::string_view text,
                                                                               std::string_view separator) {
  const std::size_t at = text.find(separator);
  if (at == std::string_view::npos) return std::nullopt;
  return std::pair{text.substr(0, at), text.substr(at + separator.size())};
}

}  // namespace brevitron::text

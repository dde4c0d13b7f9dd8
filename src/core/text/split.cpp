/*
 * Cuts a text into views by searching for each separator from just past the one before.
 */
#include "core/text/split.hpp"

namespace brevitron::text {

std::vector<std::string_view> split_n(std::string_view text, char separator, std::size_t max_pieces) {
  std::vector<std::string_view> pieces;
  std::size_t pos = 0;
  // One slot stays free for the rest: "a:b:c" at ':' with a limit of 2 gives "a" and "b:c", and a
  // limit of 0 still gives one piece.
  while (pieces.size() + 1 < max_pieces) {
    const std::size_t at = text.find(separator, pos);
    if (at == std::string_view::npos) break;
    pieces.push_back(text.substr(pos, at - pos));
    pos = at + 1;
  }
  pieces.push_back(text.substr(pos));
  return pieces;
}

std::vector<std::string_view> split_at_lf(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t lf = text.find('\n', start);
    if (lf == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, lf - start));
    start = lf + 1;
  }
  return lines;
}

}  // namespace brevitron::text

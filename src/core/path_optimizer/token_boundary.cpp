/*
 * Lets the shared text replacer act only where the boundary test accepts the end of an occurrence.
 */
#include "core/path_optimizer/token_boundary.hpp"

#include "core/text/ascii.hpp"
#include "core/text/replace.hpp"

namespace brevitron {

bool is_path_token_boundary(std::string_view text, std::size_t pos) {
  // Tested before text[pos] is read, because an occurrence at the very end gives pos ==
  // text.size().
  if (pos >= text.size()) return true;
  const char b = text[pos];
  const bool continues = text::is_ascii_alnum(b) || b == '-' || b == '_';
  return !continues;
}

std::string replace_path_token_boundary(std::string_view text, std::string_view token, std::string_view replacement) {
  return text::replace_where_ending(text, token, replacement,
                                    [&](std::size_t end) { return is_path_token_boundary(text, end); });
}

}  // namespace brevitron

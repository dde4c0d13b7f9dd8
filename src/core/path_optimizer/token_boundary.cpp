#include "core/path_optimizer/token_boundary.hpp"

namespace brevitron {

bool is_path_token_boundary(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return true;
  const char b = text[pos];
  const bool continues = (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b == '-' ||
                         b == '_';
  return !continues;
}

std::string replace_path_token_boundary(std::string_view text, std::string_view token, std::string_view replacement) {
  std::string out;
  out.reserve(text.size());
  if (token.empty()) {
    out.append(text);
    return out;
  }
  std::size_t pos = 0;
  while (true) {
    const std::size_t found = text.find(token, pos);
    if (found == std::string_view::npos) {
      out.append(text.substr(pos));
      return out;
    }
    out.append(text.substr(pos, found - pos));
    const std::size_t end = found + token.size();
    out.append(is_path_token_boundary(text, end) ? replacement : token);
    pos = end;
  }
}

bool contains_path_token_boundary(std::string_view text, std::string_view token) {
  if (token.empty()) return false;
  std::size_t pos = 0;
  while (true) {
    const std::size_t found = text.find(token, pos);
    if (found == std::string_view::npos) return false;
    if (is_path_token_boundary(text, found + token.size())) return true;
    pos = found + token.size();
  }
}

}  // namespace brevitron

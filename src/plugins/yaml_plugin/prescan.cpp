#include "plugins/yaml_plugin/prescan.hpp"
#include "core/text/ascii.hpp"

#include <cstddef>

namespace brevitron {
namespace {

// A byte that starts a plain scalar and no other token: no indicator, no
// blank, no document marker ("---", "...") and no directive.
bool opens_plain(char c) {
  return text::is_ascii_letter(c) || text::is_ascii_digit(c) || c == '=';
}

// A byte inside a block plain scalar that can neither end it nor start a
// comment: printable ASCII without the colon (the value indicator), "#"
// (a comment after a blank) and the flow brackets, left out to stay clear
// of any reading of flow context.
bool inside_plain(char c) {
  return c >= 0x20 && c <= 0x7E && c != ':' && c != '#' && c != '[' && c != ']' && c != '{' && c != '}';
}

}  // namespace

bool opens_with_multiline_implicit_key(std::string_view text) {
  std::size_t lines = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (!opens_plain(text[pos])) return false;
    std::size_t at = pos;
    while (at < text.size() && inside_plain(text[at])) ++at;
    if (at == text.size()) return false;
    if (text[at] == ':') {
      // The value indicator ends the scalar; on its first line it would be a key.
      const bool indicator = at + 1 == text.size() || text[at + 1] == ' ' || text[at + 1] == '\n';
      return indicator && lines > 0;
    }
    if (text[at] != '\n') return false;
    ++lines;
    pos = at + 1;
  }
  return false;
}

}  // namespace brevitron

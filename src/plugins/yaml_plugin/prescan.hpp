#pragma once
// A cheap look at the head of a text that tells, for one common shape of
// plain text, that the YAML reader must refuse it, so that detection need
// not run the reader (and have it throw) to learn so.

#include <string_view>

namespace brevitron {

// Whether `text` opens, at its first byte, with a plain scalar that runs over
// two or more lines at column 0 and then meets a value indicator (": " or a
// colon that ends its line), as a tool's banner followed by "name: value"
// lines does. An implicit key may not span lines, so no reader accepts such
// a text. Only lines of printable ASCII that open with a letter, digit or
// "=" and hold no "#", no flow bracket and (before the last) no colon are
// taken as such a scalar; anything else gives false, which decides nothing.
bool opens_with_multiline_implicit_key(std::string_view text);

}  // namespace brevitron

#pragma once
// Bytes written as a quoted, escaped literal that shows every control
// character and every byte that is not UTF-8.

#include <string>
#include <string_view>

namespace brevitron::text {

// Appends `bytes` in double quotes with backslash escapes: \" \\ \n \r \t \0, other
// control characters as \u{hex}, and bytes that are not UTF-8 as \xHH.
void append_quoted(std::string& out, std::string_view bytes);

}  // namespace brevitron::text

#pragma once
// Compiler flags in a text ("-DNAME=1", "-I/usr/include", "-std=c++17",
// "-O2", "-pipe", ...): the pattern, and the same search by hand for text that
// is all ASCII, where the pattern's word class is a few byte ranges. Every
// paragraph with a "-" is searched, so the hand search pays.

#include "core/common/regex.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace brevitron {

const Regex& compiler_flag_re();

// The pattern's matches in `text`, left to right without overlap, for a text
// without bytes of 0x80 and above.
std::vector<std::string> ascii_compiler_flags(std::string_view text);

}  // namespace brevitron

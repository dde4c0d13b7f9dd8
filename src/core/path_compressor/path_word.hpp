#pragma once
// The path-like words that readable path tokens replace: the scanner pattern,
// and the same search by hand for text that is all ASCII, where the pattern's
// Unicode classes come down to a few byte ranges. Most tool output is ASCII,
// and the hand search costs a fraction of the engine's per-call set-up.

#include "core/common/regex.hpp"

#include <optional>
#include <string_view>

namespace brevitron {

// A start (drive, "//", "./", "../", "/" or a name and "/"), a run of name
// characters, and further segments after "/" or "\".
const Regex& path_scanner_re();

// path_scanner_re().find(subject) for a subject without bytes of 0x80 and above.
std::optional<Match> find_ascii_path_word(std::string_view subject);

}  // namespace brevitron

#pragma once
// Shortening of the one-line acknowledgements that version-control and
// code-hosting tools print after an operation ("Switched to branch 'main'"
// becomes "branch: main"). One table serves every tool: the function never
// asks which tool wrote the line. Pure functions, safe on any thread.

#include <string>
#include <string_view>

namespace brevitron::vcs {

// `candidate` when it is strictly shorter than `line` in bytes, otherwise a copy of `line`.
std::string prefer_shorter_line(std::string_view line, std::string candidate);

// The text that replaces one line (given without its line break): a short
// fixed form of a recognised acknowledgement, the empty text for a line that
// carries nothing, or the line unchanged. Command lines such as "git log" are
// never rewritten.
std::string compact_common_vcs_ack_line(std::string_view line);

}  // namespace brevitron::vcs

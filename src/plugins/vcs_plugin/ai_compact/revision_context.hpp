#pragma once
// Diff compactors drop the lines that say which revisions a diff compares
// ("-r" options, Perforce "====" pair lines, "(revision N)" tags, "old
// revision:" lines, Perforce change lines). This step reads them from the raw
// block and puts short markers such as "revs: 1.2 -> 1.3" back into the
// compacted text when it no longer holds them. Pure; safe on any thread.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace brevitron::vcs {

// The two sides of a Perforce pair line "==== //depot/a.c#3 - //depot/a.c#4 ====",
// or nullopt when the line is none (at least one side must carry a "#").
std::optional<std::pair<std::string, std::string>> parse_p4_diff_pair_marker(std::string_view line);

// `text` (the compacted form of `raw`) with the revision markers of `raw`
// that it lacks inserted after its command line; unchanged when none lacks.
std::string add_diff_revision_context(std::string_view raw, std::string text);

}  // namespace brevitron::vcs

#pragma once
// Line-compaction functions that the line-oriented compactors share (listings,
// protoc, build, CI, infrastructure, test-report and runtime-error plugins).
// They fix one shape: start the output with the first non-blank line (the
// anchor), add summary and record lines, give the input back when nothing but
// the anchor came out, keep one error line when the compaction lost every error
// word, and expand dictionary references on the way back. All are stateless
// and safe to call from any thread.

#include "core/common/ordered_map.hpp"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevitron {
struct Dictionary;
class Regex;
}  // namespace brevitron

namespace brevitron::infra_tools_common {

// Appends the first line of `text` that is not blank, trimmed at both ends;
// appends nothing when every line is blank.
void push_anchor(std::vector<std::string>& lines, std::string_view text);

// Whether the line holds "error", "fatal", "panic", "failed" or "rollback"
// anywhere, ASCII case ignored ("ROLLBACK_COMPLETE" counts, "Failure" does not).
bool is_error_line(std::string_view line);

// The text trimmed at both ends, with every run of two or more spaces and tabs
// made one space (a single tab stays a tab).
std::string compact_spaces(std::string_view text);

// `compacted`, plus an LF and the first error line of `input` (trimmed) when
// the input says "error", "fatal" or "panic" (ASCII case ignored) and the
// compacted text no longer does.
std::string keep_error_signal(std::string_view input, std::string compacted);

// Whether some match of `pattern` in `text` has a dictionary entry, that is
// whether replacing the matches by their expansions can change the text.
// Restoring runs over the whole rehydrated output once per plugin; this only
// looks (expanding would charge the expansion budget), and costs one scan when
// nothing matches.
bool has_known_reference(const Regex& pattern, std::string_view text, const Dictionary& dict);

// Every "$", capital letters and digits ("$P3", "$PK12", "$M7") replaced by
// its dictionary expansion; forms the dictionary does not know stay as they
// are. Nullopt when the text has no "$" at all.
std::optional<std::string> restore_with_dict(std::string_view text, const Dictionary& dict);

// The lines joined by LF when there is more than the anchor; otherwise a copy
// of the input, so a compactor that found nothing never shortens its input to
// one line.
std::string fallback_if_anchor_only(std::vector<std::string> lines, std::string_view input);

// The compress path of the infrastructure tool plugins: escape sequences
// removed, `compact` run on the cleaned text, `keep_error_signal` against the
// cleaned text, and the received `input` given back when the result would be
// longer (`prefer_non_expanding`).
std::string compact_tool_output(std::string_view input, const std::function<std::string(std::string_view)>& compact);

// For decompress operations that run over the whole rehydrated output: every
// line that contains `marker` (every line when it is empty) is offered to
// `rewrite`, which appends the line's replacement to `out`, each line of it
// with its LF (nothing when the line goes), and returns true; or returns false
// to keep the line. Every kept line ends with one LF (a CR before an LF is
// dropped, a last line gains one); kept lines are copied in runs, and a text
// without the marker costs one search. Nullopt when no byte changes.
std::optional<std::string> rewrite_lines(std::string_view text, std::string_view marker,
                                         const std::function<bool(std::string_view line, std::string& out)>& rewrite);

// "[SUMMARY] {total} exceptions: {count} {name}, ..." and an LF: the names by
// count, highest first, equal counts in byte order of the name. Empty when no
// name was counted.
std::string exception_summary_line(const OrderedMap<std::size_t>& counts);

}  // namespace brevitron::infra_tools_common

#pragma once
// Line-compaction functions that the line-oriented compactors share (listings,
// protoc, build, CI, infrastructure, test-report and runtime-error plugins).
// They fix one shape: start the output with the first non-blank line (the
// anchor), add summary and record lines, give the input back when nothing but
// the anchor came out, and keep one error line when the compaction lost every
// error word. Their references come back through decompress's own expansion.
// All are stateless and safe to call from any thread.

#include "core/common/ordered_map.hpp"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevitron::infra_tools_common {

// Appends the first line of `text` that is not blank, trimmed at both ends;
// appends nothing when every line is blank.
void push_anchor(std::vector<std::string>& lines, std::string_view text);

// Whether the line holds "error", "fatal", "panic", "failed" or "rollback"
// anywhere, ASCII case ignored ("ROLLBACK_COMPLETE" counts, "Failure" does not).
bool is_error_line(std::string_view line);

// The text trimmed at both ends, with every run of two or more spaces and tabs
// made one space (a single tab stays a tab), except inside a quoted string
// ('...' or "..." opening after a blank or one of "([{=,:", and
// running to the line's end when it does not close on a line that ends with
// an ellipsis), which is a value and keeps its blanks.
std::string compact_spaces(std::string_view text);

// `compacted`, plus an LF and the first error line of `input` (trimmed) when
// the input says "error", "fatal" or "panic" (ASCII case ignored) and the
// compacted text no longer does.
std::string keep_error_signal(std::string_view input, std::string compacted);

// The lines joined by LF when there is more than the anchor; otherwise a copy
// of the input, so a compactor that found nothing never shortens its input to
// one line.
std::string fallback_if_anchor_only(std::vector<std::string> lines, std::string_view input);

// The compress path of the infrastructure tool plugins: escape sequences
// removed, `compact` run on the cleaned text, `keep_error_signal` against the
// cleaned text, and the received `input` given back when the result would be
// longer (`prefer_non_expanding`).
std::string compact_tool_output(std::string_view input, const std::function<std::string(std::string_view)>& compact);

// Whether the line is a shell prompt with a command: "$ make", "$ ./gradlew
// test", not "$", "$ 5" or "${HOME}".
bool is_prompt_line(std::string_view line);

// `compact` applied only to the parts of `text` that are the tool's own. The
// text is cut before every prompt line; the part before the first prompt and
// every part `own` accepts (its prompt line and output) are compacted, runs of
// such parts together, and a part that holds another command and its output
// comes back as written, so a build's rules never drop what another tool said.
// Without a prompt of another command, `compact(text)`.
std::string compact_own_parts(std::string_view text, const std::function<bool(std::string_view)>& own,
                              const std::function<std::string(std::string_view)>& compact);

// "[SUMMARY] {total} exceptions: {count} {name}, ..." and an LF: the names by
// count, highest first, equal counts in byte order of the name. Empty when no
// name was counted.
std::string exception_summary_line(const OrderedMap<std::size_t>& counts);

}  // namespace brevitron::infra_tools_common

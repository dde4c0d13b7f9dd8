#pragma once
// Literal lines. A line of rehydrated text that starts with kLiteralMark is
// final: decompress removes that one byte at the very end, and no stage in
// between (a plugin's restore, the "$PL" tag, an inline path dictionary,
// "// [FUZZY_DUP]", reference expansion) touches the line. The compressor
// marks the user lines that a stage would otherwise alter; each restore marks
// the lines it has restored, so that the stages after it leave them alone.

#include "core/compression/plugin.hpp"

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace brevitron {

struct Dictionary;

// DLE: a control byte that tool output practically never starts a line with.
inline constexpr char kLiteralMark = '\x10';

// The shapes that the pipeline's own decompress stages act on.
inline constexpr RestoreTrigger kLiteralTrigger{"\x10", true};
// The timestamp converter's tag for a "[Pipeline]" line prefix.
inline constexpr RestoreTrigger kPipelineTagTrigger{"$PL", false};
inline constexpr RestoreTrigger kInlinePathsTrigger{"paths: ", true};
inline constexpr RestoreTrigger kFuzzyDupTrigger{"// [FUZZY_DUP]", false};

inline bool is_literal_line(std::string_view line) { return !line.empty() && line.front() == kLiteralMark; }

// Appends a literal line: the mark, `line` with every reference of `dict`
// expanded (each expansion charged to the current ExpansionBudget), and an LF.
void append_literal_line(std::string& out, std::string_view line, const Dictionary& dict);

// `text` with one leading mark removed from each literal line; nullopt when
// no line starts with one.
std::optional<std::string> read_back_literal_lines(std::string_view text);

// For restores of records that open a line: offers each line of `text` (LF
// line ends) that opens with one of `tags` to `rewrite`, which appends what
// stands for it to `out` (whole lines, each ended with an LF; the lines it
// restores literal) and returns true, or returns false to keep the line.
// Every other line keeps its bytes. Nullopt when no line was rewritten.
std::optional<std::string> rewrite_tagged_lines(std::span<const RestoreTrigger> tags, std::string_view text,
                                                const std::function<bool(std::string_view, std::string&)>& rewrite);

// Whether a "$PL" at `pos` of `line` is a tag the timestamp converter wrote:
// at the line's start or right after its "[T+<n>ms] " prefix, and followed by
// a blank or the line's end.
bool is_pipeline_tag_at(std::string_view line, std::size_t pos);
// `line` with its converter tag written out ("[Pipeline]"); nullopt when it has none.
std::optional<std::string> expand_pipeline_tag(std::string_view line);

}  // namespace brevitron

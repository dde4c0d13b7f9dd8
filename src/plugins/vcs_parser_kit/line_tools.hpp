#pragma once
// Line-level pieces shared by the Bazaar, Darcs and Fossil modules: line
// preparation, the bare-path rule, the diff body classifier, the signal-line
// mark and the generic log and status readers that most of their parsers are.

#include "plugins/vcs_parser_kit/hunks.hpp"
#include "plugins/vcs_parser_kit/block_parser.hpp"

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevitron::vcs_kit {

// One line: `raw` without any trailing CRs, `t` trimmed at both ends, and
// where it stands in a diff (`diff_tool_lines` only; else outside any hunk).
struct ToolLine {
  std::string_view raw;
  std::string_view t;
  HunkTracker::Line where = HunkTracker::Line::kOther;
};

// The lines of `text` (split at LF) whose trimmed form is not empty. Views into `text`.
[[nodiscard]] std::vector<ToolLine> tool_lines(std::string_view text);
// The same with each line's place in a diff; a blank line inside a hunk is
// kept, since it is a line of code.
[[nodiscard]] std::vector<ToolLine> diff_tool_lines(std::string_view text);

// ASCII-case-insensitive prefix and equality tests.
[[nodiscard]] bool istarts_with(std::string_view text, std::string_view prefix);
[[nodiscard]] bool iequals(std::string_view a, std::string_view b);

// More than two bytes, every one "-" or "=".
[[nodiscard]] bool is_separator_line(std::string_view t);

// Longest line that may still be taken as a bare path; longer ones are prose or data.
constexpr std::size_t kMaxBarePathBytes = 219;
// A path alone on its line: passes `looks_like_vcs_path`, holds no ":", not too long.
[[nodiscard]] bool is_bare_path(std::string_view t);

// The common tail of the diff parsers: a hunk's header and body lines whole
// (`raw`), "index "/"--- "/"+++ " lines and other hunk headers as they are,
// changed and context lines whole, then `extra` (may be null), then a bare
// path, else the trimmed line.
using LineHook = std::optional<ToolRecordData> (*)(std::string_view t);
[[nodiscard]] ToolRecordData diff_body_record(const ToolLine& line, LineHook extra);

// Shared line-joined output of the line filters and digests.
void append_line(std::string& out, std::string_view line);

// The generic line filter of a tool module: the first line that begins with
// `echo` passes once (later ones are dropped when `drop_later_echoes`, else go
// on like any line); lines `noise` names are dropped; `rewrite` may replace a
// line; every other line passes trimmed. Output lines are joined with LF.
template <typename Noise, typename Rewrite>
std::string echo_filter(std::string_view text, std::string_view echo, bool drop_later_echoes, Noise noise,
                        Rewrite rewrite) {
  std::string out;
  bool echo_kept = false;
  for (const ToolLine& line : tool_lines(text)) {
    const std::string_view t = line.t;
    if (t.starts_with(echo)) {
      if (!echo_kept) {
        echo_kept = true;
        append_line(out, t);
        continue;
      }
      if (drop_later_echoes) continue;
    }
    if (noise(t)) continue;
    if (std::optional<std::string> rewritten = rewrite(t)) {
      append_line(out, *rewritten);
    } else {
      append_line(out, t);
    }
  }
  return out;
}

// Readers of log-like and status-like output. `prefixes` are lower-case echo
// prefixes: lines whose lower-cased form begins with one are skipped. The status
// reader tries `extra` (may be null) before its bare-path fallback.
[[nodiscard]] std::vector<ToolRecordData> read_generic_log(std::string_view text,
                                                           std::initializer_list<std::string_view> prefixes);
[[nodiscard]] std::vector<ToolRecordData> read_generic_status(std::string_view text,
                                                              std::initializer_list<std::string_view> prefixes,
                                                              LineHook extra);
// The reader of a tool's unified diff: lines inside hunks through
// `diff_body_record`, separator rules and echo lines (`prefixes` as above)
// dropped; any other line goes to `header` first (may be null), which reads
// the tool's own file header, then through `diff_body_record` with `extra`.
[[nodiscard]] std::vector<ToolRecordData> read_generic_diff(std::string_view text,
                                                            std::initializer_list<std::string_view> prefixes,
                                                            LineHook header, LineHook extra);

// (status character, path) from a one- or two-character status code and its path.
[[nodiscard]] std::optional<std::pair<char, std::string>> parse_simple_status_path(std::string_view t);
// (status character, path) from a status word such as "modified:" and its path.
[[nodiscard]] std::optional<std::pair<char, std::string>> parse_status_word_and_path(std::string_view t);

template <RecordFlavour F>
std::optional<VcsDocument<ToolRecord<F>>> to_tool_doc(VcsDocKind kind, std::vector<ToolRecordData> data) {
  std::vector<ToolRecord<F>> records(std::make_move_iterator(data.begin()), std::make_move_iterator(data.end()));
  return to_doc_if_any(kind, std::move(records));
}

template <RecordFlavour F>
std::optional<VcsDocument<ToolRecord<F>>> parse_generic_log_for_tool(std::string_view text,
                                                                     std::initializer_list<std::string_view> prefixes) {
  return to_tool_doc<F>(VcsDocKind::kLog, read_generic_log(text, prefixes));
}

template <RecordFlavour F>
std::optional<VcsDocument<ToolRecord<F>>> parse_generic_diff_for_tool(std::string_view text,
                                                                      std::initializer_list<std::string_view> prefixes,
                                                                      LineHook header, LineHook extra = nullptr) {
  return to_tool_doc<F>(VcsDocKind::kDiff, read_generic_diff(text, prefixes, header, extra));
}

template <RecordFlavour F>
std::optional<VcsDocument<ToolRecord<F>>> parse_generic_status_for_tool(
    std::string_view text, std::initializer_list<std::string_view> prefixes, LineHook extra = nullptr) {
  return to_tool_doc<F>(VcsDocKind::kStatus, read_generic_status(text, prefixes, extra));
}


// The words of `text` joined by single spaces (every Unicode white space separates).
std::string collapse_inline_whitespace(std::string_view text);

// `text` with every occurrence of `from` replaced by `to`, left to right.
std::string replace_every(std::string text, std::string_view from, std::string_view to);

// What follows the first non-blank line of `text` (its line break
// excluded): a tool's output below the command line that heads it. Empty
// when that line is the last. A view into `text`.
std::string_view below_first_line(std::string_view text);

// The lines of `text` (split at LF), each trimmed, without the empty ones: what
// the tool modules' line rules walk. Views into `text`.
std::vector<std::string_view> trimmed_content_lines(std::string_view text);

}  // namespace brevitron::vcs_kit

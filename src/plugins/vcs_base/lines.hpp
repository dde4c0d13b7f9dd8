#pragma once
// Line functions of version-control output: path-likeness, name-status lines,
// guarded indentation compaction (never inside Python files of a diff), and
// putting the input's command line and final line break back on a result.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace brevitron {

class Regex;

namespace vcs {

// Per-text context of the indentation compaction; starts with both flags false.
struct WsContext {
  bool language_guard = false;  // the current diff section is a Python file
  bool in_diff = false;         // a diff header has been seen in this text
};

// Process-wide patterns, compiled once.
const Regex& status_path_re();
const Regex& short_status_re();
const Regex& p4_path_re();
const Regex& generic_path_re();

bool looks_like_vcs_path(std::string_view candidate);
// At least `min_size` bytes, every one a hexadecimal digit: a commit id as printed.
bool is_hex_word(std::string_view word, std::size_t min_size = 1);
bool looks_like_git_name_status_line(std::string_view line);
// A quoted (C-style, bytes read one character each) or bare path token at the
// start of `text`, with the number of bytes it used.
std::optional<std::pair<std::string, std::size_t>> parse_git_path_token(std::string_view text);

void update_ws_context_from_line(std::string_view line, WsContext& context);
std::string compact_leading_ws_with_language_guard(std::string_view line, bool language_guard);

// The first non-blank line when its program word names a tool, without its
// leading white space and trailing carriage returns. A view into `text`.
std::optional<std::string_view> first_explicit_command_line(std::string_view text);
bool command_lines_equivalent(std::string_view a, std::string_view b);
bool command_lines_share_verb(std::string_view a, std::string_view b);
// `body` with raw's command line in front, unless it already starts with an equivalent one.
std::string ensure_explicit_command_header(std::string_view raw, std::string body);
// `body` ending with a line feed exactly when `raw` does.
std::string align_trailing_newline_with_raw(std::string_view raw, std::string body);

}  // namespace vcs
}  // namespace brevitron

#pragma once
// Shared text helpers: escape stripping and the Unicode conversions that every
// plugin relies on. One home for them, so no plugin carries a private copy.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace brevitron::text {

// Removes terminal escape sequences (and colour codes whose ESC was lost).
// The result has the same length exactly when nothing was removed.
std::string strip_ansi(std::string_view text);
// The same, or nullopt when nothing would be removed (no copy is made then).
std::optional<std::string> strip_ansi_if_changed(std::string_view text);
// Removes only well-formed escape sequences (ESC and one byte from "@" to "Z",
// "-" or "_"; or ESC "[", parameter and intermediate bytes and a final byte).
std::string remove_escape_sequences(std::string_view text);
bool has_escape_sequence(std::string_view text);

// Decodes bytes as UTF-8, replacing every invalid sequence by U+FFFD the way
// a lossy decoder does (maximal subparts). Valid input comes back byte for byte.
std::string lossy_utf8(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);
// Whether every byte is below 0x80.
bool is_ascii(std::string_view s);
// Length of the run of ASCII bytes of `s` from `pos`.
std::size_t ascii_run(std::string_view s, std::size_t pos);

// Full Unicode lower-casing (one character may become several). Input must be UTF-8.
std::string to_lower(std::string_view text);
// ASCII-only lower-casing.
std::string to_ascii_lower(std::string_view text);
// ASCII-only upper-casing.
std::string to_ascii_upper(std::string_view text);
// Whether the texts are equal with ASCII letters in either case, as their
// to_ascii_lower copies would be, without copying them.
constexpr bool ascii_iequals(std::string_view a, std::string_view b) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The White_Space characters of ASCII (tab to carriage return, and space): what
// is_unicode_whitespace says of a byte below 0x80, decided on the byte.
constexpr bool is_ascii_whitespace(unsigned char byte) { return byte == ' ' || (byte >= 0x09 && byte <= 0x0D); }
// ASCII letters, digits and "_": what a pattern's \w takes below 0x80.
constexpr bool is_ascii_word_byte(unsigned char byte) {
  return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') || byte == '_';
}
// Unicode White_Space property of one code point.
bool is_unicode_whitespace(char32_t c);
namespace detail {
std::string_view trim_start_full(std::string_view text);
std::string_view trim_end_full(std::string_view text);
}  // namespace detail
// Trims Unicode white space at the start / at the end / at both ends. Views
// into `text`. Most texts begin and end with a plain ASCII byte: that answer
// is given here, without a call.
inline std::string_view trim_start(std::string_view text) {
  if (!text.empty()) {
    const auto first = static_cast<unsigned char>(text.front());
    if (first < 0x80 && !is_ascii_whitespace(first)) return text;
  }
  return detail::trim_start_full(text);
}
inline std::string_view trim_end(std::string_view text) {
  if (!text.empty()) {
    const auto last = static_cast<unsigned char>(text.back());
    if (last < 0x80 && !is_ascii_whitespace(last)) return text;
  }
  return detail::trim_end_full(text);
}
inline std::string_view trim(std::string_view text) { return trim_end(trim_start(text)); }
// True when the text is empty or white space only.
bool is_blank(std::string_view text);

// Whether brackets outside JSON strings nest deeper than `max_depth` anywhere
// in `text`. A JSON tree costs tens of bytes per level, so a line of a few
// megabytes of "[{" would take gigabytes to parse; readers of records from
// logs refuse such text before parsing it.
bool json_nesting_deeper_than(std::string_view text, std::size_t max_depth);
// How deep a record read from a log line may nest; far beyond any real one.
inline constexpr std::size_t kMaxRecordJsonDepth = 128;

// Number of Unicode scalar values (characters) in valid UTF-8.
std::size_t char_count(std::string_view text);

// Decodes the code point at `pos` and advances `pos`; invalid bytes yield U+FFFD and advance one byte.
char32_t decode_at(std::string_view text, std::size_t& pos);
void append_utf8(std::string& out, char32_t c);

// Unicode general categories used by token readers.
bool is_alphanumeric(char32_t c);
// Unicode general category Nd, Nl or No (the ASCII digits included).
bool is_numeric(char32_t c);
// Unicode Alphabetic property of one code point.
bool is_alphabetic(char32_t c);

// Lines of `text` split at LF, a CR before the LF dropped; no final empty line
// after a trailing LF. Returned views point into `text`.
std::vector<std::string_view> lines(std::string_view text);
// True when writing every line of `lines(text)` followed by one LF gives
// `text` back: it is empty or ends with an LF, and no CR comes before an LF.
bool lines_rejoin_unchanged(std::string_view text);

// Calls `visit` with each line lines(text) would return, in order, without
// building the list. A visitor returning bool stops the walk by returning false.
template <typename Visit>
void for_each_line(std::string_view text, Visit&& visit) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t lf = text.find('\n', pos);
    std::string_view line = text.substr(pos, lf == std::string_view::npos ? std::string_view::npos : lf - pos);
    // As in lines(), only a CR that ends a line break is dropped.
    if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if constexpr (std::is_same_v<std::invoke_result_t<Visit&, std::string_view>, bool>) {
      if (!visit(line)) return;
    } else {
      visit(line);
    }
    if (lf == std::string_view::npos) return;
    pos = lf + 1;
  }
}

// The first `limit` lines only; returns how many were visited. For detectors
// that look at the head of a slice.
template <typename Visit>
std::size_t for_each_head_line(std::string_view text, std::size_t limit, Visit&& visit) {
  std::size_t taken = 0;
  if (limit == 0) return 0;
  for_each_line(text, [&](std::string_view line) {
    visit(line);
    return ++taken < limit;
  });
  return taken;
}

// At most `max_pieces` pieces of `text` split at `separator`; the last piece
// keeps every further separator. Views into `text`.
std::vector<std::string_view> split_n(std::string_view text, char separator, std::size_t max_pieces);
// The pieces of `text` between runs of Unicode white space, no empty pieces. Views into `text`.
std::vector<std::string_view> split_whitespace(std::string_view text);
// Runs of Unicode white space made one blank; none at either end.
std::string collapse_whitespace(std::string_view text);

// Appends `bytes` in double quotes with backslash escapes: \" \\ \n \r \t \0, other
// control characters as \u{hex}, and bytes that are not UTF-8 as \xHH.
void append_quoted(std::string& out, std::string_view bytes);

}  // namespace brevitron::text

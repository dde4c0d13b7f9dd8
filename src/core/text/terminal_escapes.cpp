#include "core/text/terminal_escapes.hpp"

#include <cstddef>
#include <utility>

namespace brevitron::text {
namespace {

// End of the well-formed escape sequence that the ESC at `esc` opens, or npos
// when it opens none: ESC and one byte from "@" to "Z", "-" or "_"; or ESC "[",
// parameter bytes ("0" to "?"), intermediate bytes (" " to "/") and one final
// byte ("@" to "~"). The three byte classes do not overlap, so reading each
// run to its end decides the sequence without going back.
std::size_t escape_sequence_end(std::string_view s, std::size_t esc) {
  std::size_t i = esc + 1;
  if (i >= s.size()) return std::string_view::npos;
  const char kind = s[i];
  if ((kind >= '@' && kind <= 'Z') || kind == '-' || kind == '_') return i + 1;
  if (kind != '[') return std::string_view::npos;
  ++i;
  while (i < s.size() && s[i] >= '0' && s[i] <= '?') ++i;
  while (i < s.size() && s[i] >= ' ' && s[i] <= '/') ++i;
  return i < s.size() && s[i] >= '@' && s[i] <= '~' ? i + 1 : std::string_view::npos;
}

// `text` without its well-formed escape sequences.
std::string without_escape_sequences(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;
  for (std::size_t esc = text.find('\x1B'); esc != std::string_view::npos;) {
    const std::size_t end = escape_sequence_end(text, esc);
    if (end == std::string_view::npos) {
      esc = text.find('\x1B', esc + 1);
      continue;
    }
    out.append(text.substr(copied, esc - copied));
    copied = end;
    esc = text.find('\x1B', end);
  }
  out.append(text.substr(copied));
  return out;
}

// End of a colour code whose ESC was lost ("[" digits or ";" then "m") that
// starts at `pos`, or npos.
std::size_t naked_code_end(std::string_view s, std::size_t pos) {
  std::size_t i = pos + 1;
  while (i < s.size() && ((s[i] >= '0' && s[i] <= '9') || s[i] == ';')) ++i;
  return i > pos + 1 && i < s.size() && s[i] == 'm' ? i + 1 : std::string_view::npos;
}

// Whether the text just before `open` spells ESC out ("\x1b", "\033", "\e",
// "\u001b", "^["): then the code is written in source or a quoted string, not a
// colour code that lost its ESC, and stays as written.
bool after_written_escape(std::string_view s, std::size_t open) {
  const std::string_view before = s.substr(0, open);
  for (std::string_view spelled : {"\\x1b", "\\x1B", "\\033", "\\e", "\\u001b", "\\u001B", "\\E", "^["}) {
    if (before.ends_with(spelled)) return true;
  }
  return false;
}

// The naked colour codes of `s` removed, or nullopt when it has none to remove.
std::optional<std::string> strip_naked_codes(std::string_view s) {
  std::string out;
  std::size_t copied = 0;
  std::size_t search = 0;
  bool removed = false;
  while (search < s.size()) {
    const std::size_t open = s.find('[', search);
    if (open == std::string_view::npos) break;
    const std::size_t end = naked_code_end(s, open);
    if (end == std::string_view::npos) {
      search = open + 1;
      continue;
    }
    // A code followed by "]" that is not followed by "[" is bracketed text, not a lost colour code.
    const bool keep = (end < s.size() && s[end] == ']' && (end + 1 >= s.size() || s[end + 1] != '[')) ||
                      after_written_escape(s, open);
    if (!keep) {
      if (!removed) out.reserve(s.size());
      removed = true;
      out.append(s.substr(copied, open - copied));
      copied = end;
    }
    search = end;
  }
  if (!removed) return std::nullopt;
  out.append(s.substr(copied));
  return out;
}

}  // namespace

std::optional<std::string> strip_ansi_if_changed(std::string_view text) {
  if (text.find('\x1B') == std::string_view::npos) {
    if (text.find('[') == std::string_view::npos) return std::nullopt;
    return strip_naked_codes(text);
  }
  std::string without_escapes = without_escape_sequences(text);
  if (auto stripped = strip_naked_codes(without_escapes)) return stripped;
  if (without_escapes.size() == text.size()) return std::nullopt;
  return without_escapes;
}

std::string strip_ansi(std::string_view text) {
  if (auto stripped = strip_ansi_if_changed(text)) return std::move(*stripped);
  return std::string(text);
}

std::string remove_escape_sequences(std::string_view text) {
  if (text.find('\x1B') == std::string_view::npos) return std::string(text);
  return without_escape_sequences(text);
}

bool has_escape_sequence(std::string_view text) {
  for (std::size_t esc = text.find('\x1B'); esc != std::string_view::npos; esc = text.find('\x1B', esc + 1)) {
    if (escape_sequence_end(text, esc) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace brevitron::text

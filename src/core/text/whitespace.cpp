/*
 * Trims, splits and collapses text at Unicode whitespace, working on views until
 * collapse_whitespace builds a new string from the words split_whitespace finds. ASCII bytes are
 * classified directly, and the others go through decode_at and is_unicode_whitespace. Bytes that
 * are not UTF-8 decode to U+FFFD, which is no whitespace, so they count as text.
 */
#include "core/text/whitespace.hpp"

#include "core/text/unicode.hpp"
#include "core/text/utf8.hpp"

#include <cstddef>

namespace brevitron::text {

std::string_view detail::trim_start_full(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    // ASCII is decided on the byte: most lines open with it.
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (byte < 0x80) {
      if (!is_ascii_whitespace(byte)) break;
      ++pos;
      continue;
    }
    // Decoded through a copy, so that pos still marks the start of the character when it ends the
    // trim.
    std::size_t next = pos;
    if (!is_unicode_whitespace(decode_at(text, next))) break;
    pos = next;
  }
  return text.substr(pos);
}

std::string_view detail::trim_end_full(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0) {
    const auto byte = static_cast<unsigned char>(text[end - 1]);
    if (byte < 0x80) {
      if (!is_ascii_whitespace(byte)) break;
      --end;
      continue;
    }
    std::size_t start = end - 1;
    // Step back over continuation bytes to the start of the last character.
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && end - start < 4) --start;
    std::size_t pos = start;
    const char32_t c = decode_at(text, pos);
    // The decode must stop exactly at end, or the last bytes are not one whole character: in "a"
    // followed by a stray 0x80, start steps back to "a", pos stops one short and the stray byte
    // stays.
    if (pos != end || !is_unicode_whitespace(c)) break;
    end = start;
  }
  return text.substr(0, end);
}

bool is_blank(std::string_view text) { return trim_start(text).empty(); }

std::vector<std::string_view> split_whitespace(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t pos = 0;
  // npos means that no word is open, so a run of blanks adds no empty words.
  std::size_t word_start = std::string_view::npos;
  while (pos < text.size()) {
    const std::size_t at = pos;
    // ASCII is decided on the byte, without decoding.
    const auto byte = static_cast<unsigned char>(text[pos]);
    bool blank = false;
    if (byte < 0x80) {
      blank = is_ascii_whitespace(byte);
      ++pos;
    } else {
      blank = is_unicode_whitespace(decode_at(text, pos));
    }
    if (blank) {
      if (word_start != std::string_view::npos) words.push_back(text.substr(word_start, at - word_start));
      word_start = std::string_view::npos;
    } else if (word_start == std::string_view::npos) {
      word_start = at;
    }
  }
  if (word_start != std::string_view::npos) words.push_back(text.substr(word_start));
  return words;
}

std::string collapse_whitespace(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::string_view word : split_whitespace(text)) {
    // Words are never empty, so out is empty only before the first one: "  a   b " becomes "a b".
    if (!out.empty()) out.push_back(' ');
    out += word;
  }
  return out;
}

}  // namespace brevitron::text

#include "core/utils/model_tokens.hpp"

#include <cstddef>

namespace brevitron {
namespace {

bool is_upper(unsigned char c) { return c >= 'A' && c <= 'Z'; }
bool is_lower(unsigned char c) { return (c >= 'a' && c <= 'z') || c >= 0x80; }
bool is_letter(unsigned char c) { return is_upper(c) || is_lower(c); }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool is_blank(unsigned char c) { return c == ' ' || c == '\t'; }
bool is_break(unsigned char c) { return c == '\n' || c == '\r'; }
bool is_other(unsigned char c) { return !is_letter(c) && !is_digit(c) && !is_blank(c) && !is_break(c); }

constexpr std::size_t kLettersPerToken = 6;
constexpr std::size_t kDigitsPerToken = 3;
constexpr std::size_t kBlanksPerToken = 64;
constexpr std::size_t kOthersPerToken = 3;
// A rule of one byte ("=====", "-----") is cut in long tokens.
constexpr std::size_t kRepeatRun = 4;
constexpr std::size_t kRepeatsPerToken = 16;

std::uint64_t per(std::size_t count, std::size_t size) { return (count + size - 1) / size; }

}  // namespace

std::uint64_t estimated_model_tokens(std::string_view text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::uint64_t tokens = 0;
  std::size_t i = 0;
  // The end of the word piece starting at `from`: capitals, then small letters.
  const auto piece_end = [&](std::size_t from) {
    while (from < n && is_upper(s[from])) ++from;
    while (from < n && is_lower(s[from])) ++from;
    return from;
  };
  // A run of punctuation from `from` (a "$" starts a run of its own), cost
  // counted and `i` moved past it.
  const auto other_run = [&](std::size_t from) -> std::uint64_t {
    std::size_t end = from;
    std::size_t mixed = 0;
    std::uint64_t cost = 0;
    while (end < n && is_other(s[end]) && (end == from || s[end] != '$')) {
      std::size_t same = end + 1;
      while (same < n && s[same] == s[end]) ++same;
      if (same - end >= kRepeatRun) {
        cost += per(same - end, kRepeatsPerToken);
      } else {
        mixed += same - end;
      }
      end = same;
    }
    i = end;
    return cost + per(mixed, kOthersPerToken);
  };
  while (i < n) {
    const unsigned char c = s[i];
    // One blank or punctuation byte goes with the word after it (" word",
    // "/usr", ".png"); a "$" does not.
    if (c != '$' && !is_letter(c) && !is_digit(c) && !is_break(c) && i + 1 < n && is_letter(s[i + 1])) {
      const std::size_t end = piece_end(i + 1);
      tokens += per(end - i - 1, kLettersPerToken);
      i = end;
    } else if (is_letter(c)) {
      const std::size_t end = piece_end(i);
      tokens += per(end - i, kLettersPerToken);
      i = end;
    } else if (is_digit(c)) {
      std::size_t end = i;
      while (end < n && is_digit(s[end])) ++end;
      tokens += per(end - i, kDigitsPerToken);
      i = end;
    } else if (is_blank(c)) {
      std::size_t end = i;
      while (end < n && is_blank(s[end])) ++end;
      // The last blank goes with a word or punctuation after it; before a
      // number it is a token of its own.
      const bool joins = end < n && (is_letter(s[end]) || is_other(s[end]));
      const bool lone_last = end < n && is_digit(s[end]) && end - i >= 2;
      tokens += per(end - i - (joins || lone_last ? 1 : 0), kBlanksPerToken) + (lone_last ? 1 : 0);
      i = joins ? end - 1 : end;
      if (joins && !is_letter(s[end])) {
        tokens += other_run(i + 1);
      }
    } else if (is_break(c)) {
      while (i < n && is_break(s[i])) ++i;
      ++tokens;
    } else {
      tokens += other_run(i);
    }
  }
  return tokens;
}

}  // namespace brevitron

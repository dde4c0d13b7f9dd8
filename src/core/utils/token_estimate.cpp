/*
 * Scans the text once from left to right: the byte at the current position picks a branch, which
 * consumes at least that byte and adds its cost. The comparison of two forms rests on the same
 * scan, so both are measured by one rule.
 */
#include "core/utils/token_estimate.hpp"

namespace brevitron {
namespace {

constexpr std::size_t kLettersPerToken = 4;
constexpr std::size_t kDigitsPerToken = 3;

bool is_letter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool is_space(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The end of the run starting at `i` whose bytes all satisfy `in_run`.
template <typename Pred>
std::size_t run_end(std::string_view text, std::size_t i, Pred in_run) {
  while (i < text.size() && in_run(static_cast<unsigned char>(text[i]))) ++i;
  return i;
}

}  // namespace

std::size_t estimate_tokens(std::string_view text) {
  std::size_t tokens = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (is_letter(c)) {
      const std::size_t end = run_end(text, i, is_letter);
      // Rounds up, so five letters give (5 + 3) / 4 = 2 tokens.
      tokens += (end - i + kLettersPerToken - 1) / kLettersPerToken;
      i = end;
    } else if (is_digit(c)) {
      const std::size_t end = run_end(text, i, is_digit);
      tokens += (end - i + kDigitsPerToken - 1) / kDigitsPerToken;
      i = end;
    } else if (c == ' ' && i + 1 < text.size() && is_letter(static_cast<unsigned char>(text[i + 1]))) {
      // Must be tested before the general white space branch; of two blanks before a word, that
      // branch takes both for one token.
      ++i;  // a blank before a word goes with the word
    } else if (is_space(c)) {
      i = run_end(text, i, is_space);
      ++tokens;
    } else if (c >= 0x80) {
      // One token per character: skip its continuation bytes.
      i = run_end(text, i + 1, [](unsigned char b) { return (b & 0xC0) == 0x80; });
      // The scan began at i + 1, so even a stray continuation byte moves it forward.
      ++tokens;
    } else {
      ++i;
      ++tokens;
    }
  }
  return tokens;
}

bool costs_no_more(std::string_view form, std::string_view original) {
  // Sizes still include any trailing LF here: "ab\n" against "ab" fails.
  if (form.size() > original.size()) return false;
  if (form.ends_with('\n')) form.remove_suffix(1);
  if (original.ends_with('\n')) original.remove_suffix(1);
  return estimate_tokens(form) <= estimate_tokens(original);
}

}  // namespace brevitron

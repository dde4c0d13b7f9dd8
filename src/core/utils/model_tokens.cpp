#include "core/utils/model_tokens.hpp"

#include <array>
#include <cstddef>

namespace brevitron {
namespace {

// Each byte's class, looked up once: the count runs over every input in
// full, so a byte is classed by one load, not by a chain of range tests.
enum ByteClass : unsigned char {
  kUpper = 1,
  kLower = 2,  // small letters, and every byte of a character beyond ASCII
  kDigit = 4,
  kBlank = 8,
  kBreak = 16,
  kOther = 32,
  kLetter = kUpper | kLower,
};

constexpr std::array<unsigned char, 256> kClasses = [] {
  std::array<unsigned char, 256> classes{};
  for (std::size_t c = 0; c < classes.size(); ++c) {
    if (c >= 'A' && c <= 'Z') {
      classes[c] = kUpper;
    } else if ((c >= 'a' && c <= 'z') || c >= 0x80) {
      classes[c] = kLower;
    } else if (c >= '0' && c <= '9') {
      classes[c] = kDigit;
    } else if (c == ' ' || c == '\t') {
      classes[c] = kBlank;
    } else if (c == '\n' || c == '\r') {
      classes[c] = kBreak;
    } else {
      classes[c] = kOther;
    }
  }
  return classes;
}();

constexpr std::size_t kLettersPerToken = 6;
// Common small-letter words of up to eight letters ("pipeline", "template")
// are one token of a current vocabulary; counting them so gives about the
// fewest a text may cost. A capitalised word ("Makefile") is cut as before.
constexpr std::size_t kFewestLettersPerToken = 8;
constexpr std::size_t kDigitsPerToken = 3;
constexpr std::size_t kBlanksPerToken = 64;
constexpr std::size_t kOthersPerToken = 3;
// A rule of one byte ("=====", "-----") is cut in long tokens.
constexpr std::size_t kRepeatRun = 4;
constexpr std::size_t kRepeatsPerToken = 16;

std::uint64_t per(std::size_t count, std::size_t size) { return (count + size - 1) / size; }

// The count of estimated_model_tokens, a word piece costing a token per
// `LettersPerToken` letters.
template <std::size_t LettersPerToken>
std::uint64_t count_model_tokens(std::string_view text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  const auto class_at = [&](std::size_t at) { return kClasses[s[at]]; };
  std::uint64_t tokens = 0;
  std::size_t i = 0;
  // The end of the word piece starting at `from`: capitals, then small letters.
  const auto piece_end = [&](std::size_t from) {
    while (from < n && class_at(from) == kUpper) ++from;
    while (from < n && class_at(from) == kLower) ++from;
    return from;
  };
  // The end of the run of bytes of class `c` from `from`.
  const auto run_end = [&](std::size_t from, unsigned char c) {
    while (from < n && class_at(from) == c) ++from;
    return from;
  };
  // A run of punctuation from `from` (a "$" starts a run of its own), cost
  // counted and `i` moved past it.
  const auto other_run = [&](std::size_t from) -> std::uint64_t {
    std::size_t end = from;
    std::size_t mixed = 0;
    std::uint64_t cost = 0;
    while (end < n && class_at(end) == kOther && (end == from || s[end] != '$')) {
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
    const unsigned char cls = kClasses[c];
    if ((cls & kLetter) != 0) {
      const std::size_t end = piece_end(i);
      tokens += per(end - i, cls == kUpper ? kLettersPerToken : LettersPerToken);
      i = end;
    } else if (cls == kDigit) {
      const std::size_t end = run_end(i, kDigit);
      tokens += per(end - i, kDigitsPerToken);
      i = end;
    } else if (cls == kBreak) {
      i = run_end(i, kBreak);
      ++tokens;
    } else if (c != '$' && i + 1 < n && (class_at(i + 1) & kLetter) != 0) {
      // One blank or punctuation byte goes with the word after it (" word",
      // "/usr", ".png"); a "$" does not.
      const std::size_t end = piece_end(i + 1);
      tokens += per(end - i - 1, class_at(i + 1) == kUpper ? kLettersPerToken : LettersPerToken);
      i = end;
    } else if (cls == kBlank) {
      const std::size_t end = run_end(i, kBlank);
      // The last blank goes with a word or punctuation after it; before a
      // number it is a token of its own.
      const unsigned char next = end < n ? class_at(end) : 0;
      const bool joins = (next & (kLetter | kOther)) != 0;
      const bool lone_last = next == kDigit && end - i >= 2;
      tokens += per(end - i - (joins || lone_last ? 1 : 0), kBlanksPerToken) + (lone_last ? 1 : 0);
      i = joins ? end - 1 : end;
      if (next == kOther) tokens += other_run(end);
    } else {
      tokens += other_run(i);
    }
  }
  return tokens;
}

}  // namespace

std::uint64_t estimated_model_tokens(std::string_view text) { return count_model_tokens<kLettersPerToken>(text); }

std::uint64_t fewest_model_tokens(std::string_view text) { return count_model_tokens<kFewestLettersPerToken>(text); }

}  // namespace brevitron

#include "core/utils/model_tokens.hpp"
#include "core/text/ascii.hpp"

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
    } else if (text::is_ascii_digit(c)) {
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
// fewest a text may cost. A capitalised word ("Makefile") keeps the
// estimate's cut of a token per six letters.
constexpr std::size_t kFewestLettersPerToken = 8;
constexpr std::size_t kDigitsPerToken = 3;
constexpr std::size_t kBlanksPerToken = 64;
constexpr std::size_t kOthersPerToken = 3;
// A rule of one byte ("=====", "-----") is cut in long tokens.
constexpr std::size_t kRepeatRun = 4;
constexpr std::size_t kRepeatsPerToken = 16;

std::uint64_t per(std::size_t count, std::size_t size) { return (count + size - 1) / size; }

// The count of estimated_model_tokens, a word piece costing a token per
// `LettersPerToken` letters: the text is read piece by piece, each piece
// (word, number, line breaks, blanks, punctuation) costed by its own rule.
template <std::size_t LettersPerToken>
class ModelTokenCounter {
 public:
  explicit ModelTokenCounter(std::string_view text)
      : s_(reinterpret_cast<const unsigned char*>(text.data())), n_(text.size()) {}

  std::uint64_t count() {
    std::uint64_t tokens = 0;
    while (i_ < n_) tokens += next_piece();
    return tokens;
  }

 private:
  unsigned char class_at(std::size_t at) const { return kClasses[s_[at]]; }

  // The end of the word piece starting at `from`: capitals, then small letters.
  std::size_t piece_end(std::size_t from) const {
    while (from < n_ && class_at(from) == kUpper) ++from;
    while (from < n_ && class_at(from) == kLower) ++from;
    return from;
  }

  // The end of the run of bytes of class `c` from `from`.
  std::size_t run_end(std::size_t from, unsigned char c) const {
    while (from < n_ && class_at(from) == c) ++from;
    return from;
  }

  // The word piece whose first letter is at `from`; a capitalised one is cut
  // at the shorter length.
  std::uint64_t word_from(std::size_t from) {
    const std::size_t end = piece_end(from);
    const std::uint64_t cost = per(end - from, class_at(from) == kUpper ? kLettersPerToken : LettersPerToken);
    i_ = end;
    return cost;
  }

  std::uint64_t digits() {
    const std::size_t end = run_end(i_, kDigit);
    const std::uint64_t cost = per(end - i_, kDigitsPerToken);
    i_ = end;
    return cost;
  }

  std::uint64_t breaks() {
    i_ = run_end(i_, kBreak);
    return 1;
  }

  // The last blank goes with a word or punctuation after it; before a number
  // it is a token of its own.
  std::uint64_t blanks() {
    const std::size_t end = run_end(i_, kBlank);
    const unsigned char next = end < n_ ? class_at(end) : 0;
    const bool joins = (next & (kLetter | kOther)) != 0;
    const bool lone_last = next == kDigit && end - i_ >= 2;
    std::uint64_t cost = per(end - i_ - (joins || lone_last ? 1 : 0), kBlanksPerToken) + (lone_last ? 1 : 0);
    i_ = joins ? end - 1 : end;
    if (next == kOther) cost += other_run(end);
    return cost;
  }

  // A run of punctuation from `from` (a "$" starts a run of its own); `i_`
  // moves past it.
  std::uint64_t other_run(std::size_t from) {
    std::size_t end = from;
    std::size_t mixed = 0;
    std::uint64_t cost = 0;
    while (end < n_ && class_at(end) == kOther && (end == from || s_[end] != '$')) {
      std::size_t same = end + 1;
      while (same < n_ && s_[same] == s_[end]) ++same;
      if (same - end >= kRepeatRun) {
        cost += per(same - end, kRepeatsPerToken);
      } else {
        mixed += same - end;
      }
      end = same;
    }
    i_ = end;
    return cost + per(mixed, kOthersPerToken);
  }

  // The cost of the piece at `i_`, which moves past it.
  std::uint64_t next_piece() {
    const unsigned char c = s_[i_];
    const unsigned char cls = kClasses[c];
    if ((cls & kLetter) != 0) return word_from(i_);
    if (cls == kDigit) return digits();
    if (cls == kBreak) return breaks();
    // One blank or punctuation byte goes with the word after it (" word",
    // "/usr", ".png"); a "$" does not.
    if (c != '$' && i_ + 1 < n_ && (class_at(i_ + 1) & kLetter) != 0) return word_from(i_ + 1);
    if (cls == kBlank) return blanks();
    return other_run(i_);
  }

  const unsigned char* s_;
  std::size_t n_;
  std::size_t i_ = 0;
};

}  // namespace

std::uint64_t estimated_model_tokens(std::string_view text) { return ModelTokenCounter<kLettersPerToken>(text).count(); }

std::uint64_t fewest_model_tokens(std::string_view text) { return ModelTokenCounter<kFewestLettersPerToken>(text).count(); }

}  // namespace brevitron

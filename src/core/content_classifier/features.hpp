#pragma once
// What the classifier sees of a text: lower-case word tokens (short pieces,
// pure numbers and stop words left out) followed by a few fixed phrases; and
// the built-in feature map made of the seed and corpus word tables.

#include "core/content_classifier/model.hpp"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brevitron {

// Phrase tokens, in the order for_each_token visits them. Each holds a blank or a
// colon, so none can ever equal a word token.
inline constexpr std::array<std::string_view, 6> kPhraseTokens = {
    "updating (", "previewing update", "pulumi:", "dotnet test", "test run for", "starting test execution"};

// The word tokens of a text, one at a time in text order. Words are maximal
// runs of Unicode letters and numbers, ASCII letters lower-cased; pieces under
// two bytes, pure ASCII digit runs and stop words are skipped.
class UnigramTokens {
 public:
  // REQUIRES: `text` outlives this object.
  explicit UnigramTokens(std::string_view text) : text_(text) {}

  // The next token, or nullopt at the end. The view points into `text` or into
  // this object's buffer and stays valid until the next call.
  std::optional<std::string_view> next();

  // Like next, but stop words are not dropped: for a caller whose look-up
  // table knows them anyway. Same view lifetime.
  // Always inlined: the caller's loop keeps the walk's state in registers.
  [[gnu::always_inline]] std::optional<std::string_view> next_with_stop_words();

 private:
  // The phases of next_with_stop_words, each inlined into it. What a phase
  // leaves the walk to do next:
  enum class Step : std::uint8_t {
    kToken,    // return the token it found
    kAgain,    // look again from pos_
    kGeneral,  // walk on with the next phase, from pos_
    kEnd,      // the text holds no more tokens
  };
  // The common case: a piece with an ASCII letter inside the window.
  [[gnu::always_inline]] Step take_window_piece(std::string_view& token);
  // Skips separators and pieces of ASCII digits only, to the first byte of the next piece.
  [[gnu::always_inline]] Step skip_to_piece();
  // Takes one maximal run of word characters from pos_.
  [[gnu::always_inline]] Step take_piece(std::string_view& token);

  // Makes the window start at `pos` (which must be inside the text).
  void load_window(std::size_t pos);
  // Whether the character at `pos` (a byte from 0x80 up starts it) belongs to
  // a word; advances `pos` past it.
  static bool take_word_char(std::string_view text, std::size_t& pos);

  std::string_view text_;
  std::size_t pos_ = 0;
  std::string scratch_;
  static constexpr std::size_t kWindowBytes = 64;
  // Pieces shorter than this many bytes carry no signal ("a", "x", "1").
  static constexpr std::size_t kMinTokenBytes = 2;

  // Byte classes of the 64 bytes from window_start_, one bit per byte:
  // ASCII letters and digits, bytes from 0x80 up, ASCII capitals, ASCII
  // digits; and the bytes themselves with ASCII letters lower-cased, so that
  // a token inside the window is a view of them. Bytes past the end of the
  // text are NUL, a separator.
  alignas(16) char lower_[kWindowBytes] = {};
  std::size_t window_start_ = 0;
  std::size_t window_end_ = 0;
  std::uint64_t word_ = 0;
  std::uint64_t high_ = 0;
  std::uint64_t upper_ = 0;
  std::uint64_t digit_ = 0;
  // ASCII letters and bytes from 0x80 up (word_ but digit_, and high_): the
  // bytes that make a piece more than digits. Every step of the walk looks
  // for the next one; it is worked out once per window.
  std::uint64_t lead_ = 0;
};

// Defined here so that a caller's token loop can inline the walk: it runs
// once per word of every classified text. ASCII bytes are classified 64 at a
// time by bit masks; only bytes from 0x80 up are decoded one character at a time.
inline std::optional<std::string_view> UnigramTokens::next_with_stop_words() {
  while (pos_ < text_.size()) {
    std::string_view token;
    const Step step = take_window_piece(token);
    if (step == Step::kToken) return token;
    if (step == Step::kAgain) continue;
    if (skip_to_piece() == Step::kEnd) return std::nullopt;
    if (take_piece(token) == Step::kToken) return token;
  }
  return std::nullopt;
}

inline UnigramTokens::Step UnigramTokens::take_window_piece(std::string_view& token) {
  // The next piece with an ASCII letter starts and ends inside the window and
  // touches no byte from 0x80 up. Its letter makes it more than digits, and
  // the window holds it lower-cased. A window without a letter after pos_ is
  // moved on (to the start of the run at its end, which may go on with
  // letters) and looked at the same way. Any other case is left to the
  // general walk, from the same place.
  if (pos_ >= window_end_) load_window(pos_);
  const std::size_t shift = pos_ - window_start_;
  const std::uint64_t letters = lead_ >> shift;
  if (letters == 0) {
    const std::size_t next = window_end_ - static_cast<std::size_t>(std::countl_one(word_));
    if (next > pos_ && next < text_.size()) {
      pos_ = next;
      load_window(pos_);
      return Step::kAgain;
    }
    return Step::kGeneral;
  }
  const std::size_t at = shift + static_cast<std::size_t>(std::countr_zero(letters));
  if (((high_ >> at) & 1) != 0) return Step::kGeneral;
  // The piece starts after the last separator before its letter (digits may
  // come first), or at pos_.
  const std::uint64_t gaps = ~word_ & ((std::uint64_t{1} << at) - 1) & ~((std::uint64_t{1} << shift) - 1);
  const std::size_t first = gaps == 0 ? shift : static_cast<std::size_t>(std::bit_width(gaps));
  const std::uint64_t stops = ~word_ >> at;
  if (stops == 0 && first > 0) {
    pos_ = window_start_ + first;
    load_window(pos_);
    return Step::kAgain;
  }
  if (stops == 0) return Step::kGeneral;
  const std::size_t end = at + static_cast<std::size_t>(std::countr_zero(stops));
  if (((high_ >> end) & 1) != 0) return Step::kGeneral;
  pos_ = window_start_ + end;
  if (end - first < kMinTokenBytes) return Step::kAgain;
  token = std::string_view(lower_ + first, end - first);
  return Step::kToken;
}

inline UnigramTokens::Step UnigramTokens::skip_to_piece() {
  // Separators and pieces of ASCII digits are dropped whatever their length:
  // jump to the next ASCII letter or non-ASCII byte, then back to the first
  // byte of its piece (digits may come before it).
  const auto* bytes = reinterpret_cast<const unsigned char*>(text_.data());
  const std::size_t size = text_.size();
  for (;;) {
    if (pos_ >= window_end_) load_window(pos_);
    const std::size_t shift = pos_ - window_start_;
    const std::uint64_t ahead = lead_ >> shift;
    if (ahead == 0) {
      // Only separators and digits up to the window's end. A run of digits
      // that reaches the end may go on with letters: look again from its
      // first byte. Bytes past the text are separators, so no run reaches
      // the end of the last window.
      const std::size_t next = window_end_ - static_cast<std::size_t>(std::countl_one(word_));
      if (next >= size) return Step::kEnd;
      if (next > pos_) {
        pos_ = next;
        load_window(pos_);
        continue;
      }
      return Step::kGeneral;  // one run fills the window from pos_: take it as it is
    }
    const std::size_t at = shift + static_cast<std::size_t>(std::countr_zero(ahead));
    const std::uint64_t gaps = ~word_ & ((std::uint64_t{1} << at) - 1) & ~((std::uint64_t{1} << shift) - 1);
    const std::size_t first = gaps == 0 ? shift : static_cast<std::size_t>(std::bit_width(gaps));
    pos_ = window_start_ + first;
    if (first < at || bytes[pos_] < 0x80) return Step::kGeneral;
    std::size_t after = pos_;
    if (take_word_char(text_, after)) return Step::kGeneral;
    pos_ = after;
    if (pos_ >= size) return Step::kEnd;
  }
}

inline UnigramTokens::Step UnigramTokens::take_piece(std::string_view& token) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text_.data());
  const std::size_t size = text_.size();
  const std::size_t start = pos_;
  std::size_t end = pos_;
  bool has_upper = false;
  bool all_digits = true;
  for (;;) {
    if (end >= window_end_) {
      if (end >= size) break;
      load_window(end);
    }
    const std::size_t shift = end - window_start_;
    const std::uint64_t stops = ~word_ >> shift;
    const std::size_t run = stops == 0 ? kWindowBytes - shift : static_cast<std::size_t>(std::countr_zero(stops));
    const std::uint64_t span = (run == kWindowBytes ? ~std::uint64_t{0} : (std::uint64_t{1} << run) - 1) << shift;
    has_upper |= (upper_ & span) != 0;
    all_digits &= (digit_ & span) == span;
    end += run;
    if (end >= window_end_) continue;
    if (end >= size || bytes[end] < 0x80) break;
    std::size_t after = end;
    if (!take_word_char(text_, after)) break;
    all_digits = false;
    end = after;
  }
  pos_ = end;
  if (end - start < kMinTokenBytes || all_digits) return Step::kAgain;
  token = std::string_view(text_.data() + start, end - start);
  if (start >= window_start_ && end <= window_end_) {
    // Inside the window: its lower-cased bytes are there already.
    token = std::string_view(lower_ + (start - window_start_), end - start);
  } else if (has_upper) {
    // Across windows, only a piece with an upper-case letter needs a lower-cased copy.
    scratch_.assign(token);
    for (char& c : scratch_) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    token = scratch_;
  }
  return Step::kToken;
}

// Bit i is set when kPhraseTokens[i] occurs anywhere in `text`, ASCII case ignored.
std::uint32_t phrases_in(std::string_view text);

// Calls `visit(std::string_view)` with every token of `text`: the word tokens
// in text order, then each phrase that occurs, once, in table order. Views are
// valid only during the call of `visit`.
template <typename Visit>
void for_each_phrase(std::string_view text, Visit&& visit) {
  const std::uint32_t phrases = phrases_in(text);
  for (std::size_t i = 0; i < kPhraseTokens.size(); ++i) {
    if (phrases & (1U << i)) visit(kPhraseTokens[i]);
  }
}

template <typename Visit>
void for_each_token(std::string_view text, Visit&& visit) {
  UnigramTokens unigrams(text);
  while (std::optional<std::string_view> token = unigrams.next()) visit(*token);
  for_each_phrase(text, visit);
}

bool is_stop_word(std::string_view token);
// Every stop word, lower case.
std::span<const std::string_view> stop_words();

// A fresh feature map from the built-in tables: the seed rows of each
// category, corpus weights added on top, and an empty map for the catch-all.
FeatureMap seed_features();

}  // namespace brevitron

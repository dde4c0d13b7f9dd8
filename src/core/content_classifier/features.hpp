#pragma once
// What the classifier sees of a text: lower-case word tokens (short pieces,
// pure numbers and stop words left out) followed by a few fixed phrases; and
// the built-in feature map made of the seed and corpus word tables.

#include "core/content_classifier/model.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brevitron {

// Phrase tokens, in the order tokenize appends them. Each holds a blank or a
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
  std::optional<std::string_view> next_with_stop_words();

 private:
  // Makes the window start at `pos` (which must be inside the text).
  void load_window(std::size_t pos);

  std::string_view text_;
  std::size_t pos_ = 0;
  std::string scratch_;
  static constexpr std::size_t kWindowBytes = 64;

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
};

inline UnigramTokens tokenize_unigram(std::string_view text) { return UnigramTokens(text); }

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

// The tokens of `text` as owned strings, as for_each_token visits them.
std::vector<std::string> tokenize(std::string_view text);

bool is_stop_word(std::string_view token);
// Every stop word, lower case.
std::span<const std::string_view> stop_words();

// A fresh feature map from the built-in tables: the seed rows of each
// category, corpus weights added on top, and an empty map for the catch-all.
FeatureMap seed_features();

}  // namespace brevitron

#include "core/content_classifier/features.hpp"

#include "core/text/unicode.hpp"
#include "core/text/utf8.hpp"

#include "support/feature_tokens.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace brevitron {
namespace {

using testing_support::tokenize;

struct TokenizeCase {
  const char* name;
  std::string input;
  std::vector<std::string> want;
  friend void PrintTo(const TokenizeCase& c, std::ostream* os) { *os << c.name; }
};

class TokenizeTest : public ::testing::TestWithParam<TokenizeCase> {};

TEST_P(TokenizeTest, Tokenizes) { EXPECT_EQ(tokenize(GetParam().input), GetParam().want); }

INSTANTIATE_TEST_SUITE_P(
    Table, TokenizeTest,
    ::testing::Values(
        TokenizeCase{"Empty", "", {}},
        TokenizeCase{"SingleBytesDropped", "a b c", {}},
        TokenizeCase{"DigitRunsDropped", "12345 678", {}},
        TokenizeCase{"StopWordsAndSeparators", "Error: Failed to BUILD foo_bar-baz", {"to"}},
        TokenizeCase{"DigitsInsideWordsKept", "x86_64", {"x86"}},
        TokenizeCase{"DotSeparates", "app2.10", {"app2"}},
        TokenizeCase{"OnlyAsciiLowerCased", "\xC3\x89" "clair \xC3\x9C" "BER", {"\xC3\x89" "clair", "\xC3\x9C" "ber"}},
        TokenizeCase{"TwoByteLetterKept", "\xC3\xA9", {"\xC3\xA9"}},
        TokenizeCase{"PhrasesInTableOrder", "PULUMI: Updating (dev)", {"pulumi", "updating", "updating (", "pulumi:"}},
        TokenizeCase{"PhraseAfterWords", "Test run for /tmp/x.dll", {"test", "dll", "test run for"}},
        TokenizeCase{"WordsRepeatPhrasesDoNot", "dotnet test; DOTNET TEST; dotnet test",
                     {"dotnet", "test", "dotnet", "test", "dotnet", "test", "dotnet test"}},
        TokenizeCase{"OverlappingPhrasesBothFound", "dotnet test run for",
                     {"dotnet", "test", "dotnet test", "test run for"}},
        TokenizeCase{"NonAsciiDigitsAndLetterNumbers", "\xD9\xA3\xD9\xA4 \xE2\x85\xA0\xE2\x85\xA1",
                     {"\xD9\xA3\xD9\xA4", "\xE2\x85\xA0\xE2\x85\xA1"}},  // Arabic-Indic digits, Roman numerals
        TokenizeCase{"InvalidUtf8Separates", "ab\xFF" "cd\xC3", {"ab", "cd"}},
        TokenizeCase{"PunctuationIsNotAWord", "\xE2\x80\x94--==\xE2\x80\x94", {}},
        TokenizeCase{"DigitRunsBeforeLettersStayInTheWord", "12 34 5a 678 90\xC3\xA9 12\xE2\x80\x94xy",
                     {"5a", "90\xC3\xA9", "xy"}},
        // The tokenizer reads 64 bytes at a time: words, digit runs and
        // capitals that straddle or fill such a block.
        TokenizeCase{"WordAcrossBlocks", std::string(61, ' ') + "CarGo x", {"cargo"}},
        TokenizeCase{"LongCapitalWord", std::string(150, 'Q') + "!", {std::string(150, 'q')}},
        TokenizeCase{"DigitsFillingABlockThenLetters", "-" + std::string(130, '7') + "Ab", {std::string(130, '7') + "ab"}},
        TokenizeCase{"DigitsUpToABlockEndThenLetters", std::string(60, '.') + "123456Zz", {"123456zz"}},
        TokenizeCase{"LongDigitRunDropped", std::string(200, '9') + " ok", {"ok"}},
        TokenizeCase{"TwoByteLetterAcrossBlocks", std::string(63, ' ') + "\xC3\x89T\xC3\xA9", {"\xC3\x89t\xC3\xA9"}},
        TokenizeCase{"WordEndingTheText", std::string(64, ' ') + "END", {"end"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TokenizerTest, StopWordsAreExactAndLengthBound) {
  for (std::string_view word : {"an", "the", "main", "build", "sample", "samplee", "testfoo", "argument",
                                "processes", "directories", "error", "warning", "log", "file"}) {
    EXPECT_TRUE(is_stop_word(word)) << word;
  }
  for (std::string_view word : {"test", "to", "of", "if", "samples", "directorys", "Error", "a", ""}) {
    EXPECT_FALSE(is_stop_word(word)) << word;
  }
}

TEST(TokenizerTest, UnigramsComeOneAtATime) {
  UnigramTokens tokens("Cargo build --release of crate_one");
  std::vector<std::string> got;
  while (auto token = tokens.next()) got.emplace_back(*token);
  EXPECT_EQ(got, (std::vector<std::string>{"cargo", "release", "of", "crate", "one"}));
}

// The words as defined, one character at a time: maximal runs of letters and
// numbers, ASCII lower-cased; single bytes and ASCII digit runs dropped.
std::vector<std::string> reference_words(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  bool all_digits = true;
  const auto flush = [&] {
    if (word.size() >= 2 && !all_digits) words.push_back(word);
    word.clear();
    all_digits = true;
  };
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    const char32_t c = text::decode_at(text, pos);
    if (!text::is_alphanumeric(c)) {
      flush();
      continue;
    }
    all_digits = all_digits && c >= '0' && c <= '9';
    for (std::size_t i = start; i < pos; ++i) {
      const char byte = text[i];
      word.push_back(byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte - 'A' + 'a') : byte);
    }
  }
  flush();
  return words;
}

// The 64-byte reader against the definition: random texts long enough to
// span several blocks, made of ASCII letters, digits, capitals, two-byte
// letters and digits, a dash that is not a letter and invalid bytes, so that
// words, digit runs and separators fall on every side of a block's end.
TEST(TokenizerTest, WordsMatchACharacterByCharacterReading) {
  const std::string_view pieces[] = {"a", "Zq", "x", "9", "0", " ", "  ", ".", ":", "_", "\n",
                                     "\xC3\xA9", "\xC3\x89", "\xD9\xA3", "\xE2\x80\x94", "\xFF", "\xC3"};
  std::mt19937 rng(20240611);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
  std::uniform_int_distribution<std::size_t> count(0, 220);
  for (int round = 0; round < 4000; ++round) {
    std::string text;
    for (std::size_t n = count(rng); n > 0; --n) text += pieces[pick(rng)];
    UnigramTokens tokens(text);
    std::vector<std::string> got;
    while (auto token = tokens.next_with_stop_words()) got.emplace_back(*token);
    ASSERT_EQ(got, reference_words(text)) << ::testing::PrintToString(text);
  }
}

TEST(TokenizerTest, PhraseMaskIgnoresAsciiCase) {
  EXPECT_EQ(phrases_in(""), 0U);
  EXPECT_EQ(phrases_in("STARTING TEST EXECUTION, please wait"), 1U << 5);
  EXPECT_EQ(phrases_in("previewing updat"), 0U);  // cut short at the end of the text
  EXPECT_EQ(phrases_in(std::string(40, '.') + "Pulumi:"), 1U << 2);  // at the very end, after a long run
  EXPECT_EQ(phrases_in("dotnet\ntest; test\nrun for"), 0U);         // broken by line feeds
  // Overlapping phrases each count, as does a repeated one.
  EXPECT_EQ(phrases_in("DOTNET TEST RUN FOR x; dotnet test"), (1U << 3) | (1U << 4));
}

}  // namespace
}  // namespace brevitron

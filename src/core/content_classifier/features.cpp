#include "core/content_classifier/features.hpp"

#include "core/content_classifier/corpus_tokens.hpp"
#include "core/utils/mod.hpp"

#include <algorithm>
#include <bit>
#include <compare>

namespace brevitron {
namespace {

// Only these lengths (in bytes) hold stop words; the longest is 11.
constexpr std::size_t kMinStopWordLength = 2;
constexpr std::size_t kMaxStopWordLength = 11;

// Pieces shorter than this many bytes carry no signal ("a", "x", "1").
constexpr std::size_t kMinTokenBytes = 2;

constexpr std::string_view kStopWords[] = {
    // 2 bytes
    "an", "at", "as", "by", "in", "is", "it", "on", "or", "be", "we", "do", "so", "up",
    // 3 bytes
    "the", "and", "for", "has", "was", "are", "not", "but", "you", "our", "its", "did", "can", "may", "all",
    "any", "who", "why", "few", "how", "now", "own", "too", "yes", "yet", "off", "out", "via", "usr", "var",
    "etc", "opt", "tmp", "bin", "lib", "dev", "sys", "log", "dir", "src", "cmd", "run", "sec", "min", "foo",
    "bar", "baz", "qux",
    // 4 bytes
    "with", "this", "that", "from", "have", "were", "your", "they", "them", "will", "does", "must", "each",
    "some", "such", "than", "then", "when", "into", "onto", "upon", "both", "down", "ever", "just", "more",
    "most", "much", "only", "over", "same", "very", "what", "home", "user", "root", "sbin", "proc", "logs",
    "file", "path", "dirs", "args", "flag", "line", "code", "info", "fail", "warn", "note", "help", "done",
    "stop", "time", "main",
    // 5 bytes
    "their", "could", "would", "might", "there", "where", "which", "while", "about", "after", "again",
    "every", "under", "until", "files", "paths", "build", "flags", "lines", "debug", "error", "value",
    "start", "total", "count", "hello", "world", "dummy",
    // 6 bytes
    "should", "before", "folder", "target", "builds", "output", "option", "number", "failed", "errors",
    "status", "values", "result", "foobar", "sample",
    // 7 bytes
    "against", "between", "outputs", "options", "failure", "warning", "results", "process", "running",
    "default", "example", "general", "samplee", "testfoo",
    // 8 bytes
    "argument", "warnings", "examples",
    // 9 bytes
    "directory", "arguments", "processes",
    // 11 bytes
    "directories",
};
static_assert(std::size(kStopWords) == 181);

// A stop word (at most 11 bytes) packed into two integers, zero-padded; no
// token holds a NUL byte, so the padding cannot collide with a real word.
struct PackedWord {
  std::uint64_t low = 0;
  std::uint64_t high = 0;
  constexpr auto operator<=>(const PackedWord&) const = default;
};

constexpr PackedWord pack(std::string_view word) {
  PackedWord packed;
  for (std::size_t i = 0; i < word.size() && i < 16; ++i) {
    const std::uint64_t byte = static_cast<unsigned char>(word[i]);
    (i < 8 ? packed.low : packed.high) |= byte << (8 * (i % 8));
  }
  return packed;
}

// Sorted at compile time: a look-up is a binary search over integer pairs.
constexpr auto kPackedStopWords = [] {
  std::array<PackedWord, std::size(kStopWords)> packed{};
  for (std::size_t i = 0; i < packed.size(); ++i) packed[i] = pack(kStopWords[i]);
  std::ranges::sort(packed);
  return packed;
}();

// ASCII bytes that belong to a word; other bytes start a UTF-8 sequence (or
// are invalid) and are decoded.
constexpr std::array<bool, 128> kAsciiWordByte = [] {
  std::array<bool, 128> table{};
  for (int c = '0'; c <= '9'; ++c) table[c] = true;
  for (int c = 'a'; c <= 'z'; ++c) table[c] = true;
  for (int c = 'A'; c <= 'Z'; ++c) table[c] = true;
  return table;
}();

constexpr char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether the character at `pos` belongs to a word; advances `pos` past it.
bool take_word_char(std::string_view text, std::size_t& pos) {
  const auto byte = static_cast<unsigned char>(text[pos]);
  if (byte < 0x80) {
    ++pos;
    return kAsciiWordByte[byte];
  }
  // Invalid bytes decode to U+FFFD, which is not alphanumeric: a separator.
  return text::is_alphanumeric(text::decode_at(text, pos));
}

// For each byte, the phrases that can start with it (either ASCII case).
constexpr std::array<std::uint32_t, 256> kPhraseStarts = [] {
  std::array<std::uint32_t, 256> starts{};
  for (std::size_t k = 0; k < kPhraseTokens.size(); ++k) {
    const auto first = static_cast<unsigned char>(kPhraseTokens[k][0]);
    starts[first] |= 1U << k;
    if (first >= 'a' && first <= 'z') starts[first - 'a' + 'A'] |= 1U << k;
  }
  return starts;
}();

bool equals_ascii_folded(std::string_view text, std::string_view lower) {
  for (std::size_t i = 0; i < lower.size(); ++i) {
    if (ascii_lower(text[i]) != lower[i]) return false;
  }
  return true;
}

bool all_ascii_digits(std::string_view token) {
  for (char c : token) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

std::optional<std::string_view> UnigramTokens::next() {
  while (pos_ < text_.size()) {
    // Skip separators, then take one maximal run of word characters.
    while (pos_ < text_.size()) {
      std::size_t after = pos_;
      if (take_word_char(text_, after)) break;
      pos_ = after;
    }
    const std::size_t start = pos_;
    std::size_t end = pos_;
    while (end < text_.size()) {
      std::size_t after = end;
      if (!take_word_char(text_, after)) break;
      end = after;
    }
    pos_ = end;
    const std::string_view piece = text_.substr(start, end - start);
    if (piece.size() < kMinTokenBytes) continue;
    scratch_.assign(piece);
    for (char& c : scratch_) c = ascii_lower(c);
    if (all_ascii_digits(scratch_) || is_stop_word(scratch_)) continue;
    return std::string_view(scratch_);
  }
  return std::nullopt;
}

bool is_stop_word(std::string_view token) {
  if (token.size() < kMinStopWordLength || token.size() > kMaxStopWordLength) return false;
  return std::ranges::binary_search(kPackedStopWords, pack(token));
}

std::uint32_t phrases_in(std::string_view text) {
  constexpr std::uint32_t kAll = (1U << kPhraseTokens.size()) - 1;
  std::uint32_t found = 0;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::uint32_t candidates = kPhraseStarts[bytes[i]] & ~found;
    while (candidates != 0) {
      const auto k = static_cast<std::size_t>(std::countr_zero(candidates));
      candidates &= candidates - 1;
      const std::string_view phrase = kPhraseTokens[k];
      if (text.size() - i < phrase.size() || !equals_ascii_folded(text.substr(i, phrase.size()), phrase)) continue;
      found |= 1U << k;
      if (found == kAll) return found;
    }
  }
  return found;
}

std::vector<std::string> tokenize(std::string_view text) {
  std::vector<std::string> tokens;
  for_each_token(text, [&](std::string_view token) { tokens.emplace_back(token); });
  return tokens;
}

FeatureMap seed_features() {
  FeatureMap features;
  for (const FeatureRow& row : seed_rows()) features[row.category].insert_or_assign(std::string(row.text), row.weight);
  features.try_emplace(Category::kGenericText);
  for (const FeatureRow& row : corpus_rows()) features[row.category][std::string(row.text)] += row.weight;
  return features;
}

}  // namespace brevitron

#include "core/content_classifier/features.hpp"

#include "core/common/aho_corasick.hpp"
#include "core/content_classifier/corpus_tokens.hpp"
#include "core/content_classifier/packed_text.hpp"
#include "core/text/ascii.hpp"
#include "core/text/unicode.hpp"
#include "core/text/utf8.hpp"

#include <algorithm>
#include <bit>
#include <compare>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace brevitron {
namespace {

// Only these lengths (in bytes) hold stop words; the longest is 11.
constexpr std::size_t kMinStopWordLength = 2;
constexpr std::size_t kMaxStopWordLength = 11;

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

// The same packing for a token already known to be 2 to 11 bytes long.
PackedWord pack_token(std::string_view token) {
  if constexpr (std::endian::native != std::endian::little) return pack(token);
  const std::size_t size = token.size();
  return PackedWord{load_little_endian(token.data(), std::min<std::size_t>(size, 8)),
                    size > 8 ? load_little_endian(token.data() + 8, size - 8) : 0};
}

// The stop words in an open-addressed set filled at compile time: a look-up
// hashes the two integers and mostly compares once. An empty slot is all
// zero, which no word packs to.
constexpr std::size_t kStopWordSlotBits = 9;
constexpr std::size_t kStopWordSlots = std::size_t{1} << kStopWordSlotBits;
static_assert(kStopWordSlots >= 2 * std::size(kStopWords));

constexpr std::size_t stop_word_slot(const PackedWord& word) {
  const std::uint64_t h = (word.low * 0x9E3779B97F4A7C15ULL) ^ (word.high * 0xC2B2AE3D27D4EB4FULL);
  return static_cast<std::size_t>((h ^ (h >> 31)) >> (64 - kStopWordSlotBits));
}

constexpr auto kStopWordSet = [] {
  std::array<PackedWord, kStopWordSlots> slots{};
  for (std::string_view word : kStopWords) {
    const PackedWord packed = pack(word);
    std::size_t i = stop_word_slot(packed);
    while (slots[i].low != 0 && slots[i] != packed) i = (i + 1) % kStopWordSlots;
    slots[i] = packed;
  }
  return slots;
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

}  // namespace

bool UnigramTokens::take_word_char(std::string_view text, std::size_t& pos) {
  const auto byte = static_cast<unsigned char>(text[pos]);
  if (byte < 0x80) {
    ++pos;
    return kAsciiWordByte[byte];
  }
  // Invalid bytes decode to U+FFFD, which is not alphanumeric: a separator.
  return text::is_alphanumeric(text::decode_at(text, pos));
}

void UnigramTokens::load_window(std::size_t pos) {
  const std::size_t left = text_.size() - pos;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text_.data()) + pos;
  // The last bytes of the text are copied into a zeroed block: NUL is a
  // separator, so a word cannot run on past the end.
  alignas(16) unsigned char padded[kWindowBytes];
  if (left < kWindowBytes) {
    std::memset(padded, 0, sizeof padded);
    std::memcpy(padded, bytes, left);
    bytes = padded;
  }
  window_start_ = pos;
  window_end_ = pos + kWindowBytes;
  word_ = high_ = upper_ = digit_ = 0;
#if defined(__SSE2__)
  // Each class is a range test done as one signed compare: the bias moves the
  // range's first byte to -128, and bytes from 0x80 up land outside it.
  const auto below = [](__m128i b, char first, int count) {
    return _mm_cmplt_epi8(_mm_add_epi8(b, _mm_set1_epi8(static_cast<char>(0x80 - first))),
                          _mm_set1_epi8(static_cast<char>(-128 + count)));
  };
  // The masks are gathered in locals: the byte stores may alias any member,
  // which would make the compiler store and reload members every round.
  std::uint64_t word_bits = 0;
  std::uint64_t high_bits = 0;
  std::uint64_t upper_bits = 0;
  std::uint64_t digit_bits = 0;
  for (std::size_t i = 0; i < kWindowBytes; i += 16) {
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
    const __m128i digit = below(b, '0', 10);
    const __m128i upper = below(b, 'A', 26);
    const __m128i word = _mm_or_si128(_mm_or_si128(digit, upper), below(b, 'a', 26));
    const auto bits = [](__m128i m) { return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(m))); };
    const __m128i lowered = _mm_or_si128(b, _mm_and_si128(upper, _mm_set1_epi8(0x20)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lower_ + i), lowered);
    word_bits |= bits(word) << i;
    high_bits |= bits(b) << i;
    upper_bits |= bits(upper) << i;
    digit_bits |= bits(digit) << i;
  }
  word_ = word_bits;
  high_ = high_bits;
  upper_ = upper_bits;
  digit_ = digit_bits;
#else
  for (std::size_t i = 0; i < kWindowBytes; ++i) {
    const unsigned char byte = bytes[i];
    const std::uint64_t bit = std::uint64_t{1} << i;
    lower_[i] = text::ascii_lower(static_cast<char>(byte));
    if (byte >= 0x80) {
      high_ |= bit;
    } else if (kAsciiWordByte[byte]) {
      word_ |= bit;
      if (text::is_ascii_upper(static_cast<char>(byte))) upper_ |= bit;
      if (text::is_ascii_digit(byte)) digit_ |= bit;
    }
  }
#endif
  lead_ = (word_ & ~digit_) | high_;
}

std::optional<std::string_view> UnigramTokens::next() {
  while (std::optional<std::string_view> token = next_with_stop_words()) {
    if (!is_stop_word(*token)) return token;
  }
  return std::nullopt;
}

bool is_stop_word(std::string_view token) {
  if (token.size() < kMinStopWordLength || token.size() > kMaxStopWordLength) return false;
  const PackedWord packed = pack_token(token);
  for (std::size_t i = stop_word_slot(packed);; i = (i + 1) % kStopWordSlots) {
    if (kStopWordSet[i] == packed) return true;
    if (kStopWordSet[i].low == 0) return false;
  }
}

std::span<const std::string_view> stop_words() { return kStopWords; }

std::uint32_t phrases_in(std::string_view text) {
  static_assert(kPhraseTokens.size() <= 32);
  static const AhoCorasick& phrases = *new AhoCorasick(
      std::vector<std::string>(kPhraseTokens.begin(), kPhraseTokens.end()), /*ascii_case_insensitive=*/true);
  return static_cast<std::uint32_t>(phrases.occurring(text));
}

FeatureMap seed_features() {
  FeatureMap features;
  for (const FeatureRow& row : seed_rows()) features[row.category].insert_or_assign(std::string(row.text), row.weight);
  features.try_emplace(Category::kGenericText);
  for (const FeatureRow& row : corpus_rows()) features[row.category][std::string(row.text)] += row.weight;
  return features;
}

}  // namespace brevitron

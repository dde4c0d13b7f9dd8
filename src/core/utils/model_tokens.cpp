#include "core/utils/model_tokens.hpp"
#include "core/text/ascii.hpp"

#include <array>
#include <bit>
#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
// A capitalised word of up to seven letters that opens a heading or a
// sentence ("Changed", "Invalid") is one token too; longer ones are as often
// names cut in two ("Importer", "Makefile").
constexpr std::size_t kFewestCapitalisedLettersPerToken = 7;
constexpr std::size_t kDigitsPerToken = 3;
constexpr std::size_t kBlanksPerToken = 64;
constexpr std::size_t kOthersPerToken = 3;
// A short punctuation run takes the line break after it into its token
// (":\n", ");\n", "*/\n"); a longer one, a rule above all, does not.
constexpr unsigned kTakesBreak = 3;
// A rule of one byte ("=====", "-----") is cut in long tokens.
constexpr std::size_t kRepeatRun = 4;
constexpr std::size_t kRepeatsPerToken = 16;
// A current vocabulary holds whole rules of 64 to 80 dashes, equals signs or
// stars (svn's 72-dash rule is one token): counted a token per 16, such a
// rule looked dearer than a reference to it.
constexpr std::size_t kLongRule = 64;
constexpr std::size_t kLongRulePerToken = 80;

std::uint64_t per(std::size_t count, std::size_t size) { return (count + size - 1) / size; }

// The cost of a run of punctuation: a byte repeated into a rule is cut in
// long tokens, the rest a token per three bytes.
[[gnu::always_inline]] inline std::uint64_t other_cost(const unsigned char* begin, const unsigned char* end) {
  std::uint64_t cost = 0;
  std::size_t mixed = 0;
  for (const unsigned char* at = begin; at != end;) {
    const unsigned char* same = at + 1;
    while (same != end && *same == *at) ++same;
    const auto size = static_cast<std::size_t>(same - at);
    if (size >= kLongRule) {
      cost += per(size, kLongRulePerToken);
    } else if (size >= kRepeatRun) {
      cost += per(size, kRepeatsPerToken);
    } else {
      mixed += size;
    }
    at = same;
  }
  return cost + per(mixed, kOthersPerToken);
}

// The text is read by windows of 64 bytes, each byte's class a bit of a
// mask, so that the pieces of a window are costed together by word
// arithmetic instead of one branch per piece: every piece's cost depends only
// on its own length and on the classes of the bytes on either side, so a
// window that starts and ends where a piece starts costs what the pieces in it
// cost one by one.
constexpr std::size_t kWindow = 64;
// Below this size a text is read piece by piece: a window costs about as
// much to set up as a few short pieces.
constexpr std::size_t kWindowFrom = 16;

struct WindowMasks {
  std::uint64_t upper = 0;
  std::uint64_t lower = 0;
  std::uint64_t digit = 0;
  std::uint64_t blank = 0;
  std::uint64_t brk = 0;
  std::uint64_t dollar = 0;
  std::uint64_t other = 0;
};

// The masks of the 64 bytes at `p` (all readable); `valid` marks the bytes
// that belong to the text, the rest belonging to no class.
WindowMasks classify(const unsigned char* p, std::uint64_t valid) {
  WindowMasks m;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  for (std::size_t j = 0; j < kWindow / 16; ++j) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * j));
    // Signed byte compares only: a range [lo, lo + size) is moved to start at
    // -128 and tested with one "less than".
    const auto in_range = [&](unsigned char lo, unsigned char size) {
      const __m128i moved = _mm_add_epi8(v, _mm_set1_epi8(static_cast<char>(128 - lo)));
      return _mm_cmplt_epi8(moved, _mm_set1_epi8(static_cast<char>(-128 + size)));
    };
    const auto is = [&](char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); };
    const auto bits = [&](__m128i x) {
      return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(x))) << (16 * j);
    };
    m.upper |= bits(in_range('A', 26));
    m.lower |= bits(_mm_or_si128(in_range('a', 26), _mm_cmplt_epi8(v, zero)));
    m.digit |= bits(in_range('0', 10));
    m.blank |= bits(_mm_or_si128(is(' '), is('\t')));
    m.brk |= bits(_mm_or_si128(is('\n'), is('\r')));
    m.dollar |= bits(is('$'));
  }
#else
  for (std::size_t j = 0; j < kWindow; ++j) {
    const std::uint64_t bit = std::uint64_t{1} << j;
    switch (kClasses[p[j]]) {
      case kUpper: m.upper |= bit; break;
      case kLower: m.lower |= bit; break;
      case kDigit: m.digit |= bit; break;
      case kBlank: m.blank |= bit; break;
      case kBreak: m.brk |= bit; break;
      default: break;
    }
    if (p[j] == '$') m.dollar |= bit;
  }
#endif
  m.upper &= valid;
  m.lower &= valid;
  m.digit &= valid;
  m.blank &= valid;
  m.brk &= valid;
  m.dollar &= valid;
  m.other = valid & ~(m.upper | m.lower | m.digit | m.blank | m.brk);
  return m;
}

// Bits at or below `at`.
std::uint64_t up_to(unsigned at) { return at >= 63 ? ~std::uint64_t{0} : (std::uint64_t{2} << at) - 1; }

// The bytes after `starts` where a piece costs one more token: a piece goes
// on over `more` (the bits whose byte belongs to the piece before it) and
// costs a token per `Size` bytes.
template <unsigned Size>
std::uint64_t more_tokens(std::uint64_t starts, std::uint64_t more) {
  // The bits whose byte and the `Size - 1` before it all go on a piece: a
  // token starts there if one started `Size` bytes earlier.
  std::uint64_t long_enough = more;
  for (unsigned j = 1; j < Size; ++j) long_enough &= more << j;
  std::uint64_t counted = 0;
  while ((starts = (starts << Size) & long_enough) != 0) counted |= starts;
  return counted;
}

// The pieces of a window, mask by mask: which bytes start a piece, and what
// each piece costs given the class of the byte after it.
struct WindowPieces {
  explicit WindowPieces(const WindowMasks& m)
      : m_(m),
        letters_(m.upper | m.lower),
        // A word piece: capitals, then small letters.
        word_starts_(letters_ & ~((m.upper << 1) | ((m.lower << 1) & m.lower))),
        // Punctuation runs, with a "$" after another byte starting a run of its own.
        other_starts_(m.other & (~(m.other << 1) | (m.dollar & ~(m.dollar << 1)))) {}

  // Bytes past the first where reading may stop and start again: any piece
  // start but punctuation after a blank, whose cost hangs on that blank.
  std::uint64_t restarts() const {
    const std::uint64_t after_blank = m_.blank << 1;
    // A line break's cost hangs on the punctuation before it.
    const std::uint64_t breaks = first_of(m_.brk) & ~(m_.other << 1);
    return (word_starts_ | first_of(m_.digit) | breaks | first_of(m_.blank) | (other_starts_ & ~after_blank)) &
           ~std::uint64_t{1};
  }

  // The tokens of the pieces before bit `within` ends (a piece start, or the
  // text's end); the window starts at a piece start. `bytes` are the window's.
  template <std::size_t LettersPerToken, std::size_t CapitalisedLettersPerToken>
  std::uint64_t tokens(std::uint64_t within, const unsigned char* bytes) const {
    // Each token is a bit of `counted`, set at a byte of the piece it costs.
    const std::uint64_t digit_starts = first_of(m_.digit) & within;
    const std::uint64_t word_more = letters_ & ~word_starts_;
    // A line break after a punctuation run of up to kTakesBreak bytes is read with it.
    const std::uint64_t other_more = m_.other & ~other_starts_;
    std::uint64_t long_before = ~std::uint64_t{0};
    for (unsigned j = 1; j < kTakesBreak + 1; ++j) long_before &= other_more << j;
    const std::uint64_t taken_breaks = first_of(m_.brk) & (m_.other << 1) & ~long_before;
    std::uint64_t counted = (word_starts_ & within) | digit_starts | (first_of(m_.brk) & ~taken_breaks & within);
    counted |= more_tokens<CapitalisedLettersPerToken>(word_starts_ & m_.upper & within, word_more) |
               more_tokens<LettersPerToken>(word_starts_ & m_.lower & within, word_more) |
               more_tokens<kDigitsPerToken>(digit_starts, m_.digit & (m_.digit << 1));
    // The last blank of a run goes with a word or punctuation after it, and
    // before a number costs a token of its own: counted at the blank before
    // it. No run here reaches 64 blanks.
    // Blanks that end a line go with its line break, at no cost of their own.
    const std::uint64_t after_blank = m_.blank << 1;
    const std::uint64_t last_blanks = m_.blank & ~(m_.blank >> 1) & within;
    const std::uint64_t before_taker = (letters_ | m_.other) >> 1;
    const std::uint64_t before_break = m_.brk >> 1;
    counted |= (last_blanks & ~before_break & (~before_taker | after_blank)) |
               ((last_blanks & (m_.digit >> 1) & after_blank) >> 1);
    // A punctuation run of up to three bytes costs one token, none when it is
    // one byte (not "$") before a word that no blank comes before.
    const std::uint64_t free = ~m_.dollar & (letters_ >> 1) & ~after_blank;
    counted |= other_starts_ & ~free & within;
    std::uint64_t tokens = std::popcount(counted);
    std::uint64_t long_runs = other_more & (other_more << 1) & (other_more << 2) & within;
    while (long_runs != 0) {
      const unsigned at = static_cast<unsigned>(std::countr_zero(long_runs));
      const unsigned start = 63 - static_cast<unsigned>(std::countl_zero(other_starts_ & up_to(at)));
      const unsigned end = start + 1 + static_cast<unsigned>(std::countr_one(other_more >> (start + 1)));
      tokens += other_cost(bytes + start, bytes + end) - 1;
      long_runs &= end >= 64 ? 0 : ~std::uint64_t{0} << end;
    }
    return tokens;
  }

 private:
  static std::uint64_t first_of(std::uint64_t run) { return run & ~(run << 1); }

  const WindowMasks& m_;
  std::uint64_t letters_;
  std::uint64_t word_starts_;
  std::uint64_t other_starts_;
};

// The count of estimated_model_tokens, a word piece costing a token per
// `LettersPerToken` letters: the text is read piece by piece, each piece
// (word, number, line breaks, blanks, punctuation) costed by its own rule.
template <std::size_t LettersPerToken, std::size_t CapitalisedLettersPerToken = kLettersPerToken>
class ModelTokenCounter {
 public:
  explicit ModelTokenCounter(std::string_view text)
      : s_(reinterpret_cast<const unsigned char*>(text.data())), n_(text.size()) {}

  std::uint64_t count() {
    if (n_ < kWindowFrom) return count_by_pieces();
    std::uint64_t tokens = 0;
    // A window is cut at its last piece start, where the next one begins; a
    // piece longer than a window is read on its own.
    while (n_ - i_ > kWindow) {
      const WindowMasks masks = classify(s_ + i_, ~std::uint64_t{0});
      const WindowPieces pieces(masks);
      const std::uint64_t restarts = pieces.restarts();
      if (restarts == 0) {
        tokens += long_piece();
        continue;
      }
      const unsigned cut = 63 - static_cast<unsigned>(std::countl_zero(restarts));
      tokens += pieces.tokens<LettersPerToken, CapitalisedLettersPerToken>((std::uint64_t{1} << cut) - 1, s_ + i_);
      i_ += cut;
    }
    if (i_ < n_) {
      std::array<unsigned char, kWindow> tail{};
      const std::size_t size = n_ - i_;
      std::memcpy(tail.data(), s_ + i_, size);
      const std::uint64_t valid = size == kWindow ? ~std::uint64_t{0} : (std::uint64_t{1} << size) - 1;
      const WindowMasks masks = classify(tail.data(), valid);
      tokens += WindowPieces(masks).tokens<LettersPerToken, CapitalisedLettersPerToken>(valid, tail.data());
      i_ = n_;
    }
    return tokens;
  }

 private:
  std::uint64_t count_by_pieces() {
    std::uint64_t tokens = 0;
    while (i_ < n_) tokens += next_piece();
    return tokens;
  }

  // A piece longer than a window, rare enough to be read out of line.
  [[gnu::noinline]] std::uint64_t long_piece() { return next_piece(); }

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
    const std::uint64_t cost = per(end - from, class_at(from) == kUpper ? CapitalisedLettersPerToken : LettersPerToken);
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
  // it is a token of its own. Blanks that end a line go with its line break:
  // a run of them costs a token per 64 past the first 64.
  std::uint64_t blanks() {
    const std::size_t end = run_end(i_, kBlank);
    const unsigned char next = end < n_ ? class_at(end) : 0;
    if (next == kBreak) {
      const std::uint64_t cost = per(end - i_, kBlanksPerToken) - 1;
      i_ = end;
      return cost;
    }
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
    std::size_t end = from + 1;
    while (end < n_ && class_at(end) == kOther && (s_[end] != '$' || s_[end - 1] == '$')) ++end;
    i_ = end - from <= kTakesBreak ? run_end(end, kBreak) : end;
    return other_cost(s_ + from, s_ + end);
  }

  // The cost of the piece at `i_`, which moves past it.
  [[gnu::always_inline]] std::uint64_t next_piece() {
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

std::uint64_t fewest_line_tokens(std::string_view text) {
  return ModelTokenCounter<kFewestLettersPerToken, kFewestCapitalisedLettersPerToken>(text).count();
}

}  // namespace brevitron

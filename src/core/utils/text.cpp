/*
 * Checks, decodes and writes UTF-8, and builds case mapping, trimming, splitting, escape stripping
 * and quoting on top of that. Characters are read through decode_at, which gives U+FFFD for a bad
 * byte and moves on, so malformed input does not stop a scan. ASCII is decided on the byte; the
 * character tests and to_lower go to the Unicode library beyond it, loaded on first use, and so
 * can throw there when it fails to load. Functions that return string_views return parts of their
 * argument, which must outlive them.
 */
#include "core/utils/text.hpp"

#include "core/common/regex.hpp"
#include "core/utils/json.hpp"

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/uvernum.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <optional>
#include <stdexcept>

// The name a macro expands to, as a string: the Unicode library's functions
// carry its version in their symbol names.
#define BREVITRON_EXPANDED_NAME(name) BREVITRON_NAME_STRING(name)
// The # operator does not expand its argument, so the outer macro has to pass the name through
// once more for the versioned name to be what is quoted.
#define BREVITRON_NAME_STRING(name) #name

namespace brevitron::text {
namespace {

// The Unicode library, loaded when a character outside ASCII first needs it
// rather than with the module: most outputs are ASCII throughout, and loading
// and relocating the library cost every process that imports the module about
// a millisecond.
class UnicodeLibrary {
  // Kept open for the life of the process; first, so that it is opened before
  // the functions are looked up in it.
  void* handle_;

 public:
  // Loaded once; concurrent first callers wait for the one load. Throws
  // std::runtime_error when the library or one of its functions is missing,
  // and the next call tries again.
  static const UnicodeLibrary& get() {
    // When the constructor throws, the static stays uninitialised, which is what makes a later
    // call load again.
    static const UnicodeLibrary library;
    return library;
  }

  // decltype does not evaluate its operand: the types come from the library's headers without the
  // module referring to the functions at link time.
  decltype(&u_strToLower) str_to_lower;
  decltype(&u_hasBinaryProperty) has_binary_property;
  decltype(&u_charType) char_type;

 private:
  // The major version is that of the headers compiled against, the same one the looked-up symbol
  // names carry, so file and symbols have to agree.
  static constexpr const char* kLibrary = "libicuuc.so." BREVITRON_EXPANDED_NAME(U_ICU_VERSION_MAJOR_NUM);

  UnicodeLibrary()
      : handle_(open()),
        str_to_lower(symbol<decltype(str_to_lower)>(BREVITRON_EXPANDED_NAME(u_strToLower))),
        has_binary_property(symbol<decltype(has_binary_property)>(BREVITRON_EXPANDED_NAME(u_hasBinaryProperty))),
        char_type(symbol<decltype(char_type)>(BREVITRON_EXPANDED_NAME(u_charType))) {}

  static void* open() {
    // RTLD_NOW resolves the library's symbols here, so an incomplete one fails at the load and not
    // in a later call; RTLD_LOCAL keeps its symbols out of the lookups of other modules.
    void* handle = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      throw std::runtime_error(fmt::format("cannot load the Unicode library {}: {}", kLibrary, dlerror()));
    }
    return handle;
  }

  template <typename Function>
  Function symbol(const char* name) const {
    void* address = dlsym(handle_, name);
    if (address == nullptr) throw std::runtime_error(fmt::format("{} has no function {}", kLibrary, name));
    return reinterpret_cast<Function>(address);
  }
};

constexpr char32_t kReplacement = 0xFFFD;

// Length of the valid UTF-8 sequence at `pos`, or 0 when the bytes there do
// not start one. Follows the well-formed byte table of the Unicode standard.
std::size_t valid_sequence_length(std::string_view s, std::size_t pos) {
  // `pos` must lie inside `s`: the first byte is read without a check.
  const auto b0 = static_cast<unsigned char>(s[pos]);
  if (b0 < 0x80) return 1;
  const std::size_t left = s.size() - pos;
  // Whether byte `i` of the sequence exists and lies in the range; a sequence cut off by the end
  // of the text fails here.
  auto cont = [&](std::size_t i, unsigned char lo, unsigned char hi) {
    if (i >= left) return false;
    const auto b = static_cast<unsigned char>(s[pos + i]);
    return b >= lo && b <= hi;
  };
  // C0 and C1 are left out because they could only start an overlong form of an ASCII character.
  if (b0 >= 0xC2 && b0 <= 0xDF) return cont(1, 0x80, 0xBF) ? 2 : 0;
  // A second byte below A0 would encode a character under U+0800, which has a two-byte form.
  if (b0 == 0xE0) return cont(1, 0xA0, 0xBF) && cont(2, 0x80, 0xBF) ? 3 : 0;
  if ((b0 >= 0xE1 && b0 <= 0xEC) || b0 == 0xEE || b0 == 0xEF) return cont(1, 0x80, 0xBF) && cont(2, 0x80, 0xBF) ? 3 : 0;
  // The second byte stops at 9F to keep out the surrogates: ED A0 80 would be U+D800.
  if (b0 == 0xED) return cont(1, 0x80, 0x9F) && cont(2, 0x80, 0xBF) ? 3 : 0;
  // A second byte below 90 would encode a character under U+10000, which fits three bytes.
  if (b0 == 0xF0) return cont(1, 0x90, 0xBF) && cont(2, 0x80, 0xBF) && cont(3, 0x80, 0xBF) ? 4 : 0;
  if (b0 >= 0xF1 && b0 <= 0xF3) return cont(1, 0x80, 0xBF) && cont(2, 0x80, 0xBF) && cont(3, 0x80, 0xBF) ? 4 : 0;
  // F4 8F BF BF is U+10FFFF, the last code point, so the second byte stops at 8F.
  if (b0 == 0xF4) return cont(1, 0x80, 0x8F) && cont(2, 0x80, 0xBF) && cont(3, 0x80, 0xBF) ? 4 : 0;
  return 0;
}

// Bytes that form the maximal prefix of a well-formed sequence starting at `pos`
// (at least one): what one replacement character stands for.
std::size_t invalid_prefix_length(std::string_view s, std::size_t pos) {
  // For E2 82 41 two more bytes are needed; 82 fits and 41 does not, so the result is 2 and the
  // "A" is read afresh.
  const auto b0 = static_cast<unsigned char>(s[pos]);
  std::size_t need = 0;
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) need = 1;
  else if (b0 == 0xE0) { need = 2; lo = 0xA0; }
  else if ((b0 >= 0xE1 && b0 <= 0xEC) || b0 == 0xEE || b0 == 0xEF) need = 2;
  else if (b0 == 0xED) { need = 2; hi = 0x9F; }
  else if (b0 == 0xF0) { need = 3; lo = 0x90; }
  else if (b0 >= 0xF1 && b0 <= 0xF3) need = 3;
  else if (b0 == 0xF4) { need = 3; hi = 0x8F; }
  else return 1;
  std::size_t n = 1;
  for (std::size_t i = 0; i < need && pos + n < s.size(); ++i) {
    const auto b = static_cast<unsigned char>(s[pos + n]);
    // Only the second byte has a narrowed range. In ED A0 80 the A0 is above 9F, so ED stands
    // alone, and the next two bytes get a replacement each.
    const unsigned char l = i == 0 ? lo : 0x80;
    const unsigned char h = i == 0 ? hi : 0xBF;
    if (b < l || b > h) break;
    ++n;
  }
  return n;
}

}  // namespace

// Eight bytes at a time: logs are nearly all ASCII, and every line and
// chunk is checked for valid UTF-8.
std::size_t ascii_run(std::string_view s, std::size_t pos) {
  // The top bit of each byte, set just for bytes beyond ASCII; testing all eight at once does not
  // depend on byte order.
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  const std::size_t start = pos;
  while (pos + 8 <= s.size()) {
    std::uint64_t word = 0;
    // Copied rather than read through a pointer, as `pos` may be at an unaligned address.
    std::memcpy(&word, s.data() + pos, 8);
    // The byte loop below then finds the exact place, at most seven ASCII bytes further on.
    if ((word & kHighBits) != 0) break;
    pos += 8;
  }
  while (pos < s.size() && static_cast<unsigned char>(s[pos]) < 0x80) ++pos;
  return pos - start;
}

bool is_ascii(std::string_view s) { return ascii_run(s, 0) == s.size(); }

bool is_valid_utf8(std::string_view bytes) {
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    if (static_cast<unsigned char>(bytes[pos]) < 0x80) {
      // At least 1 here, since the byte at `pos` is ASCII, so the loop moves on.
      pos += ascii_run(bytes, pos);
      continue;
    }
    const std::size_t n = valid_sequence_length(bytes, pos);
    if (n == 0) return false;
    pos += n;
  }
  return true;
}

std::string lossy_utf8(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  // A replacement takes three bytes and stands for one to three, so the result can outgrow the
  // input; the 16 is a margin, not a limit.
  out.reserve(bytes.size() + 16);
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const std::size_t n = valid_sequence_length(bytes, pos);
    if (n > 0) {
      out.append(bytes.substr(pos, n));
      pos += n;
    } else {
      append_utf8(out, kReplacement);
      pos += invalid_prefix_length(bytes, pos);
    }
  }
  return out;
}

// Needs `pos` inside `text`, and moves it by at least one byte. A bad sequence is passed one byte
// at a time, unlike in lossy_utf8: E2 82 41 gives two replacements and "A" here, one and "A"
// there. The value alone does not tell a bad byte from a U+FFFD in the text.
char32_t decode_at(std::string_view text, std::size_t& pos) {
  const std::size_t n = valid_sequence_length(text, pos);
  if (n == 0) {
    ++pos;
    return kReplacement;
  }
  const auto b0 = static_cast<unsigned char>(text[pos]);
  char32_t c = 0;
  switch (n) {
    case 1: c = b0; break;
    // C3 A9 gives (3 << 6) | 0x29, which is U+00E9.
    case 2: c = ((b0 & 0x1Fu) << 6) | (static_cast<unsigned char>(text[pos + 1]) & 0x3Fu); break;
    case 3:
      c = ((b0 & 0x0Fu) << 12) | ((static_cast<unsigned char>(text[pos + 1]) & 0x3Fu) << 6) |
          (static_cast<unsigned char>(text[pos + 2]) & 0x3Fu);
      break;
    default:
      c = ((b0 & 0x07u) << 18) | ((static_cast<unsigned char>(text[pos + 1]) & 0x3Fu) << 12) |
          ((static_cast<unsigned char>(text[pos + 2]) & 0x3Fu) << 6) | (static_cast<unsigned char>(text[pos + 3]) & 0x3Fu);
      break;
  }
  pos += n;
  return c;
}

// The value is not checked, so surrogate pairs must be joined first, as to_lower does. U+20AC
// takes the three-byte branch and becomes E2 82 AC.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string to_ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Bytes beyond ASCII fall outside this range whether char is signed or not, so UTF-8 text
    // keeps its other characters and its length.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string to_ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string to_lower(std::string_view text) {
  // ASCII text is done without loading the Unicode library.
  if (is_ascii(text)) return to_ascii_lower(text);
  // Full case mapping: one character may lower-case to several (U+0130 to "i̇").
  const std::string valid = lossy_utf8(text);
  std::u16string wide;
  // Enough for any text: one to three bytes of UTF-8 become one UTF-16 unit, and four bytes become
  // two.
  wide.reserve(valid.size());
  for (std::size_t pos = 0; pos < valid.size();) {
    const char32_t c = decode_at(valid, pos);
    if (c >= 0x10000) {
      // U+10400 less 0x10000 is 0x400: the upper ten bits give D801, the lower ten DC00.
      wide.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      wide.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      wide.push_back(static_cast<char16_t>(c));
    }
  }
  // Room for a few characters that grow; a text that needs more is handled by the second call.
  std::u16string lowered(wide.size() + 16, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  const auto str_to_lower = UnicodeLibrary::get().str_to_lower;
  int32_t n = str_to_lower(reinterpret_cast<UChar*>(lowered.data()), static_cast<int32_t>(lowered.size()),
                           reinterpret_cast<const UChar*>(wide.data()), static_cast<int32_t>(wide.size()), "", &status);
  // On overflow the library returns the length it needed, so the second call gets a buffer of that
  // size. It leaves no room for a terminator, which the library reports as a warning, and
  // U_FAILURE does not count warnings.
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    lowered.assign(static_cast<std::size_t>(n), u'\0');
    // Library functions return at once when handed a failed status, so it must be cleared before
    // the retry.
    status = U_ZERO_ERROR;
    n = str_to_lower(reinterpret_cast<UChar*>(lowered.data()), static_cast<int32_t>(lowered.size()),
                     reinterpret_cast<const UChar*>(wide.data()), static_cast<int32_t>(wide.size()), "", &status);
  }
  // The fallback still lowers the ASCII letters, and returns the repaired text, not the bytes
  // given.
  if (U_FAILURE(status)) return to_ascii_lower(valid);
  // Cuts the unused zeros after the result, which would otherwise be written out as NUL
  // characters.
  lowered.resize(static_cast<std::size_t>(n));
  std::string out;
  out.reserve(valid.size());
  for (std::size_t i = 0; i < lowered.size(); ++i) {
    char32_t c = lowered[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < lowered.size()) {
      // The reverse of the split above: D801 DC00 gives 0x10000 + (1 << 10) + 0, which is U+10400.
      c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<char32_t>(lowered[i + 1]) - 0xDC00);
      ++i;
    }
    append_utf8(out, c);
  }
  return out;
}

bool is_unicode_whitespace(char32_t c) {
  if (c < 0x80) return is_ascii_whitespace(static_cast<unsigned char>(c));
  // The U+FFFD that decode_at gives for a bad byte is not white space, so such bytes count as part
  // of a word.
  return UnicodeLibrary::get().has_binary_property(static_cast<UChar32>(c), UCHAR_WHITE_SPACE) != 0;
}

bool is_alphanumeric(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  if (UnicodeLibrary::get().has_binary_property(static_cast<UChar32>(c), UCHAR_ALPHABETIC)) return true;
  // Needed for numbers that are not alphabetic, such as U+00BD, the fraction one half.
  return is_numeric(c);
}

bool is_numeric(char32_t c) {
  if (c < 0x80) return c >= '0' && c <= '9';
  const int8_t category = UnicodeLibrary::get().char_type(static_cast<UChar32>(c));
  // Goes by category, so fractions and Roman numeral characters count, but a Chinese numeral,
  // whose category is a letter, does not.
  return category == U_DECIMAL_DIGIT_NUMBER || category == U_LETTER_NUMBER || category == U_OTHER_NUMBER;
}

bool is_alphabetic(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  return UnicodeLibrary::get().has_binary_property(static_cast<UChar32>(c), UCHAR_ALPHABETIC) != 0;
}

std::string_view detail::trim_start_full(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    // ASCII is decided on the byte: most lines open with it.
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (byte < 0x80) {
      if (!is_ascii_whitespace(byte)) break;
      ++pos;
      continue;
    }
    // Decoded through a copy, so that `pos` stays at the start of a character that is kept.
    std::size_t next = pos;
    if (!is_unicode_whitespace(decode_at(text, next))) break;
    pos = next;
  }
  return text.substr(pos);
}

std::string_view detail::trim_end_full(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0) {
    const auto byte = static_cast<unsigned char>(text[end - 1]);
    if (byte < 0x80) {
      if (!is_ascii_whitespace(byte)) break;
      --end;
      continue;
    }
    // A character is at most four bytes long, so the step back ends at most four bytes before
    // `end`.
    std::size_t start = end - 1;
    // Step back over continuation bytes to the start of the last character.
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && end - start < 4) --start;
    std::size_t pos = start;
    const char32_t c = decode_at(text, pos);
    // The decoded character must end exactly at `end`. For E3 80 80 80 decoding from E3 gives
    // U+3000 and stops one byte short, so the stray last byte counts as text and nothing is
    // trimmed.
    if (pos != end || !is_unicode_whitespace(c)) break;
    end = start;
  }
  return text.substr(0, end);
}

bool is_blank(std::string_view text) { return trim_start(text).empty(); }

bool json_nesting_deeper_than(std::string_view text, std::size_t max_depth) {
  std::size_t depth = 0;
  const std::size_t stop = walk_json_brackets(text, 0, [&](std::size_t at) {
    // Returning false ends the walk at the bracket that goes too deep: with a limit of 1, the
    // second "[" of "[[" makes the depth 2.
    if (text[at] == '{' || text[at] == '[') return ++depth <= max_depth;
    // A closing bracket without an opening one leaves the depth at zero instead of wrapping it
    // round.
    if (depth > 0) --depth;
    return true;
  });
  return stop != text.size();
}

std::size_t char_count(std::string_view text) {
  std::size_t n = 0;
  for (char c : text) {
    // Counts the bytes that are not continuation bytes, so C3 A9 is one character. Nothing is
    // validated: a stray continuation byte adds nothing here, while decode_at reads it as a
    // character.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  }
  return n;
}

std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  // Counted first: growing the list line by line cost several allocations a call.
  out.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
  for_each_line(text, [&](std::string_view line) { out.push_back(line); });
  return out;
}

// True for an empty text, or one that ends in LF and has no CR right before an LF: "a\rb\n"
// passes, "a\r\n" and "a" do not.
bool lines_rejoin_unchanged(std::string_view text) {
  if (!text.empty() && text.back() != '\n') return false;
  for (std::size_t cr = text.find('\r'); cr != std::string_view::npos; cr = text.find('\r', cr + 1)) {
    if (cr + 1 < text.size() && text[cr + 1] == '\n') return false;
  }
  return true;
}

std::vector<std::string_view> split_n(std::string_view text, char separator, std::size_t max_pieces) {
  std::vector<std::string_view> pieces;
  std::size_t pos = 0;
  // Adding on the left keeps a limit of 0 from wrapping; it acts like 1 and gives the whole text
  // as one piece.
  while (pieces.size() + 1 < max_pieces) {
    const std::size_t at = text.find(separator, pos);
    if (at == std::string_view::npos) break;
    pieces.push_back(text.substr(pos, at - pos));
    pos = at + 1;
  }
  // The rest is kept uncut, separators included: "a:b:c" with a limit of 2 gives "a" and "b:c". A
  // text that is empty or ends at a cut gives an empty last piece.
  pieces.push_back(text.substr(pos));
  return pieces;
}

std::vector<std::string_view> split_whitespace(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t pos = 0;
  // npos while between words; runs of white space therefore make no empty words.
  std::size_t word_start = std::string_view::npos;
  while (pos < text.size()) {
    // Kept because reading the character moves `pos`, and a word ends before the white space, not
    // after it.
    const std::size_t at = pos;
    // ASCII is decided on the byte, without decoding.
    const auto byte = static_cast<unsigned char>(text[pos]);
    bool blank = false;
    if (byte < 0x80) {
      blank = is_ascii_whitespace(byte);
      ++pos;
    } else {
      blank = is_unicode_whitespace(decode_at(text, pos));
    }
    if (blank) {
      if (word_start != std::string_view::npos) words.push_back(text.substr(word_start, at - word_start));
      word_start = std::string_view::npos;
    } else if (word_start == std::string_view::npos) {
      word_start = at;
    }
  }
  if (word_start != std::string_view::npos) words.push_back(text.substr(word_start));
  return words;
}

std::string collapse_whitespace(std::string_view text) {
  std::string out;
  // One allocation is enough: each gap shrinks to one space, so the result is no longer than the
  // text.
  out.reserve(text.size());
  for (std::string_view word : split_whitespace(text)) {
    if (!out.empty()) out.push_back(' ');
    out += word;
  }
  return out;
}

namespace {

const Regex& ansi_re() {
  // Matches ESC with one byte, or ESC "[" with parameters and a final byte, so a colour code goes
  // as a whole. The object is never freed, so it stays usable while other statics are destroyed at
  // exit.
  static const Regex& re = *new Regex(R"(\x1B(?:[@-Z\-_]|\[[0-?]*[ -/]*[@-~]))");
  return re;
}

// End of a colour code whose ESC was lost ("[" digits or ";" then "m") that
// starts at `pos`, or npos.
std::size_t naked_code_end(std::string_view s, std::size_t pos) {
  std::size_t i = pos + 1;
  while (i < s.size() && ((s[i] >= '0' && s[i] <= '9') || s[i] == ';')) ++i;
  // At least one digit or ";" is required, so "[m" is no code; for "[0m" at 0 the result is 3.
  return i > pos + 1 && i < s.size() && s[i] == 'm' ? i + 1 : std::string_view::npos;
}

// Whether the text just before `open` spells ESC out ("\x1b", "\033", "\e",
// "\u001b", "^["): then the code is written in source or a quoted string, not a
// colour code that lost its ESC, and stays as written.
bool after_written_escape(std::string_view s, std::size_t open) {
  const std::string_view before = s.substr(0, open);
  for (std::string_view spelled : {"\\x1b", "\\x1B", "\\033", "\\e", "\\u001b", "\\u001B", "\\E", "^["}) {
    if (before.ends_with(spelled)) return true;
  }
  return false;
}

// The naked colour codes of `s` removed, or nullopt when it has none to remove.
std::optional<std::string> strip_naked_codes(std::string_view s) {
  std::string out;
  // What lies before `copied` is already in `out` or was dropped; `search` may run ahead of it
  // over codes that stay. In "a[31mb[0m" the cuts at 1 to 5 and 6 to 9 leave "ab".
  std::size_t copied = 0;
  std::size_t search = 0;
  bool removed = false;
  while (search < s.size()) {
    const std::size_t open = s.find('[', search);
    if (open == std::string_view::npos) break;
    const std::size_t end = naked_code_end(s, open);
    if (end == std::string_view::npos) {
      search = open + 1;
      continue;
    }
    // A code followed by "]" that is not followed by "[" is bracketed text, not a lost colour code.
    const bool keep = (end < s.size() && s[end] == ']' && (end + 1 >= s.size() || s[end + 1] != '[')) ||
                      after_written_escape(s, open);
    // In "[1m][0m" the "]" is followed by "[", so both codes go and "]" is left.
    if (!keep) {
      if (!removed) out.reserve(s.size());
      removed = true;
      out.append(s.substr(copied, open - copied));
      copied = end;
    }
    // A kept code is passed as a whole too; its text goes out with the next copy.
    search = end;
  }
  if (!removed) return std::nullopt;
  out.append(s.substr(copied));
  return out;
}

}  // namespace

std::optional<std::string> strip_ansi_if_changed(std::string_view text) {
  if (text.find('\x1B') == std::string_view::npos) {
    if (text.find('[') == std::string_view::npos) return std::nullopt;
    return strip_naked_codes(text);
  }
  // Whole sequences go first: the naked pass would take the "[31m" out of one and leave its ESC
  // behind.
  std::string without_escapes = ansi_re().replace_all(text, "");
  if (auto stripped = strip_naked_codes(without_escapes)) return stripped;
  // Replacing by nothing can only shorten the text, so an equal size means nothing was removed.
  if (without_escapes.size() == text.size()) return std::nullopt;
  return without_escapes;
}

std::string strip_ansi(std::string_view text) {
  if (auto stripped = strip_ansi_if_changed(text)) return std::move(*stripped);
  return std::string(text);
}

// Unlike strip_ansi, leaves colour codes without an ESC as they are.
std::string remove_escape_sequences(std::string_view text) {
  if (text.find('\x1B') == std::string_view::npos) return std::string(text);
  return ansi_re().replace_all(text, "");
}

bool has_escape_sequence(std::string_view text) {
  // The search for ESC spares text without one the regex; an ESC alone is not enough, it must
  // begin a sequence the pattern matches.
  return text.find('\x1B') != std::string_view::npos && ansi_re().is_match(text);
}

void append_quoted(std::string& out, std::string_view bytes) {
  out.push_back('"');
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const std::size_t start = pos;
    const char32_t c = decode_at(bytes, pos);
    // The bytes as they stood, needed below to tell a bad byte from a real U+FFFD.
    const std::string_view raw = bytes.substr(start, pos - start);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || (c >= 0x7F && c < 0xA0)) {
          fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}", static_cast<std::uint32_t>(c));
        } else if (c == 0xFFFD && raw != "\xEF\xBF\xBD") {
          // decode_at passes a bad byte alone, so `raw` is that one byte and FF becomes \xff; a
          // U+FFFD in the text is copied as it is.
          fmt::format_to(std::back_inserter(out), "\\x{:02x}", static_cast<unsigned char>(raw.front()));
        } else {
          out += raw;
        }
    }
  }
  out.push_back('"');
}

}  // namespace brevitron::text

#include "core/text/unicode.hpp"

#include "core/text/ascii.hpp"
#include "core/text/utf8.hpp"

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/uvernum.h>

#include <dlfcn.h>

#include <cstdint>
#include <stdexcept>

// The name a macro expands to, as a string: the Unicode library's functions
// carry its version in their symbol names.
#define BREVITRON_EXPANDED_NAME(name) BREVITRON_NAME_STRING(name)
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
    static const UnicodeLibrary library;
    return library;
  }

  decltype(&u_strToLower) str_to_lower;
  decltype(&u_hasBinaryProperty) has_binary_property;
  decltype(&u_charType) char_type;

 private:
  static constexpr const char* kLibrary = "libicuuc.so." BREVITRON_EXPANDED_NAME(U_ICU_VERSION_MAJOR_NUM);
  static constexpr const char* kDataLibrary = "libicudata.so." BREVITRON_EXPANDED_NAME(U_ICU_VERSION_MAJOR_NUM);

  UnicodeLibrary()
      : handle_(open()),
        str_to_lower(symbol<decltype(str_to_lower)>(BREVITRON_EXPANDED_NAME(u_strToLower))),
        has_binary_property(symbol<decltype(has_binary_property)>(BREVITRON_EXPANDED_NAME(u_hasBinaryProperty))),
        char_type(symbol<decltype(char_type)>(BREVITRON_EXPANDED_NAME(u_charType))) {}

  static void* open() {
    // The library's data is its own dependency, which the loader would look
    // for only where the system keeps libraries. Opened first, through the
    // run path of the file that holds this code, it is the copy an installed
    // package carries beside the module when there is one, and the library
    // then finds it loaded already. Never closed, like the library itself.
    (void)dlopen(kDataLibrary, RTLD_NOW | RTLD_LOCAL);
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

}  // namespace

std::string to_lower(std::string_view text) {
  if (is_ascii(text)) return to_ascii_lower(text);
  // Full case mapping: one character may lower-case to several (U+0130 to "i̇").
  const std::string valid = lossy_utf8(text);
  std::u16string wide;
  wide.reserve(valid.size());
  for (std::size_t pos = 0; pos < valid.size();) {
    const char32_t c = decode_at(valid, pos);
    if (c >= 0x10000) {
      wide.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      wide.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      wide.push_back(static_cast<char16_t>(c));
    }
  }
  std::u16string lowered(wide.size() + 16, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  const auto str_to_lower = UnicodeLibrary::get().str_to_lower;
  int32_t n = str_to_lower(reinterpret_cast<UChar*>(lowered.data()), static_cast<int32_t>(lowered.size()),
                           reinterpret_cast<const UChar*>(wide.data()), static_cast<int32_t>(wide.size()), "", &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    lowered.assign(static_cast<std::size_t>(n), u'\0');
    status = U_ZERO_ERROR;
    n = str_to_lower(reinterpret_cast<UChar*>(lowered.data()), static_cast<int32_t>(lowered.size()),
                     reinterpret_cast<const UChar*>(wide.data()), static_cast<int32_t>(wide.size()), "", &status);
  }
  if (U_FAILURE(status)) return to_ascii_lower(valid);
  lowered.resize(static_cast<std::size_t>(n));
  std::string out;
  out.reserve(valid.size());
  for (std::size_t i = 0; i < lowered.size(); ++i) {
    char32_t c = lowered[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < lowered.size()) {
      c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<char32_t>(lowered[i + 1]) - 0xDC00);
      ++i;
    }
    append_utf8(out, c);
  }
  return out;
}

// General Punctuation, U+2000 to U+206F: the typographic quotes, dashes,
// bullets and spaces that tools print outside ASCII (a compiler's quoted
// names, a test runner's ellipsis). None of them is a letter or a number, and
// its spaces are the ones below: answered here, so that such text never
// loads the Unicode library, which costs a process about a millisecond.
constexpr bool in_general_punctuation(char32_t c) { return c >= 0x2000 && c <= 0x206F; }

constexpr bool is_general_punctuation_space(char32_t c) {
  return (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F;
}

bool is_unicode_whitespace(char32_t c) {
  if (c < 0x80) return is_ascii_whitespace(static_cast<unsigned char>(c));
  if (in_general_punctuation(c)) return is_general_punctuation_space(c);
  return UnicodeLibrary::get().has_binary_property(static_cast<UChar32>(c), UCHAR_WHITE_SPACE) != 0;
}

bool is_alphanumeric(char32_t c) {
  if (c < 0x80) return is_ascii_alnum(static_cast<char>(c));
  if (in_general_punctuation(c)) return false;
  if (UnicodeLibrary::get().has_binary_property(static_cast<UChar32>(c), UCHAR_ALPHABETIC)) return true;
  return is_numeric(c);
}

bool is_numeric(char32_t c) {
  if (c < 0x80) return is_ascii_digit(static_cast<char>(c));
  const int8_t category = UnicodeLibrary::get().char_type(static_cast<UChar32>(c));
  return category == U_DECIMAL_DIGIT_NUMBER || category == U_LETTER_NUMBER || category == U_OTHER_NUMBER;
}

bool is_alphabetic(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  return UnicodeLibrary::get().has_binary_property(static_cast<UChar32>(c), UCHAR_ALPHABETIC) != 0;
}

}  // namespace brevitron::text

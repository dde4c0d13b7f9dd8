#pragma once
// Unicode properties of code points and full lower-casing, answered by the
// system's Unicode library for characters outside ASCII.

#include <string>
#include <string_view>

namespace brevitron::text {

// Full Unicode lower-casing (one character may become several). Input must be UTF-8.
std::string to_lower(std::string_view text);

// Unicode White_Space property of one code point.
bool is_unicode_whitespace(char32_t c);
// Unicode general categories used by token readers.
bool is_alphanumeric(char32_t c);
// Unicode general category Nd, Nl or No (the ASCII digits included).
bool is_numeric(char32_t c);
// Unicode Alphabetic property of one code point.
bool is_alphabetic(char32_t c);

}  // namespace brevitron::text

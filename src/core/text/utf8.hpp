#pragma once
// UTF-8 as bytes: validity, lossy decoding, and one code point at a time.

#include <cstddef>
#include <string>
#include <string_view>

namespace brevitron::text {

// Decodes bytes as UTF-8, replacing every invalid sequence by U+FFFD the way
// a lossy decoder does (maximal subparts). Valid input comes back byte for byte.
std::string lossy_utf8(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);
// Whether every byte is below 0x80.
bool is_ascii(std::string_view s);
// Length of the run of ASCII bytes of `s` from `pos`.
std::size_t ascii_run(std::string_view s, std::size_t pos);

// Number of Unicode scalar values (characters) in valid UTF-8.
std::size_t char_count(std::string_view text);

// Decodes the code point at `pos` and advances `pos`; invalid bytes yield U+FFFD and advance one byte.
char32_t decode_at(std::string_view text, std::size_t& pos);
void append_utf8(std::string& out, char32_t c);

}  // namespace brevitron::text

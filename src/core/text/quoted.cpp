/*
 * Walks the bytes one code point at a time with decode_at and keeps the raw slice each one came
 * from, so ordinary characters are copied byte for byte and only the rest are rewritten.
 */
#include "core/text/quoted.hpp"

#include "core/text/utf8.hpp"

#include <fmt/format.h>

#include <cstddef>
#include <cstdint>
#include <iterator>

namespace brevitron::text {

void append_quoted(std::string& out, std::string_view bytes) {
  out.push_back('"');
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const std::size_t start = pos;
    const char32_t c = decode_at(bytes, pos);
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
          // decode_at yields U+FFFD both for a bad byte and for a U+FFFD really present; the raw
          // bytes tell them apart, so a stray 0xFF becomes \xff.
          fmt::format_to(std::back_inserter(out), "\\x{:02x}", static_cast<unsigned char>(raw.front()));
        } else {
          out += raw;
        }
    }
  }
  out.push_back('"');
}

}  // namespace brevitron::text

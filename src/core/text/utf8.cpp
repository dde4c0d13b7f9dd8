#include "core/text/utf8.hpp"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace brevitron::text {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// The well-formed byte table of the Unicode standard: for each lead byte, how
// many continuation bytes follow it and the range the first of them must lie
// in (the others lie in 0x80..0xBF).
struct LeadRow {
  unsigned char first_lead;
  unsigned char last_lead;
  unsigned char continuations;
  unsigned char lo;
  unsigned char hi;
};
constexpr LeadRow kWellFormed[] = {
    {0xC2, 0xDF, 1, 0x80, 0xBF}, {0xE0, 0xE0, 2, 0xA0, 0xBF}, {0xE1, 0xEC, 2, 0x80, 0xBF},
    {0xED, 0xED, 2, 0x80, 0x9F}, {0xEE, 0xEF, 2, 0x80, 0xBF}, {0xF0, 0xF0, 3, 0x90, 0xBF},
    {0xF1, 0xF3, 3, 0x80, 0xBF}, {0xF4, 0xF4, 3, 0x80, 0x8F},
};

struct Lead {
  unsigned char continuations = 0;  // 0: the byte starts no multi-byte sequence
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
};

// The table spread over every byte value, so a lead byte is read by one load.
constexpr std::array<Lead, 256> kLeads = [] {
  std::array<Lead, 256> leads{};
  for (const LeadRow& row : kWellFormed) {
    for (unsigned b = row.first_lead; b <= row.last_lead; ++b) leads[b] = {row.continuations, row.lo, row.hi};
  }
  return leads;
}();

// How many of the continuation bytes `lead` asks for follow `pos` in order,
// each in its range, before the first that does not (or the text's end).
std::size_t matched_continuations(std::string_view s, std::size_t pos, const Lead& lead) {
  std::size_t n = 0;
  while (n < lead.continuations && pos + 1 + n < s.size()) {
    const auto b = static_cast<unsigned char>(s[pos + 1 + n]);
    if (b < (n == 0 ? lead.lo : 0x80) || b > (n == 0 ? lead.hi : 0xBF)) break;
    ++n;
  }
  return n;
}

// Length of the valid UTF-8 sequence at `pos`, or 0 when the bytes there do
// not start one.
std::size_t valid_sequence_length(std::string_view s, std::size_t pos) {
  const auto b0 = static_cast<unsigned char>(s[pos]);
  if (b0 < 0x80) return 1;
  const Lead& lead = kLeads[b0];
  if (lead.continuations == 0) return 0;
  return matched_continuations(s, pos, lead) == lead.continuations ? lead.continuations + 1U : 0;
}

// Bytes that form the maximal prefix of a well-formed sequence starting at `pos`
// (at least one): what one replacement character stands for.
std::size_t invalid_prefix_length(std::string_view s, std::size_t pos) {
  return 1 + matched_continuations(s, pos, kLeads[static_cast<unsigned char>(s[pos])]);
}

}  // namespace

// Eight bytes at a time: logs are nearly all ASCII, and every line and
// chunk is checked for valid UTF-8.
std::size_t ascii_run(std::string_view s, std::size_t pos) {
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  const std::size_t start = pos;
#if defined(__SSE2__)
  // Most text is long runs of ASCII: 32 bytes a round, the byte with its
  // high bit set found from the two halves' masks when one stops the run.
  const char* const data = s.data();
  while (pos + 32 <= s.size()) {
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + pos));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + pos + 16));
    const auto mask = static_cast<std::uint32_t>(_mm_movemask_epi8(low)) |
                      static_cast<std::uint32_t>(_mm_movemask_epi8(high)) << 16;
    if (mask != 0) return pos + static_cast<std::size_t>(std::countr_zero(mask)) - start;
    pos += 32;
  }
#endif
  while (pos + 8 <= s.size()) {
    std::uint64_t word = 0;
    std::memcpy(&word, s.data() + pos, 8);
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

std::size_t char_count(std::string_view text) {
  std::size_t n = 0;
  for (char c : text) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  }
  return n;
}

}  // namespace brevitron::text

#include "core/text/lines.hpp"

#include <algorithm>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace brevitron::text {

std::size_t count_lf(std::string_view text) {
  // std::count goes byte by byte; here sixteen bytes a step add their
  // matches to per-lane byte counters, summed before any can wrap.
  std::size_t count = 0;
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8('\n');
  while (text.size() - i >= 16) {
    const std::size_t steps = std::min<std::size_t>((text.size() - i) / 16, 255);
    __m128i lanes = _mm_setzero_si128();
    for (std::size_t k = 0; k < steps; ++k, i += 16) {
      const __m128i at = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
      lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(at, lf));
    }
    const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
    count += static_cast<std::size_t>(_mm_cvtsi128_si64(sums)) +
             static_cast<std::size_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
  }
#endif
  return count + static_cast<std::size_t>(std::count(text.begin() + static_cast<std::ptrdiff_t>(i), text.end(), '\n'));
}

std::vector<std::string_view> lines(std::string_view text, LineBreaks breaks) {
  std::vector<std::string_view> out;
  // Counted first: growing the list line by line cost several allocations a call.
  out.reserve(count_lf(text) + 1);
  for_each_line(text, breaks, [&](std::string_view line) { out.push_back(line); });
  return out;
}

bool lines_rejoin_unchanged(std::string_view text) {
  if (!text.empty() && text.back() != '\n') return false;
  for (std::size_t cr = text.find('\r'); cr != std::string_view::npos; cr = text.find('\r', cr + 1)) {
    if (cr + 1 < text.size() && text[cr + 1] == '\n') return false;
  }
  return true;
}

}  // namespace brevitron::text

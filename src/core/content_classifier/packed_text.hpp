#pragma once
// Short texts read as little-endian integers, for hashing and comparing them
// without a library call per text: every load has a fixed size, so the
// compiler turns it into one move.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace brevitron {

// The `size` bytes (at most 8) at `bytes` as a little-endian number whose
// high bytes are zero. Two loads that may overlap cover every size; the
// overlapping bytes are the same in both, so or-ing them is exact.
// REQUIRES: a little-endian machine.
inline std::uint64_t load_little_endian(const char* bytes, std::size_t size) {
  if (size >= 4) {
    std::uint32_t first;
    std::uint32_t last;
    std::memcpy(&first, bytes, 4);
    std::memcpy(&last, bytes + size - 4, 4);
    return first | (static_cast<std::uint64_t>(last) << (8 * (size - 4)));
  }
  if (size >= 2) {
    std::uint16_t first;
    std::uint16_t last;
    std::memcpy(&first, bytes, 2);
    std::memcpy(&last, bytes + size - 2, 2);
    return first | (static_cast<std::uint64_t>(last) << (8 * (size - 2)));
  }
  return size == 1 ? static_cast<unsigned char>(bytes[0]) : 0;
}

}  // namespace brevitron

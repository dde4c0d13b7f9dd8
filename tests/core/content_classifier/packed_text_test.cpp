#include "core/content_classifier/packed_text.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>

namespace brevitron {
namespace {

TEST(PackedTextTest, ReadsExactlyTheGivenBytesAsALittleEndianNumber) {
  if constexpr (std::endian::native != std::endian::little) GTEST_SKIP() << "little-endian only";
  // Bytes past `size` are there to be ignored.
  const std::string bytes = "\x01\x82\x03\xF4\x05\x06\x07\xF8\xFF\xFF";
  for (std::size_t size = 0; size <= 8; ++size) {
    std::uint64_t want = 0;
    for (std::size_t i = 0; i < size; ++i) want |= std::uint64_t{static_cast<unsigned char>(bytes[i])} << (8 * i);
    EXPECT_EQ(load_little_endian(bytes.data(), size), want) << size;
  }
}

TEST(PackedTextTest, EveryByteCounts) {
  // The overlapping loads must not hide a difference at any position.
  for (std::size_t size = 1; size <= 8; ++size) {
    const std::string base(size, 'a');
    for (std::size_t at = 0; at < size; ++at) {
      std::string other = base;
      other[at] = 'b';
      EXPECT_NE(load_little_endian(base.data(), size), load_little_endian(other.data(), size)) << size << " " << at;
    }
  }
}

}  // namespace
}  // namespace brevitron

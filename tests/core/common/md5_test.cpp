/*
 * Checks md5_hex against fixed digests written as 32 lowercase hex digits. The inputs range from
 * empty to a million bytes and include the lengths where padding spills into another block.
 */
#include "core/common/md5.hpp"

#include <gtest/gtest.h>

#include <string>

namespace brevitron {
namespace {

// Gives 768 bytes, twelve whole 64-byte blocks, so the padding takes a block of its own.
std::string all_bytes_three_times() {
  std::string out;
  for (int round = 0; round < 3; ++round) {
    for (int c = 0; c < 256; ++c) out.push_back(static_cast<char>(c));
  }
  return out;
}

TEST(Md5Test, KnownDigests) {
  struct Case {
    // A string built from a bare literal ends at the first zero byte, so the "a\0b" case passes
    // its length, 3.
    std::string input;
    std::string_view want;
  };
  // Padding adds one byte and an 8-byte length: 55 + 9 fills one block of 64 and 119 + 9 fills
  // two, while 56 and 120 each need one more.
  const Case cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {std::string("a\0b", 3), "70350f6027bce3713f6b76473084309b"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
      // Around the padding's edges: the length still fits the last block (55),
      // it no longer does (56, 57, 63), whole blocks (64, 120) and one past.
      {std::string(55, 'a'), "ef1772b6dff9a122358552954ad0df65"},
      {std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218"},
      {std::string(57, 'a'), "652b906d60af96844ebd21b674f35e93"},
      {std::string(63, 'a'), "b06521f39153d618550606be297466d5"},
      {std::string(64, 'a'), "014842d480b571495a4a0363793f7367"},
      {std::string(65, 'a'), "c743a45e0d2e6a95cb859adae0248435"},
      {std::string(119, 'a'), "8a7bd0732ed6a28ce75f6dabc90e1613"},
      {std::string(120, 'a'), "5f61c0ccad4cac44c75ff505e1f1e537"},
      {std::string(1000000, 'a'), "7707d6ae4e027c70eea2a935c2296f21"},
      // Every byte value, high bits included.
      {all_bytes_three_times(), "e6899eaaf06fd702f3ed3f988eb19362"},
  };
  for (const Case& c : cases) {
    // Labelled by digest, since an input may be huge or hold unprintable bytes.
    SCOPED_TRACE(std::string(c.want));
    EXPECT_EQ(md5_hex(c.input), c.want);
  }
}

}  // namespace
}  // namespace brevitron

#include "core/common/md5.hpp"

#include <gtest/gtest.h>

#include <string>

namespace brevitron {
namespace {

TEST(Md5Test, KnownDigests) {
  struct Case {
    std::string_view input;
    std::string_view want;
  };
  const Case cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {std::string_view("a\0b", 3), "70350f6027bce3713f6b76473084309b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.want));
    EXPECT_EQ(md5_hex(c.input), c.want);
  }
}

}  // namespace
}  // namespace brevitron

#include "plugins/gcc_log_plugin/literal_set.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brevitron::gcc_log {
namespace {

// The set must report exactly what one substring search per literal reports,
// wherever the literals sit: at either end, overlapping, repeated, or in
// pieces too short to hold them.
TEST(GccLogLiteralSetTest, AgreesWithSubstringSearch) {
  const std::vector<std::string_view> literals = {"gcc", "g++", "error:", "fatal error:", ">:", "a - ", "bss",
                                                  "] Building CXX object", "Test #", "ab"};
  const LiteralSet set(literals);
  const std::vector<std::string> texts = {
      "",
      "g",
      "ab",
      "gcc",
      "xxgcc",
      "g+",
      "fatal error: boom",
      "an error:",
      "<main>:",
      "a - x.o",
      "ba - ",
      "bs",
      "size: bss",
      "[ 1%] Building CXX object a.o",
      "] Building CXX objec",
      "Test #1 Test #2",
      "aab",
      std::string(100, 'a') + "b",
      std::string(37, 'x') + "g++" + std::string(5, 'x') + "error:",
      "gcc g++ error: fatal error: >: a - bss ] Building CXX object Test # ab",
      "\xff\xfegcc\xc2\xa0" "bss\n>:\r\n",
  };
  for (const std::string& text : texts) {
    std::uint64_t want = 0;
    for (std::size_t i = 0; i < literals.size(); ++i) {
      if (std::string_view(text).contains(literals[i])) want |= std::uint64_t{1} << i;
    }
    EXPECT_EQ(set.present(text), want) << text;
  }
}

}  // namespace
}  // namespace brevitron::gcc_log

/*
 * Holds ascii_compiler_flags against the regular expression it must agree with, first on chosen
 * command lines and then on random text, so no expected list is written out by hand.
 */
#include "core/text_slicer/compiler_flags.hpp"

#include "support/random_text.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace brevitron {
namespace {

std::vector<std::string> by_pattern(std::string_view text) {
  std::vector<std::string> flags;
  // Group 0 is the whole match; returning true lets the walk go on to the next one.
  compiler_flag_re().for_each(text, [&](const Captures& c) {
    flags.emplace_back(c.str(0));
    return true;
  });
  return flags;
}

TEST(AsciiCompilerFlagsTest, CommandLines) {
  // Near misses stand beside real flags: -pipefail next to -pipe, -D and -std= without a value,
  // and flags glued to a word.
  for (std::string_view text : {
           "g++ -DNDEBUG -I/usr/include -Iinclude -std=c++17 -O2 -Wall -Wextra -fPIC -c a.cpp -o a.o",
           "cc -pipe -fomit-frame-pointer -march=native -O3 -Os -Oz -O -D -std= -std=gnu11 -L. -lm",
           "-W -Wno-unused=x+y.z --param -- -ofile -m64 -pipefail -DA-B -Uname", "no flags here", "-", "--", "x-",
           "-D", "-Dx", "a-std=c99-O2-pipe"}) {
    EXPECT_EQ(ascii_compiler_flags(text), by_pattern(text)) << text;
  }
}

TEST(AsciiCompilerFlagsTest, AgreesWithThePatternOnRandomText) {
  // The letters of -std= and -pipe are all here, so whole and broken flags both turn up.
  constexpr std::string_view kAlphabet = "-DIULfWomOpsztdiea=_.+2 \tx/";
  std::mt19937 rng(1212);
  for (int round = 0; round < 100000; ++round) {
    const std::string text = testing_support::random_text(rng, kAlphabet, 20);
    ASSERT_EQ(ascii_compiler_flags(text), by_pattern(text)) << "[" << text << "]";
  }
}

}  // namespace
}  // namespace brevitron

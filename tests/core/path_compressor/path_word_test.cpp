#include "core/path_compressor/path_word.hpp"

#include "support/random_text.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>

namespace brevitron {
namespace {

// The hand search must find what the pattern finds, start, end and all.
void expect_same(std::string_view subject) {
  const std::optional<Match> engine = path_scanner_re().find(subject);
  const std::optional<Match> hand = find_ascii_path_word(subject);
  ASSERT_EQ(engine.has_value(), hand.has_value()) << "[" << subject << "]";
  if (engine) {
    EXPECT_EQ(engine->start, hand->start) << "[" << subject << "]";
    EXPECT_EQ(engine->end, hand->end) << "[" << subject << "]";
  }
}

TEST(AsciiPathWordTest, StartFormsInTheirOrder) {
  for (std::string_view subject : {
           "see /usr/lib/x.so here", "C:\\Users\\me\\a.txt", "c:\\", "//host/share/f", "//", "///x", "./a/b",
           "../up/there", "../", "./", "a./x", "x../y", "src/main.rs:12:5", "src/ not", "src/-x", "a-b.c_d/e+f~g=h@i#j",
           "plain words only", "x/", "/", "a//b", "dir\\file", "a/b\\c/d", "..x/y", "-/x", "a:/b", "1:\\x", "ab:\\x",
           "name/ /x", "=/x", "+a/b", "q.a/b/c/", "a/b/c/\\", "http://example.com/a?b=c", "#x/y", "_a/b", ""}) {
    expect_same(subject);
  }
}

TEST(AsciiPathWordTest, AgreesWithThePatternOnRandomText) {
  // Bytes that take part in the pattern, a few that do not, and spaces.
  constexpr std::string_view kAlphabet = "aZ09_.-/\\:+~=@# \t,x";
  std::mt19937 rng(20261212);
  for (int round = 0; round < 200000; ++round) {
    expect_same(testing_support::random_text(rng, kAlphabet, 24));
    if (HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace brevitron

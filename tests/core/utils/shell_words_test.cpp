#include "core/utils/shell_words.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevitron {
namespace {

// Word by word: a word with no quote views the line itself (no copy), a quoted
// one is unquoted into the reader's buffer, and the buffer of one word does
// not leak into the next.
TEST(ShellWordReaderTest, ViewsPlainWordsAndUnquotesOthers) {
  const std::string_view line = "git 'a b'c  d\"e\\\"\" f";
  text::ShellWordReader reader(line);
  struct Want {
    std::string_view word;
    bool in_line;
  };
  for (const Want& want : {Want{"git", true}, Want{"a bc", false}, Want{"de\"", false}, Want{"f", true}}) {
    const std::optional<std::string_view> word = reader.next();
    ASSERT_TRUE(word.has_value()) << want.word;
    EXPECT_EQ(*word, want.word);
    EXPECT_EQ(word->data() >= line.data() && word->data() < line.data() + line.size(), want.in_line) << want.word;
  }
  EXPECT_EQ(reader.next(), std::nullopt);
  EXPECT_TRUE(reader.closed());
}

// After the first word only the quotes are followed; they must close for the
// line to read, as when every word is read.
TEST(ShellWordReaderTest, SkipRestAgreesWithReadingEveryWord) {
  for (std::string_view line : {"git log", "git commit -m \"it's\"", "git commit -m 'x", "x \"a\\\"\" 'b",
                                "x \"a\\\\\" 'b'", "x \"a\\\\\"\" b"}) {
    SCOPED_TRACE(line);
    text::ShellWordReader first(line);
    ASSERT_TRUE(first.next().has_value());
    EXPECT_EQ(first.skip_rest(), text::split_command_words(line).has_value());
  }
}

}  // namespace
}  // namespace brevitron

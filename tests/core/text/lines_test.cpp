#include "core/text/lines.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace brevitron {
namespace {

std::vector<std::string_view> read_all(std::string_view text, text::LineBreaks breaks) {
  std::vector<std::string_view> out;
  text::LineReader reader(text, breaks);
  while (const auto line = reader.next()) out.push_back(*line);
  return out;
}

// The two rules differ only on a CR that no LF follows.
TEST(LineReaderTest, BothRules) {
  using V = std::vector<std::string_view>;
  struct Case {
    std::string_view text;
    V lf;
    V lf_or_cr;
  };
  const Case cases[] = {
      {"", {}, {}},
      {"a", {"a"}, {"a"}},
      {"a\n", {"a"}, {"a"}},
      {"a\n\n", {"a", ""}, {"a", ""}},
      {"a\r\nb", {"a", "b"}, {"a", "b"}},
      {"a\rb\n", {"a\rb"}, {"a", "b"}},
      {"a\r", {"a\r"}, {"a"}},
      {"\r\r\n", {"\r"}, {"", ""}},
      {"x\r\r\ny\rz", {"x\r", "y\rz"}, {"x", "", "y", "z"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
    EXPECT_EQ(read_all(c.text, text::LineBreaks::kLf), c.lf);
    EXPECT_EQ(read_all(c.text, text::LineBreaks::kLfOrCr), c.lf_or_cr);
    EXPECT_EQ(text::lines(c.text, text::LineBreaks::kLf), c.lf);
    V visited;
    text::for_each_line(c.text, text::LineBreaks::kLfOrCr, [&](std::string_view line) { visited.push_back(line); });
    EXPECT_EQ(visited, c.lf_or_cr);
  }
}

// Progress output redrawn by CRs alone, with one LF at the very end: every
// line is found without searching the rest of the text again, and the views
// point into the text at the right places.
TEST(LineReaderTest, LongCrOnlyRunIsReadInOrder) {
  std::string text;
  for (int i = 0; i < 100000; ++i) text += std::to_string(i % 10) + "\r";
  text += "end\n";
  text::LineReader reader(text, text::LineBreaks::kLfOrCr);
  std::size_t count = 0;
  while (const auto line = reader.next()) {
    if (count < 100000) {
      ASSERT_EQ(*line, std::to_string(count % 10));
      ASSERT_EQ(line->data(), text.data() + 2 * count);
    } else {
      EXPECT_EQ(*line, "end");
    }
    ++count;
  }
  EXPECT_EQ(count, 100001u);
}

// LFs at every place of short texts (the sixteen-byte steps and the bytes
// after them), next to bytes that differ from LF in one bit, and texts of
// LFs only, long enough that each step's byte counters would wrap unless
// summed in time.
TEST(CountLfTest, AgreesWithCountingByteByByte) {
  std::vector<std::string> texts;
  for (std::size_t size = 0; size <= 40; ++size) {
    for (std::size_t at = 0; at < size; ++at) {
      std::string text(size, '\x0B');
      text[at] = '\n';
      if (at + 17 < size) text[at + 17] = '\n';
      texts.push_back(text);
    }
  }
  for (const std::size_t size : {std::size_t{4080}, std::size_t{4096}, std::size_t{10007}}) {
    texts.emplace_back(size, '\n');
  }
  texts.push_back(std::string(5000, 'a') + "\n\x8A\n");
  for (const std::string& text : texts) {
    EXPECT_EQ(text::count_lf(text), static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')))
        << text.size();
  }
}

TEST(LinesRejoinUnchangedTest, Table) {
  struct Case {
    std::string_view text;
    bool want;
  };
  const Case cases[] = {
      {"", true},         {"a\n", true},   {"a\n\nb\n", true}, {"a\rb\n", true}, {"a", false},
      {"a\r\nb\n", false}, {"a\n\r", false}, {"\r\n", false},   {"a\r", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(text::lines_rejoin_unchanged(c.text), c.want);
    // The definition itself: the lines written back, each with its LF.
    std::string rejoined;
    for (std::string_view line : text::lines(c.text, text::LineBreaks::kLf)) rejoined.append(line).push_back('\n');
    EXPECT_EQ(rejoined == c.text, c.want);
  }
}

// The line walker agrees with lines() (CR only dropped before LF, no empty
// last line) and stops where asked.
TEST(LinesTest, WalkerAgreesWithLines) {
  EXPECT_EQ(text::lines("a\r\nb\n", text::LineBreaks::kLf), (std::vector<std::string_view>{"a", "b"}));
  for (std::string_view text : {"", "a", "a\n", "a\r\nb\r", "\n\n", "x\r\n\r\ny", "\r"}) {
    for (const text::LineBreaks breaks : {text::LineBreaks::kLf, text::LineBreaks::kLfOrCr}) {
      std::vector<std::string_view> walked;
      text::for_each_line(text, breaks, [&](std::string_view line) { walked.push_back(line); });
      EXPECT_EQ(walked, text::lines(text, breaks)) << text;
      std::vector<std::string_view> head;
      const std::size_t taken =
          text::for_each_head_line(text, breaks, 1, [&](std::string_view line) { head.push_back(line); });
      EXPECT_EQ(taken, std::min<std::size_t>(1, walked.size())) << text;
      EXPECT_EQ(head.size(), taken) << text;
    }
  }
}

}  // namespace
}  // namespace brevitron

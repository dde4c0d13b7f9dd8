#include "core/stream_reader/stream_reader.hpp"

#include "core/text/line_ends.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace brevitron {
namespace {

std::vector<std::string> all_lines(std::string_view text) {
  std::vector<std::string> out;
  LineIterator lines(text);
  while (auto line = lines.next()) out.emplace_back(line->view());
  return out;
}

// The line rule, with the text that rewriting the line ends gives.
TEST(LineIteratorTest, Endings) {
  struct Case {
    const char* name;
    std::string input;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"FinalFeedAddsNoLine", "a\nb\n", {"a", "b"}},
      {"CrLf", "a\r\n\r\nb", {"a", "", "b"}},
      {"LoneCrEndsALineAnywhere", "a\rb\nc\rd", {"a", "b", "c", "d"}},
      {"CrAtTheEnd", "a\r", {"a"}},
      {"CrCrLf", "a\r\r\nb", {"a", "", "b"}},
      {"LfCr", "a\n\rb", {"a", "", "b"}},
      {"InvalidUtf8Replaced", "ok\n\xFFx", {"ok", "\xEF\xBF\xBDx"}},
      // Long ASCII runs around an invalid byte: the check reads eight bytes at a time.
      {"InvalidAfterLongRun", std::string(21, 'a') + "\xC0\x80" + std::string(9, 'b'),
       {std::string(21, 'a') + "\xEF\xBF\xBD\xEF\xBF\xBD" + std::string(9, 'b')}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(all_lines(c.input), c.want);
    // Rewriting the line ends keeps the same lines and leaves LF breaks only.
    const std::string normalized = text::normalize_line_ends(c.input).value_or(c.input);
    EXPECT_EQ(normalized.find('\r'), std::string::npos);
    EXPECT_EQ(all_lines(normalized), c.want);
    EXPECT_EQ(StreamReader::from_str_borrowed(c.input).text(), normalized);
    EXPECT_EQ(StreamReader::from_str_owned(c.input).input_bytes(), c.input.size());
    EXPECT_EQ(StreamReader::from_str_owned(c.input).text(), normalized);
    // A rewritable text is rewritten in its own room, and the reader views it.
    std::string handed = c.input;
    const StreamReader rewritten = StreamReader::from_str_rewritable(handed);
    EXPECT_EQ(rewritten.text(), normalized);
    EXPECT_EQ(rewritten.text().data(), handed.data());
    EXPECT_EQ(rewritten.input_bytes(), c.input.size());
  }
}

// Text broken by CRs alone (progress output) is read in one pass: each line
// is found without searching the rest of the text for an LF again.
TEST(LineIteratorTest, CarriageReturnsOnly) {
  std::string text;
  for (int i = 0; i < 200000; ++i) text += "progress " + std::to_string(i % 100) + "%\r";
  std::size_t count = 0;
  LineIterator lines(text);
  while (auto line = lines.next()) {
    ASSERT_TRUE(line->view().starts_with("progress ")) << count;
    ++count;
  }
  EXPECT_EQ(count, 200000u);
  EXPECT_EQ(text::normalize_line_ends(text)->size(), text.size());
}

// A log of numbered lines with stack-trace-like indented runs, long enough for several chunks.
std::string sample_log(std::size_t bytes) {
  std::string out;
  for (std::size_t i = 0; out.size() < bytes; ++i) {
    out += "line " + std::to_string(i) + " of the log with some words in it\n";
    if (i % 7 == 0) out += "\tat frame " + std::to_string(i) + "\n    continued\n";
    if (i % 11 == 0) out += "\r\n";
  }
  return out;
}

TEST(SplitIntoChunksTest, ChunksCoverTheTextWithAbsoluteLineNumbers) {
  const std::string input = sample_log(3 << 20);
  const StreamReader reader = StreamReader::from_str_borrowed(input);
  const std::string_view text = reader.text();
  for (std::size_t chunk_bytes : {std::size_t{1}, parallel_chunk_bytes(text.size()), std::size_t{1} << 20}) {
    SCOPED_TRACE(chunk_bytes);
    const auto chunks = reader.split_into_chunks(chunk_bytes);
    ASSERT_FALSE(chunks.empty());
    std::uint64_t offset = 0;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
      const StreamPiece& chunk = chunks[i];
      EXPECT_EQ(chunk.byte_offset, offset);
      const auto before = std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(offset), '\n');
      EXPECT_EQ(chunk.line_number, static_cast<std::uint64_t>(before) + 1);
      EXPECT_EQ(chunk.text, std::string_view(text).substr(offset, chunk.text.size()));
      if (i + 1 < chunks.size()) {
        EXPECT_GE(chunk.text.size(), std::size_t{256} * 1024);
        EXPECT_EQ(chunk.text.back(), '\n');
        // An indented continuation line never starts the next chunk.
        const char next = text[offset + chunk.text.size()];
        EXPECT_NE(next, '\t');
        EXPECT_NE(next, ' ');
      }
      offset += chunk.text.size();
    }
    EXPECT_EQ(offset, text.size());
  }
}

// Only the chunk holding an invalid byte is copied and repaired; the line
// numbers after it still count every line feed before each chunk. Large
// chunks are checked in blocks: the bad byte then lies in a later block.
TEST(SplitIntoChunksTest, RepairsOnlyTheChunkWithInvalidUtf8) {
  const struct {
    const char* name;
    std::size_t bytes;
    std::size_t chunk_bytes;
    bool bad_in_later_block;
  } cases[] = {{"SmallChunks", 2 << 20, 256 << 10, false}, {"ChunksOfManyBlocks", 12 << 20, 5 << 20, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string input = sample_log(c.bytes);
    const std::size_t cut = input.find('\n', input.size() * 3 / 4) + 1;
    input.insert(cut, "\xFF\xFE\n");
    const StreamReader reader = StreamReader::from_str_borrowed(input);
    const std::string_view text = reader.text();
    const std::size_t bad = text.find("\xFF\xFE\n");
    const auto chunks = reader.split_into_chunks(c.chunk_bytes);
    ASSERT_GE(chunks.size(), 2u);
    std::size_t repaired = 0;
    for (const StreamPiece& chunk : chunks) {
      const bool holds_bad = chunk.byte_offset <= bad && bad < chunk.byte_offset + chunk.text.size();
      EXPECT_EQ(chunk.owned.has_value(), holds_bad);
      if (holds_bad) {
        ++repaired;
        EXPECT_NE(chunk.view().find("\xEF\xBF\xBD\xEF\xBF\xBD\n"), std::string_view::npos);
        EXPECT_EQ(chunk.view().size(), chunk.text.size() + 4);
        if (c.bad_in_later_block) {
          EXPECT_GT(bad - chunk.byte_offset, std::size_t{1} << 20);
        }
      }
      const auto before = std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(chunk.byte_offset), '\n');
      EXPECT_EQ(chunk.line_number, static_cast<std::uint64_t>(before) + 1);
    }
    EXPECT_EQ(repaired, 1u);
  }
}

// The caller's scan sees every byte once, in ranges that meet end to end.
TEST(SplitIntoChunksTest, ScanCoversTheTextOnce) {
  const std::string input = sample_log(7 << 20);
  const StreamReader reader = StreamReader::from_str_borrowed(input);
  const std::string_view text = reader.text();
  std::mutex lock;
  std::vector<std::pair<std::size_t, std::size_t>> ranges;
  const auto chunks = reader.split_into_chunks(
      text.size() / 2, [&](std::size_t begin, std::size_t end) {
        const std::lock_guard guard(lock);
        ranges.emplace_back(begin, end);
      });
  ASSERT_EQ(chunks.size(), 2u);
  std::sort(ranges.begin(), ranges.end());
  ASSERT_GT(ranges.size(), 2u);
  std::size_t covered = 0;
  for (const auto& [begin, end] : ranges) {
    EXPECT_EQ(begin, covered);
    EXPECT_LT(begin, end);
    covered = end;
  }
  EXPECT_EQ(covered, text.size());
}

TEST(SplitIntoChunksTest, EmptyAndSmallInputs) {
  EXPECT_TRUE(StreamReader::from_str_borrowed("").split_into_chunks(1).empty());
  const auto one = StreamReader::from_str_borrowed("a\nb").split_into_chunks(1);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].text, "a\nb");
  EXPECT_EQ(one[0].line_number, 1u);
}

}  // namespace
}  // namespace brevitron

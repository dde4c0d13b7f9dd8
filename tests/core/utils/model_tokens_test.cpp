// The estimate agrees with what a real byte-pair tokenizer of a current model
// family (o200k) counts on the shapes the compact form trades between:
// references, markers, indentation, paths and rules.

#include "core/utils/model_tokens.hpp"

#include "support/random_text.hpp"
#include "support/source_tree.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>

namespace brevitron {
namespace {

// The count read byte by byte, piece by piece, as first written: the
// reference the faster reading must match to the token, since a count one off
// can change which form of an output is written.
template <std::size_t LettersPerToken, std::size_t CapitalisedLettersPerToken = 6>
class PieceByPieceCount {
 public:
  explicit PieceByPieceCount(std::string_view text)
      : s_(reinterpret_cast<const unsigned char*>(text.data())), n_(text.size()) {}

  std::uint64_t count() {
    std::uint64_t tokens = 0;
    while (i_ < n_) tokens += next_piece();
    return tokens;
  }

 private:
  enum Class { kUpper = 1, kLower = 2, kDigit = 4, kBlank = 8, kBreak = 16, kOther = 32, kLetter = kUpper | kLower };

  static std::uint64_t per(std::size_t count, std::size_t size) { return (count + size - 1) / size; }

  int class_at(std::size_t at) const {
    const unsigned char c = s_[at];
    if (c >= 'A' && c <= 'Z') return kUpper;
    if ((c >= 'a' && c <= 'z') || c >= 0x80) return kLower;
    if (c >= '0' && c <= '9') return kDigit;
    if (c == ' ' || c == '\t') return kBlank;
    if (c == '\n' || c == '\r') return kBreak;
    return kOther;
  }

  std::size_t run_end(std::size_t from, int c) const {
    while (from < n_ && class_at(from) == c) ++from;
    return from;
  }

  std::uint64_t word_from(std::size_t from) {
    const std::size_t end = run_end(run_end(from, kUpper), kLower);
    const std::uint64_t cost = per(end - from, class_at(from) == kUpper ? CapitalisedLettersPerToken : LettersPerToken);
    i_ = end;
    return cost;
  }

  std::uint64_t blanks() {
    const std::size_t end = run_end(i_, kBlank);
    const int next = end < n_ ? class_at(end) : 0;
    if (next == kBreak) {
      const std::uint64_t cost = per(end - i_, 64) - 1;
      i_ = end;
      return cost;
    }
    const bool joins = (next & (kLetter | kOther)) != 0;
    const bool lone_last = next == kDigit && end - i_ >= 2;
    std::uint64_t cost = per(end - i_ - (joins || lone_last ? 1 : 0), 64) + (lone_last ? 1 : 0);
    i_ = joins ? end - 1 : end;
    if (next == kOther) cost += other_run(end);
    return cost;
  }

  std::uint64_t other_run(std::size_t from) {
    std::size_t end = from;
    std::size_t mixed = 0;
    std::uint64_t cost = 0;
    while (end < n_ && class_at(end) == kOther && (end == from || s_[end] != '$')) {
      std::size_t same = end + 1;
      while (same < n_ && s_[same] == s_[end]) ++same;
      if (same - end >= 64) {
        cost += per(same - end, 80);
      } else if (same - end >= 4) {
        cost += per(same - end, 16);
      } else {
        mixed += same - end;
      }
      end = same;
    }
    // A run of up to three bytes takes the line break after it.
    i_ = end - from <= 3 ? run_end(end, kBreak) : end;
    return cost + per(mixed, 3);
  }

  std::uint64_t next_piece() {
    const int cls = class_at(i_);
    if ((cls & kLetter) != 0) return word_from(i_);
    if (cls == kDigit) {
      const std::size_t end = run_end(i_, kDigit);
      const std::uint64_t cost = per(end - i_, 3);
      i_ = end;
      return cost;
    }
    if (cls == kBreak) {
      i_ = run_end(i_, kBreak);
      return 1;
    }
    if (s_[i_] != '$' && i_ + 1 < n_ && (class_at(i_ + 1) & kLetter) != 0) return word_from(i_ + 1);
    if (cls == kBlank) return blanks();
    return other_run(i_);
  }

  const unsigned char* s_;
  std::size_t n_;
  std::size_t i_ = 0;
};

// Both counts of `text` match the piece-by-piece reading.
void expect_counts_as_read_piece_by_piece(std::string_view text) {
  EXPECT_EQ(estimated_model_tokens(text), PieceByPieceCount<6>(text).count()) << testing::PrintToString(text);
  EXPECT_EQ(fewest_model_tokens(text), PieceByPieceCount<8>(text).count()) << testing::PrintToString(text);
  EXPECT_EQ(fewest_line_tokens(text), (PieceByPieceCount<8, 7>(text).count())) << testing::PrintToString(text);
}

// Every piece at every place in a window: each shape is tried at each offset
// of a line long enough to cross two windows, and after text of each class,
// so that pieces start and end at, before and after every window's edge.
TEST(ModelTokensTest, CountsAsReadPieceByPieceOnEveryShapeAtEveryOffset) {
  const std::string runs_across[] = {
      std::string(15, ' '), std::string(16, ' '), std::string(17, ' '), std::string(31, '\t'), std::string(32, ' '),
      std::string(33, ' '), std::string(63, ' '), std::string(64, ' '), std::string(65, ' '), std::string(130, ' '),
      std::string(15, 'a'), std::string(33, 'x'), std::string(64, 'q'), std::string(65, 'z'), std::string(17, 'Q'),
      std::string(70, 'K'), std::string(16, '7'), std::string(64, '0'), std::string(66, '1'), std::string(16, '='),
      std::string(17, '-'), std::string(64, '='), std::string(65, '#'), std::string(33, '$'), std::string(65, '\n'),
      std::string(31, '\r'), "\xc3\xa9\xc3\xa9t\xc3\xa9" + std::string(60, '\xe2'),
  };
  const char* shapes[] = {
      "=====", "====", "===", "$P12/foo.png", "$$$$x", "$$,$", ",$$$$", "$a", " $a", ".a", " .a", "  .a", ",,a",
      "a.b", " 1", "  1", "\t\t7", "   x", " x", "  ,", " \n", "  \r\n", "\r\n\r\n", "fooBar", "FOOBar", "ABCdefGHI",
      "Makefile", "pipeline", "typename1", "x9y", "12345", "1234567", "--->", "-->", "a-->b", "...a", "=-=-=-",
      "\xc3\xa9t\xc3\xa9", "caf\xc3\xa9", "\xff\xfe", "$", "$$", "a$", "$ 1", "\t", "\x01\x02\x03\x04\x05",
  };
  const std::string lead_ins[] = {"", "a", "A", "7", " ", "  ", "\n", ".", "$", "==="};
  for (const std::string& run : runs_across) expect_counts_as_read_piece_by_piece("w " + run + " w" + run + "1");
  for (const char* shape : shapes) {
    for (const std::string& lead : lead_ins) {
      for (std::size_t offset = 0; offset < 140; ++offset) {
        std::string text = lead + std::string(offset, 'm');
        text[offset / 2] = ' ';  // a piece start somewhere before the shape
        text += shape;
        text += "tail ";
        expect_counts_as_read_piece_by_piece(text);
        expect_counts_as_read_piece_by_piece(text.substr(0, text.size() - 5));
      }
    }
  }
}

// Random texts of runs drawn from every class, short and long, and of single
// bytes of every class mixed, of every size up to a few windows.
TEST(ModelTokensTest, CountsAsReadPieceByPieceOnRandomTexts) {
  std::mt19937 rng(20261215);
  const std::string_view alphabet("aZz\xc3\xa9M 0\t9\n\r$$.=-,:/_\"\x80", 23);
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  const std::size_t run_sizes[] = {1, 1, 1, 1, 2, 2, 3, 3, 4, 5, 6, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65};
  std::uniform_int_distribution<std::size_t> pick_run(0, std::size(run_sizes) - 1);
  for (int round = 0; round < 20000; ++round) {
    expect_counts_as_read_piece_by_piece(testing_support::random_text(rng, alphabet, 300));
    std::string runs;
    while (runs.size() < 400) runs.append(round % 2 == 0 ? 1 : run_sizes[pick_run(rng)], alphabet[pick(rng)]);
    expect_counts_as_read_piece_by_piece(runs);
  }
}

// The sample logs of every kind, whole and line by line.
TEST(ModelTokensTest, CountsAsReadPieceByPieceOnSampleFiles) {
  const std::filesystem::path root = test_support::test_data_dir();
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file() || entry.file_size() > (std::uintmax_t{4} << 20)) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string text = buffer.str();
    SCOPED_TRACE(entry.path().string());
    expect_counts_as_read_piece_by_piece(text);
    for (std::size_t start = 0; start < text.size();) {
      const std::size_t end = std::min(text.find('\n', start), text.size());
      expect_counts_as_read_piece_by_piece(std::string_view(text).substr(start, end + 1 - start));
      start = end + 1;
    }
  }
}

TEST(ModelTokensTest, AgreesWithARealTokenizer) {
  struct Case {
    const char* name;
    std::string text;
    std::uint64_t tokens;  // as o200k counts them
  };
  const Case cases[] = {
      {"path reference", "$P12/foo.png", 5},
      {"package reference", "$PK3", 3},
      {"macro line", "$M1\n", 4},
      {"indented line", "        return x;", 4},
      {"space marker", "$S|8return x;", 7},
      {"path", "/usr/share/icons/hicolor/foo.png", 7},
      {"line break and indentation", "\n" + std::string(16, ' ') + "foo", 3},
      {"a hundred spaces", std::string(100, ' ') + "x", 3},
      {"rule of a test run", "==================== 2 failed in 0.12s ====================", 13},
      {"rule of a log", std::string(72, '-') + "\n", 2},
      {"blanks that end a line", "line   \n", 2},
      {"blank row of an annotation", std::string(12, ' ') + "| \n", 3},
      {"heading that ends in a colon", "Files:\n", 2},
      {"statement that ends a line", "    return f(x);\n", 5},
      {"empty", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(estimated_model_tokens(c.text), c.tokens);
  }
}

// What the choices rest on: a run of indentation costs a model one token,
// its marker four; a short directory costs less than a reference to it.
TEST(ModelTokensTest, MarkersAndReferencesCostMoreThanShortText) {
  EXPECT_LT(estimated_model_tokens(std::string(12, ' ')), estimated_model_tokens("$S|12"));
  EXPECT_LT(estimated_model_tokens("./src"), estimated_model_tokens("$P1"));
  EXPECT_GT(estimated_model_tokens("/usr/lib/python3/dist-packages/setuptools/_vendor"),
            estimated_model_tokens("$P1"));
}

// The fewest count takes a common small-letter word of up to eight letters
// for one token, as o200k does ("pipeline", "typename"), so it comes nearer
// the real count where the estimate runs over it; a capitalised word and
// everything else are cut as the estimate cuts them.
TEST(ModelTokensTest, FewestCountIsNearerARealTokenizerOnCommonWords) {
  struct Case {
    const char* name;
    std::string text;
    std::uint64_t estimated;
    std::uint64_t fewest;
    std::uint64_t real;  // as o200k counts it
  };
  const Case cases[] = {
      {"relative path of common words", "src/core/compression_pipeline", 6, 5, 5},
      {"line of common words", "template <typename Sink>\n", 7, 5, 5},
      {"capitalised word", "Makefile.gz\n", 4, 4, 4},
      {"reference", "$P12/foo.png", 5, 5, 5},
  };
  // A heading of capitalised words read as a whole line: fewer tokens than a
  // reference to it with its line break ("$M1\n", four).
  EXPECT_EQ(fewest_model_tokens("Changed paths:\n"), 4U);
  EXPECT_EQ(fewest_line_tokens("Changed paths:\n"), 3U);
  EXPECT_EQ(fewest_line_tokens("Makefile.gz\n"), 4U);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(estimated_model_tokens(c.text), c.estimated);
    EXPECT_EQ(fewest_model_tokens(c.text), c.fewest);
    const auto off = [&](std::uint64_t count) { return count > c.real ? count - c.real : c.real - count; };
    EXPECT_LE(off(c.fewest), off(c.estimated));
  }
}

}  // namespace
}  // namespace brevitron

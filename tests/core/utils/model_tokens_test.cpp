// The estimate agrees with what a real byte-pair tokenizer of a current model
// family (o200k) counts on the shapes the compact form trades between:
// references, markers, indentation, paths and rules.

#include "core/utils/model_tokens.hpp"

#include <gtest/gtest.h>

#include <string>

namespace brevitron {
namespace {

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
      {"line of common words", "template <typename Sink>\n", 8, 6, 5},
      {"capitalised word", "Makefile.gz\n", 4, 4, 4},
      {"reference", "$P12/foo.png", 5, 5, 5},
  };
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

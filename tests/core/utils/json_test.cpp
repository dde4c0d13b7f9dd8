#include "core/utils/json.hpp"

#include "support/random_text.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>

namespace brevitron {
namespace {

using namespace std::string_literals;

TEST(ExtractJsonObjectTest, Table) {
  struct Case {
    const char* name;
    std::string_view input;
    std::optional<std::string_view> want;
    std::size_t start;
    std::size_t end;
  };
  const Case cases[] = {
      {"Embedded", R"(level=info msg={"a":{"b":1}} tail)", R"({"a":{"b":1}})", 15, 28},
      {"BraceInString", R"({"a":"}"})", R"({"a":"}"})", 0, 9},
      {"Unclosed", R"({"a":1)", std::nullopt, 0, 0},
      {"NoBrace", "plain", std::nullopt, 0, 0},
      {"QuotedBraceSkipped", R"(say "{" then {"k":2})", R"({"k":2})", 13, 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = extract_json_object(c.input);
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (!got) continue;
    EXPECT_EQ(got->text, *c.want);
    EXPECT_EQ(got->start, c.start);
    EXPECT_EQ(got->end, c.end);
  }
}

TEST(JsonStringTest, EscapesAtEveryOffsetOfLongText) {
  // Plain bytes are skipped sixteen at a time: put each kind of byte that needs
  // care at every offset around those blocks.
  const std::pair<std::string, std::string> specials[] = {
      {"\"", "\\\""}, {"\\", "\\\\"}, {"\n", "\\n"}, {std::string(1, '\x01'), "\\u0001"},
      {"\x7F", "\x7F"}, {"\xC3\xA9", "\xC3\xA9"}, {"\xFF", "\xEF\xBF\xBD"},
  };
  for (const auto& [raw, escaped] : specials) {
    for (std::size_t at = 0; at <= 40; ++at) {
      SCOPED_TRACE(at);
      const std::string pad(40, 'a');
      std::string out;
      append_json_string(out, pad.substr(0, at) + raw + pad.substr(at));
      EXPECT_EQ(out, "\"" + pad.substr(0, at) + escaped + pad.substr(at) + "\"");
    }
  }
}

// What is appended, what is counted and what is written into a sized buffer

// must agree byte for byte: large outputs are sized first and then written in

// parallel into place, so a count one byte off would corrupt the output.

TEST(JsonStringTest, SizeAndBufferWriteMatchAppend) {
  std::mt19937 rng(7);
  // Plain letters, every escaped kind, valid and broken UTF-8 pieces.
  const std::string alphabet = "ab \"\\\n\t\x01\x1F\x7F\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xFF\x80"s;
  for (int round = 0; round < 20000; ++round) {
    const std::string text = testing_support::random_text(rng, alphabet, 80);
    std::string appended = "prefix";
    append_json_string(appended, text);
    const std::string_view want = std::string_view(appended).substr(6);
    ASSERT_EQ(json_string_size(text), want.size()) << testing::PrintToString(text);
    std::string written(want.size() + 1, '#');
    char* end = write_json_string(written.data(), text);
    ASSERT_EQ(end, written.data() + want.size());
    ASSERT_EQ(std::string_view(written).substr(0, want.size()), want);
    ASSERT_EQ(written.back(), '#');
  }
}

}  // namespace
}  // namespace brevitron

#include "core/utils/json.hpp"

#include "support/random_text.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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


// Every integer of the output's metadata goes through one writer, the widest
// (a 128-bit duration) included.
TEST(JsonIntegerTest, WritesAllDigits) {
  const unsigned __int128 max128 = ~static_cast<unsigned __int128>(0);
  const std::pair<unsigned __int128, std::string_view> cases[] = {
      {0, "0"},
      {7, "7"},
      {10, "10"},
      {std::numeric_limits<std::uint64_t>::max(), "18446744073709551615"},
      {static_cast<unsigned __int128>(std::numeric_limits<std::uint64_t>::max()) + 1, "18446744073709551616"},
      {max128, "340282366920938463463374607431768211455"},
  };
  for (const auto& [value, want] : cases) {
    std::string out = "x";
    append_json_integer(out, value);
    EXPECT_EQ(out, "x" + std::string(want));
  }
}

// The plain range decides between a decimal and an exponent form, at both
// ends, and a range other than JSON's moves both cut-offs.
TEST(JsonFloatTest, PlainRangeDecidesTheForm) {
  constexpr PlainExponents kNarrow{-6, 12};
  struct Case {
    float value;
    PlainExponents plain;
    std::string_view want;
  };
  const Case cases[] = {
      {1e-5F, kJsonPlainExponents, "0.00001"},
      {5e-6F, kJsonPlainExponents, "5e-6"},
      {5e-6F, kNarrow, "0.000005"},
      {5e-7F, kNarrow, "5e-7"},
      {1e13F, kJsonPlainExponents, "10000000000000.0"},
      {1e13F, kNarrow, "1e13"},
      {-2.5e12F, kNarrow, "-2500000000000.0"},
      {1.5e16F, kJsonPlainExponents, "1.5e16"},
      {0.0F, kNarrow, "0.0"},
      {-0.0F, kNarrow, "-0.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    std::string out;
    append_json_float(out, c.value, c.plain);
    EXPECT_EQ(out, c.want);
  }
}

// An object of string members, written to each of the three outputs: the
// count is the length appended, and the buffer holds the same bytes.
TEST(JsonObjectTest, ThreeOutputsAgree) {
  const std::vector<std::pair<std::string, std::string>> members = {
      {"plain", "value"}, {"quote \"q\"", "tab\there"}, {"bad \xFF", "\x01"}};
  const auto write_string = [](auto& o, const std::string& value) { o.string(value); };
  for (const std::size_t count : {std::size_t{0}, std::size_t{1}, members.size()}) {
    const std::vector<std::pair<std::string, std::string>> map(members.begin(), members.begin() + count);
    std::string appended;
    JsonStringOut append(appended);
    write_json_object(append, map, write_string);
    JsonSizeOut size;
    write_json_object(size, map, write_string);
    std::string written(size.size, '#');
    JsonBufferOut buffer{written.data()};
    write_json_object(buffer, map, write_string);
    EXPECT_EQ(size.size, appended.size());
    EXPECT_EQ(buffer.at, written.data() + written.size());
    EXPECT_EQ(written, appended);
  }
  std::string appended;
  JsonStringOut append(appended);
  write_json_object(append, members, write_string);
  EXPECT_EQ(appended, "{\"plain\":\"value\",\"quote \\\"q\\\"\":\"tab\\there\",\"bad \xEF\xBF\xBD\":\"\\u0001\"}");
}

using Values = std::vector<std::optional<std::string_view>>;
constexpr std::nullopt_t kNone = std::nullopt;

// Members are read at the object's top level only, the first of a name wins,
// and a text cut short is read as far as it goes.
TEST(ReadJsonFieldsTest, ReadsTopLevelMembersTolerantly) {
  const std::string_view keys[] = {"a", "b"};
  const struct {
    std::string_view text;
    Values want;
  } cases[] = {
      {R"({"a": "x", "b": 2})", {"x", "2"}},
      {R"(prefix {"b" : [1, {"a": 3}, "]"] , "a":"y"} tail)", {"y", R"([1, {"a": 3}, "]"])"}},
      {R"({"nested": {"a": 1}, "b": null})", {kNone, "null"}},
      {R"({"a": "first", "a": "second"})", {"first", kNone}},
      {R"({"a": "say \"hi\", then", "b": true})", {R"(say \"hi\", then)", "true"}},
      {R"({"a": 1, "b":)", {"1", ""}},
      {R"({"a": 1, "b": "open)", {"1", kNone}},
      {R"({"a": 12)", {"12", kNone}},
      {R"({a: 1, "b": 2})", {kNone, kNone}},
      {"{'a': 'x'}", {kNone, kNone}},
      {"no object", {kNone, kNone}},
      {"{}", {kNone, kNone}},
  };
  for (const auto& c : cases) EXPECT_EQ(read_json_fields(c.text, keys), c.want) << c.text;
}

// A Python repr quotes with ' and escapes nothing: a backslash before a
// quote still ends the string there.
TEST(ReadJsonFieldsTest, ReprQuoting) {
  const std::string_view keys[] = {"shop", "pos"};
  const JsonQuoting repr{.single_quotes = true, .backslash_escapes = false};
  const struct {
    std::string_view text;
    Values want;
  } cases[] = {
      {"[{'shop': 'A', 'pos': 1}", {"A", "1"}},
      {"{'shop': \"A\", \"shop\": 'B', 'pos': None}", {"A", "None"}},
      {R"({'shop': 'it\'s', 'pos': 2})", {R"(it\)", kNone}},
      {"{'shop': 'unclosed}", {kNone, kNone}},
      {"{'shop':", {"", kNone}},
  };
  for (const auto& c : cases) EXPECT_EQ(read_json_fields(c.text, keys, repr), c.want) << c.text;
}

// Brackets inside strings are passed over, with their escaped quotes; the
// walk stops where the callback says.
TEST(WalkJsonBracketsTest, SkipsStringsAndStops) {
  const std::string_view text = R"({"k": "a \" } ]", "l": [1, {"m": 2}]})";
  std::string seen;
  walk_json_brackets(text, 0, [&](std::size_t at) {
    seen.push_back(text[at]);
    return true;
  });
  EXPECT_EQ(seen, "{[{}]}");
  EXPECT_EQ(walk_json_brackets(text, 0, [&](std::size_t at) { return text[at] != '['; }), text.find('['));
  EXPECT_EQ(walk_json_brackets(R"(x "{ never closed)", 0, [](std::size_t) { return false; }), 17U);
}

}  // namespace
}  // namespace brevitron

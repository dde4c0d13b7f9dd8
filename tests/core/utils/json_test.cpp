#include "core/utils/json.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>
#include <vector>

namespace brevitron {
namespace {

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

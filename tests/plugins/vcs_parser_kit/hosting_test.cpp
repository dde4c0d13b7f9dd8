// Shared pieces of the code-hosting modules: JSON answers, listing rules and reviewer lists.

#include "plugins/vcs_parser_kit/hosting.hpp"

#include "plugins/vcs_hosting_test_support.hpp"

#include <gtest/gtest.h>

#include <string>

namespace brevitron::vcs_kit {
namespace {

using testing::MaybeCase;

// Gives this table a suite name of its own, which the instantiation below has to repeat.
class JsonFieldTest : public testing::MaybeTableTest {};
TEST_P(JsonFieldTest, Reads) { EXPECT_EQ(GetParam().run(GetParam().input), GetParam().want); }

auto json(std::string key) {
  // The key is captured by value because the lambda outlives the call that made it.
  return [key](std::string_view s) { return json_field(s, key); };
}

// Depth decides, not order: the nested id 7 comes first in the text, yet the outer 9 is returned.
// The whole text has to parse, so a string left open at the end loses even the id 5 before it. A
// JSON null is the text "null", distinct from an absent key.
INSTANTIATE_TEST_SUITE_P(
    Table, JsonFieldTest,
    ::testing::Values(
        MaybeCase{"JsonShallowestWins", json("id"), R"({"repo": {"id": 7}, "id": 9})", "9"},
        MaybeCase{"JsonNestedWhenOnlyThere", json("id"), R"({"repo": {"id": 7}})", "7"},
        MaybeCase{"JsonSpaceBeforeColon", json("id"), R"({"id" : 5})", "5"},
        MaybeCase{"JsonEscapedQuote", json("name"), R"({"name": "say \"hi\" now"})", R"(say "hi" now)"},
        MaybeCase{"JsonNotInsideStrings", json("id"), R"({"note": "the \"id\": 3 field", "id": 4})", "4"},
        MaybeCase{"JsonEmptyString", json("name"), R"({"name": ""})", ""},
        MaybeCase{"JsonLiterals", json("draft"), R"([{"draft": false}])", "false"},
        MaybeCase{"JsonNull", json("body"), R"({"body": null})", "null"},
        MaybeCase{"JsonObjectValue", json("owner"), R"({"owner": {"login": "o"}})", R"({"login":"o"})"},
        MaybeCase{"JsonAbsent", json("id"), R"({"name": "x"})", std::nullopt},
        MaybeCase{"JsonMalformed", json("id"), R"({"id": 5, "name": "x)", std::nullopt},
        MaybeCase{"JsonTooDeep", json("id"), std::string(200, '[') + std::string(200, ']'), std::nullopt}),
    testing::maybe_case_name);

TEST(HostingLineTest, RulesAndReviewers) {
  // Ten characters pass and nine do not; "=" and "-" may mix, but a blank breaks the rule line.
  EXPECT_TRUE(is_rule_line("=====-----"));
  EXPECT_FALSE(is_rule_line("---------"));
  EXPECT_FALSE(is_rule_line("----- ----"));
  EXPECT_EQ(compact_reviewers("bob (approved), carol"), "bob(approved),carol");
  // A list with an empty entry is returned unchanged.
  EXPECT_EQ(compact_reviewers("a,,b"), "a,,b");
}

}  // namespace
}  // namespace brevitron::vcs_kit

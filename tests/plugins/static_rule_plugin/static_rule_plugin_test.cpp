#include "plugins/static_rule_plugin/static_rule_plugin.hpp"

#include "core/compression/slice_profile.hpp"
#include "plugins/plugin_test_support.hpp"

#include <gtest/gtest.h>

#include <string>

namespace brevitron {
namespace {

using testing_support::compress_once;
using testing_support::make_slice;

RuleSection tests_section() {
  RuleSection s;
  s.name = "tests";
  s.header_pattern = "^== TESTS ==$";
  s.end_pattern = "^== END ==$";
  s.include_patterns = {"FAIL", "PASS"};
  s.exclude_patterns = {"flaky"};
  s.aggregate_rules = {{"failures", std::string("FAIL"), 0}, {"lines", std::nullopt, 0}};
  return s;
}

TEST(StaticRuleTest, RegistryInstanceNeverClaims) {
  const SimpleRulePlugin plugin;
  EXPECT_FALSE(plugin.detect(make_slice("== TESTS ==\nFAIL a\n")).matched);
  const CompressResult result = compress_once(plugin, "anything\n");
  ASSERT_EQ(result.tokens.size(), 1u);
  EXPECT_EQ(result.tokens[0].text, "anything\n");
  EXPECT_FALSE(result.plugin.has_value());
  EXPECT_TRUE(SimpleRulePlugin::compile_sections({}).empty());
}

TEST(StaticRuleTest, Detect) {
  const SimpleRulePlugin plugin(StaticRuleConfig{{tests_section()}, std::nullopt});
  EXPECT_FLOAT_EQ(plugin.detect(make_slice("x\n== TESTS ==\n")).confidence, 0.75F);
  const Detection include_only = plugin.detect(make_slice("PASS a"));
  EXPECT_TRUE(include_only.matched);
  EXPECT_FLOAT_EQ(include_only.confidence, 0.45F);
  EXPECT_FALSE(plugin.detect(make_slice("nothing here")).matched);
}

TEST(StaticRuleTest, Compress) {
  RuleSection sums;
  sums.name = "sizes";
  sums.header_pattern = "^sizes:";
  sums.aggregate_rules = {{"total", std::string(R"(size=(\S+))"), AggregateRule::kSum}};
  sums.line_filter = "size=";
  RuleSection broken;
  broken.name = "broken";
  broken.header_pattern = "(unclosed";
  struct Case {
    const char* name;
    std::vector<RuleSection> sections;
    std::optional<std::string> template_text;
    std::string_view text;
    std::string_view want;
  };
  const Case cases[] = {
      {"SectionReopensAfterEnd",
       {tests_section()},
       std::nullopt,
       "FAIL before\n== TESTS ==\nPASS a\nFAIL b\nFAIL flaky c\nnoise\n== END ==\nFAIL between\n== TESTS ==\nFAIL d\n",
       "$SR|failures=3 lines=5\n[tests] PASS a\n[tests] FAIL b\n[tests] FAIL d"},
      {"SumsWithSignsAndJunk",
       {sums},
       std::nullopt,
       "sizes:\nsize=+12\nsize=-3\nsize=12kb\nother\nsize=+-1\n",
       "$SR|total=9\n[sizes] size=+12\n[sizes] size=-3\n[sizes] size=12kb\n[sizes] size=+-1"},
      {"CountsOnlyWithoutBody",
       {[] {
         RuleSection s = tests_section();
         s.include_patterns = {"NEVER"};
         return s;
       }()},
       std::nullopt,
       "== TESTS ==\nFAIL x\n",
       "$SR|failures=1 lines=1"},
      {"TemplateTwiceBody",
       {tests_section()},
       std::string("{body}\n--\n{body}\nfailed: {failures}, {unknown}"),
       "== TESTS ==\nFAIL x\n",
       "[tests] FAIL x\n--\n[tests] FAIL x\nfailed: 1, {unknown}"},
      {"NothingSelectedNothingCounted", {tests_section()}, std::nullopt, "no header here\n", "no header here\n"},
      {"BrokenHeaderNeverOpens", {broken}, std::nullopt, "(unclosed\nx\n", "(unclosed\nx\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SimpleRulePlugin plugin(StaticRuleConfig{c.sections, c.template_text});
    const CompressResult result = compress_once(plugin, c.text);
    ASSERT_EQ(result.tokens.size(), 1u);
    EXPECT_EQ(result.tokens[0].text, c.want);
  }
}

TEST(StaticRuleTest, BadPatternsAreDropped) {
  RuleSection s = tests_section();
  s.include_patterns = {"(bad", "PASS"};
  s.exclude_patterns = {"[bad"};
  s.end_pattern = "(bad";
  s.line_filter = "(bad";
  s.aggregate_rules = {{"n", std::string("(bad"), 0}};
  const std::vector<CompiledSection> compiled = SimpleRulePlugin::compile_sections({s});
  ASSERT_EQ(compiled.size(), 1u);
  EXPECT_TRUE(compiled[0].header_pattern.has_value());
  EXPECT_EQ(compiled[0].include_patterns.size(), 1u);
  EXPECT_TRUE(compiled[0].exclude_patterns.empty());
  EXPECT_FALSE(compiled[0].end_pattern.has_value());
  EXPECT_FALSE(compiled[0].line_filter.has_value());
  EXPECT_FALSE(compiled[0].aggregate_rules[0].pattern.has_value());
}

TEST(StaticRuleTest, HostileInputReturns) {
  // A rule whose pattern backtracks exponentially, over a long line that fails
  // at its end, binary bytes, and a section that is never closed.
  RuleSection s = tests_section();
  s.include_patterns = {"(a+)+$", "FAIL"};
  s.aggregate_rules = {{"sizes", std::string(R"((x|xx)+y)"), AggregateRule::kSum}};
  const SimpleRulePlugin plugin(StaticRuleConfig{{s}, std::nullopt});
  const std::string cases[] = {
      "== TESTS ==\n" + std::string(20'000, 'a') + "!\n" + std::string(20'000, 'x') + "\nFAIL last\n",
      testing_support::bytes("== TESTS ==\n\xFF\xFE\x00FAIL \x80\n"),
      "== TESTS ==\n" + std::string(1 << 20, 'F') + "AIL\n",
  };
  for (const std::string& input : cases) {
    SCOPED_TRACE(input.substr(0, 40));
    (void)plugin.detect(make_slice(input));
    const CompressResult result = compress_once(plugin, input);
    EXPECT_FALSE(result.tokens.empty());
  }
}

TEST(StaticRuleTest, PreCheckOnlyRulesOutAnEmptyRuleSet) {
  const Slice slice = make_slice("PASS a");
  const SliceProfile profile(slice.content);
  EXPECT_FALSE(SimpleRulePlugin().may_detect(slice, profile));
  const SimpleRulePlugin ruled(StaticRuleConfig{{tests_section()}, std::nullopt});
  EXPECT_TRUE(ruled.may_detect(slice, profile));
  EXPECT_TRUE(ruled.detect(slice).matched);
}

}  // namespace
}  // namespace brevitron

/*
 * Checks how path tokens in finished text are explained to the reader or undone. A
 * DictionaryManager hands out a token for a path, the test builds text around that token, and
 * append_inline_path_dictionary either adds a "[paths]" line that defines it or writes the path
 * back. Which one happens depends on how often the token is used and on the length of its path.
 * Tokens come from the same manager that is passed to the call, since the function can resolve no
 * others. Depot paths below a listed path are shortened in the same step, and
 * apply_parent_prefix_aliases is also tested alone.
 */
#include "plugins/vcs_plugin/ai_compact/ai_paths.hpp"

#include "core/common/regex.hpp"
#include "core/dictionary/dictionary_engine.hpp"
#include "core/dictionary/token_registry.hpp"

#include <gtest/gtest.h>

#include <string>

namespace brevitron::vcs {
namespace {

// At 57 characters it is long enough that four uses pay for an entry. With a token such as "$P1"
// each use saves 54 characters, 216 in all, against about 70 for the "[paths]" line.
constexpr std::string_view kLongPath = "src/services/billing/internal/handlers/invoice_handler.go";

// Breaks stand between the lines and not after the last: "M ", "$P1" and 2 give "M $P1\nM $P1".
// Zero times gives an empty string.
std::string repeat_lines(std::string_view prefix, std::string_view token, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) {
    if (i > 0) out += '\n';
    out += prefix;
    out += token;
  }
  return out;
}

TEST(AiPathsPatternTest, Compiles) { EXPECT_TRUE(p4_depot_path_re().is_match("//depot/a.c")); }

TEST(AiPathsTest, OnceUsedTokenIsWrittenBack) {
  DictionaryManager manager;
  const std::string token = manager.get_or_add_path(kLongPath);
  // Had the path come back unchanged, the text would already equal the expected result and the
  // next check would prove nothing.
  ASSERT_TRUE(token.starts_with("$P"));
  EXPECT_EQ(append_inline_path_dictionary("git status\nM " + token, &manager),
            "git status\nM " + std::string(kLongPath));
}

TEST(AiPathsTest, WrittenBackPathsCarryNoDirectoryToken) {
  DictionaryManager manager;
  std::string token;
  // Enough paths under one directory for the dictionary to store them over a directory token.
  for (const char* dir : {"api", "web"}) {
    for (int i = 0; i < 11; ++i) {
      // The token is overwritten in each round, so after 22 paths it stands for the last one,
      // web/module_10.c.
      token = manager.get_or_add_path(std::string("/home/builder/project/") + dir + "/module_" + std::to_string(i) + ".c");
    }
  }
  // Confirms the set-up: the stored path must really hold a directory token, or the check below
  // would not test that such a token is resolved as well.
  ASSERT_NE(manager.snapshot().paths.find(token)->find("$D"), std::string::npos);
  EXPECT_EQ(append_inline_path_dictionary("M " + token, &manager), "M /home/builder/project/web/module_10.c");
}

TEST(AiPathsTest, ShortPathIsExpandedWhenTheLineDoesNotPay) {
  DictionaryManager manager;
  // Written out twice, the 10 characters cost 20. A line such as "[paths] $P1=src/ab/c.c" costs 22
  // before the two tokens are counted.
  const std::string token = manager.get_or_add_path("src/ab/c.c");
  EXPECT_EQ(append_inline_path_dictionary("x " + token + "\ny " + token, &manager), "x src/ab/c.c\ny src/ab/c.c");
}

TEST(AiPathsTest, LineGoesAfterTheCommandLine) {
  DictionaryManager manager;
  const std::string token = manager.get_or_add_path(kLongPath);
  const std::string body = repeat_lines("M ", token, 4);
  const std::string line = "[paths] " + token + "=" + std::string(kLongPath);
  EXPECT_EQ(append_inline_path_dictionary("git status\n" + body, &manager), "git status\n" + line + "\n" + body);
  // Without a command line at the head the line comes first; leading breaks go.
  EXPECT_EQ(append_inline_path_dictionary("\r\n\n" + body, &manager), line + "\n" + body);
}

TEST(AiPathsTest, EntriesAreOrderedByTokenNumber) {
  DictionaryManager manager;
  const std::string first = manager.get_or_add_path(kLongPath);
  const std::string second = manager.get_or_add_path("lib/platform/storage/adapters/postgres_adapter.go");
  // The later token is used first in the text, so an order by first appearance would put the
  // entries the other way round.
  const std::string text = repeat_lines("M ", second, 4) + "\n" + repeat_lines("A ", first, 4);
  const std::string out = append_inline_path_dictionary(text, &manager);
  const std::size_t a = out.find(first + "=");
  const std::size_t b = out.find(second + "=");
  // Both positions are checked before they are compared, because npos is the largest size_t and a
  // missing second entry would let the order check pass.
  ASSERT_NE(a, std::string::npos) << out;
  ASSERT_NE(b, std::string::npos) << out;
  EXPECT_LT(a, b);
  EXPECT_NE(out.find("; "), std::string::npos);
}

// A short relative directory named a few times costs less written out than
// through a token and its entry: the finished output would write it back in
// place of every token, the "[paths]" line's key too ("src/net=src/net").
TEST(AiPathsTest, AnEntryThatDoesNotPayIsWrittenBack) {
  DictionaryManager manager;
  const std::string token = manager.get_or_add_path("src/net");
  const std::string text = repeat_lines("M ", token + "/a.go", 3);
  EXPECT_EQ(append_inline_path_dictionary(text, &manager), "M src/net/a.go\nM src/net/a.go\nM src/net/a.go");
}

TEST(AiPathsTest, TokenFollowedByWordCharacterIsNoUse) {
  DictionaryManager manager;
  const std::string token = manager.get_or_add_path(kLongPath);
  // All three stay as they are, the one before the hyphen too. Had "-x" counted as an end, that
  // token would have one use and its path would be written back.
  const std::string text = "a " + token + "_old\nb " + token + "-x\nc " + token + "9";
  EXPECT_EQ(append_inline_path_dictionary(text, &manager), text);
}

TEST(AiPathsTest, DepotPathsUnderAListedPathUseItsToken) {
  DictionaryManager manager;
  const std::string listed = "//depot/projects/main/src/components";
  const std::string token = manager.get_or_add_path(listed);
  // The second depot path shares the listed text but goes on with "x" instead of a slash, so it is
  // another directory and must not be aliased.
  const std::string text = repeat_lines("... ", token, 3) + "\n//depot/projects/main/src/components/a.c#3" +
                           "\n//depot/projects/main/src/componentsx/b.c#1";
  const std::string out = append_inline_path_dictionary(text, &manager);
  EXPECT_NE(out.find("\n" + token + "/a.c#3"), std::string::npos) << out;
  EXPECT_NE(out.find("\n//depot/projects/main/src/componentsx/b.c#1"), std::string::npos) << out;
  EXPECT_TRUE(out.starts_with("[paths] " + token + "=" + listed + "\n")) << out;
}

TEST(AiPathsTest, UnchangedWithoutAManagerOrKnownTokens) {
  EXPECT_EQ(append_inline_path_dictionary("\n\nM $P1\nM $P1", nullptr), "\n\nM $P1\nM $P1");
  DictionaryManager manager;
  // Leading breaks stay as well: with nothing to define, the text is returned untouched.
  EXPECT_EQ(append_inline_path_dictionary("\nM $P77\nM $P77\nM $P5", &manager), "\nM $P77\nM $P77\nM $P5");
}

TEST(ParentPrefixAliasTest, LongestPathClaimsFirst) {
  // The shorter path is listed first on purpose. Taken in that order, "//d/a/b/c.c" would become
  // "$P1/b/c.c" instead of "$P2/c.c".
  const std::vector<PathEntry> entries = {{"$P1", "//d/a"}, {"$P2", "//d/a/b"}};
  EXPECT_EQ(apply_parent_prefix_aliases("//d/a/b/c.c //d/a/x.c //d/a //d/ab", entries),
            "$P2/c.c $P1/x.c $P1 //d/ab");
}

TEST(AiPathsTest, HostileTextReturns) {
  DictionaryManager manager;
  const std::string token = manager.get_or_add_path(kLongPath);
  // 262,144 dollar signs, each a possible token start, come before two real tokens with broken
  // bytes between them.
  std::string text(1 << 18, '$');
  text += token + std::string("\xff\xfe", 2) + token;
  EXPECT_FALSE(append_inline_path_dictionary(text, &manager).empty());
}

}  // namespace
}  // namespace brevitron::vcs

/*
 * Checks how a Dictionary turns tokens back into text. A small sample dictionary feeds the tests
 * of single tokens, of tokens inside text and of the reading variant, which leaves out macros
 * without a notable message. Further tests build self-referring or chained entries to pin down
 * when repeated expansion stops, either after ten passes or when an ExpansionBudget runs out. The
 * budget is never passed to a lookup: it applies to the lookups made while the object is in scope.
 */
#include "core/dictionary/dictionary_engine.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace brevitron {
namespace {

Dictionary sample_dictionary() {
  Dictionary d;
  // Stored over a directory token, so a full expansion needs two levels: first $D1/main.c, then
  // the complete path.
  d.paths.insert_or_assign("$P1", "$D1/main.c");
  d.paths.insert_or_assign("$P2", "/srv/app");
  d.directories.insert_or_assign("$D1", "/home/dev/project/src");
  d.packages.insert_or_assign("$PK1", "serde_json");
  d.macros.insert_or_assign("$M1", "cycle $M1");
  d.macros.insert_or_assign("$M5", "line with $P1 inside");
  d.flags.insert_or_assign("$C1", "gcc -O2 -c main.c");
  // Only these maps are consulted; the carried ones are never looked at.
  d.files.insert_or_assign("$F1", "never");
  d.aliases.insert_or_assign("$A1", "never");
  return d;
}

// Both results are nullopt when the token has no entry; one_level is the stored value with its
// inner tokens untouched.
struct ResolveCase {
  const char* name;
  std::string_view token;
  std::optional<std::string> one_level;
  std::optional<std::string> full;
};

// The argument must be exactly one token. $M5 shows the difference in depth: one level leaves $P1
// in the line, while the full form goes on through $P1 and $D1.
TEST(DictionaryResolveTest, Tokens) {
  const Dictionary d = sample_dictionary();
  const ResolveCase cases[] = {
      {"PathOverDirectory", "$P1", "$D1/main.c", "/home/dev/project/src/main.c"},
      {"PlainPath", "$P2", "/srv/app", "/srv/app"},
      {"Directory", "$D1", "/home/dev/project/src", "/home/dev/project/src"},
      {"Package", "$PK1", "serde_json", "serde_json"},
      {"Command", "$C1", "gcc -O2 -c main.c", "gcc -O2 -c main.c"},
      {"MacroHoldingAPath", "$M5", "line with $P1 inside", "line with /home/dev/project/src/main.c inside"},
      {"Unknown", "$P9", std::nullopt, std::nullopt},
      // Looked up only among packages, although "$P2" exists.
      {"PackageNeverFallsBackToPaths", "$PK2", std::nullopt, std::nullopt},
      {"BarePrefix", "$PK", std::nullopt, std::nullopt},
      {"LoneDollar", "$", std::nullopt, std::nullopt},
      {"Empty", "", std::nullopt, std::nullopt},
      {"NoDollar", "P1", std::nullopt, std::nullopt},
      {"NoCategory", "$X1", std::nullopt, std::nullopt},
      {"CarriedMapsAreNotConsulted", "$F1", std::nullopt, std::nullopt},
      {"LongerTokenIsAnotherToken", "$P1x", std::nullopt, std::nullopt},
  };
  for (const ResolveCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(d.resolve_one_level(c.token), c.one_level);
    EXPECT_EQ(d.resolve(c.token), c.full);
  }
}

struct TextCase {
  const char* name;
  std::string_view text;
  std::string_view want;
};

// A token inside text ends where no letter, digit or underscore follows. So "$P1é" is left alone,
// while a slash, a dot, another dollar or the stray byte \xfe ends the token and is kept behind
// the expansion. Tokens without an entry stay as written.
TEST(DictionaryResolveTest, ResolveOrSelf) {
  const Dictionary d = sample_dictionary();
  const TextCase cases[] = {
      {"InText", "see $P1:12", "see /home/dev/project/src/main.c:12"},
      {"NoCategory", "cost $5", "cost $5"},
      {"PlainText", "plain text", "plain text"},
      {"Empty", "", ""},
      {"GluedLetter", "$P1x", "$P1x"},
      {"GluedUnderscore", "$P1_", "$P1_"},
      {"GluedUnicodeLetter", "$P1é", "$P1é"},
      {"Slash", "$P1/", "/home/dev/project/src/main.c/"},
      {"Dot", "$P1.", "/home/dev/project/src/main.c."},
      {"DoubleDollar", "$$P1", "$/home/dev/project/src/main.c"},
      {"TrailingDollar", "$P2$", "/srv/app$"},
      {"PackageNotPath", "$PK2 $P2", "$PK2 /srv/app"},
      {"UnknownStays", "$P9 and $M9", "$P9 and $M9"},
      {"InvalidUtf8Kept", "\xff$P2\xfe", "\xff/srv/app\xfe"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(d.resolve_or_self(c.text), c.want);
  }
}

TEST(DictionaryResolveTest, ExpansionStopsAfterTenPasses) {
  Dictionary d;
  d.macros.insert_or_assign("$M1", "$M1");
  EXPECT_EQ(d.resolve_recursive("$M1"), "$M1");
  Dictionary chain;
  // Twenty links are more than ten passes can follow: $M1 moves on by one number per pass and
  // halts at $M11, still a token.
  for (int i = 1; i <= 20; ++i) chain.macros.insert_or_assign("$M" + std::to_string(i), "$M" + std::to_string(i + 1));
  EXPECT_EQ(chain.resolve_recursive("$M1"), "$M11");
  // resolve takes one level before the ten passes.
  EXPECT_EQ(chain.resolve("$M1"), "$M12");
  // A growing cycle stops too.
  Dictionary growing;
  // The 8-byte value replaces a 3-byte token. Ten passes replace 1, 2, 4 and so on up to 512
  // references, 1023 in total, so the text ends at 5118 bytes.
  growing.macros.insert_or_assign("$M1", "x$M1 $M1");
  // Every pass doubles the references: 3 bytes + 5 bytes per replaced reference, 1023 of them.
  EXPECT_EQ(growing.resolve_recursive("$M1").size(), 3u + 5u * 1023);
}

// A macro is kept only if its text passes is_semantic_macro. A dropped one leaves nothing in its
// place, so the spaces around it remain, and a single closing notice carries the total.
TEST(DictionaryResolveTest, ReadingVariant) {
  const auto with_macro = [](std::string value) {
    Dictionary d = sample_dictionary();
    d.macros.insert_or_assign("$M2", std::move(value));
    return d;
  };
  const Dictionary ok = with_macro("Build OK");
  EXPECT_EQ(ok.resolve_for_ai("a $M2 b"), "a  b\n... [Brevitron AI Mode: Skipped 1 noise events] ...\n");
  EXPECT_EQ(ok.resolve_for_ai("$M2 $M2"), " \n... [Brevitron AI Mode: Skipped 2 noise events] ...\n");
  const Dictionary failed = with_macro("Build FAILED");
  EXPECT_EQ(failed.resolve_for_ai("a $M2 b"), "a Build FAILED b");
  // Directory tokens stay, so rewritten paths keep their short form.
  EXPECT_EQ(ok.resolve_for_ai("at $P1 and $D1"), "at $D1/main.c and $D1");
  // An unknown macro and a lone dollar stay in the text and are not counted as skipped, so no
  // notice follows.
  EXPECT_EQ(ok.resolve_for_ai("$PK1 $C1 $M9 $"), "serde_json gcc -O2 -c main.c $M9 $");
  // A kept macro's own references are expanded by the next pass; dropped ones are counted in every pass.
  Dictionary nested = sample_dictionary();
  nested.macros.insert_or_assign("$M2", "error in $M3");
  nested.macros.insert_or_assign("$M3", "quiet detail");
  EXPECT_EQ(nested.resolve_for_ai("$M2"), "error in \n... [Brevitron AI Mode: Skipped 1 noise events] ...\n");
}

// Letter case is ignored, and other non-ASCII text does not get in the way. "errno" is not enough
// to count as an error, and the dotted capital in "WARNİNG" is not taken for a plain I.
TEST(DictionaryResolveTest, SemanticMacro) {
  const struct {
    std::string_view text;
    bool want;
  } cases[] = {
      {"compile ERROR here", true}, {"Test Failed", true},  {"NullPointerException", true},
      {"WARNING: unused", true},    {"Build OK", false},    {"", false},
      {"ÜBER FAILURE", true},       {"errno 5", false},     {"WARNİNG", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(is_semantic_macro(c.text), c.want);
  }
}

TEST(ExpansionBudgetTest, BoundsWhatExpansionAdds) {
  Dictionary d;
  d.macros.insert_or_assign("$M1", "x$M1 $M1");  // every pass doubles the references
  d.paths.insert_or_assign("$P1", "/a/long/directory/of/the/project");
  // Taken before a budget exists, as the yardstick for the case with ample room.
  const std::string unbounded = d.resolve_recursive("$M1");
  struct Case {
    const char* name;
    std::size_t budget;
    std::string text;
    std::string want;  // empty: only the size bound is checked
  };
  // The path is 32 bytes against 3 for its token, so each replacement costs 29. Of 31 bytes, 2
  // remain after the first, and the second $P1 stays as it is. A replacement is made whole or not
  // at all.
  const Case cases[] = {
      {"NoRoomKeepsTheText", 0, "see $M1 and $P1", "see $M1 and $P1"},
      {"RoomForOnePath", 31, "$P1 and $P1", "/a/long/directory/of/the/project and $P1"},
      {"CycleStopsAtTheBudget", 1000, "$M1", ""},
      {"EnoughRoomChangesNothing", 1 << 20, "$M1", unbounded},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Constructed anew in each round, so no case inherits what an earlier one spent.
    const ExpansionBudget budget(c.budget);
    const std::string got = d.resolve_recursive(c.text);
    EXPECT_LE(got.size(), c.text.size() + c.budget);
    if (!c.want.empty()) {
      EXPECT_EQ(got, c.want);
    }
  }
}

TEST(ExpansionBudgetTest, SharedByEveryLookupOfTheThreadAndRestored) {
  Dictionary d;
  d.paths.insert_or_assign("$P1", "/home/dev/project");  // adds 14 bytes
  {
    const ExpansionBudget outer(20);
    EXPECT_EQ(d.resolve("$P1"), "/home/dev/project");
    // 6 bytes left: the second lookup finds no room, as if there were no entry.
    EXPECT_EQ(d.resolve("$P1"), std::nullopt);
    // A refused lookup shows up here as unchanged text, where resolve returns nullopt.
    EXPECT_EQ(d.resolve_or_self("at $P1"), "at $P1");
    {
      // The inner budget stands in for the outer one rather than adding to it. When it goes out of
      // scope the outer's 6 bytes apply again, too few for the 14 needed; if the inner's unused 86
      // carried over, the lookup after the block would succeed.
      const ExpansionBudget inner(100);
      EXPECT_EQ(d.resolve("$P1"), "/home/dev/project");
    }
    EXPECT_EQ(d.resolve("$P1"), std::nullopt);
  }
  // Without a budget nothing is bounded.
  EXPECT_EQ(d.resolve("$P1"), "/home/dev/project");
  // With no budget in scope even a charge of 2^40 bytes is granted.
  EXPECT_TRUE(ExpansionBudget::charge(std::size_t{1} << 40));
}

}  // namespace
}  // namespace brevitron

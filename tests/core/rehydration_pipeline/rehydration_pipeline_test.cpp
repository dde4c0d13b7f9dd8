/*
 * Checks how a RehydrationPipeline turns a compressed token list and a dictionary back into text.
 * The small builders at the top make the dictionary and the CompressionOutput, and a helper runs
 * them through a lenient pipeline without plugins; tests that need strict mode, plugins, metrics
 * or piecewise output build their own pipeline. FakePlugin stands in for real plugins where their
 * order, their dictionary or an exception matters. Expected strings mostly end in a line feed the
 * input lacks, because the full pipeline closes a non-empty text with one, while expanding tokens
 * alone does not. The tests share no mutable state, so their order is free.
 */
#include "core/rehydration_pipeline/rehydration_pipeline.hpp"

#include "core/compression/plugin.hpp"
#include "core/dictionary/dictionary_engine.hpp"
#include "support/metrics_probe.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brevitron {
namespace {

// Records the order of decompress calls and optionally rewrites the text.
class FakePlugin final : public Plugin {
 public:
  using Rewrite = std::function<std::string(std::string_view, const Dictionary&)>;
  // The calls vector is borrowed, not owned: declare it before the pipeline that takes the plugin,
  // so that it outlives it. Pass null when the order of calls does not matter.
  FakePlugin(std::string name, std::uint8_t priority, std::vector<std::string>* calls, Rewrite rewrite = {})
      : name_(std::move(name)), priority_(priority), calls_(calls), rewrite_(std::move(rewrite)) {}

  // The view points into name_, so it is good only while the plugin lives; copy it to keep it
  // longer.
  std::string_view name() const override { return name_; }
  std::uint8_t priority() const override { return priority_; }
  Detection detect(const Slice& /*slice*/) const override { return {}; }
  PluginResult compress(const Slice& /*slice*/, const DictionaryEngine& /*dict*/, DedupEngine& /*dedup*/,
                        Arena& /*arena*/) const override {
    // Rehydration goes through restore alone, so compress answers with an error; a test that
    // reached it by mistake would get a failure rather than an empty result.
    return std::unexpected(ExecutionError::other("not used in these tests"));
  }
  std::optional<std::string> restore(std::string_view text, const Dictionary& dict) const override {
    // The name is recorded before the rewrite runs, so a call is still counted when the rewrite
    // throws or when there is none.
    if (calls_ != nullptr) calls_->push_back(name_);
    // Calling an empty std::function would throw std::bad_function_call, so a plugin without a
    // rewrite returns nullopt instead.
    if (!rewrite_) return std::nullopt;
    return rewrite_(text, dict);
  }

 private:
  std::string name_;
  std::uint8_t priority_;
  std::vector<std::string>* calls_;
  Rewrite rewrite_;
};

// Leaves the output's own dictionary at its default. A test that wants one there sets it
// afterwards, as EveryStageUsesThePipelinesDictionary does.
CompressionOutput output_of(TokenList tokens, std::optional<std::string> base_timestamp = std::nullopt) {
  CompressionOutput out;
  out.tokens = std::move(tokens);
  out.metadata.base_timestamp = std::move(base_timestamp);
  return out;
}

CompressionOutput text_output(std::string text) { return output_of({Token::make_text(std::move(text))}); }

// Files each entry in the table its token's prefix selects. A token given twice keeps its later
// value, and a token with none of the tested prefixes lands in flags.
Dictionary dictionary_with(std::initializer_list<std::pair<std::string, std::string>> entries) {
  Dictionary d;
  for (const auto& [token, value] : entries) {
    // This must be tested before "$P": "$PK3" starts with "$P" as well and would otherwise be
    // stored among the paths.
    if (token.starts_with("$PK")) {
      d.packages.insert_or_assign(token, value);
    } else if (token.starts_with("$P")) {
      d.paths.insert_or_assign(token, value);
    } else if (token.starts_with("$D")) {
      d.directories.insert_or_assign(token, value);
    } else if (token.starts_with("$M")) {
      d.macros.insert_or_assign(token, value);
    } else {
      d.flags.insert_or_assign(token, value);
    }
  }
  return d;
}

// Builds a fresh pipeline for each call, so table rows cannot influence one another. Being
// lenient, it leaves an unknown reference in the text instead of returning an error.
std::string rehydrated(const Dictionary& dict, const CompressionOutput& output, bool ai_mode = false) {
  RehydrationPipeline pipeline(dict, PluginList{}, /*lenient=*/true);
  auto text = pipeline.rehydrate_with(output, ai_mode);
  EXPECT_TRUE(text.has_value());
  // EXPECT_TRUE does not stop the helper, so the fallback lets a failed result reach the caller's
  // comparison as an empty string instead of reading a value that is not there.
  return text.value_or("");
}

// A and C share priority 150 and are added with B and D between them, so only a stable sort is
// sure to keep A ahead of C. Lower numbers run first: B (0), D (80), A, C.
TEST(RehydrationPipelineTest, DecompressRunsInStablePriorityOrder) {
  std::vector<std::string> calls;
  const auto append_name = [](std::string name) {
    return [name](std::string_view text, const Dictionary&) { return std::string(text) + name; };
  };
  PluginList plugins;
  plugins.push_back(std::make_unique<FakePlugin>("A", 150, &calls, append_name("A")));
  plugins.push_back(std::make_unique<FakePlugin>("B", 0, &calls, append_name("B")));
  plugins.push_back(std::make_unique<FakePlugin>("C", 150, &calls, append_name("C")));
  plugins.push_back(std::make_unique<FakePlugin>("D", 80, &calls, append_name("D")));
  RehydrationPipeline pipeline(Dictionary{}, std::move(plugins), /*lenient=*/true);
  std::vector<std::string> order;
  for (const auto& plugin : pipeline.plugins()) order.emplace_back(plugin->name());
  EXPECT_EQ(order, (std::vector<std::string>{"B", "D", "A", "C"}));
  // A plugin that declares no record shapes sees the whole text as the
  // previous one left it (its line ends read first).
  EXPECT_EQ(pipeline.rehydrate(text_output("x:")), "x:\nBDAC\n");
  // One rehydrate call restores through each plugin exactly once, in the order that plugins()
  // shows.
  EXPECT_EQ(calls, (std::vector<std::string>{"B", "D", "A", "C"}));
}

// Gives the pipeline and the output different values for $P1 and looks the token up in three
// places: a reference token, a text token and a plugin. A stage that read the output's dictionary
// would print /output/path.
TEST(RehydrationPipelineTest, EveryStageUsesThePipelinesDictionary) {
  const Dictionary own = dictionary_with({{"$P1", "/own/path/x"}});
  CompressionOutput output = output_of({Token::make_ref("$P1"), Token::make_text(" $P1 ")});
  output.dictionary = dictionary_with({{"$P1", "/output/path"}});
  PluginList plugins;
  plugins.push_back(std::make_unique<FakePlugin>("p", 10, nullptr, [](std::string_view text, const Dictionary& d) {
    return std::string(text) + d.resolve("$P1").value_or("?");
  }));
  RehydrationPipeline pipeline(own, std::move(plugins), /*lenient=*/false);
  // The first line is the reference and the expanded text. A line feed closes it before the plugin
  // runs, so the plugin's own lookup starts a second line, which is closed in turn.
  EXPECT_EQ(pipeline.rehydrate(output), "/own/path/x /own/path/x \n/own/path/x\n");
}

TEST(RehydrationPipelineTest, TokensToText) {
  // $M1 holds references itself, so its expansion has to go on into the value it was replaced by.
  const Dictionary dict = dictionary_with({{"$P1", "/src/x"}, {"$M1", "$P1 twice $P1"}});
  RehydrationPipeline pipeline(dict, PluginList{}, /*lenient=*/true);
  const TokenList tokens = {Token::make_text("a "), Token::make_ref("$P1"),
                            Token::make_marker(MarkerKind::kStackFrame, "at f()")};
  // The tokens are joined with nothing between them and no final line feed; the marker contributes
  // its text as it stands.
  EXPECT_EQ(pipeline.rehydrate_tokens_with(tokens, false), "a /src/xat f()");
  EXPECT_EQ(pipeline.rehydrate_tokens_with({Token::make_ref("$M1")}, false), "/src/x twice /src/x");
  // A reference token with more than one reference in it is expanded like any text.
  EXPECT_EQ(pipeline.rehydrate_tokens_with({Token::make_ref("$P1 and $P1")}, false), "/src/x and /src/x");
  EXPECT_EQ(pipeline.rehydrate_tokens_with({}, false), "");
  // The pipeline's own stages add nothing to an empty text.
  EXPECT_EQ(pipeline.rehydrate(output_of({})), "");
}

// One input for both modes. lenient_text is also what strict mode must return when it succeeds.
struct StrictCase {
  const char* name;
  TokenList tokens;
  bool ai_mode;
  std::string lenient_text;
  std::string strict_error;  // empty: strict mode succeeds with the same text
};

TEST(RehydrationPipelineTest, LenientAndStrict) {
  // $D7 is left undefined on purpose: $P2 resolves, but its value holds a reference that does not.
  // Strict mode reports a failure inside a reference token as a dictionary error naming the inner
  // token, and one left in plain text as an unknown token.
  const Dictionary dict = dictionary_with({{"$P1", "/src/x"}, {"$P2", "$D7/y.c"}, {"$P3", "/three/x.c"}});
  const StrictCase cases[] = {
      {"MissingRef", {Token::make_ref("$P9")}, false, "$P9\n", "E_REHYDRATION_DICT_RESOLUTION_FAILED:$P9"},
      {"RefValueHoldsMissingToken", {Token::make_ref("$P2")}, false, "$D7/y.c\n",
       "E_REHYDRATION_DICT_RESOLUTION_FAILED:$D7"},
      // The reading form leaves directory tokens in place on purpose.
      {"ReadingFormPassesOverDirectories", {Token::make_ref("$P2"), Token::make_text(" $D4 error")}, true,
       "$D7/y.c $D4 error\n", ""},
      {"MissingInText", {Token::make_text("cost $M12 total")}, false, "cost $M12 total\n",
       "E_REHYDRATION_UNKNOWN_TOKEN:$M12"},
      {"FirstUnresolvedIsReported", {Token::make_text("$HOME $P12abc $C3 $M4")}, false, "$HOME $P12abc $C3 $M4\n",
       "E_REHYDRATION_UNKNOWN_TOKEN:$C3"},
      {"NotReferenceShaped", {Token::make_text("$HOME $P12abc $PK $p1 $P_1 $X1 $ 5 $")}, false,
       "$HOME $P12abc $PK $p1 $P_1 $X1 $ 5 $\n", ""},
      {"TextTokenExpandedInTheSecondPass", {Token::make_text("at $P3:4")}, false, "at /three/x.c:4\n", ""},
  };
  for (const StrictCase& c : cases) {
    SCOPED_TRACE(c.name);
    const CompressionOutput output = output_of(c.tokens);
    RehydrationPipeline lenient(dict, PluginList{}, /*lenient=*/true);
    EXPECT_EQ(lenient.rehydrate_with(output, c.ai_mode), c.lenient_text);
    RehydrationPipeline strict(dict, PluginList{}, /*lenient=*/false);
    const RehydrationResult result = strict.rehydrate_with(output, c.ai_mode);
    if (c.strict_error.empty()) {
      EXPECT_EQ(result, c.lenient_text);
    } else {
      // Must be an ASSERT: error() may be read only when the result holds no value. A failure here
      // ends the test, so later rows do not run.
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error().display(), c.strict_error);
    }
  }
}

TEST(RehydrationPipelineTest, PipelineTag) {
  // The dictionary is empty in each row, so the tag is expanded by a fixed rule and not by lookup.
  // A leading \x10 byte marks a literal line: the byte is dropped and the rest is left alone.
  const struct {
    std::string_view text;
    std::string_view want;
  } cases[] = {
      // Only where the timestamp converter writes it: at a line's head, or
      // after its relative time, followed by a blank or the line's end.
      {"$PL started", "[Pipeline] started\n"},
      {"$PL\nnext", "[Pipeline]\nnext\n"},
      {"x\n[T+12ms] $PL go", "x\n[T+12ms] [Pipeline] go\n"},
      {"Step $PL one$PL", "Step $PL one$PL\n"},
      {"$PL: done", "$PL: done\n"},
      {"$PL-x", "$PL-x\n"},
      {"$$PL", "$$PL\n"},
      {"$PLATFORM is set", "$PLATFORM is set\n"},
      {"$PL_ID $PL9 $PLx", "$PL_ID $PL9 $PLx\n"},
      // A literal line is the user's own text.
      {"\x10$PL started", "$PL started\n"},
      {"no tag here", "no tag here\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(rehydrated(Dictionary{}, text_output(std::string(c.text))), c.want);
  }
}

TEST(RehydrationPipelineTest, FuzzyDupLines) {
  // The odd spacing in $M1 shows that a patch replaces words and keeps the blanks around them. $M2
  // separates its words with non-ASCII spaces, and $M4 reaches $M1 through one more reference. $M3
  // and $M9 stay undefined for the rows that need an unknown base.
  const Dictionary dict = dictionary_with({{"$M1", "  a b c  "}, {"$M2", "x\u00a0y\u3000z"}, {"$M4", "$M1"}});
  // Word indexes count from 0, so patch=1:b->X turns "  a b c  " into "  a X c  ". An item that
  // cannot be read or points past the last word is skipped and the base still replaces the line;
  // 18446744073709551616 is 2^64, one more than 64 bits hold. A leading plus is accepted, which
  // text::parse_decimal refuses, so handing it the index unchanged would break PlusSign.
  const struct {
    const char* name;
    std::string_view text;
    std::string_view want;
  } cases[] = {
      {"Patch", "// [FUZZY_DUP] base=$M1, patch=1:b->X", "  a X c  \n"},
      {"OldWordNotCompared", "// [FUZZY_DUP] base=$M1, patch=1:zzz->X", "  a X c  \n"},
      {"IndexBeyondWords", "// [FUZZY_DUP] base=$M1, patch=3:c->X", "  a b c  \n"},
      {"IndexNotANumber", "// [FUZZY_DUP] base=$M1, patch=x:b->X", "  a b c  \n"},
      {"NoColon", "// [FUZZY_DUP] base=$M1, patch=1b->X", "  a b c  \n"},
      {"TwoArrows", "// [FUZZY_DUP] base=$M1, patch=1:b->X->Y", "  a b c  \n"},
      {"IndexTooLarge", "// [FUZZY_DUP] base=$M1, patch=18446744073709551616:a->X", "  a b c  \n"},
      {"PlusSign", "// [FUZZY_DUP] base=$M1, patch=+2:c->X", "  a b X  \n"},
      {"SeveralItemsLaterWins", "// [FUZZY_DUP] base=$M1, patch=0:a->P,2:c->Q,0:a->R", "  R b Q  \n"},
      {"LaterFieldWins", "// [FUZZY_DUP] base=$M9, base=$M1, patch=0:a->Z, patch=2:c->W", "  a b W  \n"},
      {"UnicodeWhiteSpaceSeparatesWords", "// [FUZZY_DUP] base=$M2, patch=1:y->Y,2:z->Z", "x\u00a0Y\u3000Z\n"},
      {"NestedBase", "// [FUZZY_DUP] base=$M4, patch=0:a->N", "  N b c  \n"},
      {"NoPatchGivesTheBase", "text before // [FUZZY_DUP] base=$M1", "  a b c  \n"},
      {"UnknownBaseIsNotEmpty", "// [FUZZY_DUP] base=$M3", "$M3\n"},
      {"NoBaseKeepsTheLine", "text // [FUZZY_DUP] patch=0:a->b", "text // [FUZZY_DUP] patch=0:a->b\n"},
      {"EmptyBaseKeepsTheLine", "// [FUZZY_DUP] base=, patch=0:a->b", "// [FUZZY_DUP] base=, patch=0:a->b\n"},
      {"CrLfEverywhere", "x\r\ny\r\n// [FUZZY_DUP] base=$M1, patch=1:b->X\r\nlast", "x\ny\n  a X c  \nlast\n"},
      {"LiteralLineIsNotRead", "\x10// [FUZZY_DUP] base=$M1", "// [FUZZY_DUP] base=$M1\n"},
      {"WithoutMarkerOnlyLineEnds", "x\r\ny", "x\ny\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(rehydrated(dict, text_output(std::string(c.text))), c.want);
  }
}

TEST(RehydrationPipelineTest, ReadingModeFiltersLinesAndNotesTheBase) {
  // The error line keeps one neighbour on each side, ok and ok2. The two lines after that, x and
  // y, form the skipped run, which is noted even though it ends the text.
  const CompressionOutput plain = text_output("ok\ncompile error\nok2\nx\ny");
  const std::string filtered = "ok\ncompile error\nok2\n... [Brevitron AI Mode: Skipped 2 normal build lines] ...\n";
  EXPECT_EQ(rehydrated(Dictionary{}, plain, /*ai_mode=*/true), filtered);

  CompressionOutput stamped = plain;
  stamped.metadata.base_timestamp = "2024-01-01T00:00:00Z";
  // The note stands ahead of the filtered text with a blank line after it, and does not change the
  // count of skipped lines.
  EXPECT_EQ(rehydrated(Dictionary{}, stamped, /*ai_mode=*/true),
            "Note: [T+Xms] are relative to Base Timestamp 2024-01-01T00:00:00Z\n\n" + filtered);
  // The plain form never writes the note or filters.
  EXPECT_EQ(rehydrated(Dictionary{}, stamped), "ok\ncompile error\nok2\nx\ny\n");
}

TEST(RehydrationPipelineTest, ReadingModeLineFilter) {
  // $D1 is defined here, yet the reading form still prints $D1/main.c: directory tokens stay
  // because of the mode, not because a lookup fails. $M1 is the noise macro, which vanishes from
  // its line and is counted in the closing note.
  const Dictionary dict = dictionary_with({{"$M1", "Build OK"}, {"$P1", "$D1/main.c"}, {"$D1", "/home/dev/src"}});
  // An error or warning line keeps its neighbours, so LeadingRun skips a and b but keeps c before
  // FATAL. Status lines are kept without neighbours, so x is skipped right before "On branch
  // main". The colon decides for directory entries: "$D1: /home" is kept, "$D1 /home" is not.
  const struct {
    const char* name;
    std::string_view text;
    std::string_view want;
  } cases[] = {
      {"Empty", "", ""},
      {"LeadingRun", "a\nb\nc\nFATAL: out of memory",
       "... [Brevitron AI Mode: Skipped 2 normal build lines] ...\nc\nFATAL: out of memory\n"},
      {"StatusLines", "x\nOn branch main\ny\nExit Code 2\nz\nBuild took 3s (耗时)",
       "... [Brevitron AI Mode: Skipped 1 normal build lines] ...\nOn branch main\n"
       "... [Brevitron AI Mode: Skipped 1 normal build lines] ...\nExit Code 2\n"
       "... [Brevitron AI Mode: Skipped 1 normal build lines] ...\nBuild took 3s (耗时)\n"},
      {"StructureLines", "========== done\n[Directories]\n$D1: /home\n$D1 /home\nNote: [T+5ms] start",
       "========== done\n[Directories]\n$D1: /home\n"
       "... [Brevitron AI Mode: Skipped 1 normal build lines] ...\nNote: [T+5ms] start\n"},
      // Dropped macros leave a note that passes the filter itself; directory tokens stay.
      {"NoiseMacroAndDirectoryPath", "step $M1\nerror at $P1",
       "step \nerror at $D1/main.c\n... [Brevitron AI Mode: Skipped 1 noise events] ...\n"},
      {"CrLfAndContext", "one\r\ntwo warning\r\nthree\r\nfour", "one\ntwo warning\nthree\n"
                                                                "... [Brevitron AI Mode: Skipped 1 normal build lines] ...\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(rehydrated(dict, text_output(std::string(c.text)), /*ai_mode=*/true), c.want);
  }
}

// The function takes no dictionary: it returns the first token still shaped like a reference, so
// it makes sense only on text that has already been expanded. A candidate with a letter, digit or
// underscore running on after it is passed over and the search goes on, as in "a$P1b $M3", which
// gives $M3.
TEST(FindUnresolvedDictTokenTest, Table) {
  const struct {
    std::string_view text;
    bool ai_mode;
    std::optional<std::string> want;
  } cases[] = {
      {"$P12", false, "$P12"},
      {"x $PK3.", false, "$PK3"},
      {"$M7 $C2", false, "$M7"},
      {"at $D4/x", false, "$D4"},
      {"at $D4/x then $C2", true, "$C2"},
      {"at $D4/x", true, std::nullopt},
      {"$P12a $P_1 $PK $X1 $p1 $", false, std::nullopt},
      {"a$P1b $M3", false, "$M3"},
      {"$$P1", false, "$P1"},
      {"", false, std::nullopt},
      {"cost $5", false, std::nullopt},
      // Only ASCII continues the run here.
      {"$P1\u00e9", false, "$P1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(find_unresolved_dict_token(c.text, c.ai_mode), c.want);
  }
}

TEST(RehydrationPipelineTest, InlinePathBlockWinsOverTheRunsDictionary) {
  Dictionary dict;
  // Deliberately the same token as in the inline block below, with another value, so the result
  // shows which of the two was used on each line.
  dict.paths.insert_or_assign("$P1", "/unrelated/run/path");
  // The optimizer writes its tokens at the head of path lines and lists them last.
  const std::string compacted =
      "?? $P1/main.c\n"
      "?? $P1/util.c\n"
      "paths: $P1=/home/dev/project/src\n"
      "later $P1 stays the run's\n";
  // The block's values apply to the lines above it, and the "paths:" line itself disappears. The
  // line after the block falls back to the pipeline's dictionary.
  EXPECT_EQ(rehydrated(dict, text_output(compacted)),
            "?? /home/dev/project/src/main.c\n"
            "?? /home/dev/project/src/util.c\n"
            "later /unrelated/run/path stays the run's\n");
  // Ordinary text that merely starts with "paths: " is no inline dictionary.
  const std::string ordinary = "use $PATH here\npaths: $PATH=/usr/bin; extra\n";
  // The text already ends in a line feed, so none is added and it comes back unchanged.
  EXPECT_EQ(rehydrated(Dictionary{}, text_output(ordinary)), ordinary);
}

TEST(RehydrationPipelineTest, ThrowingDecompressLeavesTheTextAndIsTimed) {
  std::vector<std::string> calls;
  PluginList plugins;
  // The return type is spelled out because a body that only throws would deduce void, which does
  // not convert to Rewrite.
  plugins.push_back(std::make_unique<FakePlugin>("thrower", 1, &calls, [](std::string_view, const Dictionary&) -> std::string {
    throw std::runtime_error("bad record");
  }));
  plugins.push_back(std::make_unique<FakePlugin>("upper", 2, &calls, [](std::string_view t, const Dictionary&) {
    return std::string(t) + "!";
  }));
  RehydrationPipeline pipeline(Dictionary{}, std::move(plugins), true);
  auto metrics = std::make_shared<MetricsCollector>();
  pipeline.set_metrics(metrics);
  // The exception costs only the thrower's own change: "upper" still receives "text\n" and appends
  // to it.
  EXPECT_EQ(pipeline.rehydrate(text_output("text")), "text\n!\n");
  // Stats under the thrower's name show that its call was recorded although it never returned.
  ASSERT_NE(MetricsProbe::plugin_stats(*metrics, "thrower"), nullptr);
  EXPECT_EQ(MetricsProbe::plugin_stats(*metrics, "upper")->decompress_calls, 1u);
}

// Each value refers back to itself, directly or through another. Replacing $M1 by three copies of
// itself gives 3^n copies after n rounds, 531441 after 12, so expansion needs a limit on size.
// Only that limit is checked, not the text left when it is reached.
TEST(RehydrationPipelineTest, SelfReferringValuesCannotGrowWithoutBound) {
  struct Case {
    const char* name;
    Dictionary dict;
    TokenList tokens;
  };
  const Case cases[] = {
      {"SelfReference", dictionary_with({{"$M1", "$M1 $M1 $M1"}}), {Token::make_ref("$M1")}},
      {"MutualReferences", dictionary_with({{"$M1", "$M2$M2"}, {"$M2", "$M1$M1"}}),
       {Token::make_ref("$M1"), Token::make_text(" $M2\n")}},
      {"ManyTokens", dictionary_with({{"$M1", "$M1 $M1 $M1"}}), TokenList(2000, Token::make_ref("$M1"))},
      {"TextReferences", dictionary_with({{"$M1", "$M1 $M1 $M1"}}), {Token::make_text(std::string(4000, ' ') + "$M1")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RehydrationPipeline pipeline(c.dict, PluginList{}, /*lenient=*/true);
    const auto text = pipeline.rehydrate(output_of(c.tokens));
    ASSERT_TRUE(text);
    // Each output holds far less than a megabyte: the budget's floor bounds it.
    EXPECT_LE(text->size(), growth_budget_for(std::size_t{1} << 20));
  }
}

TEST(RehydrationPipelineTest, RealRecordsAreNeverCut) {
  // The shapes this system writes: repeated raw lines as macros, and paths over
  // a directory named in text, both far larger expanded than written.
  const std::string line(2000, 'x');
  // With its slash the directory has 301 bytes, so the 4 bytes of "$P1 " become 309, and 20000 of
  // them grow from 80000 to 6180000 bytes.
  const std::string dir = "/" + std::string(300, 'd');
  const Dictionary dict = dictionary_with({{"$M1", line + "\n"}, {"$P1", "$D1/file.c"}, {"$D1", dir}});
  std::string paths;
  std::string want_paths;
  for (int i = 0; i < 20000; ++i) {
    paths += "$P1 ";
    want_paths += dir + "/file.c ";
  }
  // Strict, so a reference left unexpanded would come back as an error and could not pass as
  // ordinary text.
  RehydrationPipeline pipeline(dict, PluginList{}, /*lenient=*/false);
  const auto lines = pipeline.rehydrate(output_of(TokenList(5000, Token::make_ref("$M1"))));
  ASSERT_TRUE(lines);
  // Each macro value brings its own line feed, so none is added at the end: 2001 bytes times 5000
  // is exactly 10005000.
  EXPECT_EQ(lines->size(), (line.size() + 1) * 5000);
  EXPECT_EQ(pipeline.rehydrate(text_output(paths + "\n")), want_paths + "\n");
}

TEST(RehydrationPipelineTest, PiecesJoinToTheText) {
  // $M1 ends in a line feed, so the text that follows it in a row starts a line of its own.
  const Dictionary dict = dictionary_with({{"$P1", "/src/x.c"}, {"$M1", "repeated line\n"}});
  // Over the size from which a text is expanded by pieces on the worker pool.
  std::string large_lines;
  while (large_lines.size() < (std::size_t{5} << 20)) large_lines += "at $P1:12 in main\n";
  struct Case {
    const char* name;
    TokenList tokens;
    bool lenient;
  };
  // The rows cover empty, small and large texts, with and without a final line feed, since the
  // last piece is the one that may need the line feed added.
  const Case cases[] = {
      {"Empty", {}, true},
      {"SmallWithoutFinalLf", {Token::make_ref("$M1"), Token::make_text("at $P1 end")}, true},
      {"LargeWithoutFinalLf", {Token::make_text(large_lines), Token::make_ref("$M1"), Token::make_text("tail")}, true},
      {"LargeStrictClean", {Token::make_text(large_lines)}, false},
      // The unresolved reference sits in the last piece only.
      {"LargeStrictUnresolvedAtTheEnd", {Token::make_text(large_lines + "cost $M12 total\n")}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CompressionOutput output = output_of(c.tokens);
    RehydrationPipeline pipeline(dict, PluginList{}, c.lenient);
    const RehydrationResult whole = pipeline.rehydrate(output);
    const RehydrationPieces pieces = pipeline.rehydrate_pieces(output);
    // Stops here when only one form succeeded, because the code below reads either both errors or
    // both values.
    ASSERT_EQ(whole.has_value(), pieces.has_value());
    if (!whole) {
      // Both forms must name the same token, so the error cannot depend on how the text was
      // divided.
      EXPECT_EQ(pieces.error().display(), whole.error().display());
      continue;
    }
    std::string joined;
    // Iterate by reference: the last piece is recognised by its address, and a copy would never
    // match it. back() is reached only inside the loop, so an empty list of pieces is fine.
    for (const std::string& piece : *pieces) {
      // Each piece but the last ends at a line end.
      if (&piece != &pieces->back()) {
        EXPECT_TRUE(piece.ends_with('\n'));
      }
      joined += piece;
    }
    EXPECT_EQ(joined, *whole);
  }
}

TEST(RehydrationErrorTest, Display) {
  // The outer parentheses are needed: the preprocessor does not group by braces, so the comma
  // inside them would split the macro's arguments.
  EXPECT_EQ((RehydrationError{RehydrationError::Kind::kUnknownToken, "$M12"}).display(),
            "E_REHYDRATION_UNKNOWN_TOKEN:$M12");
  EXPECT_EQ((RehydrationError{RehydrationError::Kind::kDictResolutionFailed, "$P9"}).display(),
            "E_REHYDRATION_DICT_RESOLUTION_FAILED:$P9");
}

}  // namespace
}  // namespace brevitron

#include "core/compression_pipeline/finishing.hpp"

#include "core/dedup_engine/types.hpp"
#include "core/dictionary_manager/methods.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace brevitron {
namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

Entries as_entries(const StringMap& map) { return Entries(map.begin(), map.end()); }

// The text of the tokens with every reference expanded through `dictionary`,
// in references and texts alike (as reading the output back does).
std::string expanded(const TokenList& tokens, const Dictionary& dictionary) {
  std::string out;
  for (const Token& t : tokens) out += dictionary.resolve_recursive(t.text);
  return out;
}

std::string joined(const TokenList& tokens) {
  std::string out;
  for (const Token& t : tokens) out += t.is_ref() ? "<" + t.text + ">" : t.text;
  return out;
}

struct FoldCase {
  const char* name;
  TokenList tokens;
  std::string want;  // the tokens after folding, references in angle brackets
};

TEST(FoldAndNumberTest, WholeLinesFoldInOutputOrder) {
  const std::string line = "a line that repeats\n";
  const FoldCase cases[] = {
      {"FirstCopyStaysText", {Token::make_text(line + "x\n" + line + line)}, line + "x\n<$M1><$M1>"},
      // 11 bytes with the LF never fold; 12 do.
      {"ShortLinesStay", {Token::make_text("ten bytes\nten bytes\n")}, "ten bytes\nten bytes\n"},
      {"TwelveBytesFold", {Token::make_text("eleven byte\neleven byte\n")}, "eleven byte\n<$M1>"},
      // A last line without its LF, and a line that a marker began, are not whole lines.
      {"UnterminatedLastLine", {Token::make_text(line + "a line that repeats")}, line + "a line that repeats"},
      {"LineBegunByAMarker",
       {Token::make_text(line), Token::make_marker(MarkerKind::kLogLine, "at "), Token::make_text(line)},
       line + "at " + line},
      {"MarkerEndingALine",
       {Token::make_text(line), Token::make_marker(MarkerKind::kLogLine, "frame\n"), Token::make_text(line)},
       line + "frame\n<$M1>"},
      // The lines an inline path dictionary governs keep their place; a repeat
      // before the dictionary's first use still folds.
      {"InlineDictionaryLinesStay",
       {Token::make_text("an ordinary line here\nan ordinary line here\nM $P1/lib/a.c\nM $P1/lib/a.c\n"
                         "paths: $P1=/home/dev/project\n")},
       "an ordinary line here\n<$M1>M $P1/lib/a.c\nM $P1/lib/a.c\npaths: $P1=/home/dev/project\n"},
      // A line that starts with DLE is the user's text kept literally: it never folds.
      {"LiteralLinesStay", {Token::make_text("\x10" + line + "\x10" + line + line + line)},
       "\x10" + line + "\x10" + line + line + "<$M1>"},
  };
  for (const FoldCase& c : cases) {
    SCOPED_TRACE(c.name);
    DictionaryManager registry;
    TokenList folded = c.tokens;
    const DedupConfig config;
    const Dictionary dictionary = fold_and_number(folded, &config, registry);
    EXPECT_EQ(joined(folded), c.want);
    EXPECT_EQ(expanded(folded, dictionary), expanded(c.tokens, dictionary));
  }
}

// Texts that end up side by side, within the output or where one token's
// text meets the next's, come out as one text.
TEST(FoldAndNumberTest, AdjacentTextsComeOutJoined) {
  const std::string line = "a line that repeats\n";
  const TokenList tokens = {Token::make_text(line), Token::make_text("x\n"), Token::make_text(line),
                            Token::make_marker(MarkerKind::kLogLine, "frame\n"), Token::make_text("y\n"),
                            Token::make_text(line + "z\n"), Token::make_text("")};
  TokenList folded = tokens;
  DictionaryManager registry;
  const DedupConfig config;
  const Dictionary dictionary = fold_and_number(folded, &config, registry);
  EXPECT_EQ(joined(folded), line + "x\n<$M1>frame\ny\n<$M1>z\n");
  ASSERT_EQ(folded.size(), 6u);
  for (std::size_t i = 1; i < folded.size(); ++i) EXPECT_FALSE(folded[i].is_text() && folded[i - 1].is_text()) << i;
  EXPECT_EQ(expanded(folded, dictionary), expanded(tokens, dictionary));
}

// A run of many megabytes of texts, nothing in them folded or named, is
// written by several workers into one text: every part lands at its own
// offset, and a run of short texts after a marker is joined too.
TEST(FoldAndNumberTest, LongRunOfTextsJoinsInOrder) {
  TokenList tokens;
  std::string want;
  for (int i = 0; i < 40; ++i) {
    std::string part(std::size_t{200000} + static_cast<std::size_t>(i), static_cast<char>('a' + i % 26));
    part.back() = '\n';
    want += part;
    tokens.push_back(Token::make_text(std::move(part)));
  }
  tokens.push_back(Token::make_marker(MarkerKind::kLogLine, "m\n"));
  for (const char* part : {"x\n", "", "yz"}) tokens.push_back(Token::make_text(part));
  DictionaryManager registry;
  const Dictionary dictionary = fold_and_number(tokens, nullptr, registry);
  ASSERT_EQ(tokens.size(), 3u);
  EXPECT_TRUE(tokens[0].text == want);
  EXPECT_EQ(tokens[1], Token::make_marker(MarkerKind::kLogLine, "m\n"));
  EXPECT_EQ(tokens[2].text, "x\nyz");
}

// A text of several megabytes is read in pieces on the worker pool; the
// first copy of a line is still the one that stays, wherever the pieces end.
TEST(FoldAndNumberTest, LargeTextsFoldAsOneOutput) {
  std::string text;
  for (int i = 0; text.size() < (std::size_t{5} << 20); ++i) text += fmt::format("line {} of a long output\n", i % 50000);
  DictionaryManager registry;
  TokenList folded = {Token::make_text(text)};
  const DedupConfig config;
  const Dictionary dictionary = fold_and_number(folded, &config, registry);
  std::size_t texts = 0;
  for (std::size_t i = 1; i < folded.size(); ++i) EXPECT_FALSE(folded[i].is_text() && folded[i - 1].is_text());
  for (const Token& t : folded) texts += t.is_text() ? 1 : 0;
  EXPECT_EQ(texts, 1u);
  EXPECT_EQ(folded.front().text.size(), text.find("line 0 of", 1));
  EXPECT_EQ(dictionary.macros.size(), 50000u);
  EXPECT_EQ(expanded(folded, dictionary), text);
}

// Which lines fold is the engine's answer for the lines in output order:
// with enough lines to be sorted by hash on the pool, and where the engine's
// seen set fills up and starts again, or its macros run out (the fold then
// walks the lines in order).
TEST(FoldAndNumberTest, SameLinesFoldAsTheEngineWalkingInOrder) {
  std::string text;
  for (int i = 0; i < 30000; ++i) text += fmt::format("line number {:05}\n", (i * 7919) % 1000 + (i % 3 == 0 ? i : 0));
  const auto with = [](auto change) {
    DedupConfig config;
    change(config);
    return config;
  };
  const std::pair<const char*, DedupConfig> cases[] = {
      {"Defaults", DedupConfig{}},
      {"SeenSetStartsAgain", with([](DedupConfig& c) { c.max_seen = 3000; })},
      {"MacrosRunOut", with([](DedupConfig& c) { c.max_macros = 400; })},
  };
  for (const auto& [name, config] : cases) {
    SCOPED_TRACE(name);
    std::string want;
    DedupEngine engine(config);
    for (std::size_t pos = 0; pos < text.size();) {
      const std::size_t end = text.find('\n', pos) + 1;
      const std::string_view line = std::string_view(text).substr(pos, end - pos);
      want += engine.dedup_hashed(line, line_hash(line), nullptr) ? std::string("<>") : std::string(line);
      pos = end;
    }
    DictionaryManager registry;
    TokenList folded = {Token::make_text(text)};
    const Dictionary dictionary = fold_and_number(folded, &config, registry);
    std::string got;
    for (const Token& t : folded) got += t.is_ref() ? "<>" : t.text;
    EXPECT_EQ(got, want);
    EXPECT_EQ(expanded(folded, dictionary), text);
  }
}

TEST(FoldAndNumberTest, NamesFollowFirstAppearanceAndOnlyUsedEntriesStay) {
  DictionaryManager registry;
  // The input held "$M1" and "$P2" as words of its own: no token may take those names.
  registry.reserve_literal_tokens("echo $M1 $P2");
  const std::string unused = registry.get_or_add_macro("registered but never written");
  const std::string first_macro = registry.get_or_add_macro("a macro the output uses\n");
  const std::string path = registry.get_or_add_path("/srv/app/handler.py");
  const std::string package = registry.get_or_add_package("serde_json");
  // A macro whose value refers to another entry keeps that entry too.
  const std::string nested = registry.get_or_add_macro("see " + path + " line 4\n");
  const std::string unused_path = registry.get_or_add_path("/never/written/anywhere");
  TokenList tokens = {Token::make_text("echo $M1 $P2 uses " + package + " and " + nested),
                      Token::make_ref(first_macro), Token::make_ref(nested),
                      Token::make_marker(MarkerKind::kStackFrame, "at " + path + ":9")};
  const TokenList before = tokens;
  const Dictionary before_dictionary = registry.snapshot();

  const Dictionary dictionary = fold_and_number(tokens, nullptr, registry);
  EXPECT_EQ(joined(tokens), "echo $M1 $P2 uses $PK1 and $M2<$M3><$M2>at $P1:9");
  EXPECT_EQ(as_entries(dictionary.macros),
            (Entries{{"$M2", "see $P1 line 4\n"}, {"$M3", "a macro the output uses\n"}}));
  EXPECT_EQ(as_entries(dictionary.paths), (Entries{{"$P1", "/srv/app/handler.py"}}));
  EXPECT_EQ(as_entries(dictionary.packages), (Entries{{"$PK1", "serde_json"}}));
  EXPECT_TRUE(dictionary.flags.empty());
  EXPECT_EQ(expanded(tokens, dictionary), expanded(before, before_dictionary));
  (void)unused;
  (void)unused_path;
}

// Entries that only values name are numbered in the order a walk from the
// output's own references meets them; a token-shaped word of a value that is
// no entry stays as it is. The second case has enough entries that their
// values are read on the worker pool.
TEST(FoldAndNumberTest, EntriesNamedByValuesFollowTheWalk) {
  {
    DictionaryManager registry;
    const std::string path = registry.get_or_add_path("/srv/app/deep/module.py");
    const std::string inner = registry.get_or_add_macro("inner macro names " + path + "\n");
    const std::string outer = registry.get_or_add_macro("outer names " + inner + " and $M9 written by the user\n");
    TokenList tokens = {Token::make_text("start\n"), Token::make_ref(outer)};
    const Dictionary before = registry.snapshot();
    const TokenList original = tokens;
    const Dictionary dictionary = fold_and_number(tokens, nullptr, registry);
    EXPECT_EQ(joined(tokens), "start\n<$M1>");
    EXPECT_EQ(as_entries(dictionary.macros), (Entries{{"$M1", "outer names $M2 and $M9 written by the user\n"},
                                                      {"$M2", "inner macro names $P1\n"}}));
    EXPECT_EQ(as_entries(dictionary.paths), (Entries{{"$P1", "/srv/app/deep/module.py"}}));
    EXPECT_EQ(expanded(tokens, dictionary), expanded(original, before));
  }
  {
    constexpr int kMacros = 5000;
    DictionaryManager registry;
    std::vector<std::string> paths;
    for (int i = 0; i < kMacros; ++i) paths.push_back(registry.get_or_add_path(fmt::format("/srv/app/file{}.py", i)));
    std::vector<std::string> macros;
    for (int i = 0; i < kMacros; ++i) {
      macros.push_back(registry.get_or_add_macro(fmt::format("failed at {} again\n", paths[kMacros - 1 - i])));
    }
    // The output names the macros last to first.
    TokenList tokens;
    for (int i = kMacros - 1; i >= 0; --i) tokens.push_back(Token::make_ref(macros[i]));
    const Dictionary before = registry.snapshot();
    const TokenList original = tokens;
    const Dictionary dictionary = fold_and_number(tokens, nullptr, registry);
    ASSERT_EQ(dictionary.macros.size(), static_cast<std::size_t>(kMacros));
    ASSERT_EQ(dictionary.paths.size(), static_cast<std::size_t>(kMacros));
    for (int k = 0; k < kMacros; ++k) {
      // The k-th macro written is macros[kMacros - 1 - k], whose value names paths[k].
      ASSERT_EQ(tokens[k].text, fmt::format("$M{}", k + 1));
      ASSERT_EQ(*dictionary.macros.find(tokens[k].text), fmt::format("failed at $P{} again\n", k + 1)) << k;
      ASSERT_EQ(*dictionary.paths.find(fmt::format("$P{}", k + 1)), fmt::format("/srv/app/file{}.py", k)) << k;
    }
    EXPECT_EQ(expanded(tokens, dictionary), expanded(original, before));
  }
}

TEST(FoldAndNumberTest, DirectoriesOnlyOverKeptPaths) {
  DictionaryManager registry;
  std::vector<std::string> kept;
  for (int i = 1; i <= 12; ++i) kept.push_back(registry.get_or_add_path(fmt::format("/home/dev/project/src/a/f{}.c", i)));
  for (int i = 1; i <= 12; ++i) kept.push_back(registry.get_or_add_path(fmt::format("/home/dev/project/src/b/g{}.c", i)));
  // Paths nothing refers to would make a directory of their own.
  for (int i = 1; i <= 12; ++i) registry.get_or_add_path(fmt::format("/opt/unused/tree/x/h{}.c", i));
  for (int i = 1; i <= 12; ++i) registry.get_or_add_path(fmt::format("/opt/unused/tree/y/k{}.c", i));
  std::string text;
  for (auto it = kept.rbegin(); it != kept.rend(); ++it) text += *it + "\n";
  TokenList tokens = {Token::make_text(text)};
  const Dictionary dictionary = fold_and_number(tokens, nullptr, registry);
  EXPECT_EQ(as_entries(dictionary.directories), (Entries{{"$D1", "/home/dev/project/src"}}));
  ASSERT_EQ(dictionary.paths.size(), 24u);
  // The last registered path is written first, so it is "$P1".
  EXPECT_EQ(*dictionary.paths.find("$P1"), "$D1/b/g12.c");
  EXPECT_TRUE(tokens[0].text.starts_with("$P1\n$P2\n"));
  std::string want;
  for (auto it = kept.rbegin(); it != kept.rend(); ++it) want += registry.path_of(*it).value() + "\n";
  EXPECT_EQ(dictionary.resolve_recursive(tokens[0].text), want);
}

// A text of several megabytes is read and written again in pieces on the
// worker pool; tokens in every piece get the same new names.
TEST(FoldAndNumberTest, LargeTextsAreRenamedInEveryPiece) {
  DictionaryManager registry;
  std::vector<std::string> tokens_of;
  for (int i = 0; i < 50; ++i) tokens_of.push_back(registry.get_or_add_path(fmt::format("/srv/app/module{}", i)));
  std::string text;
  for (int i = 0; text.size() < (std::size_t{4} << 20); ++i) {
    text += fmt::format("line {} at {}/main.c\n", i, tokens_of[49 - i % 50]);
  }
  const Dictionary before = registry.snapshot();
  TokenList tokens = {Token::make_text(text)};
  const Dictionary dictionary = fold_and_number(tokens, nullptr, registry);
  EXPECT_TRUE(tokens[0].text.starts_with("line 0 at $P1/main.c\nline 1 at $P2/main.c\n"));
  EXPECT_EQ(*dictionary.paths.find("$P1"), "/srv/app/module49");
  EXPECT_EQ(dictionary.resolve_recursive(tokens[0].text), before.resolve_recursive(text));

  // Folded at both ends, the megabytes between the folds are one text again,
  // renamed in every piece it crosses.
  const std::string repeated = "a line that repeats at both ends\n";
  const std::string folding = repeated + repeated + text + repeated;
  TokenList folded = {Token::make_text(folding), Token::make_text(text)};
  const DedupConfig config;
  DictionaryManager again;
  for (int i = 0; i < 50; ++i) again.get_or_add_path(fmt::format("/srv/app/module{}", i));
  const Dictionary run = fold_and_number(folded, &config, again);
  ASSERT_GE(folded.size(), 4u);
  EXPECT_EQ(folded[0].text, repeated);
  EXPECT_TRUE(folded[1].is_ref());
  EXPECT_EQ(run.resolve_recursive(folded[2].text), before.resolve_recursive(text));
  std::string got;
  for (const Token& t : folded) got += run.resolve_recursive(t.text);
  EXPECT_EQ(got, before.resolve_recursive(folding + text));
}

// An inline "paths: " dictionary numbers its own tokens; those are neither
// renamed nor taken by a token of the run, and tokens of the run around them are.
TEST(FoldAndNumberTest, InlinePathDictionariesKeepTheirOwnTokens) {
  DictionaryManager registry;
  std::vector<std::string> run_paths;
  for (int i = 0; i < 3; ++i) run_paths.push_back(registry.get_or_add_path(fmt::format("/srv/unit{}/main.c", i)));
  ASSERT_EQ(run_paths[2], "$P3");
  const std::string text = "M $P1/lib/a.c\nM $P2/b.c\nwarning in $P3 and $P1\npaths: $P1=/home/dev/src; $P2=$P1/x\n";
  TokenList tokens = {Token::make_text(text)};
  const Dictionary dictionary = fold_and_number(tokens, nullptr, registry);
  // "$P3" and the second "$P1" of line three are the run's; the heads of the
  // path lines and the dictionary line are the text's own.
  EXPECT_EQ(tokens[0].text,
            "M $P1/lib/a.c\nM $P2/b.c\nwarning in $P3 and $P4\npaths: $P1=/home/dev/src; $P2=$P1/x\n");
  EXPECT_EQ(as_entries(dictionary.paths), (Entries{{"$P3", "/srv/unit2/main.c"}, {"$P4", "/srv/unit0/main.c"}}));
}

// A line that starts with DLE (at a line start of the output, also where a
// token begins) is the user's text: its words are neither renamed nor counted
// as references, and no new name takes one of them.
TEST(FoldAndNumberTest, LiteralLinesKeepTheirWords) {
  DictionaryManager registry;
  const std::string a = registry.get_or_add_path("/srv/app/a.c");
  const std::string b = registry.get_or_add_path("/srv/app/b.c");
  ASSERT_EQ(a + b, "$P1$P2");
  TokenList tokens = {Token::make_text("uses $P2\n\x10literal $P1 and $P2\nthen $P1\n"),
                      Token::make_marker(MarkerKind::kLogLine, "frame\n"), Token::make_text("\x10$P2 kept\nand $P2\n")};
  const Dictionary dictionary = fold_and_number(tokens, nullptr, registry);
  EXPECT_EQ(joined(tokens), "uses $P3\n\x10literal $P1 and $P2\nthen $P4\nframe\n\x10$P2 kept\nand $P3\n");
  EXPECT_EQ(as_entries(dictionary.paths), (Entries{{"$P3", "/srv/app/b.c"}, {"$P4", "/srv/app/a.c"}}));

  // Also where the line before it folds.
  const std::string line = "a line that repeats\n";
  TokenList folding = {Token::make_text(line + line + "\x10$P2 kept\nand $P2\n")};
  const DedupConfig config;
  fold_and_number(folding, &config, registry);
  EXPECT_EQ(joined(folding), line + "<$M1>\x10$P2 kept\nand $P1\n");
}

}  // namespace
}  // namespace brevitron

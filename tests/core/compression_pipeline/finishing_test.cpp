#include "core/compression_pipeline/finishing.hpp"

#include "core/dedup_engine/dedup_engine.hpp"
#include "core/dictionary/token_registry.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brevitron {
namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

// Tests of the numbering alone write every entry used, paying or not.
constexpr EntryChoice kEveryUsed = EntryChoice::kEveryUsed;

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
       {Token::make_text(line), Token{Token::Kind::kMarker, MarkerKind::kLogLine, "at "}, Token::make_text(line)},
       line + "at " + line},
      {"MarkerEndingALine",
       {Token::make_text(line), Token{Token::Kind::kMarker, MarkerKind::kLogLine, "frame\n"}, Token::make_text(line)},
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
    const Dictionary dictionary = fold_and_number(folded, &config, registry, kEveryUsed);
    EXPECT_EQ(joined(folded), c.want);
    EXPECT_EQ(expanded(folded, dictionary), expanded(c.tokens, dictionary));
  }
}

// Texts that end up side by side, within the output or where one token's
// text meets the next's, come out as one text.
TEST(FoldAndNumberTest, AdjacentTextsComeOutJoined) {
  const std::string line = "a line that repeats\n";
  const TokenList tokens = {Token::make_text(line), Token::make_text("x\n"), Token::make_text(line),
                            Token{Token::Kind::kMarker, MarkerKind::kLogLine, "frame\n"}, Token::make_text("y\n"),
                            Token::make_text(line + "z\n"), Token::make_text("")};
  TokenList folded = tokens;
  DictionaryManager registry;
  const DedupConfig config;
  const Dictionary dictionary = fold_and_number(folded, &config, registry, kEveryUsed);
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
  tokens.push_back(Token{Token::Kind::kMarker, MarkerKind::kLogLine, "m\n"});
  for (const char* part : {"x\n", "", "yz"}) tokens.push_back(Token::make_text(part));
  DictionaryManager registry;
  const Dictionary dictionary = fold_and_number(tokens, nullptr, registry);
  ASSERT_EQ(tokens.size(), 3u);
  EXPECT_TRUE(tokens[0].text == want);
  EXPECT_EQ(tokens[1], (Token{Token::Kind::kMarker, MarkerKind::kLogLine, "m\n"}));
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
  const Dictionary dictionary = fold_and_number(folded, &config, registry, kEveryUsed);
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
    const Dictionary dictionary = fold_and_number(folded, &config, registry, kEveryUsed);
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
                      Token{Token::Kind::kMarker, MarkerKind::kStackFrame, "at " + path + ":9"}};
  const TokenList before = tokens;
  const Dictionary before_dictionary = registry.snapshot();

  const Dictionary dictionary = fold_and_number(tokens, nullptr, registry, kEveryUsed);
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
    const Dictionary dictionary = fold_and_number(tokens, nullptr, registry, kEveryUsed);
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
    const Dictionary dictionary = fold_and_number(tokens, nullptr, registry, kEveryUsed);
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

// The first `count` names of `prefix`, 1 upwards, passing over those in `taken`.
std::vector<std::string> first_free(std::string_view prefix, int count, const std::set<std::string>& taken) {
  std::vector<std::string> names;
  for (int n = 1; static_cast<int>(names.size()) < count; ++n) {
    std::string name = fmt::format("{}{}", prefix, n);
    if (!taken.contains(name)) names.push_back(std::move(name));
  }
  return names;
}

// Each prefix hands out its names 1 upwards in order of first appearance,
// passing over taken names: words of the input, and token-shaped words of the
// output that are not the registry's (here in a literal line). "$P" and "$PK"
// count apart. Counts fall on either side of the point from which names are
// made on the worker pool.
TEST(FoldAndNumberTest, NamesPassOverTakenOnes) {
  struct Case {
    const char* name;
    int macros;
    int paths;
    int packages;
    std::string reserved;  // words of the input
    std::string written;   // words of a literal line of the output
    std::string want;      // the references, joined; empty: checked against first_free only
  };
  const Case cases[] = {
      {"none taken", 2, 2, 1, "", "", "<$M1><$P1><$PK1><$M2><$P2>"},
      {"taken first and between", 3, 0, 0, "$M1 $M3", "", "<$M2><$M4><$M5>"},
      {"taken just after the last", 3, 0, 0, "$M4 $M5", "", "<$M1><$M2><$M3>"},
      {"taken at the last and after it", 3, 0, 0, "$M3 $M4", "", "<$M1><$M2><$M5>"},
      {"written words", 2, 2, 0, "", "$M1 $P2 $P3", "<$M2><$P1><$M3><$P4>"},
      {"both sources, run of taken", 3, 0, 0, "$M2 $M3", "$M4 $M1", "<$M5><$M6><$M7>"},
      {"prefixes that start alike", 0, 2, 2, "$PK1 $P2", "$PK3", "<$P1><$PK2><$P3><$PK4>"},
      {"other forms of a number", 2, 0, 0, "$M01 $M0", "", "<$M1><$M2>"},
      {"large, below the pool", 4095, 0, 0, "$M1 $M4095 $M4096", "", ""},
      {"large, at the pool", 0, 4096, 3, "$P4096 $P4097 $PK1", "$P1", ""},
      {"large, above the pool", 5000, 0, 4100, "$M2 $M4096 $M5000 $M5001 $M5003 $PK4100", "$PK1 $M4097 $M4098", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DictionaryManager registry;
    registry.reserve_literal_tokens(c.reserved);
    // The output refers to the entries in turns of one per category, each
    // category in the order of registration.
    std::vector<std::string> macros, paths, packages;
    for (int i = 0; i < c.macros; ++i) macros.push_back(registry.get_or_add_macro(fmt::format("macro line {}\n", i)));
    for (int i = 0; i < c.paths; ++i) paths.push_back(registry.get_or_add_path(fmt::format("/srv/a{}/b/main.c", i)));
    for (int i = 0; i < c.packages; ++i) packages.push_back(registry.get_or_add_package(fmt::format("package-{}", i)));
    TokenList tokens;
    if (!c.written.empty()) tokens.push_back(Token::make_text("\x10" + c.written + "\n"));
    const std::size_t first_ref = tokens.size();
    for (std::size_t i = 0; i < std::max({macros.size(), paths.size(), packages.size()}); ++i) {
      for (const auto* list : {&macros, &paths, &packages}) {
        if (i < list->size()) tokens.push_back(Token::make_ref((*list)[i]));
      }
    }
    const Dictionary before = registry.snapshot();
    const TokenList original = tokens;
    const Dictionary dictionary = fold_and_number(tokens, nullptr, registry, kEveryUsed);
    ASSERT_EQ(tokens.size(), original.size());

    std::set<std::string> taken;
    for (const std::string& words : {c.reserved, c.written}) {
      for (std::size_t b = 0, e; b < words.size(); b = e + 1) {
        e = std::min(words.find(' ', b), words.size());
        taken.emplace(words.substr(b, e - b));
      }
    }
    const auto want_macros = first_free("$M", c.macros, taken);
    const auto want_paths = first_free("$P", c.paths, taken);
    const auto want_packages = first_free("$PK", c.packages, taken);
    std::string want;
    for (std::size_t i = 0; i < std::max({macros.size(), paths.size(), packages.size()}); ++i) {
      for (const auto* list : {&want_macros, &want_paths, &want_packages}) {
        if (i < list->size()) want += "<" + (*list)[i] + ">";
      }
    }
    if (!c.want.empty()) {
      EXPECT_EQ(want, c.want);
    }
    std::string got;
    for (std::size_t i = first_ref; i < tokens.size(); ++i) got += "<" + tokens[i].text + ">";
    EXPECT_EQ(got, want);
    ASSERT_EQ(dictionary.macros.size(), macros.size());
    ASSERT_EQ(dictionary.paths.size(), paths.size());
    ASSERT_EQ(dictionary.packages.size(), packages.size());
    for (std::size_t i = 0; i < want_macros.size(); ++i) {
      ASSERT_EQ(*dictionary.macros.find(want_macros[i]), fmt::format("macro line {}\n", i));
    }
    for (std::size_t i = 0; i < want_packages.size(); ++i) {
      ASSERT_EQ(*dictionary.packages.find(want_packages[i]), fmt::format("package-{}", i));
    }
    // The literal line is the user's text, not expanded on reading.
    const TokenList refs(tokens.begin() + first_ref, tokens.end());
    EXPECT_EQ(expanded(refs, dictionary), expanded(TokenList(original.begin() + first_ref, original.end()), before));
  }
}

// Directories are named after the entries, "$D" 1 upwards passing over taken names.
TEST(FoldAndNumberTest, DirectoryNamesPassOverTakenOnes) {
  struct Case {
    const char* name;
    std::string reserved;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"none taken", "", {"$D1", "$D2"}},
      {"first taken", "$D1", {"$D2", "$D3"}},
      {"taken around the last", "$D2 $D3 $P1", {"$D1", "$D4"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DictionaryManager registry;
    registry.reserve_literal_tokens(c.reserved);
    std::string text;
    // Two directories, each over two directories of files.
    for (const char* tree : {"/home/dev/project/src/a", "/home/dev/project/src/b", "/opt/build/tree/out/c",
                             "/opt/build/tree/out/d"}) {
      for (int i = 1; i <= 12; ++i) text += registry.get_or_add_path(fmt::format("{}/f{}.c", tree, i)) + "\n";
    }
    const Dictionary before = registry.snapshot();
    TokenList tokens = {Token::make_text(text)};
    const Dictionary dictionary = fold_and_number(tokens, nullptr, registry, kEveryUsed);
    std::vector<std::string> names;
    for (const auto& [name, value] : dictionary.directories) names.push_back(name);
    EXPECT_EQ(names, c.want);
    EXPECT_EQ(dictionary.resolve_recursive(tokens[0].text), before.resolve_recursive(text));
  }
}

// A text of several pieces: each entry's name follows its first appearance in
// the whole text, though later pieces name old entries before new ones.
TEST(FoldAndNumberTest, FirstAppearanceAcrossPieces) {
  for (const int count : {300, 5000}) {
    SCOPED_TRACE(count);
    DictionaryManager registry;
    std::vector<std::string> tokens_of;
    for (int i = 0; i < count; ++i) tokens_of.push_back(registry.get_or_add_path(fmt::format("/srv/app/m{}/x.c", i)));
    // Line i names an entry among the first i / 200 + 1 in a scrambled order
    // (new ones keep appearing until the last pieces), and a new one.
    std::string text;
    std::vector<int> first_order;
    std::vector<char> seen(count, 0);
    const auto name = [&](int e) {
      text += tokens_of[e];
      if (!std::exchange(seen[e], 1)) first_order.push_back(e);
    };
    for (std::size_t i = 0; text.size() < (std::size_t{5} << 20); ++i) {
      const int known = static_cast<int>(std::min<std::size_t>(count, i / 40 + 1));
      text += fmt::format("line {} at ", i);
      name(static_cast<int>((i * 2654435761u) % known));
      text += " then ";
      name(static_cast<int>((i * 7) % count));
      text += "\n";
    }
    const Dictionary before = registry.snapshot();
    TokenList tokens = {Token::make_text(text)};
    const Dictionary dictionary = fold_and_number(tokens, nullptr, registry);
    ASSERT_EQ(dictionary.paths.size(), first_order.size());
    for (std::size_t k = 0; k < first_order.size(); ++k) {
      ASSERT_EQ(dictionary.resolve_recursive(fmt::format("$P{}", k + 1)), fmt::format("/srv/app/m{}/x.c", first_order[k]))
          << k;
    }
    EXPECT_EQ(dictionary.resolve_recursive(tokens[0].text), before.resolve_recursive(text));
  }
}

// Directory tokens are numbered by first use in the written paths, and a
// directory that only other directories lie under comes after them; a
// registry's snapshot numbers the same directories in the order of the tree.
TEST(FoldAndNumberTest, DirectoriesNumberedByFirstUse) {
  DictionaryManager registry;
  const auto add_module = [&](const char* module) {
    std::vector<std::string> tokens;
    for (const char* sub : {"xx", "yy"}) {
      for (int i = 1; i <= 12; ++i) {
        tokens.push_back(registry.get_or_add_path(fmt::format("/home/dev/project/src/{}/{}/f{}.c", module, sub, i)));
      }
    }
    return tokens;
  };
  const std::vector<std::string> alpha = add_module("alpha_module_dir");
  const std::vector<std::string> bravo = add_module("bravo_module_dir");
  const Dictionary walked = registry.snapshot();
  EXPECT_EQ(as_entries(walked.directories), (Entries{{"$D1", "/home/dev/project/src"},
                                                     {"$D2", "$D1/alpha_module_dir"},
                                                     {"$D3", "$D1/bravo_module_dir"}}));
  std::string text;
  for (const auto* module : {&bravo, &alpha}) {
    for (const std::string& token : *module) text += token + "\n";
  }
  TokenList tokens = {Token::make_text(text)};
  const Dictionary dictionary = fold_and_number(tokens, nullptr, registry, kEveryUsed);
  EXPECT_EQ(as_entries(dictionary.directories), (Entries{{"$D1", "$D3/bravo_module_dir"},
                                                         {"$D2", "$D3/alpha_module_dir"},
                                                         {"$D3", "/home/dev/project/src"}}));
  EXPECT_EQ(*dictionary.paths.find("$P1"), "$D1/xx/f1.c");
  EXPECT_EQ(dictionary.resolve_recursive(tokens[0].text), walked.resolve_recursive(text));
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
  const Dictionary dictionary = fold_and_number(tokens, nullptr, registry, kEveryUsed);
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
  const Dictionary run = fold_and_number(folded, &config, again, kEveryUsed);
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
  const Dictionary dictionary = fold_and_number(tokens, nullptr, registry, kEveryUsed);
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
                      Token{Token::Kind::kMarker, MarkerKind::kLogLine, "frame\n"},
                      Token::make_text("\x10$P2 kept\nand $P2\n")};
  const Dictionary dictionary = fold_and_number(tokens, nullptr, registry, kEveryUsed);
  EXPECT_EQ(joined(tokens), "uses $P3\n\x10literal $P1 and $P2\nthen $P4\nframe\n\x10$P2 kept\nand $P3\n");
  EXPECT_EQ(as_entries(dictionary.paths), (Entries{{"$P3", "/srv/app/b.c"}, {"$P4", "/srv/app/a.c"}}));

  // Also where the line before it folds.
  const std::string line = "a line that repeats\n";
  TokenList folding = {Token::make_text(line + line + "\x10$P2 kept\nand $P2\n")};
  const DedupConfig config;
  fold_and_number(folding, &config, registry, kEveryUsed);
  EXPECT_EQ(joined(folding), line + "<$M1>\x10$P2 kept\nand $P1\n");
}

}  // namespace
}  // namespace brevitron

namespace brevitron {
namespace {

// The bytes a model reads: the tokens as written, then one "key=value" line
// per dictionary entry.
std::size_t written_bytes(const TokenList& tokens, const Dictionary& dictionary) {
  std::size_t bytes = 0;
  for (const Token& t : tokens) bytes += t.text.size();
  for (const StringMap* map : {&dictionary.paths, &dictionary.packages, &dictionary.macros, &dictionary.flags,
                               &dictionary.directories}) {
    for (const auto& [key, value] : *map) bytes += key.size() + 1 + value.size() + 1;
  }
  return bytes;
}

// An entry is written only where its references, counted with its dictionary
// line, cost less than the value at each use; otherwise the value stands in
// the text, which reads back the same and never grows.
TEST(FoldAndNumberTest, EntriesAreWrittenOnlyWhereTheyPay) {
  const std::string rule(40, '=');
  // `line` twenty times, each after a line of its own.
  const auto repeated = [](const std::string& line) {
    std::string text;
    for (int i = 0; i < 20; ++i) text += fmt::format("r{} | a line of its own\n", i) + line;
    return text;
  };
  // The same, each repeat of `line` after the first a reference to $M1.
  const auto folded = [](const std::string& line) {
    std::string text;
    for (int i = 0; i < 20; ++i) text += fmt::format("r{} | a line of its own\n", i) + (i == 0 ? line : "<$M1>");
    return text;
  };
  const std::string long_path = "/home/dev/project/src/components/widgets";
  struct Case {
    const char* name;
    std::vector<std::pair<TokenCategory, std::string>> entries;  // registered in order: $P1.., $M1..
    // The tokens, with "{0}", "{1}" standing for the entries' tokens; "<" opens a reference token.
    std::vector<std::string> parts;
    bool fold;
    std::string want;  // the tokens written, references in angle brackets; "" for the input expanded
    std::size_t written_entries;
  };
  const Case cases[] = {
      {"PathUsedOnce", {{TokenCategory::kPath, "/home/dev/project/src/main.c"}}, {"open {0} failed\n"}, false, "", 0},
      {"ReadablePathUsedOnce", {{TokenCategory::kPath, "/home/dev/project/src"}}, {"open {0}/main.c failed\n"}, false,
       "", 0},
      {"ShortPackageUsedTwice", {{TokenCategory::kPackage, "kube-system"}}, {"{0}/a and {0}/b\n"}, false, "", 0},
      {"MacroReferenceUsedOnce", {{TokenCategory::kMacro, "a line that the plugin saw before\n"}},
       {"before\n", "<{0}", "after\n"}, false, "", 0},
      {"RuleFoldedOnce", {}, {rule + "\nresult line\n" + rule + "\n"}, true, "", 0},
      {"LongPathUsedOften", {{TokenCategory::kPath, long_path}},
       {"{0}/a.c\n{0}/b.c\n{0}/c.c\n{0}/d.c\n{0}/e.c\n{0}/f.c\n"}, false,
       "$P1/a.c\n$P1/b.c\n$P1/c.c\n$P1/d.c\n$P1/e.c\n$P1/f.c\n", 1},
      // Words a model's vocabulary holds whole: each use saves fewer tokens
      // than the letters suggest, too few to pay for the dictionary line.
      {"CommonWordsPathUsedFourTimes", {{TokenCategory::kPath, "src/core/compression_pipeline"}},
       {"{0}/a.cpp | 2 +\n{0}/b.cpp | 2 +\n{0}/c.cpp | 2 +\n{0}/d.cpp | 2 +\n"}, false, "", 0},
      {"CommonWordsLineUsedThrice", {{TokenCategory::kMacro, "template <typename Sink>\n"}},
       {"}\n", "<{0}", "void a();\n", "<{0}", "void b();\n", "<{0}", "void c();\n"}, false, "", 0},
      // A blank row of an annotation is read in three tokens, its blanks
      // with the line break: no fewer than a reference to it, however often
      // it stands, so folding it would grow the output.
      {"BlankAnnotationRowFoldedOften", {}, {repeated(std::string(12, ' ') + "| \n")}, true, "", 0},
      // A short heading is read in three tokens ("Changed", " paths",
      // ":\n"), fewer than a reference and its line break: folded, it grows
      // the output however often it stands; a longer one pays.
      {"ShortHeadingEndingInPunctuationFoldedOften", {}, {repeated("Changed paths:\n")}, true, "", 0},
      {"LongerHeadingEndingInPunctuationFoldedOften", {}, {repeated("Changed paths of this revision:\n")}, true,
       folded("Changed paths of this revision:\n"), 1},
      {"LongLineFoldedTwice", {}, {long_path + " could not be opened\nx\n" + long_path + " could not be opened\n" +
                                   long_path + " could not be opened\n"}, true,
       long_path + " could not be opened\nx\n<$M1><$M1>", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DictionaryManager registry;
    std::vector<std::string> names;
    for (const auto& [category, value] : c.entries) {
      names.push_back(category == TokenCategory::kPath      ? registry.get_or_add_path(value)
                      : category == TokenCategory::kPackage ? registry.get_or_add_package(value)
                                                            : registry.get_or_add_macro(value));
    }
    TokenList tokens;
    for (const std::string& part : c.parts) {
      std::string text = part.starts_with('<') ? part.substr(1) : part;
      for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string mark = fmt::format("{{{}}}", i);
        for (std::size_t at; (at = text.find(mark)) != std::string::npos;) text.replace(at, mark.size(), names[i]);
      }
      tokens.push_back(part.starts_with('<') ? Token::make_ref(text) : Token::make_text(text));
    }
    const Dictionary before = registry.snapshot();
    const std::string input = expanded(tokens, before);
    const DedupConfig config;
    const Dictionary dictionary = fold_and_number(tokens, c.fold ? &config : nullptr, registry);
    EXPECT_EQ(joined(tokens), c.want.empty() ? input : c.want);
    EXPECT_EQ(dictionary.paths.size() + dictionary.packages.size() + dictionary.macros.size(), c.written_entries);
    EXPECT_EQ(expanded(tokens, dictionary), input);
    EXPECT_LE(written_bytes(tokens, dictionary), input.size());
    for (std::size_t i = 1; i < tokens.size(); ++i) EXPECT_FALSE(tokens[i].is_text() && tokens[i - 1].is_text()) << i;
  }
}

// References written as their values join the texts beside them into one,
// also where a long text is read in pieces of a megabyte and the folded line
// opens a piece or crosses into the next one.
TEST(FoldAndNumberTest, ValuesWrittenInPlaceJoinTheTextsAcrossPieces) {
  constexpr std::size_t kMegabyte = std::size_t{1} << 20;
  const std::string equals = std::string(40, '=') + "\n";
  const std::string dashes = std::string(40, '-') + "\n";
  std::string text = equals + dashes;
  int n = 0;
  const auto fill_to = [&](std::size_t end) {
    while (text.size() + 30 < end) text += fmt::format("line {} of the log\n", n++);
  };
  // Each rule line stands twice: once folded, its entry does not pay.
  fill_to(kMegabyte + 30);
  text += equals;  // the first line of the second piece
  fill_to(2 * kMegabyte);
  text += dashes;  // the line that ends the second piece, crossing the mark
  fill_to(3 * kMegabyte);
  DictionaryManager registry;
  const std::string path = registry.get_or_add_path("/home/dev/project/src/main.c");
  TokenList tokens = {Token::make_text(text), Token::make_ref(path), Token::make_text(" failed\n")};
  const DedupConfig config;
  const Dictionary dictionary = fold_and_number(tokens, &config, registry);
  EXPECT_EQ(dictionary, Dictionary{});
  ASSERT_EQ(tokens.size(), 1u);
  EXPECT_EQ(tokens[0], Token::make_text(text + "/home/dev/project/src/main.c failed\n"));
}

// An entry whose value names another stays, and the entry its value alone
// names once is written into that value.
TEST(FoldAndNumberTest, EntryNamedOnlyByAValueIsWrittenIntoIt) {
  DictionaryManager registry;
  const std::string path = registry.get_or_add_path("/srv/app/deep/module.py");
  const std::string macro = registry.get_or_add_macro("failed again while loading " + path + " at start\n");
  TokenList tokens = {Token::make_text("start\n"), Token::make_ref(macro), Token::make_ref(macro),
                      Token::make_ref(macro)};
  const Dictionary before = registry.snapshot();
  const TokenList original = tokens;
  const Dictionary dictionary = fold_and_number(tokens, nullptr, registry);
  EXPECT_EQ(joined(tokens), "start\n<$M1><$M1><$M1>");
  EXPECT_EQ(as_entries(dictionary.macros),
            (Entries{{"$M1", "failed again while loading /srv/app/deep/module.py at start\n"}}));
  EXPECT_TRUE(dictionary.paths.empty());
  EXPECT_EQ(expanded(tokens, dictionary), expanded(original, before));
}

}  // namespace
}  // namespace brevitron

#include "core/dictionary/token_registry.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace brevitron {
namespace {

std::string on_new_thread(const std::function<std::string()>& work) {
  std::string result;
  std::thread worker([&] { result = work(); });
  worker.join();
  return result;
}

struct ThresholdCase {
  const char* name;
  TokenCategory category;
  std::string input;
  std::string want;  // the token, or the input itself when it is not registered
};

std::string register_one(DictionaryManager& manager, TokenCategory category, std::string_view value) {
  switch (category) {
    case TokenCategory::kPath:
      return manager.get_or_add_path(value);
    case TokenCategory::kPackage:
      return manager.get_or_add_package(value);
    case TokenCategory::kMacro:
      return manager.get_or_add_macro(value);
    case TokenCategory::kCommand:
      manager.add_compile_commands({std::string(value)});
      return manager.entries(TokenCategory::kCommand).empty() ? std::string(value)
                                                               : manager.entries(TokenCategory::kCommand)[0].first;
  }
  return {};
}

TEST(DictionaryManagerTest, Thresholds) {
  const ThresholdCase cases[] = {
      {"EmptyPath", TokenCategory::kPath, "", ""},
      {"PathStartingWithToken", TokenCategory::kPath, "$P4/main.c", "$P4/main.c"},
      {"NineBytePath", TokenCategory::kPath, "/usr/bin/", "/usr/bin/"},
      {"TenBytePath", TokenCategory::kPath, "/usr/bin/x", "$P1"},
      {"ShortPackage", TokenCategory::kPackage, "std", "std"},
      {"EmptyPackage", TokenCategory::kPackage, "", ""},
      {"FiveBytePackage", TokenCategory::kPackage, "numpy", "$PK1"},
      {"NineByteMacro", TokenCategory::kMacro, "123456789", "123456789"},
      {"TenByteMacro", TokenCategory::kMacro, "1234567890", "$M1"},
      {"MacroStartingWithToken", TokenCategory::kMacro, "$M1 and more", "$M1"},
      {"PackageHoldingToken", TokenCategory::kPackage, "$PK1.sub", "$PK1"},
      {"NineByteCommand", TokenCategory::kCommand, "gcc -c xy", "gcc -c xy"},
      {"TenByteCommand", TokenCategory::kCommand, "gcc -c x.c", "$C1"},
  };
  for (const ThresholdCase& c : cases) {
    SCOPED_TRACE(c.name);
    DictionaryManager manager;
    EXPECT_EQ(register_one(manager, c.category, c.input), c.want);
    const std::size_t registered = manager.entries(c.category).size();
    EXPECT_EQ(registered, c.want == c.input ? 0u : 1u);
  }
}

TEST(DictionaryManagerTest, ReservedLiteralTokensAreNeverHandedOut) {
  struct Case {
    const char* name;
    TokenCategory category;
    std::string value;
    std::string want;
  };
  const Case cases[] = {
      {"MacroSkipsTwo", TokenCategory::kMacro, "a repeated line of text", "$M3"},
      {"PathSkipsOne", TokenCategory::kPath, "/home/dev/project/src", "$P2"},
      {"PackageNotConfusedWithPath", TokenCategory::kPackage, "serde_json", "$PK2"},
      {"CommandSkipsOne", TokenCategory::kCommand, "gcc -O2 -c main.c", "$C2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DictionaryManager manager;
    // Only whole words of a token's form are reserved: "$M10x" and "$PATH" are not.
    manager.reserve_literal_tokens("echo $M1 $M2; $P1/x $PK1 \"$C1\" $M10x $PATH $");
    EXPECT_EQ(on_new_thread([&] { return register_one(manager, c.category, c.value); }), c.want);
  }
}

TEST(DictionaryManagerTest, IdsPerCategoryAndManager) {
  DictionaryManager manager;
  EXPECT_EQ(manager.get_or_add_path("/home/dev/a.c"), "$P1");
  EXPECT_EQ(manager.get_or_add_path("/home/dev/b.c"), "$P2");
  EXPECT_EQ(manager.get_or_add_path("/home/dev/a.c"), "$P1");
  // Categories count separately.
  EXPECT_EQ(manager.get_or_add_macro("some repeated line"), "$M1");
  EXPECT_EQ(manager.get_or_add_package("serde_json"), "$PK1");
  manager.add_compile_commands({"gcc -O2 -c a.c", "gcc -O2 -c a.c", "short"});
  manager.add_macros({"another macro text", "some repeated line", "tiny"});
  EXPECT_EQ(manager.entries(TokenCategory::kCommand),
            (std::vector<std::pair<std::string, std::string>>{{"$C1", "gcc -O2 -c a.c"}}));
  EXPECT_EQ(manager.entries(TokenCategory::kMacro),
            (std::vector<std::pair<std::string, std::string>>{{"$M1", "some repeated line"},
                                                              {"$M2", "another macro text"}}));
  // Stored exactly as given: no trimming or separator normalisation.
  EXPECT_EQ(manager.get_or_add_path("C:\\dev\\\\x.c "), "$P3");
  EXPECT_EQ(manager.path_of("$P3"), "C:\\dev\\\\x.c ");
  EXPECT_EQ(manager.path_of("$P9"), std::nullopt);

  // A second manager on the same thread starts again at 1.
  DictionaryManager second;
  EXPECT_EQ(second.get_or_add_path("/home/dev/b.c"), "$P1");
  EXPECT_EQ(manager.get_or_add_path("/home/dev/c.c"), "$P4");
}

// A thread remembers its recent answers once it has asked often: they must
// stay those of the manager and category that gave them, before and after the
// thread starts remembering, also when managers alternate on one thread and
// when a value is too long to be remembered.
TEST(DictionaryManagerTest, RecentAnswersStayWithTheirManager) {
  DictionaryManager first;
  DictionaryManager second;
  const std::string long_line(300, 'x');
  EXPECT_EQ(first.get_or_add_path("/home/dev/first.c"), "$P1");
  // The managers alternate on this thread; each asks for the same texts.
  const auto answers = [&] {
    return std::vector<std::string>{
        first.get_or_add_path("/home/dev/shared.c"), second.get_or_add_path("/home/dev/shared.c"),
        first.get_or_add_macro("/home/dev/shared.c"),  // another category, the same text
        second.get_or_add_macro(long_line), first.get_or_add_macro(long_line)};
  };
  const std::vector<std::string> want = answers();
  EXPECT_EQ(want[0], "$P2");
  EXPECT_EQ(want[1], "$P1");
  for (int round = 0; round < 300; ++round) EXPECT_EQ(answers(), want);
  const auto value_of = [](const DictionaryManager& m, TokenCategory category, const std::string& token) {
    for (const auto& [t, value] : m.entries(category)) {
      if (t == token) return value;
    }
    return std::string("<none>");
  };
  EXPECT_EQ(value_of(first, TokenCategory::kPath, want[0]), "/home/dev/shared.c");
  EXPECT_EQ(value_of(second, TokenCategory::kPath, want[1]), "/home/dev/shared.c");
  EXPECT_EQ(value_of(first, TokenCategory::kMacro, want[2]), "/home/dev/shared.c");
  EXPECT_EQ(value_of(second, TokenCategory::kMacro, want[3]), long_line);
  EXPECT_EQ(value_of(first, TokenCategory::kMacro, want[4]), long_line);
  EXPECT_EQ(first.entries(TokenCategory::kPath).size(), 2u);
  EXPECT_EQ(second.entries(TokenCategory::kPath).size(), 1u);
  EXPECT_EQ(first.entries(TokenCategory::kMacro).size(), 2u);
}

// Ids follow the order of registration, whichever thread asks: a registry
// used by one thread at a time numbers the same values alike on every run.
TEST(DictionaryManagerTest, IdsFollowTheOrderOfRegistration) {
  DictionaryManager manager;
  EXPECT_EQ(manager.get_or_add_path("/first/thread/p1"), "$P1");
  EXPECT_EQ(on_new_thread([&] { return manager.get_or_add_path("/second/thread/p1"); }), "$P2");
  EXPECT_EQ(manager.get_or_add_path("/first/thread/p2"), "$P3");
  EXPECT_EQ(manager.get_or_add_path("/second/thread/p1"), "$P2");
  // Other categories count on their own.
  EXPECT_EQ(on_new_thread([&] { return manager.get_or_add_macro("macro from a thread"); }), "$M1");
}

// A chunk's registry keeps the run's reserved words, and takes entries over
// whatever their length.
TEST(DictionaryManagerTest, ChunkRegistriesShareReservedWords) {
  DictionaryManager run;
  run.reserve_literal_tokens("echo $M1 $P1");
  const auto chunk = DictionaryManager::sharing_reserved_words(run);
  EXPECT_TRUE(chunk->is_reserved("$M1"));
  EXPECT_EQ(chunk->get_or_add_macro("a line long enough\n"), "$M2");
  EXPECT_EQ(chunk->get_or_add_entry(TokenCategory::kPath, "/a"), "$P2");
  EXPECT_EQ(chunk->get_or_add_entry(TokenCategory::kMacro, "x $P2\n"), "$M3");
  EXPECT_TRUE(run.entries(TokenCategory::kMacro).empty());
}

TEST(DictionaryManagerTest, OneTokenPerValueUnderConcurrentRegistration) {
  constexpr int kThreads = 8;
  constexpr int kValues = 600;
  DictionaryManager manager;
  std::vector<std::string> values;
  for (int i = 0; i < kValues; ++i) values.push_back("/shared/source/tree/dir" + std::to_string(i % 37) + "/file" + std::to_string(i) + ".c");

  std::atomic<bool> go{false};
  std::atomic<bool> registering{true};
  std::vector<std::vector<std::string>> seen(kThreads, std::vector<std::string>(kValues));
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      // Each thread walks the values in its own order (a stride prime to the
      // count visits every value once) so that threads race on different keys.
      static constexpr int kStrides[kThreads] = {1, 7, 11, 13, 17, 19, 23, 29};
      for (int k = 0; k < kValues; ++k) {
        const int i = (k * kStrides[t] + t * 53) % kValues;
        seen[t][i] = manager.get_or_add_path(values[i]);
        if (k % 50 == 0) manager.get_or_add_macro("macro line number " + std::to_string(k));
      }
    });
  }
  // Snapshots taken while others register must see only consistent entries.
  std::thread reader([&] {
    while (!go.load()) std::this_thread::yield();
    while (registering.load()) {
      const Dictionary dict = manager.snapshot();
      for (const auto& [token, value] : dict.paths) {
        const std::string expanded = dict.resolve_or_self(value);
        ASSERT_NE(std::find(values.begin(), values.end(), expanded), values.end()) << token;
      }
    }
  });
  go.store(true);
  for (std::thread& t : threads) t.join();
  registering.store(false);
  reader.join();

  std::set<std::string> distinct;
  for (int i = 0; i < kValues; ++i) {
    for (int t = 1; t < kThreads; ++t) ASSERT_EQ(seen[t][i], seen[0][i]) << values[i];
    distinct.insert(seen[0][i]);
  }
  EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kValues));
  const auto entries = manager.entries(TokenCategory::kPath);
  ASSERT_EQ(entries.size(), static_cast<std::size_t>(kValues));
  std::map<std::string, std::string> forward(entries.begin(), entries.end());
  for (int i = 0; i < kValues; ++i) EXPECT_EQ(forward[seen[0][i]], values[i]);
  EXPECT_EQ(manager.entries(TokenCategory::kMacro).size(), static_cast<std::size_t>((kValues + 49) / 50));
}

// Many texts at once on the pool answer as one text at a time would: a short
// text comes back as it is, a text given twice or registered before keeps one
// token, and reserved names are passed over.
TEST(DictionaryManagerTest, ManyMacrosAtOnceAnswerAsOneByOne) {
  DictionaryManager manager;
  manager.reserve_literal_tokens("the input wrote $M2");
  const std::string before = manager.get_or_add_macro("registered before the batch\n");
  std::vector<std::string> owned;
  for (int i = 0; i < 3000; ++i) owned.push_back("repeated line number " + std::to_string(i % 1000) + "\n");
  owned.push_back("tiny");
  owned.push_back("registered before the batch\n");
  const std::vector<std::string_view> texts(owned.begin(), owned.end());

  const std::vector<std::string> tokens = manager.get_or_add_macros(texts);
  ASSERT_EQ(tokens.size(), texts.size());
  EXPECT_EQ(tokens[3000], "tiny");
  EXPECT_EQ(tokens[3001], before);
  std::set<std::string> distinct;
  for (std::size_t i = 0; i < 3000; ++i) {
    EXPECT_EQ(tokens[i], tokens[i % 1000]) << i;
    EXPECT_NE(tokens[i], "$M2");
    // Asked again one at a time, each text has the token the batch gave it.
    EXPECT_EQ(manager.get_or_add_macro(texts[i]), tokens[i]) << i;
    distinct.insert(tokens[i]);
  }
  EXPECT_EQ(distinct.size(), 1000u);
  const auto entries = manager.entries(TokenCategory::kMacro);
  ASSERT_EQ(entries.size(), 1001u);
  std::map<std::string, std::string> forward(entries.begin(), entries.end());
  for (std::size_t i = 0; i < 1000; ++i) EXPECT_EQ(forward[tokens[i]], texts[i]);
}

// The batch numbers its new texts as one thread registering them one by one
// would, also across its blocks of work and around reserved ids, and the
// registry goes on counting from there.
TEST(DictionaryManagerTest, ManyMacrosAtOnceNumberAsOneByOne) {
  struct Case {
    const char* name;
    std::string reserved;
    int count;
  };
  const Case cases[] = {
      {"NoneReserved", "", 2500},
      {"FirstIdsReserved", "$M1 $M2 $M4", 40},
      {"AroundBlockEdges", "$M1023 $M1024 $M1025 $M1026 $M2049 $M2051", 2500},
      {"LastIdReservedAndNext", "$M2498 $M2499 $M2500", 2500},
      {"NotWrittenAsNumbers", "$M07 $M0 $M99999999999999999999999 $PK5 $P6 $C3 $M", 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> owned;
    for (int i = 0; i < c.count; ++i) {
      if (i % 7 == 3) {
        owned.push_back(owned[static_cast<std::size_t>(i / 2)]);  // given again
      } else if (i % 11 == 5) {
        owned.push_back("short");
      } else {
        owned.push_back("folded line " + std::to_string(i) + "\n");
      }
    }
    owned.push_back("registered before\n");
    const std::vector<std::string_view> texts(owned.begin(), owned.end());
    DictionaryManager batch;
    DictionaryManager one_by_one;
    std::vector<std::string> want;
    for (DictionaryManager* manager : {&batch, &one_by_one}) {
      manager->reserve_literal_tokens(c.reserved);
      manager->get_or_add_macro("registered before\n");
    }
    for (const std::string_view text : texts) want.push_back(one_by_one.get_or_add_macro(text));

    EXPECT_EQ(batch.get_or_add_macros(texts), want);
    EXPECT_EQ(batch.entries(TokenCategory::kMacro), one_by_one.entries(TokenCategory::kMacro));
    EXPECT_EQ(batch.get_or_add_macro("registered after\n"), one_by_one.get_or_add_macro("registered after\n"));
  }
}

// In id order whether the entries are placed on this thread or on the pool
// (a large registry), around the ids of reserved words.
TEST(DictionaryManagerTest, EntriesComeInIdOrder) {
  struct Case {
    const char* name;
    int count;
    std::string reserved;
  };
  const Case cases[] = {
      {"Few", 13, ""},
      {"FewAroundReserved", 13, "$P1 $P5 $P6 $P14"},
      {"ManyAroundReserved", 6000, "$P2 $P4095 $P4096 $P5999"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DictionaryManager manager;
    manager.reserve_literal_tokens(c.reserved);
    std::vector<std::pair<std::string, std::string>> want;
    for (int i = 0; i < c.count; ++i) {
      const std::string path = "/ordered/path/" + std::to_string(i);
      // Every tenth comes from another thread.
      const std::string token =
          i % 10 == 9 ? on_new_thread([&] { return manager.get_or_add_path(path); }) : manager.get_or_add_path(path);
      want.emplace_back(token, path);
    }
    for (std::size_t i = 1; i < want.size(); ++i) {
      ASSERT_LT(std::stoi(want[i - 1].first.substr(2)), std::stoi(want[i].first.substr(2)));
    }
    EXPECT_EQ(manager.entries(TokenCategory::kPath), want);
  }
}

struct TokenEndCase {
  const char* name;
  std::string_view text;
  std::size_t pos;
  std::string_view want;  // the token read at pos; empty when there is none
};

TEST(ReferenceTokenEndTest, ReadsTheLongestRun) {
  const TokenEndCase cases[] = {
      {"BeforeSeparator", "$P12/x", 0, "$P12"},
      {"Underscore", "$P12_a", 0, "$P12_a"},
      {"Letters", "$P12abc rest", 0, "$P12abc"},
      {"SpaceAfterDollar", "$ 5", 0, ""},
      {"LoneDollarAtEnd", "cost $", 5, ""},
      {"DoubleDollar", "$$P1", 0, ""},
      {"SecondOfDouble", "$$P1", 1, "$P1"},
      {"Package", "$PK7.", 0, "$PK7"},
      {"Punctuation", "see $M3:12", 4, "$M3"},
      {"UnicodeLetter", "$P1é/x", 0, "$P1é"},
      {"UnicodeDigit", "$P1\u0663 x", 0, "$P1\u0663"},
      {"Superscript", "$P1\u00b2 x", 0, "$P1\u00b2"},
      {"NonBreakingSpaceEnds", "$P1\u00a0x", 0, "$P1"},
      {"InvalidByteEnds", "$P1\xff", 0, "$P1"},
      {"Hyphen", "$P1-x", 0, "$P1"},
  };
  for (const TokenEndCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t end = reference_token_end(c.text, c.pos);
    if (c.want.empty()) {
      EXPECT_EQ(end, c.pos);
    } else {
      EXPECT_EQ(c.text.substr(c.pos, end - c.pos), c.want);
    }
  }
}

}  // namespace
}  // namespace brevitron

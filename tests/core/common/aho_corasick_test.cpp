#include "core/common/aho_corasick.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <latch>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace brevitron {
namespace {

TEST(AhoCorasickTest, LeftmostFirst) {
  const AhoCorasick ac({"abcd", "bc", "ab", "b"});
  auto m = ac.find("xxabcd");
  ASSERT_TRUE(m);
  // Starts leftmost at 2; of "abcd" and "ab", the first listed wins.
  EXPECT_EQ(m->pattern, 0u);
  EXPECT_EQ(m->start, 2u);
  EXPECT_EQ(m->end, 6u);

  const AhoCorasick later_longer({"ab", "abcd"});
  m = later_longer.find("abcd");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->pattern, 0u);
}

TEST(AhoCorasickTest, ContainsAndFindAll) {
  const AhoCorasick ac({"error:", "at ", "/"});
  EXPECT_TRUE(ac.contains_any("x at y"));
  EXPECT_FALSE(ac.contains_any("nothing here"));
  const auto all = ac.find_all("a/b error: c/d");
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].start, 1u);
  EXPECT_EQ(all[1].pattern, 0u);
  EXPECT_EQ(all[2].start, 12u);
}

TEST(AhoCorasickTest, CaseInsensitive) {
  const AhoCorasick ac({"warning"}, true);
  EXPECT_TRUE(ac.contains_any("WARNING: x"));
  const AhoCorasick exact({"warning"});
  EXPECT_FALSE(exact.contains_any("WARNING: x"));
}

TEST(AhoCorasickTest, OverlapsThroughFailLinks) {
  const AhoCorasick ac({"she", "he", "hers"});
  auto m = ac.find("ushers");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->pattern, 0u);
  EXPECT_EQ(m->start, 1u);
}

// The leftmost-first match found by trying every start and every pattern.
std::optional<PatternMatch> naive_find(const std::vector<std::string>& patterns, std::string_view text,
                                       std::size_t from, bool fold) {
  auto lower = [fold](char c) { return fold ? static_cast<char>(std::tolower(static_cast<unsigned char>(c))) : c; };
  for (std::size_t start = from; start <= text.size(); ++start) {
    for (std::size_t p = 0; p < patterns.size(); ++p) {
      const std::string& pat = patterns[p];
      if (pat.size() > text.size() - start) continue;
      bool same = true;
      for (std::size_t k = 0; k < pat.size() && same; ++k) same = lower(text[start + k]) == lower(pat[k]);
      if (same) return PatternMatch{p, start, start + pat.size()};
    }
  }
  return std::nullopt;
}

// The first-listed pattern at each place where some pattern starts, from
// `from` on: the naive search repeated one place past each match.
std::vector<std::pair<std::size_t, std::size_t>> naive_starts(const std::vector<std::string>& patterns,
                                                              std::string_view text, std::size_t from, bool fold) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  if (from > text.size()) return out;
  for (auto m = naive_find(patterns, text, from, fold); m; m = naive_find(patterns, text, m->start + 1, fold)) {
    out.emplace_back(m->pattern, m->start);
  }
  return out;
}

// What for_each_start visits, as (pattern, start) pairs; each match's end
// must agree with its pattern.
std::vector<std::pair<std::size_t, std::size_t>> each_start(const AhoCorasick& ac,
                                                            const std::vector<std::string>& patterns,
                                                            std::string_view text, std::size_t from) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  ac.for_each_start(text, from, [&](const PatternMatch& m) {
    EXPECT_EQ(m.end, m.start + patterns[m.pattern].size());
    out.emplace_back(m.pattern, m.start);
  });
  return out;
}

// Random texts against the naive search, with and without case folding. Short
// texts over a small alphabet make patterns occur often; long texts mostly of
// filler bytes that keep the start state, with rare pattern bytes sprinkled
// in, run the wide skip over many blocks and put matches at every offset of
// its sixteen-byte and eight-byte blocks. The pattern sets range from one
// leaving byte or two-byte beginning to more than the wide skips take. The
// first rounds run before a matcher has searched enough to build its
// automaton, the next ones with the automaton but before it has scanned
// enough to build its fingerprint tables, the rest with both.
TEST(AhoCorasickTest, AgreesWithNaiveSearch) {
  struct Case {
    std::vector<std::string> patterns;
    bool fold;
  };
  const std::vector<Case> cases = {
      {{"helm install", "release \"", "Last deployed:"}, true},
      {{"ab", "abcab", "ca", "bcc"}, false},
      {{"AB", "b", "Cab"}, true},
      {{"x"}, false},
      {{"\xff\xfe", "a\x80"}, false},
      {{"Lx", "lY", "e:", "[E"}, true},
      {{"Lx", "lY", "e:", "[E"}, false},
      {{"a", "b", "c", "d", "e", "h", "i", "l", "m", "o", "r", "s", "t", "x", "y", "E", "L", "\""}, false},
      {{"ab", "Ac", "ad", "ae", "a:", "a\"", "ah", "ai", "al", "ax", "Ey"}, true},
      {{"ab", "Ac", "ad", "ae", "a:", "a\"", "ah", "ai", "al", "ax", "Ey"}, false},
      {{"\xfe\x80", "Ehl", "ai", "x:y", "LE", "\"{", "helmist"}, true},
      {{"\xfe\x80", "Ehl", "ai", "x:y", "LE", "\"{", "helmist"}, false},
      // Duplicates and patterns inside others each occur in their own right.
      {{"helm", "el", "helm", "Lmi", "m"}, true},
  };
  const std::string alphabet = "abcABC \"helmistaorxdpyLE:\xff\xfe\x80[{`@";
  const std::string filler = "0123456789.-_=+ \t\n";
  std::mt19937 rng(7);
  auto pick = [&rng](const std::string& from) {
    return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(rng)];
  };
  // Sets with more distinct beginnings than the wide skip has groups for.
  std::vector<Case> all_cases = cases;
  for (const std::size_t count : {20, 90}) {
    std::vector<std::string> patterns(count);
    for (std::string& pattern : patterns) {
      pattern.resize(std::uniform_int_distribution<std::size_t>(2, 5)(rng));
      for (char& ch : pattern) ch = pick(alphabet);
    }
    all_cases.push_back({patterns, true});
    all_cases.push_back({patterns, false});
  }
  // Patterns that use every byte value between them: no byte is left over to
  // stand for the bytes no pattern uses.
  std::vector<std::string> every_byte;
  for (int c = 0; c < 256; c += 2) every_byte.push_back({static_cast<char>(c), static_cast<char>(c + 1)});
  all_cases.push_back({every_byte, true});
  all_cases.push_back({every_byte, false});
  for (const Case& c : all_cases) {
    const AhoCorasick ac(c.patterns, c.fold);
    for (int round = 0; round < 1200; ++round) {
      const bool long_text = round % 2 == 1;
      std::string text(std::uniform_int_distribution<std::size_t>(0, long_text ? 300 : 70)(rng), ' ');
      for (char& ch : text) {
        const bool rare = std::uniform_int_distribution<int>(0, 40)(rng) == 0;
        ch = !long_text || rare ? pick(alphabet) : pick(filler);
      }
      const auto expected = naive_find(c.patterns, text, 0, c.fold);
      EXPECT_EQ(ac.contains_any(text), expected.has_value()) << text;
      if (c.patterns.size() <= AhoCorasick::kMaxOccurring) {
        std::uint64_t occurring = 0;
        for (std::size_t p = 0; p < c.patterns.size(); ++p) {
          if (naive_find({c.patterns[p]}, text, 0, c.fold)) occurring |= std::uint64_t{1} << p;
        }
        EXPECT_EQ(ac.occurring(text), occurring) << text;
      }
      const std::size_t from = text.empty() ? 0 : round % text.size();
      EXPECT_EQ(each_start(ac, c.patterns, text, from), naive_starts(c.patterns, text, from, c.fold))
          << text << " from " << from;
      const auto got = ac.find(text, from);
      const auto want = naive_find(c.patterns, text, from, c.fold);
      ASSERT_EQ(got.has_value(), want.has_value()) << text << " from " << from;
      if (got) {
        EXPECT_EQ(got->pattern, want->pattern) << text;
        EXPECT_EQ(got->start, want->start) << text;
      }
    }
  }
}

// One pattern placed at every offset of a long run of filler: the search
// must stop exactly there, in either case when folding, both before the
// automaton is built and with it (built for a text long enough to need it,
// whose skip then runs over the short texts).
TEST(AhoCorasickTest, FindsAPatternAtEveryOffsetOfALongText) {
  for (const bool built : {false, true}) {
    const AhoCorasick folded({"Warn"}, true);
    const AhoCorasick exact({"\x1b["}, false);
    if (built) {
      const std::string long_text(8 * 1024, '.');
      EXPECT_FALSE(folded.contains_any(long_text));
      EXPECT_FALSE(exact.contains_any(long_text));
    }
    for (std::size_t at = 0; at + 4 <= 80; ++at) {
      std::string text(80, '.');
      text.replace(at, 4, at % 2 == 0 ? "wARN" : "Warn");
      EXPECT_TRUE(folded.contains_any(text)) << at;
      const auto m = folded.find(text);
      ASSERT_TRUE(m) << at;
      EXPECT_EQ(m->start, at);
      text.replace(at, 2, "\x1b[");
      const auto e = exact.find(text);
      ASSERT_TRUE(e) << at;
      EXPECT_EQ(e->start, at);
      // One byte short of the pattern is no match, wherever it sits.
      text[at + 1] = '{';
      EXPECT_FALSE(exact.contains_any(text)) << at;
    }
  }
}

// Texts built from pieces that begin a pattern but end before it does, so
// that the wide skip meets many places in one block where a pattern could
// start and none does, with whole patterns here and there: at the text's
// start and end, in its last bytes, right after a near miss. Every answer,
// and a search from every place (as a caller walking all overlapping
// matches does), agrees with the naive search. Matchers search a long text
// first, so that they use the automaton and its wide skip. The sets include
// one-byte patterns of rare bytes, which the wide skip takes too, and
// of common ones, which it leaves to the byte-wise skip.
TEST(AhoCorasickTest, WideSkipAgreesWithNaiveSearchAmongNearMisses) {
  struct Case {
    std::vector<std::string> patterns;
    bool fold;
    std::vector<std::string> pieces;  // filler and near misses the texts are made of
  };
  const std::vector<Case> cases = {
      {{"abcdx", "abcey", "Zq"}, false, {"abcd", "abce", "abc", "Z", "ab", " "}},
      {{"Warn", "wAit"}, true, {"wa", "WAR", "wai", "war", ". "}},
      {{"$", "\x10", "paths: ", "pid="}, false, {"pat", "paths:", "pi", "pid", "p", " "}},
      {{"$PL", "// [F", "\x10"}, false, {"/", "//", "// [", "PL", "$P", "x"}},
      {{"\xe2\x80\x94x", "\xc3\xa9t"}, false, {"\xe2\x80\x94", "\xe2\x80", "\xc3\xa9", "\xc3", "-"}},
      {{"-", "-c", "at "}, false, {"a", "at", "--", "c", "x"}},
      {{"e", "xyz"}, true, {"xy", "X", "Y", "z", "."}},
  };
  std::mt19937 rng(5);
  for (const Case& c : cases) {
    const AhoCorasick ac(c.patterns, c.fold);
    // Long enough to build the automaton and the wide skip's tables at once.
    EXPECT_FALSE(ac.contains_any(std::string(16 * 1024, '_')));
    for (int round = 0; round < 300; ++round) {
      std::string text;
      const std::size_t size = std::uniform_int_distribution<std::size_t>(0, 130)(rng);
      while (text.size() < size) {
        const bool whole = std::uniform_int_distribution<int>(0, 15)(rng) == 0;
        const auto& from = whole ? c.patterns : c.pieces;
        text += from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(rng)];
      }
      const auto expected = naive_find(c.patterns, text, 0, c.fold);
      EXPECT_EQ(ac.contains_any(text), expected.has_value()) << text;
      std::uint64_t occurring = 0;
      for (std::size_t p = 0; p < c.patterns.size(); ++p) {
        if (naive_find({c.patterns[p]}, text, 0, c.fold)) occurring |= std::uint64_t{1} << p;
      }
      EXPECT_EQ(ac.occurring(text), occurring) << text;
      for (const std::size_t from : {std::size_t{0}, round % (text.size() + 1)}) {
        EXPECT_EQ(each_start(ac, c.patterns, text, from), naive_starts(c.patterns, text, from, c.fold))
            << text << " from " << from;
      }
      for (std::size_t from = 0; from <= text.size(); ++from) {
        const auto got = ac.find(text, from);
        const auto want = naive_find(c.patterns, text, from, c.fold);
        ASSERT_EQ(got.has_value(), want.has_value()) << text << " from " << from;
        if (got) {
          EXPECT_EQ(got->pattern, want->pattern) << text << " from " << from;
          EXPECT_EQ(got->start, want->start) << text << " from " << from;
        }
      }
    }
  }
}

// A matcher that has searched one long text, and so searches with its
// automaton from then on.
void build_automaton(const AhoCorasick& ac) {
  (void)ac.find(std::string(8 * 1024, '\x01'));
}

// The edges of the search before the automaton is built (the filter of
// first-byte pairs and whole one-byte patterns) against the built automaton
// and the expected leftmost-first match.
TEST(AhoCorasickTest, SearchBeforeTheAutomatonAtItsEdges) {
  struct Case {
    std::vector<std::string> patterns;
    bool fold;
    std::string text;
    std::size_t from;
    std::optional<std::pair<std::size_t, std::size_t>> want;  // pattern, start
  };
  const std::vector<Case> cases = {
      {{"Ab"}, true, "xaB", 0, {{0, 1}}},
      {{"Ab"}, false, "xaB", 0, std::nullopt},
      {{"[x"}, true, "{x", 0, std::nullopt},   // '[' and '{' differ by the case bit only
      {{"@"}, true, "`", 0, std::nullopt},
      {{"q"}, true, "abQ", 0, {{0, 2}}},        // a one-byte pattern at the text's last byte
      {{"qz"}, false, "abq", 0, std::nullopt},  // a longer one cut off by the end
      {{"abcdef"}, false, "abcde", 0, std::nullopt},
      {{"", "a"}, false, "a", 0, {{0, 0}}},
      {{"a", ""}, false, "xa", 1, {{0, 1}}},
      {{"a", ""}, false, "xa", 2, {{1, 2}}},
      {{"abc"}, false, "", 0, std::nullopt},
      {{"bc", "abc", "b"}, false, "zabc", 0, {{1, 1}}},
      {{"b", "bc"}, false, "abc", 0, {{0, 1}}},
      {{"bc", "b"}, false, "abc", 0, {{0, 1}}},
      {{"ab", "ab", "a"}, true, "AB", 0, {{0, 0}}},
      {{"aa"}, false, "aaaa", 1, {{0, 1}}},
      {{"aa"}, false, "aaaa", 3, std::nullopt},
      {{"\xff\x80", "\x80"}, false, "\x7f\xff\x80", 0, {{0, 1}}},
      {{"\xdf\xa0"}, true, "\xff\x80", 0, std::nullopt},
  };
  for (const Case& c : cases) {
    const AhoCorasick before(c.patterns, c.fold);
    const AhoCorasick built(c.patterns, c.fold);
    build_automaton(built);
    for (const AhoCorasick* ac : {&before, &built}) {
      const auto m = ac->find(c.text, c.from);
      ASSERT_EQ(m.has_value(), c.want.has_value()) << c.text << " from " << c.from;
      if (m) {
        EXPECT_EQ(m->pattern, c.want->first) << c.text;
        EXPECT_EQ(m->start, c.want->second) << c.text;
        EXPECT_EQ(m->end, m->start + c.patterns[m->pattern].size()) << c.text;
      }
      if (c.from == 0) {
        EXPECT_EQ(ac->contains_any(c.text), c.want.has_value()) << c.text;
      }
    }
  }
}

// The places for_each_start visits at its edges, with a fresh matcher, one
// with its automaton, and one with the wide skip's tables as well: matches
// that overlap or sit inside one another, a longer pattern listed before or
// after a shorter one at the same place (the longer ends later), matches
// that end at the text's end or begin in the last bytes of a 32-byte or
// 64-byte block of the wide skip, bytes beyond ASCII, case folding, and the
// empty pattern, which starts everywhere.
TEST(AhoCorasickTest, EachStartAtItsEdges) {
  using Starts = std::vector<std::pair<std::size_t, std::size_t>>;
  // `word` at each of `offsets` in a run of `size` dots.
  const auto placed = [](std::string_view word, std::initializer_list<std::size_t> offsets, std::size_t size) {
    std::string text(size, '.');
    for (std::size_t at : offsets) text.replace(at, word.size(), word);
    return text;
  };
  struct Case {
    std::vector<std::string> patterns;
    bool fold;
    std::string text;
    std::size_t from;
    Starts want;
  };
  const std::vector<Case> cases = {
      {{"abcd", "bc", "ab", "b"}, false, "xxabcd", 0, {{0, 2}, {1, 3}}},
      {{"ab", "abcd"}, false, "abcd", 0, {{0, 0}}},
      {{"abcd", "ab"}, false, "abcd", 0, {{0, 0}}},
      {{"she", "he", "hers"}, false, "ushers", 0, {{0, 1}, {1, 2}}},
      {{"bcd", "abcde", "cd"}, false, "abcde", 0, {{1, 0}, {0, 1}, {2, 2}}},
      {{"aa"}, false, "aaaa", 1, {{0, 1}, {0, 2}}},
      {{"aa"}, false, "aaaa", 4, {}},
      {{"aa"}, false, "aaaa", 5, {}},
      {{"\xff\x80", "\x80"}, false, "\x7f\xff\x80\x80", 0, {{0, 1}, {1, 2}, {1, 3}}},
      {{"\xdf\xa0"}, true, "\xff\x80", 0, {}},
      {{"Key", "eY"}, true, "kEYkey", 0, {{0, 0}, {1, 1}, {0, 3}, {1, 4}}},
      {{"key", "token"}, true, placed("KEY", {29, 61, 97}, 100), 0, {{0, 29}, {0, 61}, {0, 97}}},
      {{"key", "token"}, true, placed("tOkEn", {31, 63, 95}, 100), 32, {{1, 63}, {1, 95}}},
      {{"key", "-u"}, false, placed("-u", {30, 62, 64, 98}, 100), 0, {{1, 30}, {1, 62}, {1, 64}, {1, 98}}},
      {{"", "a"}, false, "ba", 0, {{0, 0}, {0, 1}, {0, 2}}},
      {{"a", ""}, false, "ba", 0, {{1, 0}, {0, 1}, {1, 2}}},
  };
  for (const Case& c : cases) {
    const AhoCorasick fresh(c.patterns, c.fold);
    const AhoCorasick built(c.patterns, c.fold);
    build_automaton(built);
    const AhoCorasick wide(c.patterns, c.fold);
    (void)wide.contains_any(std::string(16 * 1024, '\x01'));
    for (const AhoCorasick* ac : {&fresh, &built, &wide}) {
      EXPECT_EQ(each_start(*ac, c.patterns, c.text, c.from), c.want) << c.text << " from " << c.from;
    }
    EXPECT_EQ(naive_starts(c.patterns, c.text, c.from, c.fold), c.want) << c.text << " from " << c.from;
  }
}

// Many random pattern sets, some with empty, one-byte and long patterns, over
// a small alphabet with both cases of its letters: a fresh matcher, which
// searches without its automaton, answers as one whose automaton is built.
TEST(AhoCorasickTest, SearchBeforeTheAutomatonAgreesWithIt) {
  const std::string alphabet = "abAB:;[{\x80\xff ";
  std::mt19937 rng(11);
  auto random_text = [&](std::size_t max_size) {
    std::string text(std::uniform_int_distribution<std::size_t>(0, max_size)(rng), ' ');
    for (char& ch : text) ch = alphabet[std::uniform_int_distribution<std::size_t>(0, alphabet.size() - 1)(rng)];
    return text;
  };
  for (int set = 0; set < 400; ++set) {
    std::vector<std::string> patterns(std::uniform_int_distribution<std::size_t>(1, 12)(rng));
    for (std::string& pattern : patterns) pattern = random_text(set % 4 == 0 ? 9 : 4);
    const bool fold = set % 2 == 1;
    const AhoCorasick before(patterns, fold);
    const AhoCorasick built(patterns, fold);
    build_automaton(built);
    // Few enough texts that `before` never searches enough to build its own.
    for (int round = 0; round < 40; ++round) {
      const std::string text = random_text(80);
      EXPECT_EQ(before.contains_any(text), built.contains_any(text)) << text;
      EXPECT_EQ(before.occurring(text), built.occurring(text)) << text;
      const std::size_t from = text.empty() ? 0 : round % (text.size() + 1);
      const auto a = before.find(text, from);
      const auto b = built.find(text, from);
      ASSERT_EQ(a.has_value(), b.has_value()) << text << " from " << from;
      if (a) {
        EXPECT_EQ(a->pattern, b->pattern) << text;
        EXPECT_EQ(a->start, b->start) << text;
      }
    }
  }
}

// Sets at and past the largest that the first-byte index holds: duplicates
// keep the automaton small while the indices run high.
TEST(AhoCorasickTest, LargeSetsKeepListOrder) {
  for (const std::size_t copies : {std::size_t{65534}, std::size_t{65535}, std::size_t{70000}}) {
    std::vector<std::string> patterns(copies, "ab");
    patterns.push_back("cd");
    patterns.push_back("b");
    const AhoCorasick ac(patterns, true);
    const auto m = ac.find("xxCdab");
    ASSERT_TRUE(m) << copies;
    EXPECT_EQ(m->pattern, copies);
    EXPECT_EQ(m->start, 2u);
    const auto all = ac.find_all("aB b");
    ASSERT_EQ(all.size(), 2u) << copies;
    EXPECT_EQ(all[0].pattern, 0u);
    EXPECT_EQ(all[1].pattern, copies + 1);
  }
}

// Workers meet a matcher for the first time at once, each with a long text
// (as the chunks of a large input do): one builds the automaton and the
// fingerprint tables while the others wait for them, and every worker gets
// the answers a matcher built beforehand gives.
TEST(AhoCorasickTest, ConcurrentFirstSearchesOfLongTexts) {
  const std::vector<std::string> patterns = {"password", "secret", "token", "Bearer ", "api_key", "xy"};
  std::vector<std::string> texts;
  for (int t = 0; t < 8; ++t) {
    std::string text;
    for (int line = 0; text.size() < 40 * 1024; ++line) {
      text += "2024-01-0" + std::to_string(t) + " INFO worker " + std::to_string(line);
      if ((line + t) % 97 == 0) text += " token=abc";
      if ((line * 7 + t) % 211 == 0) text += " password: hunter2";
      text += " done xyz\n";
    }
    texts.push_back(std::move(text));
  }
  const AhoCorasick reference(patterns);
  std::vector<std::vector<PatternMatch>> want_all;
  std::vector<std::uint64_t> want_occurring;
  for (const std::string& text : texts) {
    want_all.push_back(reference.find_all(text));
    want_occurring.push_back(reference.occurring(text));
  }
  const auto same = [](const std::vector<PatternMatch>& a, const std::vector<PatternMatch>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const PatternMatch& x, const PatternMatch& y) {
      return x.pattern == y.pattern && x.start == y.start && x.end == y.end;
    });
  };
  for (int round = 0; round < 4; ++round) {
    const AhoCorasick fresh(patterns);
    std::latch start(static_cast<std::ptrdiff_t>(texts.size()));
    std::vector<int> agreed(texts.size(), 0);
    std::vector<std::thread> workers;
    for (std::size_t t = 0; t < texts.size(); ++t) {
      workers.emplace_back([&, t] {
        start.arrive_and_wait();
        agreed[t] = same(fresh.find_all(texts[t]), want_all[t]) && fresh.occurring(texts[t]) == want_occurring[t] &&
                    fresh.contains_any(texts[t]);
      });
    }
    for (std::thread& worker : workers) worker.join();
    for (std::size_t t = 0; t < texts.size(); ++t) EXPECT_EQ(agreed[t], 1) << "round " << round << ", text " << t;
  }
}

}  // namespace
}  // namespace brevitron

#include "core/common/regex.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace brevitron {
namespace {

TEST(RegexTest, NamedCapturesAndFindAll) {
  const Regex re(R"((?<file>[\w/.]+):(?<line>\d+))");
  auto caps = re.captures("at src/a.c:12 and b.h:3");
  ASSERT_TRUE(caps);
  EXPECT_EQ(caps->str("file"), "src/a.c");
  EXPECT_EQ(caps->str("line"), "12");
  EXPECT_FALSE(caps->name("missing"));
  const auto all = re.find_all("x.c:1 y.c:22");
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[1].text, "y.c:22");
}

TEST(RegexTest, ReplaceTemplatesAndCallback) {
  const Regex re(R"((?<k>\w+)=(\d+))");
  struct Case {
    const char* name;
    const char* replacement;
    const char* want;
  };
  const Case cases[] = {
      {"Numbered", "$2:$1", "1:a, 22:bb"},
      {"Braced", "${2}x", "1x, 22x"},
      {"Named", "<${k}>", "<a>, <bb>"},
      {"LongestWordRun", "$1x", ", "},  // "$1x" names group "1x", which does not exist
      {"Dollar", "$$", "$, $"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(re.replace_all("a=1, bb=22", c.replacement), c.want);
  }
  EXPECT_EQ(re.replace_all("a=1", [](const Captures& m) { return std::string(m.str(2)) + "!"; }), "1!");
}

TEST(RegexTest, UnicodeClassesAndEndOnlyDollar) {
  EXPECT_TRUE(Regex(R"(^\d+$)").is_match("١٢٣"));  // Arabic-Indic digits are digits
  EXPECT_FALSE(Regex("^abc$").is_match("abc\n"));  // "$" matches only at the very end
  EXPECT_TRUE(Regex("(?i)ERROR").is_match("error"));
}

TEST(RegexTest, CatastrophicPatternReturnsNoMatch) {
  // Exponential backtracking: the match limit ends the search and it reads as no match.
  auto re = Regex::compile("^(a+)+$");
  ASSERT_TRUE(re);
  const std::string subject = std::string(40, 'a') + "!";
  EXPECT_FALSE(re->is_match(subject));
  const std::string long_subject = std::string(100000, 'a') + "!";
  EXPECT_FALSE(re->is_match(long_subject));
}

TEST(RegexTest, CompileErrorIsAValue) {
  auto bad = Regex::compile("(unclosed");
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().message.find("offset"), std::string::npos);
}

TEST(RegexTest, EmptyMatchesMakeProgressOverMultibyteText) {
  const Regex re("x*");
  EXPECT_EQ(re.replace_all("äb", "-"), "-ä-b-");
}

// Group names map to their numbers whatever their order in the pattern, and a
// name that is only a prefix of a group's name is not that group.
TEST(RegexTest, GroupNamesMapToTheirNumbers) {
  const Regex re(R"((?<zeta>z)(?<alpha>a)(b)(?<mid>m)?(?<alphabet>x))");
  struct Case {
    std::string_view name;
    std::optional<std::size_t> index;
  };
  const Case cases[] = {{"zeta", 1}, {"alpha", 2}, {"mid", 4}, {"alphabet", 5}, {"alph", std::nullopt},
                        {"", std::nullopt}, {"zeta2", std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(re.group_index(c.name), c.index) << c.name;
  auto caps = re.captures("zabx");
  ASSERT_TRUE(caps);
  EXPECT_EQ(caps->str("alphabet"), "x");
  EXPECT_FALSE(caps->name("mid"));
  // A moved pattern keeps its names.
  const Regex moved = std::move(*Regex::compile(R"((?<k>\w+)=(?<v>\w+))"));
  EXPECT_EQ(moved.captures("a=b")->str("v"), "b");
}

}  // namespace
}  // namespace brevitron

namespace brevitron {
namespace {

struct Found {
  std::size_t start;
  std::size_t end;
  std::string named;
  bool operator==(const Found&) const = default;
};

std::vector<Found> all_matches(const Regex& re, std::string_view subject) {
  std::vector<Found> out;
  re.for_each(subject, [&](const Captures& caps) {
    out.push_back({caps.start(), caps.end(), std::string(caps.str("word"))});
    return true;
  });
  return out;
}

// Subjects short and long: a pattern runs interpreted at first and compiled
// once it has work enough; which of the two runs must never show.
std::vector<std::string> subjects() {
  std::string line = "ERROR Über 42 caf\xC3\xA9 x=1 bad\xFF byte\n";
  std::string long_text;
  while (long_text.size() < 20'000) long_text += line;
  return {line, "", "no digits at all", long_text, line + line};
}

TEST(RegexTest, ResultsDoNotDependOnWhetherThePatternIsCompiledYet) {
  const std::pair<const char*, RegexOptions> patterns[] = {
      {R"((?<word>\w+)\s+\d+)", {}},
      {R"(^(?<word>e\w+))", {.caseless = true, .multiline = true}},
      {R"((?<word>[^\x00-\x7F]+))", {}},
      {R"((?<word>\S*)$)", {}},
      {R"(x=(?<word>\d+))", {}},
  };
  for (const auto& [pattern, options] : patterns) {
    SCOPED_TRACE(pattern);
    // The answers of a pattern that never ran, for each subject.
    std::vector<std::vector<Found>> fresh;
    for (const std::string& subject : subjects()) fresh.push_back(all_matches(Regex(pattern, options), subject));
    // One pattern over many rounds: the long subject and the sum of the short
    // ones both pass the point where the pattern gets compiled, sooner or
    // later after the work a caller announced (none, a little, much).
    for (const std::size_t announced : {std::size_t{0}, std::size_t{4096}, std::size_t{1} << 20}) {
      SCOPED_TRACE(announced);
      const Regex shared(pattern, options);
      if (announced > 0) shared.expect_much_work(announced);
      for (int round = 0; round < 40; ++round) {
        for (std::size_t i = 0; i < fresh.size(); ++i) ASSERT_EQ(all_matches(shared, subjects()[i]), fresh[i]) << round;
      }
    }
  }
}

// A search one engine stops at its bounds may be answered by the other (their
// step counts differ): the answer must not depend on whether the pattern had
// been compiled when the search came. Near the bound, the first branch costs
// the interpreter more steps than the compiled code, and the second matches.
TEST(RegexTest, SearchesNearTheMatchLimitDoNotDependOnWhetherThePatternIsCompiledYet) {
  const char* pattern = R"(^(?:(a|aa)*$|a*c))";
  const std::string warm_up = std::string(8 * 1024, 'b');  // long: runs compiled code
  for (std::size_t n = 28; n <= 33; ++n) {
    SCOPED_TRACE(n);
    const std::string subject = std::string(n, 'a') + "c";
    bool fresh_limit = false;
    bool compiled_limit = false;
    const Regex fresh(pattern);
    const bool fresh_found = fresh.captures_within_limits(subject, 0, fresh_limit).has_value();
    const Regex compiled(pattern);
    ASSERT_FALSE(compiled.is_match(warm_up));
    const bool compiled_found = compiled.captures_within_limits(subject, 0, compiled_limit).has_value();
    EXPECT_EQ(fresh_found, compiled_found);
    EXPECT_EQ(fresh_limit, compiled_limit);
    // A match the bounds allow is found.
    if (n <= 30) {
      EXPECT_TRUE(fresh_found);
    }
  }
}

TEST(RegexTest, ThreadsShareAPatternWhileItGetsCompiled) {
  const Regex shared(R"((?<word>\w+)\s+\d+)");
  const std::vector<std::string> texts = subjects();
  std::vector<std::vector<Found>> want;
  for (const std::string& text : texts) want.push_back(all_matches(Regex(shared.pattern()), text));
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 50; ++round) {
        const std::size_t i = static_cast<std::size_t>(t + round) % texts.size();
        if (all_matches(shared, texts[i]) != want[i]) ++wrong;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

// A long subject runs JIT-compiled code at once, on a thread that has only
// run the interpreter so far: its match must not stop at the machine stack's
// small default (a limit hit would read as no match).
TEST(RegexTest, DeepJitMatchOnAThreadThatInterpretedFirst) {
  std::string subject;
  for (int i = 0; i < 50'000; ++i) subject += "ab";
  subject += 'c';
  bool short_found = false;
  std::optional<Match> long_found;
  std::thread thread([&] {
    const Regex deep(R"((?:a|b)*c)");
    short_found = deep.is_match("abc");
    long_found = deep.find(subject);
  });
  thread.join();
  EXPECT_TRUE(short_found);
  ASSERT_TRUE(long_found);
  EXPECT_EQ(long_found->start, 0u);
  EXPECT_EQ(long_found->end, subject.size());
}

}  // namespace
}  // namespace brevitron

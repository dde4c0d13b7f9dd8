/*
 * Holds the Spring Boot plugin to its detection scores and to the way it shortens startup logs.
 * Console lines at INFO or DEBUG lose timestamp, level, process number and thread and keep logger
 * and message; download lines lose a colon, and bean lines become a short note. With a
 * DictionaryManager, names and address parts are also replaced by references, which the tests
 * resolve again through the dictionary built from it. The console-line reader is compared with a
 * regular expression on generated lines, and large inputs are run against a time limit.
 */
#include "plugins/spring_boot_plugin/spring_boot_plugin.hpp"

#include "core/common/regex.hpp"
#include "core/dictionary/token_registry.hpp"
#include "core/text/lines.hpp"
#include "plugins/plugin_test_support.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace brevitron {
namespace {

using testing_support::compress_once;
using testing_support::dictionary_of;
using testing_support::joined;
using testing_support::make_slice;
using testing_support::repeat;

constexpr std::string_view kInfoLine =
    "2024-03-01 10:00:00.123  INFO 4242 --- [           main] o.s.b.w.e.tomcat.TomcatWebServer         : "
    "Tomcat initialized with port(s): 8080 (http)";
constexpr std::string_view kDownload =
    "Downloading from central: https://repo.maven.apache.org/maven2/org/springframework/spring-core/6.1.4/"
    "spring-core-6.1.4.pom";

// The hand-written console-line reader against the lines the pattern would take or leave.
TEST(SpringBootTest, ConsoleLineShapes) {
  struct Case {
    const char* name;
    std::string_view line;
    std::string_view want;  // empty: passes through unchanged
  };
  // The rows follow the greedy parts of the pattern in the next test. With "[x] a.B : msg [y] c.D
  // : more" the last bracket that still has a logger and a colon after it wins, giving "c.D more";
  // "[docs]" has neither, so the earlier bracket counts. Between level and dashes two blanks are
  // needed, because the pattern asks for one on each side of a middle part that may be empty.
  const Case cases[] = {
      {"Debug", "t DEBUG 1 --- [main] a.B : hello", "a.B hello"},
      {"LastFittingBracketWins", "t INFO 1 --- [x] a.B : msg [y] c.D : more", "c.D more"},
      {"LaterBracketWithoutTailIgnored", "t INFO 1 --- [x] a.B : see [docs]", "a.B see [docs]"},
      {"MessageKeepsColons", "t INFO 1 --- [x] a.B :  k: v", "a.B k: v"},
      {"NoBlankBeforeLevel", "INFO 1 --- [x] a.B : m", ""},
      {"LevelGlued", "t INFOX 1 --- [x] a.B : m", ""},
      {"OneBlankBetweenLevelAndDashes", "t INFO --- [x] a.B : m", ""},
      {"TwoBlanksBetweenLevelAndDashes", "t INFO  --- [x] a.B : m", "a.B m"},
      {"NoBlankAfterColon", "t INFO 1 --- [x] a.B :m", ""},
      {"DashesAfterBracket", "t INFO 1 [x] a.B : --- m", ""},
      {"BlankAfterDashesBeforeBracket", "t INFO 1 ---[x] a.B : m", ""},
  };
  const SpringBootPlugin plugin;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string want = c.want.empty() ? std::string(c.line) + "\n" : std::string(c.want) + "\n";
    EXPECT_EQ(joined(compress_once(plugin, c.line)), want);
  }
}

// The same lines read by the pattern itself: short lines, where backtracking is cheap.
TEST(SpringBootTest, ConsoleLineReaderAgreesWithThePattern) {
  const Regex pattern(
      R"((?m)^(?P<ts>.*)\s+(?P<level>INFO|DEBUG)\s+.*\s+---\s+\[.*\]\s+(?P<logger>[\w\.]+)\s+:\s+(?P<msg>.*)$)");
  // The no-break space is there because reader and pattern must agree on what counts as a blank
  // beyond plain ASCII.
  const std::string_view pieces[] = {"t", " ", "  ", "INFO", "DEBUG", "---", "[", "]", "a.B", ":", "x", "\u00a0"};
  const SpringBootPlugin plugin;
  // A fixed seed gives the same lines on each run, so a failing line can be reproduced.
  std::uint32_t seed = 12345;
  const auto next = [&seed](std::uint32_t bound) {
    seed = seed * 1664525U + 1013904223U;
    // The low bits of such a generator repeat after short periods, so eight are dropped before the
    // remainder is taken. The result lies between 0 and bound - 1, and bound must not be zero.
    return (seed >> 8) % bound;
  };
  int matched = 0;
  for (int round = 0; round < 20'000; ++round) {
    // A console line with a few pieces replaced, inserted or removed.
    std::vector<std::string_view> parts = {"t", " ", "INFO", " ", "1", " ", "---", " ", "[", "x",
                                           "]", " ", "a.B", " ", ":", " ", "m"};
    // Makes zero to three edits; the bound is drawn once, before the loop. With zero the line
    // stays "t INFO 1 --- [x] a.B : m", which has to become "a.B m".
    for (std::uint32_t edits = next(4); edits > 0; --edits) {
      const std::size_t at = next(static_cast<std::uint32_t>(parts.size()));
      const std::string_view piece = pieces[next(std::size(pieces))];
      switch (next(3)) {
        case 0: parts[at] = piece; break;
        case 1: parts.insert(parts.begin() + static_cast<std::ptrdiff_t>(at), piece); break;
        // The list must not run empty, since the next draw would then take a remainder by zero.
        default: if (parts.size() > 1) parts.erase(parts.begin() + static_cast<std::ptrdiff_t>(at)); break;
      }
    }
    std::string line;
    for (std::string_view part : parts) line += part;
    // A line the pattern does not match is expected unchanged, with a line feed added.
    std::string want = line + "\n";
    if (const std::optional<Captures> c = pattern.captures(line)) {
      want = std::string(c->str("logger")) + " " + std::string(c->str("msg")) + "\n";
      ++matched;
    }
    ASSERT_EQ(joined(compress_once(plugin, line)), want) << line;
  }
  EXPECT_GT(matched, 2'000);  // the generator must reach both outcomes
  EXPECT_LT(matched, 18'000);
}

TEST(SpringBootTest, Detect) {
  struct Case {
    const char* name;
    // Owns its text because several rows are joined from pieces; a view of such a temporary would
    // dangle.
    std::string text;
    bool matched;
    float confidence;
  };
  // Banner text raises a console log from 0.4 to 0.9 and downloads from 0.6 to 1.0. "Starting
  // application" does not match by itself, while the printed banner's art or version line is
  // enough for 0.9 alone.
  const Case cases[] = {
      {"DownloadsAlone", std::string(kDownload), true, 0.6F},
      {"ConsoleLogAlone", std::string(kInfoLine), true, 0.4F},
      {"ConsoleLogWithBanner", " :: Spring Boot ::  (v3.2.3)\n" + std::string(kInfoLine), true, 0.9F},
      {"DownloadsWithBanner", "Starting application\n" + std::string(kDownload), true, 1.0F},
      {"BannerAlone", "Starting application", false, 0.0F},
      // The printed banner is a paragraph of its own: its art, then its version line.
      {"PrintedBannerArt",
       "  .   ____          _            __ _ _\n /\\\\ / ___'_ __ _ _(_)_ __  __ _ \\ \\ \\ \\\n"
       " =========|_|==============|___/=/_/_/_/\n",
       true, 0.9F},
      {"PrintedBannerVersion", " :: Spring Boot ::                (v3.2.3)\n", true, 0.9F},
      {"FrameworkNamedInProse", "Upgrade to Spring Boot 3 before May.\n", false, 0.0F},
      // Lines are cut at LF (a CR before it dropped) around each "---" they hold.
      {"ConsoleLogAfterOtherDashLines", "--- a\r\nx---y INFO z\r\n" + std::string(kInfoLine) + "\r\n", true, 0.4F},
      {"ConsoleLogSplitByLineBreak",
       "2024-03-01 10:00:00.123  INFO 4242 --\n- [main] o.s.Foo : careful", false, 0.0F},
      {"WarnLineIsNoConsoleLog",
       "2024-03-01 10:00:00.123  WARN 4242 --- [main] o.s.Foo : careful", false, 0.0F},
  };
  const SpringBootPlugin plugin;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Detection d = plugin.detect(make_slice(c.text));
    EXPECT_EQ(d.matched, c.matched);
    EXPECT_FLOAT_EQ(d.confidence, c.confidence);
  }
}

TEST(SpringBootTest, CompressRewritesLinesWithTokens) {
  const SpringBootPlugin plugin;
  auto manager = std::make_shared<DictionaryManager>();
  // Five lines, one for each treatment: a download with its size, a finished download ending in CR
  // LF, a plain console line, a bean line and an ERROR line.
  const std::string input =
      std::string(kDownload) + " (12 kB at 40 kB/s)\n" +
      "Downloaded from central: https://repo.maven.apache.org/maven2/org/x/y/1.0/y-1.0.jar\r\n" +
      std::string(kInfoLine) + "\n" +
      "2024-03-01 10:00:01.000  INFO 4242 --- [           main] o.s.s.concurrent.ThreadPoolTaskExecutor  : "
      "Initializing ExecutorService 'applicationTaskExecutor'\n"
      "2024-03-01 10:00:02.000 ERROR 4242 --- [           main] o.s.boot.SpringApplication : Application run failed";
  const std::string out = joined(compress_once(plugin, input, manager));
  // The lines are views into out, so out has to live as long as they are used.
  const std::vector<std::string_view> lines = text::lines(out, text::LineBreaks::kLf);
  ASSERT_EQ(lines.size(), 5u) << out;
  EXPECT_TRUE(lines[0].starts_with("Downloading from central $P")) << lines[0];
  EXPECT_TRUE(lines[0].ends_with("/spring-core-6.1.4.pom (12 kB at 40 kB/s)")) << lines[0];
  // The input line ended in CR LF; a CR left in place would make this check fail.
  EXPECT_TRUE(lines[1].ends_with("/y-1.0.jar")) << lines[1];
  EXPECT_TRUE(lines[2].starts_with("$PK")) << lines[2];
  EXPECT_TRUE(lines[2].ends_with(" Tomcat initialized with port(s): 8080 (http)")) << lines[2];
  // The bean line keeps neither its logger nor the rest of its message, only the bean's name as a
  // reference.
  EXPECT_TRUE(lines[3].starts_with("  Init bean $M")) << lines[3];
  // Levels other than INFO and DEBUG stay as they are.
  EXPECT_EQ(lines[4], "2024-03-01 10:00:02.000 ERROR 4242 --- [           main] o.s.boot.SpringApplication : "
                      "Application run failed");

  // Built after compress, because the manager is filled while the lines are rewritten.
  const Dictionary dict = dictionary_of(*manager);
  // Index 24 is the colon after "central", which the plugin drops. Apart from that the line
  // resolves to its full address and size.
  EXPECT_EQ(dict.resolve_or_self(std::string(lines[0])),
            std::string(kDownload).erase(24, 1) + " (12 kB at 40 kB/s)");
  EXPECT_EQ(dict.resolve_or_self(std::string(lines[2])),
            "o.s.b.w.e.tomcat.TomcatWebServer Tomcat initialized with port(s): 8080 (http)");
  EXPECT_EQ(dict.resolve_or_self(std::string(lines[3])), "  Init bean applicationTaskExecutor");
  // The bean line's logger was registered too.
  EXPECT_NE(std::find_if(dict.packages.begin(), dict.packages.end(),
                         [](const auto& entry) { return entry.second == "o.s.s.concurrent.ThreadPoolTaskExecutor"; }),
            dict.packages.end());
}

TEST(SpringBootTest, WithoutManagerNamesStayPlain) {
  const SpringBootPlugin plugin;
  // Without a manager there is nowhere to register a name, so the line is still shortened but
  // logger and address are written out.
  EXPECT_EQ(joined(compress_once(plugin, std::string(kInfoLine))),
            "o.s.b.w.e.tomcat.TomcatWebServer Tomcat initialized with port(s): 8080 (http)\n");
  EXPECT_EQ(joined(compress_once(plugin, "Downloaded from my-repo: http://h/a.jar")),
            "Downloaded from my-repo http://h/a.jar\n");
}

TEST(SpringBootTest, Normalize) {
  const SpringBootPlugin plugin;
  // Thread names and the context id become fixed words, so lines that differ only in them turn out
  // equal. A bracket is not enough: [x] stays.
  EXPECT_EQ(plugin.normalize("[main] [http-nio-8080-exec-1] [x] /ctx/0a1b2c3d/y"),
            "[THREAD] [THREAD] [x] /ctx/[CTX]/y");
}

TEST(SpringBootTest, HostileInputReturns) {
  const SpringBootPlugin plugin;
  // Long runs of blanks on both sides of the dashes are costly for a matcher that backtracks, as
  // each blank could end one part of the pattern and start the next.
  const std::string huge = "Spring Boot INFO " + std::string(300'000, ' ') + "--- [" + std::string(300'000, ' ');
  // The length 26 is given because the text has a zero byte after 23 characters, where a string
  // built from the pointer alone would end.
  const std::string binary = std::string("x INFO 1 --- [m] a.b : \x00\xff\n", 26);
  std::string near_misses = "t";
  // Offers 20,000 levels, dashes and brackets on one line; trying each level with each bracket
  // would take 400 million steps.
  for (int i = 0; i < 20'000; ++i) near_misses += " INFO --- [ ] a :";
  const std::string beans = "t INFO 1 --- [m] a.b : " + repeat("Initializing Bean 'x", 50'000);
  for (const std::string* input : std::vector<const std::string*>{&huge, &binary, &near_misses, &beans}) {
    const auto start = std::chrono::steady_clock::now();
    (void)plugin.detect(make_slice(*input));
    EXPECT_EQ(compress_once(plugin, *input).tokens.size(), 1u);
    // The limit covers detect and compress together. It is wide enough for a slow machine and is
    // meant to catch time that grows much faster than the input.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  }
}

}  // namespace
}  // namespace brevitron

/*
 * Checks the plugin that recognises PostgreSQL, MySQL, Redis and MongoDB logs and shortens their
 * lines. Detection takes the share of database lines among the first ten; compression then goes
 * line by line, rewriting MongoDB JSON into a bar-separated row and keeping other lines as they
 * are. Decompression expands PG and MY rows and leaves the rest alone. Besides tables of cases, a
 * randomised test holds the detector against regular expressions written out here, so a change to
 * what counts as a database line must be made in both places.
 */
#include "plugins/db_log_plugin/db_log_plugin.hpp"

#include "core/common/arena.hpp"
#include "core/common/regex.hpp"
#include "core/compression/slice_profile.hpp"
#include "core/dedup_engine/dedup_engine.hpp"
#include "core/dictionary/dictionary_engine.hpp"
#include "core/text_slicer/slice.hpp"
#include "plugins/plugin_registry.hpp"
#include "support/plugin_harness.hpp"
#include "support/random_text.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace brevitron {
namespace {

using namespace std::string_literals;

Slice slice_of(std::string text) {
  Slice s;
  s.content = std::move(text);
  return s;
}

// Runs one compression with a fresh dictionary engine, dedup engine and arena, so no state passes
// between calls. It also checks what holds for every result here: one token, made by "db_log",
// without metadata. A failed result gives an empty string, so the caller's comparison fails
// instead of reading a missing value.
std::string run_compress(const DbLogPlugin& plugin, std::string text) {
  const DictionaryEngine engine;
  DedupEngine dedup(DedupConfig{});
  Arena arena;
  auto result = plugin.compress(slice_of(std::move(text)), engine, dedup, arena);
  EXPECT_TRUE(result.has_value());
  if (!result) return {};
  EXPECT_EQ(result->tokens.size(), 1u);
  EXPECT_EQ(result->plugin, "db_log");
  EXPECT_FALSE(result->metadata.has_value());
  return result->tokens.front().text;
}

TEST(DbLogPluginTest, RegisteredWithFollower) {
  const DbLogPlugin plugin;
  EXPECT_EQ(plugin.name(), "db_log");
  EXPECT_EQ(plugin.priority(), 165);
  EXPECT_EQ(plugin.next_plugins(), std::vector<std::string_view>{"smart_path"});
  EXPECT_FALSE(plugin.unwrap("x"));
  EXPECT_FALSE(plugin.peel_document("x\ny"));
  // A plugin can work when built directly and still be absent from the registry, so its listing is
  // checked apart.
  const PluginList plugins = get_plugins();
  EXPECT_TRUE(std::any_of(plugins.begin(), plugins.end(), [](const auto& p) { return p->name() == "db_log"; }));
}

TEST(DbLogPluginTest, RowTable) {
  struct Case {
    const char* name;
    std::string line;
    // No value means the line is not rewritten and stays as it is in the log.
    std::optional<std::string> row;
  };
  const std::string pg = "2024-05-01 10:00:00.123 UTC [4242] ";
  const std::string my = "2024-05-01T10:00:00.123456Z 12 ";
  // Values are cut after 80 bytes: in the long "find" case 2 + 40 + 3 + 35 bytes come before the
  // "...". Keys inside a JSON value come out sorted, so z and a are written a, z. A command
  // without a known verb is shown by its smallest key, and "$db" sorts before "getMore". A
  // duration of 153 is written, while 1.5 and 18446744073709551615 are left out.
  const Case cases[] = {
      // PostgreSQL, MySQL and Redis lines keep their time and process id: they stay as they are.
      {"PgSlow", pg + "LOG:  duration: 250.512 ms  statement: SELECT  *  FROM users", std::nullopt},
      {"PgError", pg + "ERROR:  relation users does not exist", std::nullopt},
      {"PgWarning", pg + "WARNING:  there is no transaction in progress", std::nullopt},
      {"MyWarning", my + "[Warning] Aborted connection", std::nullopt},
      {"RedisInfo", "123:M 01 May 2024 10:00:00.123 * Ready  to\taccept", std::nullopt},
      {"RedisFailure", "1:C 13 Dec 2024 10:00:03.021 # Failed opening the temp RDB file", std::nullopt},
      // The reason of a MongoDB error is in "attr.error" whatever its type.
      {"MongoErrorObject",
       R"({"s":"E","c":"STORAGE","ctx":"conn3","msg":"WiredTiger error",)"
       R"("attr":{"error":{"code":28,"codeName":"NoSpace","errmsg":"No space left on device"}}})",
       "!MONGO|ctx=conn3|STORAGE|E|WiredTiger error|err=No space left on device"},
      {"MongoErrorCodeWithMessage",
       R"({"s":"E","c":"STORAGE","ctx":"conn3","msg":"WiredTiger error","attr":{"error":28,)"
       R"("message":"No space left on device"}})",
       "!MONGO|ctx=conn3|STORAGE|E|WiredTiger error|err=No space left on device (28)"},
      {"MongoErrorCodeAlone", R"({"s":"E","c":"STORAGE","ctx":"conn3","msg":"x","attr":{"error":28}})",
       "!MONGO|ctx=conn3|STORAGE|E|x|err=28"},
      {"MongoErrorObjectWithoutMessage",
       R"({"s":"E","c":"STORAGE","ctx":"conn3","msg":"x","attr":{"error":{"code":11000}}})",
       "!MONGO|ctx=conn3|STORAGE|E|x|err={\"code\":11000}"},
      {"MongoJson",
       R"({"t":{"$date":"2024-05-01T10:00:00.000Z"},"s":"I","c":"COMMAND","id":51803,"ctx":"conn7",)"
       R"("msg":"Slow query","attr":{"ns":"app.users","command":{"find":"users","filter":{}},"durationMillis":153}})",
       "MONGO|ctx=conn7|COMMAND|I|Slow query|ns=app.users|find=users|dur=153ms|t=2024-05-01T10:00:00.000Z"},
      {"MongoJsonTimeAsText", R"({"t":"2024-05-01T10:00:00Z","s":"W","ctx":"c","msg":"m"})",
       "!MONGO|ctx=c|-|W|m|t=2024-05-01T10:00:00Z"},
      {"MongoJsonErrorInMessage", R"({"s":"I","c":"NETWORK","ctx":"conn9","msg":"Error receiving request"})",
       "!MONGO|ctx=conn9|NETWORK|I|Error receiving request"},
      {"MongoJsonSeverityE", R"({"s":"E","ctx":"main","msg":"x"})", "!MONGO|ctx=main|-|E|x"},
      {"MongoJsonSmallestKey", R"({"s":"D1","ctx":"c","msg":"m","attr":{"command":{"getMore":1,"$db":"app"}}})",
       "MONGO|ctx=c|-|D1|m|cmd=$db"},
      {"MongoJsonAllParts",
       R"({"s":"I","ctx":"c","msg":"m","attr":{"code":{"z":1,"a":[1,2]},"error":"boom","durationMillis":1.5,"command":{},)"
       R"("ns":"db.c"}})",
       "MONGO|ctx=c|-|I|m|ns=db.c|err=boom|code={\"a\":[1,2],\"z\":1}"},
      {"MongoJsonNonStringVerb", R"({"s":"I","ctx":"c","msg":"m","attr":{"command":{"aggregate":1,"insert":"x"}}})",
       "MONGO|ctx=c|-|I|m|aggregate=1"},
      {"MongoJsonLongValueCut",
       R"({"s":"I","ctx":"c","msg":"m","attr":{"command":{"find":[")" + std::string(40, 'a') + R"(",")" + std::string(40, 'b') +
           R"("]}}})",
       R"(MONGO|ctx=c|-|I|m|find=[")" + std::string(40, 'a') + R"(",")" + std::string(35, 'b') + "..."},
      {"MongoJsonHugeDuration", R"({"s":"I","ctx":"c","msg":"m","attr":{"durationMillis":18446744073709551615,"code":null}})",
       "MONGO|ctx=c|-|I|m|code=null"},
      // Other JSON logs carry a "msg" too, but not MongoDB's severity and context.
      {"PinoLine", R"({"level":30,"time":1715000000000,"pid":7,"hostname":"vm","msg":"server listening"})",
       std::nullopt},
      {"ZapLine", R"({"level":"error","ts":1715000000.5,"caller":"main.go:20","msg":"dial failed"})", std::nullopt},
      {"BunyanLine", R"({"name":"orders","hostname":"vm","pid":7,"level":50,"msg":"db down","time":"x","v":0})",
       std::nullopt},
      {"SeverityWithoutContext", R"({"s":"E","msg":"x"})", std::nullopt},
      // The text form is recognised (detection) but kept: its severity and time are where the line has them.
      {"MongoText", R"(ts "s": "W", "ctx": "initandlisten", x, "msg": "Detected unclean shutdown")", std::nullopt},
      {"Unrecognised", "LOG: something", std::nullopt},
      {"JsonWithoutMsg", R"({"ctx":"c1"})", std::nullopt},
      {"BrokenJson", R"({"msg":"m")", std::nullopt},
  };
  const DbLogPlugin plugin;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(plugin.compact_db_line(c.line), c.row);
  }
}

// The limit counts bytes, and a character that does not fit whole is dropped. The euro sign takes
// three bytes, so after "a" it needs a limit of 4; with 3 only "a" is left.
TEST(DbLogPluginTest, ValuesAreCutOnCharacterBoundaries) {
  EXPECT_EQ(db_log::truncate_utf8_safe("aé", 2), "a");
  EXPECT_EQ(db_log::truncate_utf8_safe("a€b", 3), "a");
  EXPECT_EQ(db_log::truncate_utf8_safe("a€b", 4), "a€");
}

// The whole word is compared in any letter case, so "ERRORS" fails. "WARN" and "F" are not in the
// set although "w", "WARNING" and "FATAL" are.
TEST(DbLogPluginTest, ErrorLevels) {
  for (std::string_view yes : {"E", "w", "err", "Error", "FATAL", "panic", "Severe", "WARNING"}) {
    EXPECT_TRUE(db_log::is_db_error_level(yes)) << yes;
  }
  for (std::string_view no : {"", "WARN", "F", "LOG", "INFO", "ERRORS", "I"}) {
    EXPECT_FALSE(db_log::is_db_error_level(no)) << no;
  }
}

TEST(DbLogPluginTest, DetectionNeedsThreeOfTenLines) {
  const std::string row = "2024-05-01 10:00:00.123 UTC [1] LOG:  x\n";
  // Puts the matching rows first and fills up with other lines, so lines(3, 10) has its hits in
  // the first three of ten.
  auto lines = [&](std::size_t hits, std::size_t total) {
    std::string text;
    for (std::size_t i = 0; i < total; ++i) text += i < hits ? row : "other\n";
    return text;
  };
  const DbLogPlugin plugin;
  EXPECT_TRUE(plugin.detect(slice_of(lines(3, 10))).matched);
  // Confidence is the share of matching lines, 3 / 10 here, and this is also the lowest share that
  // still matches: 2 / 10 does not.
  EXPECT_FLOAT_EQ(plugin.detect(slice_of(lines(3, 10))).confidence, 0.3F);
  EXPECT_FALSE(plugin.detect(slice_of(lines(2, 10))).matched);
  // Lines after the tenth are not looked at.
  EXPECT_FALSE(plugin.detect(slice_of(lines(0, 10) + lines(10, 10))).matched);
  // An empty slice has no lines to take a share of and must come back as no match.
  EXPECT_FALSE(plugin.detect(slice_of("")).matched);
}

// Each format must be detected alone and in a mix. The may_detect check must not say no where
// detect would match, or a slice would be lost before it is looked at, so both are asked about the
// same text.
TEST(DbLogPluginTest, DetectionCountsEveryEngine) {
  const struct {
    const char* name;
    std::string row;
  } cases[] = {
      {"Postgres", "2024-05-01 10:00:00.123 UTC [1] LOG:  x"},
      {"PostgresDuration", "2024-05-01 10:00:00.123 UTC [1] LOG:  duration: 1.5 ms  statement: select 1"},
      // "\d" takes the digits of other scripts too.
      {"PostgresArabicIndicDigits",
       "\u0662\u0660\u0662\u0664-\u0660\u0665-\u0660\u0661 \u0661\u0660:\u0660\u0660:\u0660\u0660.\u0661\u0662\u0663 UTC [1] LOG:  x"},
      {"MySql", "2024-05-01T10:00:00.123456Z 12 [Note] x"},
      {"Redis", "123:M 01 May 2024 10:00:00.123 * Ready"},
      {"MongoJson", R"(  {"s":"I","ctx":"conn1","msg":"m"})"},
      {"MongoText", R"(ts "ctx": "c1", "msg": "m")"},
      // The key read through its escape: no "msg" in the text.
      {"MongoJsonEscapedKey", R"({"s":"I","ctx":"c1","\u006dsg":"m"})"},
  };
  const DbLogPlugin plugin;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(plugin.detect(slice_of(c.row)).matched);
    // Three of five lines match, which gives the 0.6 below. One row ends in a carriage return and
    // line feed and the last has no line break at all; both must still count.
    const Slice slice = slice_of(c.row + "\r\n" + c.row + "\nother\nother\n" + c.row);
    const Detection d = plugin.detect(slice);
    EXPECT_TRUE(d.matched);
    EXPECT_FLOAT_EQ(d.confidence, 0.6F);
    EXPECT_TRUE(plugin.may_detect(slice, SliceProfile(slice.content)));
    const Slice alone = slice_of(c.row);
    EXPECT_TRUE(plugin.may_detect(alone, SliceProfile(alone.content)));
  }
  const Slice other = slice_of("other: no row here");
  EXPECT_FALSE(plugin.may_detect(other, SliceProfile(other.content)));
}

// The engines' line formats, written out apart from the plugin as the
// oracle for its hand-written checks of a line's opening.
bool matches_an_engine_format(std::string_view line) {
  // Built once and kept, since the randomised test calls this function 20000 times. The first four
  // patterns are tied to the start of the line, while the "ctx" one may match anywhere in it. The
  // two PostgreSQL patterns differ in the user@database word before the level.
  static const Regex formats[] = {
      Regex(R"(^\d{4}-\d{2}-\d{2}\s\d{2}:\d{2}:\d{2}\.\d{3}\s[A-Z]+\s+\[\d+\]\s+[A-Z]+:\s+.*$)"),
      Regex(R"(^\d{4}-\d{2}-\d{2}\s\d{2}:\d{2}:\d{2}\.\d{3}\s[A-Z]+\s+\[\d+\]\s+\S*@\S*\s+[A-Z]+:\s)"),
      Regex(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{6}Z\s+\d+\s+\[[A-Za-z]+\]\s+.*$)"),
      Regex(R"(^\d+:[A-Z]\s+\d{1,2}\s+\w+\s+\d{4}\s+\d{2}:\d{2}:\d{2}\.\d{3}\s+[*#-]\s+.*$)"),
      Regex(R"re("ctx"\s*:\s*"[^"]+".*"msg"\s*:\s*"[^"]+")re"),
  };
  return std::any_of(std::begin(formats), std::end(formats), [&](const Regex& re) { return re.is_match(line); });
}

// The detector looks at a line's opening and for its "ctx" key by hand before
// it asks the patterns; a lone line (none here is a JSON object) counts
// exactly when an engine's format fits it.
TEST(DbLogPluginTest, DetectionAgreesWithTheEngineFormats) {
  // Some seeds are near misses: one has a three-digit fraction where the MySQL format wants six,
  // and "12:34:56 worker started" opens like a Redis line but has no capital letter after the
  // colon. Small edits can then push lines over the border in both directions.
  const std::string seeds[] = {
      "2024-05-01 10:00:00.123 UTC [4242] LOG:  duration: 1.5 ms  statement: SELECT 1",
      "2024-05-01 10:00:00.123 UTC [4242] ERROR:  relation users does not exist",
      "2024-05-01T10:00:00.123456Z 12 [Note] Server socket created",
      "2024-05-01T10:00:00.123Z INFO [main] started",
      "123:M 01 May 2024 10:00:00.123 * Ready to accept",
      "12:34:56 worker started",
      R"(ts "s": "W", "ctx": "initandlisten", x, "msg": "Detected unclean shutdown")",
      R"(x "ctx":"c1" y "msg":"m")",
  };
  // Bytes the openings and the key are made of, a no-break space, and an
  // Arabic-Indic digit, whose halves alone are invalid UTF-8.
  constexpr std::string_view kAlphabet = "0123456789-:. TZ[]M*#\"ctx\t\xc2\xa0\xd9\xa3";
  // A fixed seed makes a failing round come up again on the next run.
  std::mt19937 rng(2027);
  const DbLogPlugin plugin;
  for (int round = 0; round < 20000; ++round) {
    std::string line = seeds[rng() % std::size(seeds)];
    // Edits fall in the first 41 positions, where the formats are decided. The remainder keeps the
    // position inside shorter lines, as replace throws past the end: the 23 bytes of "12:34:56
    // worker started" turn a draw of 40 into 40 % 24 = 16.
    const std::size_t at = std::uniform_int_distribution<std::size_t>(0, 40)(rng) % (line.size() + 1);
    const std::size_t cut = std::uniform_int_distribution<std::size_t>(0, 2)(rng);
    line.replace(at, cut, testing_support::random_text(rng, kAlphabet, 3));
    // The alphabet has no line break, so the text stays one line and the detector's share is
    // either 0 or 1. The first disagreement ends the test and prints its line.
    ASSERT_EQ(plugin.detect(slice_of(line)).matched, matches_an_engine_format(line)) << line;
  }
}

// A server configured to name the session's user and database in its prefix
// writes most of its lines that way: they make the log PostgreSQL's, and are
// kept whole, as are lines of other shapes.
TEST(DbLogPluginTest, SessionPrefixedPostgresLinesAreDetectedAndKept) {
  const std::string log =
      "2026-12-13 03:53:25.591 UTC [10790] [unknown]@[unknown] LOG:  connection received: host=[local]\n"
      "2026-12-13 03:53:25.592 UTC [10790] postgres@shop LOG:  connection authorized: user=postgres database=shop\n"
      "2026-12-13 03:53:25.700 UTC [10790] postgres@shop ERROR:  column \"missing_column\" does not exist\n";
  const DbLogPlugin plugin;
  const Detection d = plugin.detect(slice_of(log));
  EXPECT_TRUE(d.matched);
  // All three lines count, 3 / 3, though none has its level directly after the process id.
  EXPECT_FLOAT_EQ(d.confidence, 1.0F);
  EXPECT_EQ(run_compress(plugin, log), log);
  // The shape, not an address in the message, counts.
  for (const std::string_view other : {"2026-12-13 03:53:25.591 UTC mail to ops@example.org LOG:  x",
                                       "2026-12-13 03:53:25.591 [10790] postgres@shop LOG:  x"}) {
    // The first line lacks the bracketed process id and the second the time zone, so an "@" word
    // alone does not make the shape.
    EXPECT_FALSE(plugin.detect(slice_of(std::string(other))).matched) << other;
  }
}

TEST(DbLogPluginTest, CompressKeepsTimesAndProcessIds) {
  const DbLogPlugin plugin;
  // One line of each kind in a single log: only the MongoDB JSON line is rewritten, and its time
  // moves to the end as "t=". The indented continuation line keeps its tab.
  const std::string log =
      "2024-05-01 10:00:00.123 UTC [4242] ERROR:  relation users does not exist\n"
      "2024-05-01 10:00:00.123 UTC [4242] STATEMENT:  SELECT * FROM users\n"
      "\tcontinued detail\n"
      "23277:M 14 Dec 2026 13:28:46.568 * Ready to accept connections\n"
      R"({"t":{"$date":"2024-05-01T10:00:01.000+00:00"},"s":"E","c":"STORAGE","id":1,"ctx":"conn3",)"
      R"("msg":"WiredTiger error","attr":{"error":"No space left on device"}})" "\n";
  EXPECT_EQ(run_compress(plugin, log),
            "2024-05-01 10:00:00.123 UTC [4242] ERROR:  relation users does not exist\n"
            "2024-05-01 10:00:00.123 UTC [4242] STATEMENT:  SELECT * FROM users\n"
            "\tcontinued detail\n"
            "23277:M 14 Dec 2026 13:28:46.568 * Ready to accept connections\n"
            "!MONGO|ctx=conn3|STORAGE|E|WiredTiger error|err=No space left on device|t=2024-05-01T10:00:01.000+00:00\n");
  // Nothing recognised: the text plus a line break would be longer, so the slice comes back.
  EXPECT_EQ(run_compress(plugin, "plain"), "plain");
}

// A real redis-server whose background save fails: the failure is the one
// error; its startup notices are not.
TEST(DbLogPluginTest, RedisNoticesAreNoErrors) {
  const DbLogPlugin plugin;
  // Both the compressed text and its decompressed form are handed to the fact check, so a fact
  // must not get lost on the way back either.
  const std::string out = run_compress(plugin, testing::read_test_data("db_log", "redis_bgsave_failed.log"));
  testing::expect_facts_kept("db_log", "redis_bgsave_failed.log", out, plugin.decompress(out, Dictionary{}));
}

// A row is expanded only if it starts its line, has a numeric pid or tid, a level and a third bar.
// Bars after the third belong to the message, so "a|b" stays whole. The "!" must agree with the
// level too: "!PG" with LOG and "MY" with ERROR are both left alone. An expanded row ends in a
// line break even when the input had none.
TEST(DbLogPluginTest, DecompressTouchesOnlyItsOwnRows) {
  struct Case {
    const char* name;
    std::string input;
    std::string want;
  };
  const Case cases[] = {
      {"PgError", "!PG|pid=42|ERROR|relation does not exist", "[!PG] pid=42 ERROR: relation does not exist\n"},
      {"PgDuration", "PG|pid=42|SLOW|250.5ms|SELECT 1", "[PG] pid=42 SLOW: 250.5ms|SELECT 1\n"},
      {"MyNote", "MY|tid=3|Note|a|b", "[MY] tid=3 Note: a|b\n"},
      {"EmptyMessage", "MY|tid=3|Note|", "[MY] tid=3 Note: \n"},
      {"MongoAndRedisStay", "MONGO|ctx=c|I|m\n!REDIS|role=M|ERR|x\n", "MONGO|ctx=c|I|m\n!REDIS|role=M|ERR|x\n"},
      // A user's own lines that merely start like a row stay as they are.
      {"BarePrefix", "PG|", "PG|"},
      {"TableRow", "PG|14.2|ok|yes", "PG|14.2|ok|yes"},
      {"MyCsvLine", "MY|tid=abc|Note|x", "MY|tid=abc|Note|x"},
      {"NoLevelSeparator", "PG|pid=1|ERROR", "PG|pid=1|ERROR"},
      {"LowerCasePgLevel", "PG|pid=1|error|x", "PG|pid=1|error|x"},
      {"BangWithoutErrorLevel", "!PG|pid=1|LOG|x", "!PG|pid=1|LOG|x"},
      {"ErrorLevelWithoutBang", "MY|tid=1|ERROR|x", "MY|tid=1|ERROR|x"},
      {"OtherLinesKeepTheirBytes", "a\r\nb", "a\r\nb"},
      {"CrInsideALineStays", "a\rb\n", "a\rb\n"},
      {"RowNotAtLineStartStays", "x PG|pid=1|ERROR|y\n", "x PG|pid=1|ERROR|y\n"},
      {"Empty", "", ""},
  };
  const DbLogPlugin plugin;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The dictionary is empty because expanding these rows needs nothing but the row's own text.
    EXPECT_EQ(plugin.decompress(c.input, Dictionary{}), c.want);
  }
}

// Each input strains one step: deep nesting the JSON parser, the long run of spaces and the
// unfinished "msg" key the pattern matching, and the broken bytes the UTF-8 handling. The "s"
// suffix keeps the NUL at the start of its literal, where a plain one would end.
TEST(DbLogPluginTest, HostileInputReturns) {
  const DbLogPlugin plugin;
  std::string deep = R"({"msg":"m","attr":{"code":)";
  deep += std::string(200000, '[') + std::string(200000, ']') + "}}";
  const std::string cases[] = {
      deep,
      "2024-05-01 10:00:00.123 UTC [1] LOG:  duration: 1 ms  statement: " + std::string(1 << 20, ' ') + "x",
      R"({"ctx":")" + std::string(100000, 'a') + R"(" "msg":)",
      "\x00\xff{\"msg\":\"\xc3\x28\"}\n\xfe"s,
      std::string(50000, '{'),
  };
  for (const std::string& input : cases) {
    const std::string out = run_compress(plugin, input);
    // Output may equal the input but never exceed it, since a result that would be longer is
    // replaced by the original slice.
    EXPECT_LE(out.size(), input.size());
    (void)plugin.detect(slice_of(input));
    (void)plugin.decompress(out, Dictionary{});
  }
  // A nested value is still cut to its head; a line nested deeper than any
  // real record is not parsed at all (its tree would cost gigabytes at scale).
  std::string nested = R"({"s":"I","ctx":"c","msg":"m","attr":{"code":)";
  nested += std::string(100, '[') + std::string(100, ']') + "}}";
  // The value is 200 bytes long, 100 opening and 100 closing brackets, so the 80 kept bytes are
  // all opening ones.
  EXPECT_EQ(plugin.compact_db_line(nested), "MONGO|ctx=c|-|I|m|code=" + std::string(80, '[') + "...");
  EXPECT_EQ(plugin.compact_db_line(deep), std::nullopt);
}

}  // namespace
}  // namespace brevitron

#include "plugins/sql_plugin/types.hpp"

#include "core/dictionary_engine/types.hpp"
#include "plugins/pre_check_test_support.hpp"
#include "plugins/registry.hpp"
#include "support/plugin_harness.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace brevitron {
namespace {

using testing::compress_one;
using testing::slice_of;

TEST(SqlPluginTest, Registered) {
  const SqlPlugin plugin;
  EXPECT_EQ(plugin.name(), "sql");
  EXPECT_EQ(plugin.priority(), 110);
  EXPECT_TRUE(plugin.next_plugins().empty());
  EXPECT_EQ(plugin.decompress("SELECT '?' FROM t", Dictionary{}), "SELECT '?' FROM t");
  const PluginList plugins = get_plugins();
  EXPECT_TRUE(std::any_of(plugins.begin(), plugins.end(), [](const auto& p) { return p->name() == "sql"; }));
}

TEST(SqlPluginTest, Detection) {
  struct Case {
    const char* name;
    std::string text;
    bool matched;
    float confidence;
  };
  const Case cases[] = {
      {"ShorterThanTwentyBytes", "select * from t", false, 0.0F},
      {"ThreeKeywords", "SELECT id FROM users WHERE x = 1", true, 0.95F},
      {"OneKeywordShortSentence", "Please select a file to upload", true, 0.5F},
      {"OneKeywordFortyBytes", "Please select one file to upload it now.", true, 0.4F},
      {"OneKeywordSeventyBytes", "Please select one of the files listed below and then press the OK key.", false, 0.0F},
      {"AllAndInCount", "Select all files in the folder", true, 0.95F},
      {"NoStatementKeyword", "FROM the start WHERE it all began", false, 0.0F},
      {"KeywordsInsideWordsDoNotCount", "selection_from_wherever updated_at", false, 0.0F},
      {"SpacedGroupBy", "select count(*) from jobs group   by state order by 1", true, 0.95F},
      // Caseless matching reads the long s as an "s": the word prefilter must let it through.
      {"LongS", "\xC5\xBF" "ELECT id FROM users WHERE x = 1", true, 0.95F},
      {"MixedCaseHeadWord", "dRoP TABLE users; from where", true, 0.95F},
  };
  const SqlPlugin plugin;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Detection d = plugin.detect(slice_of(c.text));
    EXPECT_EQ(d.matched, c.matched);
    if (c.matched) {
      EXPECT_FLOAT_EQ(d.confidence, c.confidence);
    }
  }
}

TEST(SqlPluginTest, CompressTable) {
  struct Case {
    const char* name;
    std::string input;
    std::string want;
  };
  const std::string values300(300, 'v');
  const std::string values200(200, 'v');
  const Case cases[] = {
      // 50 bytes after truncation: not longer than 50, so the count stays.
      {"TruncatedFiftyBytes", "INSERT INTO t VALUES (" + values300 + ")", "INSERT INTO t VALUES (... 300 bytes truncated ...)"},
      {"TruncatedThenNormalized", "INSERT INTO events VALUES (" + values300 + ")",
       "INSERT INTO events VALUES (... ? bytes truncated ...)"},
      {"ExactlyTwoHundredStays", "INSERT INTO t VALUES (" + values200 + ")", "INSERT INTO t VALUES (" + values200 + ")"},
      {"LowerCaseKeepsItsSpelling", "insert into t values  (" + values300 + ");",
       "insert into t values  (... ? bytes truncated ...);"},
      {"Literals", "SELECT * FROM users u1 JOIN orders col_2 ON x WHERE name = 'O''Brien' AND id = 42 AND p = 3.14",
       "SELECT * FROM users u1 JOIN orders col_2 ON x WHERE name = '?' AND id = ? AND p = ?"},
      {"ShortStatementKeepsLiterals", "SELECT * FROM t WHERE id = 42 AND n = 'x'",
       "SELECT * FROM t WHERE id = 42 AND n = 'x'"},
      // Only the list up to the last ")" of its line is measured.
      {"MultiLineInsert", "INSERT INTO audit_log (a, b) VALUES\n(1, 'x'),\n(2, 'y');",
       "INSERT INTO audit_log (a, b) VALUES\n(?, '?'),\n(?, '?');"},
  };
  const SqlPlugin plugin;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(compress_one(plugin, c.input).text, c.want);
  }
}

TEST(SqlPluginTest, NormalizeAndOptions) {
  const SqlPlugin plugin;
  EXPECT_EQ(plugin.normalize("a = 5 and b = 'x' and c = 'it''s' and d = 2.5"),
            "a = ? and b = '?' and c = '?''?' and d = ?.?");
  SqlOptions options;
  options.normalize_literals = false;
  options.max_values_len = 10;
  const SqlPlugin keep_literals(options);
  EXPECT_EQ(keep_literals.compress_text("INSERT INTO accounts (id, name) VALUES (1, 'first account here')"),
            "INSERT INTO accounts (id, name) VALUES (... 23 bytes truncated ...)");
}

TEST(SqlPluginTest, RedactsWithBuiltInRulesWhenAsked) {
  const std::string statement =
      "UPDATE service_accounts SET note = 'rotated' WHERE access_key = 'AKIAIOSFODNN7EXAMPLE'";
  SqlOptions options;
  options.normalize_literals = false;
  EXPECT_EQ(SqlPlugin(options).compress_text(statement), statement);
  options.redact = true;
  const std::string redacted = SqlPlugin(options).compress_text(statement);
  EXPECT_EQ(redacted.find("AKIAIOSFODNN7EXAMPLE"), std::string::npos) << redacted;
  EXPECT_TRUE(redacted.starts_with("UPDATE service_accounts SET note = 'rotated' WHERE access_key = ")) << redacted;
}

TEST(SqlPluginTest, HostileTextReturns) {
  std::string open_lists;
  while (open_lists.size() < 2 * 1024 * 1024) open_lists += "INSERT INTO t VALUES ('unclosed, ";
  std::string quotes(1024 * 1024, '\'');
  quotes += " SELECT x FROM y";
  const SqlPlugin plugin;
  for (const std::string& input : {open_lists, quotes}) {
    plugin.detect(slice_of(input));
    EXPECT_FALSE(compress_one(plugin, input).text.empty());
  }
}

// The pre-check lets through what detection ranks, in the letter cases and
// blanks its words must allow for, and rules out the near misses.
TEST(SqlPluginTest, PreCheckAgreesWithDetection) {
  testing_support::expect_pre_check_agrees(SqlPlugin(), {
      {"SELECT id FROM users WHERE id = 1", true},
      // The caseless head pattern reads a long s as an "s".
      {"\xC5\xBF" "elect id from users where id = 1", true},
      {"the users were listed from the cache", false},
      {"select 1 from t", false},  // shorter than the least length
  });
}

}  // namespace
}  // namespace brevitron

#include "plugins/sql_plugin/sql_plugin.hpp"

#include "core/dictionary/dictionary_engine.hpp"
#include "plugins/pre_check_test_support.hpp"
#include "plugins/plugin_registry.hpp"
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
      {"SpacedGroupBy", "select count(*) from jobs group   by state order by 1", true, 0.95F},
      {"InsertStatement", "INSERT INTO audit_log (id, actor, action) VALUES (1, 'ops', 'rotate');", true, 0.4F},
      {"StatementOverSeveralLines",
       "SELECT s.sku,\n       s.quantity\n  FROM stock s\n  LEFT JOIN reservations r ON r.sku = s.sku\n"
       " WHERE s.quantity < 50\n ORDER BY s.quantity;\n",
       true, 0.55147058F},
      {"TableDefinition",
       "CREATE TABLE users (\n    id serial PRIMARY KEY,\n    name text NOT NULL\n);\n", true, 0.4F},
      {"QueryLog",
       "2024-05-01T10:00:00.123456Z\t   12 Query\tSELECT * FROM orders WHERE id = 7\n"
       "2024-05-01T10:00:00.223456Z\t   12 Query\tUPDATE orders SET state = 'paid' WHERE id = 7\n",
       true, 0.46875F},
      // Prose and commit lists that hold a keyword are no SQL: every number
      // of them would become a placeholder.
      {"SentenceWithOneKeyword", "Please select a file to upload", false, 0.0F},
      {"MixedCaseWords", "Select all files in the folder", false, 0.0F},
      {"CommitList",
       "a1b2c3d Update dependency lodash from 4.17.20 to 4.17.21\n"
       "9f8e7d6 Bump actions/checkout from 3.1.0 to 4.0.0\n"
       "1234abc Merge pull request #42 from user/fix-select\n"
       "5678def Fix select all in table view\n",
       false, 0.0F},
      {"LogWithOneQuery",
       "10:00:01 INFO request started\n10:00:01 DEBUG SELECT * FROM sessions WHERE id = 9\n"
       "10:00:02 INFO rendered page in 12 ms\n10:00:02 INFO request finished with 200\n",
       false, 0.0F},
      // Where a statement's head may stand: lower case opens its line, after
      // any blanks and before any Unicode blank; capitals stand anywhere.
      {"LowerStatementAfterIndent", "   delete from sessions where id = 9;", true, 0.95F},
      {"LowerHeadBeforeNonAsciiBlank", "update\u00a0orders set state = 'paid';", true, 0.44117647F},
      {"UpperStatementMidLine", "2024 LOG:  duration: 0.1 ms  statement: TRUNCATE TABLE jobs", true, 0.4F},
      {"NoStatementKeyword", "FROM the start WHERE it all began", false, 0.0F},
      {"KeywordsInsideWordsDoNotCount", "selection_from_wherever updated_at", false, 0.0F},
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

// A statement written back is the statement: values, bodies and the tabs of
// COPY rows are what a reader of a dump or a query log needs.
TEST(SqlPluginTest, KeepsStatementsAsWritten) {
  const std::string inputs[] = {
      "INSERT INTO public.customers VALUES (1, 'customer 1', 'c1@example.org');\n"
      "INSERT INTO public.customers VALUES (2, 'O''Brien', 'c2@example.org');\n",
      "INSERT INTO t VALUES (" + std::string(300, 'v') + ")",
      "SET client_encoding = 'UTF8';\nCREATE TABLE s (v text CHECK ((length(v) < 64)));\n"
      "CREATE FUNCTION f(total numeric) RETURNS numeric LANGUAGE sql AS $$ SELECT round(total * 1.21, 2) $$;\n",
      "COPY public.orders (id, status, note) FROM stdin;\n1\tpaid\tgift wrap\\tdoor\n2\tnew\t\\N\n\\.\n",
  };
  const SqlPlugin plugin;
  for (const std::string& input : inputs) {
    SCOPED_TRACE(input);
    EXPECT_EQ(compress_one(plugin, input).text, input);
  }
}

// The two rewrites the options turn on: long value lists cut to a byte
// count, then literals made placeholders in statements over 50 bytes.
TEST(SqlPluginTest, RewritesWhenAsked) {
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
  SqlOptions options;
  options.max_values_len = 200;
  options.normalize_literals = true;
  const SqlPlugin plugin(options);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(compress_one(plugin, c.input).text, c.want);
  }
  EXPECT_EQ(plugin.normalize("a = 5 and b = 'x' and c = 'it''s' and d = 2.5"),
            "a = ? and b = '?' and c = '?''?' and d = ?.?");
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
      {"select id from users where id = 1", true},
      {"the users were listed from the cache", false},
      {"select 1 from t", false},  // shorter than the least length
  });
}

}  // namespace
}  // namespace brevitron

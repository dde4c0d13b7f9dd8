#include "plugins/web_log_plugin/web_log_plugin.hpp"

#include "core/common/arena.hpp"
#include "core/common/regex.hpp"
#include "core/compression/slice_profile.hpp"
#include "core/dedup_engine/dedup_engine.hpp"
#include "core/dictionary/dictionary_engine.hpp"
#include "core/dictionary/token_registry.hpp"
#include "core/text/lines.hpp"
#include "core/text_slicer/slice.hpp"
#include "core/text_slicer/text_slicer.hpp"
#include "plugins/plugin_registry.hpp"
#include "plugins/web_log_plugin/records.hpp"
#include "plugins/web_log_plugin/structured.hpp"
#include "support/plugin_harness.hpp"
#include "support/source_tree.hpp"
#include "support/reads_whole_cases.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>

namespace brevitron {
namespace {

std::string read_sample(std::string_view name) {
  const std::filesystem::path dir = brevitron::test_support::test_data_dir();
  std::ifstream in(dir / "web_log" / name, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

Slice slice_of(std::string text) {
  Slice s;
  s.content = std::move(text);
  return s;
}

// One compression with a fresh registry, and the dictionary it leaves behind.
struct Compressed {
  std::string text;
  Dictionary dictionary;
};

Compressed compress_with_dictionary(const WebLogPlugin& plugin, std::string text) {
  auto manager = std::make_shared<DictionaryManager>();
  const DictionaryEngine engine = DictionaryEngine(manager);
  DedupEngine dedup(DedupConfig{});
  Arena arena;
  auto result = plugin.compress(slice_of(std::move(text)), engine, dedup, arena);
  EXPECT_TRUE(result.has_value());
  if (!result) return {};
  EXPECT_EQ(result->tokens.size(), 1u);
  EXPECT_EQ(result->plugin, "web_log");
  EXPECT_FALSE(result->metadata.has_value());
  // The paths and macros the plugin registered: all that its records refer to.
  Dictionary dictionary;
  for (auto& [token, value] : manager->entries(TokenCategory::kPath)) dictionary.paths.insert_or_assign(token, value);
  for (auto& [token, value] : manager->entries(TokenCategory::kMacro)) dictionary.macros.insert_or_assign(token, value);
  return {result->tokens.front().text, std::move(dictionary)};
}

// A real nginx writing ingress-nginx's format: the request length after the
// user agent is no duration (none of these requests took a millisecond), and
// the 502 of the payment route is among the anomalies.
TEST(WebLogPluginTest, IngressLogKeepsItsFacts) {
  const WebLogPlugin plugin;
  const Compressed out = compress_with_dictionary(plugin, read_sample("ingress_access.log"));
  EXPECT_NE(out.text.find("|avg_ms=0\n"), std::string::npos) << out.text;
  testing::expect_facts_kept("web_log", "ingress_access.log", out.text, plugin.decompress(out.text, out.dictionary));
}

TEST(WebLogPluginTest, RegisteredWithFollower) {
  const WebLogPlugin plugin;
  EXPECT_EQ(plugin.name(), "web_log");
  EXPECT_EQ(plugin.priority(), 170);
  EXPECT_EQ(plugin.next_plugins(), std::vector<std::string_view>{"smart_path"});
  EXPECT_EQ(plugin.normalize("x"), "x");
  EXPECT_FALSE(plugin.unwrap("x"));
  const PluginList plugins = get_plugins();
  EXPECT_TRUE(std::any_of(plugins.begin(), plugins.end(), [](const auto& p) { return p->name() == "web_log"; }));
}

TEST(WebLogPluginTest, DetectionRatios) {
  const std::string access = R"-(10.0.0.5 - - [15/Jan/2024:10:30:45 +0000] "GET / HTTP/1.1" 200 1)-";
  const std::string other = "plain text line";
  auto lines = [&](std::size_t hits, std::size_t total) {
    std::string text;
    for (std::size_t i = 0; i < total; ++i) text += (i < hits ? access : other) + "\n";
    return text;
  };
  struct Case {
    const char* name;
    std::string text;
    bool matched;
    float confidence;
  };
  const Case cases[] = {
      {"FourOfTwelve", lines(4, 12), true, 4.0F / 12.0F + 0.2F},
      {"ThreeOfTwelve", lines(3, 12), true, 0.45F},
      {"TwoOfEight", lines(2, 8), true, 0.45F},
      {"TwoOfTwelve", lines(2, 12), false, 0.0F},
      {"AllTwelve", lines(12, 12), true, 1.0F},
      {"OnlyHeadCounts", lines(0, 12) + lines(12, 12), false, 0.0F},
      {"NginxErrors", "2024/01/15 10:30:45 [error] 12#12: *3 upstream timed out\nfoo\n", true, 0.7F},
      // nginx's own lines about its processes carry no connection, and are of its error log all the same.
      {"ProcessLineWithoutConnection", "2024/01/15 10:30:45 [notice] 12#12: worker process 19 exited with code 0\nfoo\n",
       true, 0.7F},
      {"ErrorWithoutPid", "2024/01/15 10:30:45 [error] upstream timed out\nfoo\n", false, 0.0F},
      {"W3cHeaderCounts", "#Version: 1.0\n#Fields: cs-method cs-uri-stem sc-status\nGET /a 200\nx\nx\nx\n", true,
       2.0F / 6.0F + 0.2F},
      {"CsvHeaderCounts", "method,path,status\nGET,/a,200\nx\nx\n", true, 0.7F},
      {"Empty", "", false, 0.0F},
      // "\d" is Unicode-aware: a line may open with a non-ASCII digit.
      {"NginxErrorWithArabicIndicDigits", "\u0662\u0660\u0662\u0664/01/15 10:30:45 [error] 12#12: *3 x\nfoo\n", true,
       0.7F},
      {"AddressWithArabicIndicDigit", "\u0661.0.0.7 - - [15/Jan/2024:10:30:45 +0000] \"GET / HTTP/1.1\" 200 1\nx\nx\n",
       true, 1.0F / 3.0F + 0.2F},
      // Header names are read with quotes dropped and in any case.
      {"CsvHeaderNameSplitByQuotes", "Sta\"tus\",Method\nGET,200\nx\nx\n", true, 0.45F},
      {"CsvHeaderUpperCase", "STATUS,\"x\"\"y\",REQUEST\nGET,200\nx\nx\n", true, 0.45F},
      {"CsvDoubledQuoteIsKept", "\"Mes\"\"sage\",x\nGET,200\nx\nx\n", false, 0.0F},
      {"CsvQuotedCommaIsNoCellBreak", "\"status,method\"\nGET,200\nx\nx\n", false, 0.0F},
      // Lines without the quote, the brackets or "HTTP/" of a text access line.
      {"CsvUpperCaseWithoutQuotes", "TIMESTAMP,METHOD,PATH,STATUS\n2024,GET,/a,200\n", true, 1.0F},
      {"UvicornWithoutBrackets", "INFO:     10.0.0.1:5000 - \"GET /a HTTP/1.1\" 200 OK\n", true, 1.0F},
  };
  const WebLogPlugin plugin;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Slice slice = slice_of(c.text);
    const Detection d = plugin.detect(slice);
    EXPECT_EQ(d.matched, c.matched);
    if (c.matched) {
      EXPECT_NEAR(d.confidence, c.confidence, 1e-6);
    }
    // The pre-check never rules out a slice that detection takes.
    if (c.matched) {
      EXPECT_TRUE(plugin.may_detect(slice, SliceProfile(slice.content)));
    }
  }
  const Slice prose = slice_of("plain text line\n2024/01/15 10:30:45 error 12#12: upstream timed out\n");
  EXPECT_FALSE(plugin.may_detect(prose, SliceProfile(prose.content)));
}

TEST(WebLogPluginTest, RowsAfterACutAreReadUnderTheirDocumentsHeader) {
  // A long log cut by the slicer: the slices after the first hold rows only,
  // and their document's header lines come with them as context.
  const auto rows = [](std::string_view form) {
    static constexpr std::string_view kPaths[] = {"/default.aspx", "/api/orders", "/api/orders/submit", "/missing"};
    static constexpr std::string_view kStatuses[] = {"200", "200", "500", "404"};
    std::string out;
    for (int i = 0; i < 40; ++i) {
      fmt::format_to(std::back_inserter(out), fmt::runtime(form), i, kPaths[i % 4], kStatuses[i % 4], 10 + i);
    }
    return out;
  };
  struct Case {
    const char* name;
    std::string rows;
    std::string context;
  };
  const Case cases[] = {
      {"W3C", rows("2024-03-11 08:00:{0:02} W3SVC1 GET {1} - 192.168.5.{0} {2} {3}\n"),
       "#Software: Microsoft Internet Information Services 10.0\n#Version: 1.0\n"
       "#Fields: date time s-sitename cs-method cs-uri-stem cs-uri-query c-ip sc-status time-taken"},
      {"Csv", rows("2024-03-11T10:00:{0:02}Z,198.51.100.{0},GET,{1},{2},117,0.{3}\n"),
       "timestamp,client_ip,method,path,status,bytes,request_time"},
  };
  const WebLogPlugin plugin;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Slice slice = slice_of(c.rows);
    slice.context = c.context;
    EXPECT_TRUE(plugin.may_detect(slice, SliceProfile(slice.content)));
    EXPECT_TRUE(plugin.detect(slice).matched);
    const std::string compact = plugin.compress_text(c.rows, nullptr, c.context);
    EXPECT_TRUE(compact.starts_with("$W|SUMMARY|records=40|")) << compact;
    // The header is read, never written.
    for (std::string_view line : text::lines(c.context, text::LineBreaks::kLf)) EXPECT_EQ(compact.find(line), std::string::npos) << line;
    // Without their header the rows are no access log.
    slice.context.clear();
    EXPECT_FALSE(plugin.detect(slice).matched);
    EXPECT_EQ(plugin.compress_text(c.rows, nullptr).find("$W|SUMMARY|"), std::string::npos);
  }
}

TEST(WebLogPluginTest, PerLineFormTable) {
  struct Case {
    const char* name;
    std::string input;
    std::string want;
  };
  const std::string combined =
      R"-(10.0.0.7 - - [15/Jan/2024:10:30:45 +0000] "GET /a/b HTTP/1.1" 301 0 "-" "curl/8")-";
  const std::string record = "$W|A|10.0.0.7|15/Jan/2024:10:30:45 +0000|GET|/a/b|301|0|-|curl/8\n";
  const Case cases[] = {
      {"CombinedWithoutManager", combined + "\n", record},
      // A record holds no user, identity, protocol, trailing field or spacing of
      // its own: a line with any of them other than decompress writes is kept.
      {"UserKept", R"-(203.0.113.66 - mallory [15/Jan/2024:10:30:45 +0000] "GET /admin/ HTTP/1.1" 401 179 "-" "curl/8")-" "\n",
       R"-(203.0.113.66 - mallory [15/Jan/2024:10:30:45 +0000] "GET /admin/ HTTP/1.1" 401 179 "-" "curl/8")-" "\n"},
      {"IdentityKept", R"-(10.0.0.7 ident - [15/Jan/2024:10:30:45 +0000] "GET / HTTP/1.1" 200 1 "-" "curl/8")-" "\n",
       R"-(10.0.0.7 ident - [15/Jan/2024:10:30:45 +0000] "GET / HTTP/1.1" 200 1 "-" "curl/8")-" "\n"},
      {"OlderProtocolKept", R"-(10.0.0.7 - - [15/Jan/2024:10:30:45 +0000] "GET / HTTP/1.0" 200 1 "-" "ab/2.3")-" "\n",
       R"-(10.0.0.7 - - [15/Jan/2024:10:30:45 +0000] "GET / HTTP/1.0" 200 1 "-" "ab/2.3")-" "\n"},
      {"TimingsAfterTheAgentKept", combined + R"-( rt=0.301 uct="0.000" urt="0.300")-" "\n",
       combined + R"-( rt=0.301 uct="0.000" urt="0.300")-" "\n"},
      {"DoubleBlankKept", R"-(10.0.0.7 - - [15/Jan/2024:10:30:45 +0000] "GET / HTTP/1.1" 200  1 "-" "curl/8")-" "\n",
       R"-(10.0.0.7 - - [15/Jan/2024:10:30:45 +0000] "GET / HTTP/1.1" 200  1 "-" "curl/8")-" "\n"},
      // An error line's pid#tid and connection are the record's only where they are "0#0: *0".
      {"ErrorLineOfAWorkerKept", "2024/01/15 10:30:45 [warn] 7#7: *12 a client request body is buffered | tmp\n",
       "2024/01/15 10:30:45 [warn] 7#7: *12 a client request body is buffered | tmp\n"},
      {"ErrorLineRecord", "2024/01/15 10:30:45 [warn] 0#0: *0 a client request body is buffered | tmp\n",
       "$W|E|2024/01/15 10:30:45|warn|a client request body is buffered | tmp\n"},
      {"CommonLineCopied", R"-(10.0.0.7 - - [15/Jan/2024:10:30:45 +0000] "GET / HTTP/1.1" 200 1)-" "\n",
       R"-(10.0.0.7 - - [15/Jan/2024:10:30:45 +0000] "GET / HTTP/1.1" 200 1)-" "\n"},
      {"LeadingBlankCopied", " " + combined + "\n", " " + combined + "\n"},
      // Records are read from the trimmed line; the per-line form matches the line as it stands.
      {"TrailingBlankKept", combined + " \t\n" + combined + "\n", combined + " \t\n" + record},
      {"LeadingBlankBesideRecords", combined + "\n " + combined + "\n", record + " " + combined + "\n"},
      {"PipeInRefererCopied",
       R"-(10.0.0.7 - - [15/Jan/2024:10:30:45 +0000] "GET /a HTTP/1.1" 302 0 "https://x/?a|b" "curl/8")-" "\n",
       R"-(10.0.0.7 - - [15/Jan/2024:10:30:45 +0000] "GET /a HTTP/1.1" 302 0 "https://x/?a|b" "curl/8")-" "\n"},
      {"FinalBreakAdded", "x\n\ny", "x\n\ny\n"},
      {"CrLfDropped", "x\r\ny\r\n", "x\ny\n"},
  };
  const WebLogPlugin plugin;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(plugin.compress_text(c.input, nullptr), c.want);
  }
}

TEST(WebLogPluginTest, NeverExpands) {
  const WebLogPlugin plugin;
  // The per-line form of a text without a final break is one byte longer: the slice comes back.
  const Compressed plain = compress_with_dictionary(plugin, "no access line here");
  EXPECT_EQ(plain.text, "no access line here");
}

TEST(WebLogPluginTest, PerLineRecordsRoundTrip) {
  const std::string log =
      R"-(2001:db8:85a3::8a2e:370:7334 - - [10/Oct/2000:13:55:36 -0700] "GET /apache/images/pb.gif HTTP/1.1" 301 2326 "http://www.example.com/start.html" "Mozilla/4.08 [en] (Win98; I ;Nav)")-" "\n"
      R"-(2001:db8:85a3::8a2e:370:7334 - frank [10/Oct/2000:13:55:36 -0700] "GET /apache/images/pb.gif HTTP/1.0" 307 2326 "http://www.example.com/start.html" "Mozilla/4.08 [en] (Win98; I ;Nav)")-" "\n"
      R"-(10.0.0.7 - - [10/Oct/2000:13:55:37 -0700] "POST /checkout HTTP/2.0" 302 0 "-" "Mozilla/5.0 (X11) | pipe agent" 0.031)-" "\n"
      R"-(10.0.0.7 - - [10/Oct/2000:13:55:37 -0700] "POST /checkout HTTP/1.1" 302 0 "-" "Mozilla/5.0 (X11) | pipe agent")-" "\n"
      "2000/10/10 13:55:38 [error] 12#12: *7 connect() failed (111: Connection refused) while connecting to upstream\n"
      "worker started\n"
      R"-(10.0.0.7 - - [10/Oct/2000:13:55:39 -0700] "GET /x HTTP/1.1" 303 5 "-" "-")-" "\n";
  const WebLogPlugin plugin;
  const Compressed c = compress_with_dictionary(plugin, log);
  // Every request is redirected, so a summary would carry each line as well: the
  // per-line form is shorter, and the lines a record holds whole become records
  // with reference tokens.
  EXPECT_TRUE(c.text.starts_with("$W|A|$M")) << c.text;
  EXPECT_NE(c.text.find("|$P"), std::string::npos) << c.text;
  EXPECT_NE(c.text.find("\n$W|A|10.0.0.7|10/Oct/2000:13:55:37 -0700|POST|"), std::string::npos) << c.text;
  EXPECT_LT(c.text.size(), log.size());
  EXPECT_EQ(plugin.decompress(c.text, c.dictionary), log);
}

TEST(WebLogPluginTest, DecompressTable) {
  struct Case {
    const char* name;
    std::string input;
    std::string want;
  };
  const Case cases[] = {
      {"OtherLinesKeepTheirBytes", "a\r\nb", "a\r\nb"},
      {"RecordShapeInsideALineIsText", "x $W|E|t|l|m\n", "x $W|E|t|l|m\n"},
      {"ShortAccessRecordKept", "$W|A|1|2|3|4|5|6|7\n", "$W|A|1|2|3|4|5|6|7\n"},
      {"ShortErrorRecordKept", "$W|E|1|2\n", "$W|E|1|2\n"},
      {"ErrorRecordKeepsPipes", "$W|E|t|error|a|b\n", "t [error] 0#0: *0 a|b\n"},
      {"RefererPipeShifts", "$W|A|ip|t|GET|/|200|1|r|x|ua\n", "ip - - [t] \"GET / HTTP/1.1\" 200 1 \"r\" \"x|ua\"\n"},
      {"TokensExpandedAndDictDropped",
       "$W|TOP_IP|$IP1:3,$IP12:1|$W|TOP_UA|$UA:4\n$W|DICT_IP|$IP1=10.0.0.1(Internal), $IP12 = 10.0.0.12 (Internal)\n"
       "$W|DICT_UA|junk,=empty,$UA=Mozilla/5.0 (X11(Browser)\n",
       "$W|TOP_IP|10.0.0.1:3,10.0.0.12 :1|$W|TOP_UA|Mozilla/5.0 (X11:4\n"},
      {"AgentWithCommasComesBackWhole",
       "$W|TOP_UA|$UA_BROWSER:4,$UA_CLI:1\n"
       "$W|DICT_UA|$UA_BROWSER=Mozilla/5.0 (KHTML, like Gecko), a=b(Browser),$UA_CLI=curl/8.0(Bot/Script)\n",
       "$W|TOP_UA|Mozilla/5.0 (KHTML, like Gecko), a=b:4,curl/8.0:1\n"},
      {"ClientLookedUp", "$W|DICT_IP|$IP1=10.0.0.9(Internal)\n$W|A|$IP1|t|GET|/|200|1|-|$UA\n",
       "10.0.0.9 - - [t] \"GET / HTTP/1.1\" 200 1 \"-\" \"$UA\"\n"},
  };
  const WebLogPlugin plugin;
  const Dictionary empty;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(plugin.decompress(c.input, empty), c.want);
  }
}

TEST(WebLogPluginTest, EachSummaryExpandsItsOwnTokens) {
  // Two slices of one long log, each summarised with its own numbering.
  const std::string text =
      "$W|SUMMARY|records=30|window=a..b\n$W|TOP_IP|$IP1:30|$W|TOP_UA|$UA_CLI:30\n$W|DICT_IP|$IP1=10.0.0.1(Internal)\n"
      "$W|DICT_UA|$UA_CLI=curl/8.0(Bot/Script)\n"
      "$W|SUMMARY|records=30|window=c..d\n$W|TOP_IP|$IP1:30|$W|TOP_UA|$UA_CLI:30\n$W|DICT_IP|$IP1=10.0.0.2(Internal)\n"
      "$W|DICT_UA|$UA_CLI=curl/7.0(Bot/Script)\n";
  const WebLogPlugin plugin;
  EXPECT_EQ(plugin.decompress(text, Dictionary{}),
            "$W|SUMMARY|records=30|window=a..b\n$W|TOP_IP|10.0.0.1:30|$W|TOP_UA|curl/8.0:30\n"
            "$W|SUMMARY|records=30|window=c..d\n$W|TOP_IP|10.0.0.2:30|$W|TOP_UA|curl/7.0:30\n");
}

TEST(WebLogPluginTest, RecordCountIsTheRecordsRead) {
  // A line the readers pass through may itself say "records=": the choice of the
  // summary rests on the records read, never on the first such text.
  const std::string agent = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
                            "Chrome/122.0.0.0 Safari/537.36 Edg/122.0.2365.80";
  std::string log = "export finished records=1\n";
  for (int i = 0; i < 2; ++i) {
    log += fmt::format("10.20.30.{} - - [15/Jan/2024:10:31:0{} +0000] \"GET /api/v2/catalogue/items HTTP/1.1\" {} {} "
                       "\"https://shop.example.com/catalogue/search?q=lamp&page=3\" \"{}\"\n",
                       40 + i, i, i == 0 ? 200 : 404, 512 + i, agent);
  }
  const WebLogPlugin plugin;
  const Compressed c = compress_with_dictionary(plugin, log);
  EXPECT_TRUE(c.text.starts_with("export finished records=1\n$W|SUMMARY|records=2|")) << c.text;
}

TEST(WebLogPluginTest, SummaryChosenWhenShorter) {
  std::string log;
  for (int i = 0; i < 40; ++i) {
    log += fmt::format(
        "10.0.{}.{} - - [15/Jan/2024:10:31:{:02} +0000] \"GET /api/{}/{} HTTP/1.1\" 200 {} \"-\" "
        "\"Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36\"\n",
        i % 3, 10 + i % 5, i, i % 2 == 0 ? "items" : "users", 1000 + i, 100 + i);
  }
  const WebLogPlugin plugin;
  const Compressed c = compress_with_dictionary(plugin, log);
  EXPECT_TRUE(c.text.starts_with("$W|SUMMARY|records=40|window=15/Jan/2024:10:31:00..15/Jan/2024:10:31:39|"))
      << c.text;
  EXPECT_LT(c.text.size(), log.size() / 4);
  // The summary refers to no entry of the registry, and registers none.
  EXPECT_TRUE(c.dictionary.macros.empty());
  EXPECT_TRUE(c.dictionary.paths.empty());
  const std::string back = plugin.decompress(c.text, c.dictionary);
  EXPECT_EQ(back.find("$W|DICT_"), std::string::npos);
  EXPECT_NE(back.find("$W|TOP_IP|10.0."), std::string::npos) << back;
}

// The per-line form registers its tokens when it is the form written: address,
// path and agent of each access record, in line order, and nothing for the
// lines it keeps as they are. A chosen summary registers none: the output
// would refer to none of them.
TEST(WebLogPluginTest, TokensRegisteredOnlyForThePerLineForm) {
  std::string chosen_summary;
  for (int i = 0; i < 30; ++i) {
    chosen_summary += fmt::format(
        "10.0.{}.{} - - [15/Jan/2024:10:31:{:02} +0000] \"GET /api/{}/{} HTTP/1.1\" 200 {} \"-\" \"{}\"\n", i % 3,
        100 + i % 7, i, i % 2 == 0 ? "items" : "users", 1000 + i, 100 + i,
        i % 4 == 0 ? "curl/8.4.0 (x86_64-pc-linux-gnu)" : "Mozilla/5.0 (X11; Linux x86_64)");
  }
  chosen_summary += "10.0.9.200 - - [15/Jan/2024:10:32:00 +0000] \"GET /a|b HTTP/1.1\" 200 1 \"-\" \"curl/8.4.0 x\"\n";
  chosen_summary += "2024/01/15 10:30:45 [error] 1234#0: *5 open() failed\n";
  chosen_summary += "plain text the readers pass through\n";
  // Two records of long fields: the per-line form is the shorter one.
  std::string chosen_per_line;
  for (int i = 0; i < 2; ++i) {
    chosen_per_line += fmt::format(
        "10.0.1.{} - - [15/Jan/2024:10:31:0{} +0000] \"GET /catalogue/{}/{} HTTP/1.1\" 200 1 \"-\" \"{}\"\n", 100 + i, i,
        std::string(60, 'p'), i, std::string(80, 'a'));
  }
  const WebLogPlugin plugin;
  for (const std::string* log : {&chosen_summary, &chosen_per_line}) {
    DictionaryManager manager;
    const std::string out = plugin.compress_text(*log, &manager);
    EXPECT_EQ(out.contains("$W|SUMMARY|"), log == &chosen_summary) << out;
    DictionaryManager want;
    for (std::string_view line : text::lines(log == &chosen_per_line ? *log : std::string_view(), text::LineBreaks::kLf)) {
      const auto c = web_log::combined_re().captures(line);
      if (!c || c->str("path").contains('|')) continue;
      want.get_or_add_macro(c->str("ip"));
      to_readable_path_token(want, c->str("path"));
      want.get_or_add_macro(c->str("ua"));
    }
    for (TokenCategory category : {TokenCategory::kMacro, TokenCategory::kPath}) {
      EXPECT_EQ(manager.entries(category), want.entries(category));
    }
    EXPECT_EQ(want.entries(TokenCategory::kMacro).empty(), log == &chosen_summary);
  }
}

// Detection keeps its matches of a slice's head for the compression that
// follows; they are taken only for the same bytes, wherever these are stored.
TEST(WebLogPluginTest, CompressionAfterDetectionIsUnchanged) {
  std::string detected;
  for (int i = 0; i < 6; ++i) {
    detected += fmt::format("10.0.0.{} - - [15/Jan/2024:10:31:0{} +0000] \"GET /a/{} HTTP/1.1\" 200 {} \"-\" \"curl/8\"{}\n",
                            i, i, i, 100 + i, i % 2 == 0 ? " 0.25" : "");
  }
  std::string other_status = detected;
  other_status.replace(other_status.find("200"), 3, "404");
  struct Case {
    const char* name;
    std::string compressed;
  };
  const Case cases[] = {
      {"SameBytesElsewhere", std::string(detected)},
      {"OneByteDiffers", other_status},
      {"Longer", detected + detected},
      {"Shorter", detected.substr(0, detected.size() / 2)},
  };
  const WebLogPlugin plugin;
  const auto compress_alone = [&](const std::string& text) {
    DictionaryManager manager;
    return plugin.compress_text(text, &manager);
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(plugin.detect(slice_of("1.2.3.4 - - [t] \"GET / HTTP/1.1\" 200 1\n")).matched);
    const std::string alone = compress_alone(c.compressed);
    ASSERT_TRUE(plugin.detect(slice_of(detected)).matched);
    EXPECT_EQ(compress_alone(c.compressed), alone);
  }
  // A slice of many lines, whose matches go to a list of its own.
  std::string many;
  for (int i = 0; i < 50; ++i) many += detected;
  const std::string alone = compress_alone(many);
  ASSERT_TRUE(plugin.detect(slice_of(many)).matched);
  EXPECT_EQ(compress_alone(many), alone);
}

TEST(WebLogPluginTest, HostileInputReturns) {
  const WebLogPlugin plugin;
  std::string huge = "10.0.0.1 - - [" + std::string(300000, '[') + "] \"GET /";
  huge += std::string(200000, 'a') + " HTTP/1.1\" 200 1 \"" + std::string(100000, '"') + "\n";
  std::string binary;
  for (int i = 0; i < 4096; ++i) binary.push_back(static_cast<char>(i % 256));
  const std::string deep_json = std::string(50000, '{') + "\n" + std::string(50000, '[');
  const std::string many_keys = [] {
    std::string s = "$W|SUMMARY|x\n$W|DICT_IP|";
    for (int i = 0; i < 20000; ++i) s += fmt::format("$K{}=v{},", i, i);
    return s + "\n" + std::string(100000, '$') + "\n";
  }();
  const std::string truncated = R"-(10.0.0.1 - - [15/Jan/2024:10:30:45 +0000] "GET /a HTTP/1.1" 200)-";
  for (const std::string& input : {huge, binary, deep_json, many_keys, truncated, std::string("|   |\n| 1234567890 |")}) {
    EXPECT_NO_THROW({
      (void)plugin.detect(slice_of(input));
      (void)compress_with_dictionary(plugin, input);
      (void)plugin.decompress(input, Dictionary{});
    });
  }
}

struct SampleCase {
  const char* file;
  std::string_view starts;  // what the compressed text begins with
  double max_ratio;         // largest compressed size / input size
};

TEST(WebLogPluginTest, RealisticSamples) {
  const SampleCase cases[] = {
      // A redirect in it keeps the summary away, and every access line carries a forwarded-for
      // field after its agent, which no record holds: the log stays as it is.
      {"nginx_combined.log", "/docker-entrypoint.sh: ", 1.0},
      {"apache_combined.log", "$W|SUMMARY|records=40|window=12/Mar/2024:14:02:00 +0100..", 0.4},
      {"alb.log", "$W|SUMMARY|records=30|window=2024-03-11 10:00:00..", 0.2},
      {"iis_w3c.log", "$W|SUMMARY|records=30|window=2024-03-11 08:00:00..", 0.3},
      {"export.csv", "$W|SUMMARY|records=25|window=2024-03-11 10:00:00..", 0.4},
      {"access.jsonl", "$W|SUMMARY|records=25|window=2024-03-11 10:00:00..", 0.3},
  };
  const WebLogPlugin plugin;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string log = read_sample(c.file);
    ASSERT_FALSE(log.empty());
    const Detection d = plugin.detect(slice_of(log));
    EXPECT_TRUE(d.matched);
    EXPECT_GT(d.confidence, 0.5F);
    const Compressed out = compress_with_dictionary(plugin, log);
    EXPECT_TRUE(out.text.starts_with(c.starts)) << out.text;
    EXPECT_LE(static_cast<double>(out.text.size()), c.max_ratio * static_cast<double>(log.size()));
  }
}

// The summary of a log with redirects names them: each redirected request
// and each line no record reads (the server's own notices and errors) comes
// back as written.
TEST(WebLogPluginTest, NginxSampleKeepsRedirectsAndErrorsAsWritten) {
  const std::string log = read_sample("nginx_combined.log");
  const WebLogPlugin plugin;
  const Compressed c = compress_with_dictionary(plugin, log);
  ASSERT_NE(c.text.find("$W|SUMMARY|records=15|"), std::string::npos) << c.text;
  EXPECT_NE(c.text.find("|st=200:9,404:3,301:1,302:1,504:1|"), std::string::npos) << c.text;
  const std::string back = plugin.decompress(c.text, c.dictionary);
  for (std::string_view line : text::lines(log, text::LineBreaks::kLf)) {
    if (line.find("\" 301 ") == std::string_view::npos && line.find("\" 302 ") == std::string_view::npos &&
        web_log::is_access_record(line, nullptr, nullptr)) {
      continue;
    }
    EXPECT_NE(back.find(std::string(line) + "\n"), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace brevitron

namespace brevitron {
namespace {

// A combined access line of minute `i`, with a timing after the agent where `timed`.
std::string access_line(int i, bool timed = false) {
  return fmt::format("10.0.0.{} - alice [14/Dec/2026:10:{:02}:00 +0000] \"GET /api/{} HTTP/1.0\" {} 512 \"-\" \"curl/8.5\"{}\n",
                     i % 250, i % 60, i, i % 7 == 0 ? 502 : 200, timed ? " rt=0.004" : "");
}

std::string access_lines(int from, int count, bool timed = false) {
  std::string out;
  for (int i = from; i < from + count; ++i) out += access_line(i, timed);
  return out;
}

// A log is read whole only when both ends are access lines throughout: one
// summary then counts all its records, where pieces would each count theirs.
TEST(WebLogPluginTest, AccessLogsAreKnownByBothEnds) {
  const std::string log = access_lines(0, 12);
  const std::string cut_head = access_lines(0, 12) + access_line(12).substr(0, 30);
  const std::string cut_tail = access_line(40).substr(25) + access_lines(41, 12);
  const std::string json_line = R"({"remote_addr":"10.0.0.1","request":"GET / HTTP/1.1","status":200})" "\n";
  const std::string app_json_line = R"({"level":"info","msg":"request served","status":200})" "\n";
  std::string json_log;
  std::string app_json_log;
  for (int i = 0; i < 6; ++i) {
    json_log += json_line;
    app_json_log += app_json_line;
  }
  const std::string error_log =
      "2026/12/14 10:00:01 [error] 31#31: *5 open() \"/srv/a\" failed (2: No such file or directory)\n"
      "2026/12/14 10:00:02 [error] 31#31: *6 open() \"/srv/b\" failed (2: No such file or directory)\n"
      "2026/12/14 10:00:03 [error] 31#31: *7 open() \"/srv/c\" failed (2: No such file or directory)\n";
  const testing::EndsCase cases[] = {
      {"short log, ends the same text", log, log, true},
      {"timings after the agent", access_lines(0, 5, true), access_lines(0, 5, true), true},
      {"ends cut inside a line", cut_head, cut_tail, true},
      {"a trailing blank line", log + "\n", log + "\n", true},
      {"other output after the log", cut_head, cut_tail + "==== 3 failed in 0.41s ====\n", false},
      {"other output before the log", "Compiling brevitron\n" + log, cut_tail, false},
      {"a stray line among the last", log, access_lines(40, 4) + "warning: disk almost full\n" + access_lines(44, 3),
       false},
      {"too few lines to tell", access_lines(0, 2), access_lines(0, 2), false},
      {"access records as JSON lines", json_log, json_log, true},
      {"JSON lines of an application", app_json_log, app_json_log, false},
      {"JSON access records, then an application's", json_log, app_json_log, false},
      {"an nginx error log", error_log, error_log, false},
  };
  testing::expect_reads_whole(WebLogPlugin(), cases);
}

// A log longer than a slice, given whole, is one output: one summary whose
// counts are the log's, with a redirected request's line as written; never
// the summaries of its pieces side by side.
TEST(WebLogPluginTest, LogLongerThanASliceGetsOneReading) {
  const WebLogPlugin plugin;
  std::string log;
  for (int i = 0; i < 30'000; ++i) log += access_line(i);
  ASSERT_GT(log.size(), kMaxParagraphBytes);
  const Compressed summarised = compress_with_dictionary(plugin, log);
  EXPECT_TRUE(summarised.text.starts_with("$W|SUMMARY|records=30000|")) << summarised.text.substr(0, 300);
  EXPECT_EQ(summarised.text.find("$W|SUMMARY|", 1), std::string::npos);

  for (const std::size_t at : {std::size_t{10}, std::size_t{29'990}}) {
    std::string redirected = log;
    std::size_t line = 0;
    for (std::size_t n = 0; n < at; ++n) line = redirected.find('\n', line) + 1;
    redirected.replace(redirected.find("\" 200 ", line), 6, "\" 301 ");
    const std::size_t end = redirected.find('\n', line);
    const std::string redirected_line = redirected.substr(line, end - line + 1);
    const Compressed kept = compress_with_dictionary(plugin, redirected);
    EXPECT_TRUE(kept.text.starts_with("$W|SUMMARY|records=30000|")) << at;
    EXPECT_EQ(kept.text.find("$W|SUMMARY|", 1), std::string::npos) << at;
    EXPECT_NE(plugin.decompress(kept.text, kept.dictionary).find(redirected_line), std::string::npos) << at;
  }
}

}  // namespace
}  // namespace brevitron

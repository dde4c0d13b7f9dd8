#include "plugins/json_plugin/json_plugin.hpp"

#include "core/dictionary/dictionary_engine.hpp"
#include "plugins/plugin_registry.hpp"
#include "support/plugin_harness.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>

namespace brevitron {
namespace {

using testing::compress_one;
using testing::slice_of;

const std::string kLongDir = "/home/ci/workspace/" + std::string(110, 'p');

TEST(JsonPluginTest, Registered) {
  const JsonPlugin plugin;
  EXPECT_EQ(plugin.name(), "json");
  EXPECT_EQ(plugin.priority(), 146);
  EXPECT_TRUE(plugin.next_plugins().empty());
  EXPECT_EQ(plugin.normalize("{ }"), "{ }");
  const PluginList plugins = get_plugins();
  EXPECT_TRUE(std::any_of(plugins.begin(), plugins.end(), [](const auto& p) { return p->name() == "json"; }));
}

TEST(JsonPluginTest, Detection) {
  struct Case {
    const char* name;
    std::string text;
    bool matched;
    float confidence;
  };
  const Case cases[] = {
      {"ArrayWithBlanks", "  [1, 2]  ", true, 1.0F},
      {"BracketedWordIsNoDocument", "[x]", false, 0.8F},
      {"EmptyArray", "[]", true, 1.0F},
      {"Object", "{\n  \"a\": 1\n}\n", true, 1.0F},
      {"EmbeddedObject", R"(level=info msg={"user": 7} done)", true, 0.85F},
      // One object per line is a stream, not one document.
      {"ObjectPerLine", "{\"a\": 1}\n{\"a\": 2}\n", true, 0.85F},
      {"QuotedKeyWithoutClose", R"(payload [ "id" : 1, truncated)", true, 0.8F},
      // White space between the bracket and the key may be any of \s, a
      // vertical tab or a no-break space as much as a blank.
      {"VerticalTabBeforeKey", "payload [\v\"id\": 1, truncated", true, 0.8F},
      {"NoBreakSpaceBeforeKey", "payload {\u00A0\"id\": 1, truncated", true, 0.8F},
      {"KeyAfterSecondBracket", "[1] then [ \"id\": 1, truncated", true, 0.8F},
      {"QuoteAfterTextNotBracket", "payload [id \"x\": 1, truncated", false, 0.8F},
      {"ColonOnlyBeforeQuote", "at 10:02 payload [ \"id\" 1, truncated", false, 0.8F},
      {"PlainText", "build finished in 3s", false, 0.8F},
      // Brackets and braces of other texts: a log line that ends in "[]", a
      // source file, a YAML default "{}", a template in a shell command.
      {"LogLineEndingInBrackets", "[2024-05-01 10:00:00] app.INFO: user logged in [] []", false, 0.8F},
      {"JavaSource",
       "package demo;\n\npublic class App {\n    private final int n;\n\n    public int count() {\n"
       "        return n;\n    }\n}\n",
       false, 0.8F},
      {"BlockOfCode", "{\n  int x = 1;\n  return x;\n}", false, 0.8F},
      {"EmptyYamlDefault", "spec:\n  strategy: {}\n  replicas: 1\n", false, 0.8F},
      {"JsonPathTemplate", "kubectl get pods -o jsonpath=\"{.items[0].metadata.name}\"", false, 0.8F},
      {"Empty", "", false, 0.8F},
  };
  const JsonPlugin plugin;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Detection d = plugin.detect(slice_of(c.text));
    EXPECT_EQ(d.matched, c.matched);
    if (c.matched) {
      EXPECT_FLOAT_EQ(d.confidence, c.confidence);
    }
  }
}

TEST(JsonPluginTest, CompressTable) {
  struct Case {
    const char* name;
    std::string input;
    std::string want;
  };
  const std::string pretty = "{\n  \"status\": \"ok\",\n  \"count\": 3,\n  \"items\": [\n    1,\n    2\n  ]\n}\n";
  // Python's json.dumps(indent=2) keeps short arrays on one line nowhere; a hand-laid document does.
  const std::string hand_laid = "{\n  \"status\": \"ok\",\n  \"count\": 3,\n  \"items\": [1, 2, 3]\n}\n";
  const Case cases[] = {
      // The record would be longer than these inputs: they stay as they are.
      {"ShortArrayStays", "  [1, 2]  ", "  [1, 2]  "},
      {"ShortObjectStays", R"({ "b": 1, "a": 2 })", R"({ "b": 1, "a": 2 })"},
      {"PrettyDocument", pretty, "$JSON|indent=2|{\"status\":\"ok\",\"count\":3,\"items\":[1,2]}\n"},
      // No layout gives these back byte for byte: they stay as written.
      {"HandLaidDocumentStays", hand_laid, hand_laid},
      // Decompress gives a last line back without the LF its record line ends with.
      {"DocumentWithoutItsLf", pretty.substr(0, pretty.size() - 1),
       "$JSON|indent=2|{\"status\":\"ok\",\"count\":3,\"items\":[1,2]}\n"},
      // The text around an object holds facts (time, level, duration): the line stays whole.
      {"EmbeddedObjectInALogLineStays",
       R"(2024-05-01 12:00:00 INFO payload={ "id" : 42 , "state" : "done" } (took 5 ms))",
       R"(2024-05-01 12:00:00 INFO payload={ "id" : 42 , "state" : "done" } (took 5 ms))"},
      {"TextAfterObjectStays", R"(Response body: {"error": "not found", "code": 404} after the retry)",
       R"(Response body: {"error": "not found", "code": 404} after the retry)"},
      // Keeping only the first record of a stream would lose the others.
      {"StreamOfObjectsStays",
       "{ \"event\" : \"start\" , \"pkg\" : \"store\" }\n{ \"event\" : \"pass\" , \"pkg\" : \"store\" }\n",
       "{ \"event\" : \"start\" , \"pkg\" : \"store\" }\n{ \"event\" : \"pass\" , \"pkg\" : \"store\" }\n"},
      // A piece of a larger pretty-printed document, or an object among other lines: keeping the object
      // alone would drop every other line.
      {"DocumentPieceStays",
       "                \"strategy\": {}\n            },\n            \"kind\": \"Service\",\n"
       "            \"apiVersion\": \"v1\",\n",
       "                \"strategy\": {}\n            },\n            \"kind\": \"Service\",\n"
       "            \"apiVersion\": \"v1\",\n"},
      {"ObjectAmongLogLinesStays",
       "09:00:01 INFO worker started on queue orders-high-priority\n"
       "09:00:02 INFO payload={ \"id\" : 42 , \"state\" : \"done\" }\n09:00:03 WARN queue depth above 900\n",
       "09:00:01 INFO worker started on queue orders-high-priority\n"
       "09:00:02 INFO payload={ \"id\" : 42 , \"state\" : \"done\" }\n09:00:03 WARN queue depth above 900\n"},
      {"DocumentMemberLineStays", "                \"strategy\": {\"type\": \"RollingUpdate\"},  ",
       "                \"strategy\": {\"type\": \"RollingUpdate\"},  "},
      {"YamlMemberLineStays", "  strategy: {\"type\": \"RollingUpdate\", \"maxSurge\": 1}",
       "  strategy: {\"type\": \"RollingUpdate\", \"maxSurge\": 1}"},
      {"EmptyObjectLineStays", "export function lineTotal(line, exchangeRates = {   }) {",
       "export function lineTotal(line, exchangeRates = {   }) {"},
      {"BlankLinesAroundStay", "\n  { \"id\" : 42 , \"state\" : \"done\" }  \n\n",
       "\n  { \"id\" : 42 , \"state\" : \"done\" }  \n\n"},
      {"UnparsableStays", "{ \"a\": [1, 2, 3, 4, 5, 6, 7, 8, 9 }", "{ \"a\": [1, 2, 3, 4, 5, 6, 7, 8, 9 }"},
      {"BinaryBytesStay", std::string("{\"a\": \"\x01\xff\xfe\"}  \x00 ", 16), std::string("{\"a\": \"\x01\xff\xfe\"}  \x00 ", 16)},
  };
  const JsonPlugin plugin;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(compress_one(plugin, c.input).text, c.want);
  }
}

TEST(JsonPluginTest, WithoutRegistryOnlyCompacts) {
  const JsonPlugin plugin;
  const std::string input =
      "{\n  \"zeta_long_key\": \"" + kLongDir + "/a.txt\",\n  \"alpha\": [\n    1,\n    2\n  ]\n}\n";
  EXPECT_EQ(compress_one(plugin, input, false).text,
            "$JSON|indent=2|{\"zeta_long_key\":\"" + kLongDir + "/a.txt\",\"alpha\":[1,2]}\n");
}

TEST(JsonPluginTest, KeyAndPathReferences) {
  const JsonPlugin plugin;
  const std::string input = "{\n  \"artifact_url\": \"" + kLongDir + "/report.txt\"\n}\n";
  const auto out = compress_one(plugin, input);
  EXPECT_EQ(out.text, "$JSON|indent=2|{\"$M1\":\"$P1/report.txt\"}\n");
  EXPECT_EQ(plugin.decompress(out.text, out.dictionary), input);
}

TEST(JsonPluginTest, RoundTripsThroughDecompress) {
  // What the printers write (jq, json.dumps, kubectl, sqlite3) comes back byte for byte.
  const std::string cases[] = {
      "{\n  \"name\": \"builder\",\n  \"environment_name\": \"staging\",\n  \"log\": \"" + kLongDir +
          "/build.log\"\n}\n",
      "{\"transaction_id\": 340282366920938463463374607431768211457, \"amount\": -18446744073709551617}\n",
      // Numbers as the tool printed them: a rate of 1.10 or 1.0e+21 is not rewritten.
      "[\n    {\n        \"price\": 1.10,\n        \"rate\": 1.0e+21,\n        \"tiny\": 1E-7,\n"
      "        \"zero\": -0.0\n    }\n]\n",
      "[{\"id\":1,\"rate\":1.0e+21,\"note\":null},\n{\"id\":2,\"rate\":0.5,\"note\":\"a\"}]\n",
      // Keys and paths holding quotes, backslashes and escapes keep their escapes.
      "{\n\t\"say \\\"hello\\\" key\": 1,\n\t\"path\": \"C:\\\\Users\\\\build\\\\" + std::string(100, 'x') +
          "\\\\out.log\",\n\t\"text\": \"\\u00e9\\/\\n\"\n}\n",
  };
  const JsonPlugin plugin;
  for (const std::string& input : cases) {
    SCOPED_TRACE(input);
    const auto out = compress_one(plugin, input);
    EXPECT_EQ(plugin.decompress(out.text, out.dictionary), input);
  }
}

TEST(JsonPluginTest, DecompressTable) {
  Dictionary known;
  known.macros.insert_or_assign("$M3", "deployment_region");
  known.paths.insert_or_assign("$P2", "/srv/app/logs");
  struct Case {
    const char* name;
    std::string input;
    const Dictionary* dict;
    std::string want;
  };
  const Dictionary empty;
  const Case cases[] = {
      {"Empty", "", &known, ""},
      {"FiveBytes", "$JSON", &known, "$JSON"},
      {"NotAtStart", " $JSON|{\"$M3\":1}\n", &known, " $JSON|{\"$M3\":1}\n"},
      {"KnownKey", "$JSON|{\"$M3\":1}\n", &known, "{\"deployment_region\":1}\n"},
      {"UnknownKeyStays", "$JSON|{\"$M3\":1}\n", &empty, "{\"$M3\":1}\n"},
      {"TagOnly", "$JSON|", &known, "\n"},
      {"Layout", "$JSON|indent=2|{\"$M3\":[1,{}]}\n", &known, "{\n  \"deployment_region\": [\n    1,\n    {}\n  ]\n}\n"},
      {"SpacedLayout", "$JSON|spaced|[\"$P2\",{\"a\":\"x, y: z\"}]\n", &known, "[\"/srv/app/logs\", {\"a\": \"x, y: z\"}]\n"},
      // A name that is no layout is part of the body.
      {"NoLayout", "$JSON|indent=9|[1,2]\n", &known, "indent=9|[1,2]\n"},
      // The record is its line: the text after it is not the record's.
      {"TextAfterRecord", "$JSON|[\"$P2/a\"]\nsee $P2/b\n", &known, "[\"/srv/app/logs/a\"]\nsee $P2/b\n"},
      {"RecordsWhereverTheyStand", "x\n$JSON|[\"$P2\"]\n$JSON|{\"$M3\":2}\n", &known,
       "x\n[\"/srv/app/logs\"]\n{\"deployment_region\":2}\n"},
      {"LiteralLineIsNoRecord", "\x10$JSON|{\"$M3\":1}\n", &known, "$JSON|{\"$M3\":1}\n"},
      {"WordThatOnlyStartsLikeAReference", "$JSON|[\"$P2abc\"]\n", &known, "[\"$P2abc\"]\n"},
      {"PackageTokenIsNotAPath", "$JSON|[\"$PK1\"]\n", &known, "[\"$PK1\"]\n"},
  };
  const JsonPlugin plugin;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(plugin.decompress(c.input, *c.dict), c.want);
  }
}

std::string deep(std::size_t depth) {
  std::string out;
  for (std::size_t i = 0; i < depth; ++i) out += "{\"k\":[";
  for (std::size_t i = 0; i < depth; ++i) out += "]}";
  return out;
}

TEST(JsonPluginTest, HostileDocumentsReturn) {
  const JsonPlugin plugin;
  // Nested 100,000 levels: refused as a document and as an embedded object.
  const std::string nested = deep(100000);
  EXPECT_EQ(compress_one(plugin, nested).text, nested);
  const std::string in_log = "event " + nested + " end";
  EXPECT_EQ(compress_one(plugin, in_log).text, in_log);
  // Cut off in the middle.
  const std::string truncated = R"({"items": [{"id": 1, "name": "a"}, {"id": 2, "na)";
  EXPECT_EQ(compress_one(plugin, truncated).text, truncated);
}

TEST(JsonPluginTest, FiftyMegabyteLine) {
  // One line of about 50 MB: records whose keys become macro references, so
  // every object is kept until its keys are registered.
  std::string line = "[";
  std::size_t id = 0;
  while (line.size() < 50u * 1024 * 1024) {
    if (id > 0) line += ", ";
    fmt::format_to(std::back_inserter(line),
                   R"({{"request_id": {}, "status": "ok", "duration_ms": {}.5, "tags": ["a", "b"]}})", id, id % 97);
    ++id;
  }
  line += "]\n";
  const JsonPlugin plugin;
  const auto out = compress_one(plugin, line);
  ASSERT_TRUE(out.text.starts_with("$JSON|spaced|[{\"$M")) << out.text.substr(0, 80);
  EXPECT_LT(out.text.size(), line.size());
  EXPECT_TRUE(plugin.decompress(out.text, out.dictionary) == line);
}

}  // namespace
}  // namespace brevitron

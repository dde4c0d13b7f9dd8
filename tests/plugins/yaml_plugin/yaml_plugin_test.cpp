#include "plugins/yaml_plugin/yaml_plugin.hpp"

#include "core/compression_pipeline/pipeline.hpp"
#include "core/dictionary/dictionary_engine.hpp"
#include "core/rehydration_pipeline/rehydration_pipeline.hpp"
#include "plugins/pre_check_test_support.hpp"
#include "plugins/plugin_registry.hpp"
#include "support/plugin_harness.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <regex>
#include <string>

namespace brevitron {
namespace {

using testing::compress_one;
using testing::slice_of;

const std::string kLongDir = "/opt/deploy/releases/" + std::string(100, 'r');

// Lines "{prefix}{i}" for i in [0, count), each ending in a line feed.
std::string numbered(std::string_view prefix, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) fmt::format_to(std::back_inserter(out), "{}{}\n", prefix, i);
  return out;
}

TEST(YamlPluginTest, Registered) {
  const YamlPlugin plugin;
  EXPECT_EQ(plugin.name(), "yaml");
  EXPECT_EQ(plugin.priority(), 145);
  EXPECT_EQ(plugin.next_plugins(), std::vector<std::string_view>{"smart_path"});
  const PluginList plugins = get_plugins();
  EXPECT_EQ(plugins.back()->name(), "yaml");
}

TEST(YamlPluginTest, Detection) {
  struct Case {
    const char* name;
    std::string text;
    bool matched;
  };
  const Case cases[] = {
      {"FourListLines", "- a\n- b\n- c\n- d", true},
      {"IndentedKeys", "server:\n  host: example.org\n  port: 8080\n  tls: true\n", true},
      {"ThreeKeyLines", "a: 1\nb: 2\nc: 3\n", false},
      {"KeysAfterLineTwentyDoNotCount", "a: 1\nb: 2\nc: 3\n" + numbered("  more text ", 17) + "d: 4\ne: 5\n", false},
      // A stream of several documents, as kubectl writes several objects.
      {"TwoDocuments", "a: 1\nb: 2\n---\nc: 3\nd: 4\n", true},
      {"StreamOpeningWithSeparator", "---\napiVersion: v1\nkind: Service\n---\napiVersion: v1\nkind: Pod\n", true},
      // Every document must be a mapping or a list.
      {"DocumentOfPlainText", "a: 1\nb: 2\nc: 3\n---\nsome words of prose\n", false},
      {"SeparatorsOnly", "---\n---\n---\n---\n", false},
      {"DoesNotParse", "a: 1\nb: [2\nc: 3\nd: 4\n", false},
      {"ColonNeedsKeyCharacters", "a b: 1\nc d: 2\ne f: 3\ng h: 4\n", false},
      // Blanks between key and colon: ASCII ones and a Unicode one all count.
      {"BlanksBeforeColon", "a: 1\nb\t: 2\nc : 3\nd\u3000: 4\n", true},
      {"LetterOutsideAsciiEndsKey", "a: 1\nb: 2\nc: 3\nd\u00e9: 4\n", false},
      {"Empty", "", false},
      {"ServiceManifest",
       "apiVersion: v1\nkind: Service\nmetadata:\n  name: web\nspec:\n  ports:\n  - name: 80-8080\n    port: 80\n"
       "    protocol: TCP\n    targetPort: 8080\n  type: ClusterIP\n",
       true},
      // A clock is no key, and lines of plain text read as one long string.
      {"LogLinesOpeningWithClock",
       "10:15:01 INFO server started on port 8080\n10:15:02 INFO connected to database\n"
       "10:15:07 WARN cache miss ratio high\n10:15:09 ERROR request failed with timeout\n",
       false},
      {"GoTestVerdicts", "--- PASS: TestA (0.00s)\n--- PASS: TestB (0.00s)\n--- FAIL: TestC (0.01s)\n--- PASS: TestD (0.00s)\n",
       false},
      {"BlockScalarIsOneString", "--- |\n  a: 1\n  b: 2\n  c: 3\n  d: 4\n", false},
  };
  const YamlPlugin plugin;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Detection d = plugin.detect(slice_of(c.text));
    EXPECT_EQ(d.matched, c.matched);
    EXPECT_FLOAT_EQ(d.confidence, 0.85F);
  }
}

TEST(YamlPluginTest, RendersBlockStyleKeepingTypes) {
  const std::string input =
      "# service settings\n"
      "name:   web\n"
      "replicas: 3\n"
      "enabled: 'true'      # a string, not a boolean\n"
      "version: \"1.10\"\n"
      "empty:\n"
      "ports: [80, 443]\n"
      "labels: {app: web, tier: frontend}\n"
      "volumes: []\n"
      "note: it's here\n"
      "colon: \"a: b\"\n"
      "tagged: !custom [1, 2]\n";
  const std::string rendering =
      "name: web\n"
      "replicas: 3\n"
      "enabled: 'true'\n"
      "version: \"1.10\"\n"
      "empty: ~\n"
      "ports:\n"
      "  - 80\n"
      "  - 443\n"
      "labels:\n"
      "  app: web\n"
      "  tier: frontend\n"
      "volumes: []\n"
      "note: it's here\n"
      "colon: \"a: b\"\n"
      "tagged: !custom\n"
      "  - 1\n"
      "  - 2\n";
  const YamlPlugin plugin;
  EXPECT_EQ(plugin.normalize(input), rendering);
  // Flow collections, extra blanks and quoting the writer would change: the printed document stays.
  EXPECT_EQ(compress_one(plugin, input, false).text, input);
  EXPECT_EQ(plugin.normalize("a: [1\n"), "a: [1\n");
}

// A document comes back as written: no list is cut, however long, no value is
// replaced, however deep, and no comment or blank is dropped.
TEST(YamlPluginTest, LongListsAndDeepValuesStayWhole) {
  struct Case {
    const char* name;
    std::string input;
    std::string want;
  };
  std::string nested;  // values at depth 1 to 22 under keys l0 to l21
  for (std::size_t depth = 0; depth < 22; ++depth) {
    fmt::format_to(std::back_inserter(nested), "{}l{}:\n", std::string(2 * depth, ' '), depth);
  }
  nested += std::string(44, ' ') + "leaf: value\n";
  const Case cases[] = {
      {"SixtyOneSteps", "steps:\n" + numbered("  -   step_", 61), "steps:\n" + numbered("  -   step_", 61)},
      {"FiftyElements", "items:\n" + numbered("  -   element_", 50), "items:\n" + numbered("  -   element_", 50)},
      {"DepthTwentyTwo", nested + "# the leaf above is 22 levels down\n", nested + "# the leaf above is 22 levels down\n"},
  };
  const YamlPlugin plugin;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(compress_one(plugin, c.input, false).text, c.want);
  }
}

TEST(YamlPluginTest, ReferencesTable) {
  struct Case {
    const char* name;
    std::string input;
    std::string want;
  };
  const Case cases[] = {
      {"TenByteKeyNineByteKey", "ten_bytes_: 1\nnine_byte: 2\nthird_key_here: 3\nfourth: 4\n",
       "$YAML|\n$M1: 1\nnine_byte: 2\n$M2: 3\nfourth: 4\n"},
      {"LongPathValue", "artifact: " + kLongDir + "/app.tar.gz\nsize: 1\nsha: abc\nok: yes\n",
       "$YAML|\nartifact: $P1/app.tar.gz\nsize: 1\nsha: abc\nok: yes\n"},
      // A date or a time written as a string: a YAML 1.1 reader would read it plain as a timestamp.
      {"DateStringsStayQuoted",
       "artifact: " + kLongDir + "/app.tar.gz\nwhen: \"2023-01-27\"\nat: \"2023-01-27 10:00:00\"\nok: 1\n",
       "$YAML|\nartifact: $P1/app.tar.gz\nwhen: \"2023-01-27\"\nat: \"2023-01-27 10:00:00\"\nok: 1\n"},
      // A plain key that a YAML 1.1 reader takes for a boolean (a workflow's "on") stays plain: quoted, it
      // would be another key to that reader.
      {"TypedPlainKeysStayPlain", "artifact: " + kLongDir + "/app.tar.gz\non:\n  - push\nyes: 1\nb: 2\n",
       "$YAML|\nartifact: $P1/app.tar.gz\non:\n  - push\nyes: 1\nb: 2\n"},
      // The writer would put the flow list in block style: the document stays as written.
      {"FlowListStays", "artifact: " + kLongDir + "/app.tar.gz\non: [push]\nyes: 1\nb: 2\n",
       "artifact: " + kLongDir + "/app.tar.gz\non: [push]\nyes: 1\nb: 2\n"},
      // Quoted in the input: the reference stays in the input's quotes, so the expansion stays one string.
      {"PathNeedingQuotes", "log: \"" + kLongDir + "/run: 1.log\"\na: 1\nb: 2\nc: 3\n",
       "$YAML|\nlog: \"$P1/run: 1.log\"\na: 1\nb: 2\nc: 3\n"},
      {"PathInSingleQuotes", "log: '" + kLongDir + "/run: 1.log'\na: 1\nb: 2\nc: 3\n",
       "$YAML|\nlog: '$P1/run: 1.log'\na: 1\nb: 2\nc: 3\n"},
      // No style writes both the reference and this text exactly: it stays.
      {"NoExactStyleNoReference",
       "msg: \"it's \\\"x\\\": " + std::string(100, 'x') + "\"\nkey_with_quote': 1\na: 1\nb: 2\n",
       "$YAML|\nmsg: \"it's \\\"x\\\": " + std::string(100, 'x') + "\"\n$M1: 1\na: 1\nb: 2\n"},
      // The writer would drop the keys' tags: the document stays as written.
      {"TaggedKeysStay", "!!str tagged_key_1: a\n!custom tagged_key_2: b\n!!int 1234567890: c\nd: 4\n",
       "!!str tagged_key_1: a\n!custom tagged_key_2: b\n!!int 1234567890: c\nd: 4\n"},
      // Rewriting would drop the first pair: the text stays as it is.
      {"DuplicateKeyStays", "a_long_key: 1\nb: 2\na_long_key: 3\nc: 4\n", "a_long_key: 1\nb: 2\na_long_key: 3\nc: 4\n"},
      {"TimestampedLogLinesStay",
       "09:14:01 watcher: change detected\n09:14:02 watcher: rebuilding\n09:14:01 watcher: change detected\n",
       "09:14:01 watcher: change detected\n09:14:02 watcher: rebuilding\n09:14:01 watcher: change detected\n"},
  };
  const YamlPlugin plugin;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(compress_one(plugin, c.input).text, c.want);
  }
}

TEST(YamlPluginTest, RoundTripsThroughDecompress) {
  const std::string inputs[] = {
      // A compose file: long keys, long paths, quoted strings, nested lists.
      "services:\n"
      "  application_server:\n"
      "    image: registry.example.com/team/app:1.4.2\n"
      "    environment:\n"
      "      DATABASE_URL: \"postgres://app@db:5432/app\"\n"
      "      FEATURE_FLAGS: 'true'\n"
      "    volumes:\n"
      "      - " + kLongDir + "/config:/etc/app:ro\n"
      "      - \"" + kLongDir + "/data: with colon\"\n"
      "    command:\n"
      "      - serve\n",
      // Keys that need quotes, Windows paths.
      "\"key: with colon\": 1\n"
      "'#hash key here': 2\n"
      "win: C:\\Users\\build\\" + std::string(100, 'w') + "\\out.log\n"
      "plain: value\n",
  };
  const YamlPlugin plugin;
  for (const std::string& input : inputs) {
    SCOPED_TRACE(input);
    const auto out = compress_one(plugin, input);
    EXPECT_EQ(testing_support::rehydrated_with(plugin, out.text, out.dictionary), input);
  }
}

// Each document of a stream is written as one alone would be, and the
// separators stay between them.
TEST(YamlPluginTest, StreamsAreWrittenDocumentByDocument) {
  const std::string first = "apiVersion: apps/v1\nkind: Deployment\nmetadata:\n  name: orders\n  namespace: shop-prod\n";
  const std::string second = "apiVersion: v1\nkind: Service\nmetadata:\n  name: orders\nspec:\n  type: ClusterIP\n";
  const YamlPlugin plugin;
  const std::string stream = first + "---\n" + second;
  const auto out = compress_one(plugin, stream);
  EXPECT_EQ(testing_support::rehydrated_with(plugin, out.text, out.dictionary),
            plugin.normalize(first) + "---\n" + plugin.normalize(second));
  // A document that is no collection leaves the whole stream as it is.
  const std::string with_prose = first + "---\njust a sentence\n";
  EXPECT_EQ(compress_one(plugin, with_prose).text, with_prose);
}

// A document keeps the lines that mark its bounds ("%YAML", "---", "..."),
// which a reader of several documents or of its directive needs, and a plain
// scalar that a YAML 1.1 reader types (a date, "yes") stays plain: quoted, it
// would become a string to that reader.
TEST(YamlPluginTest, KeepsMarkersAndPlainScalarsAsWritten) {
  struct Case {
    const char* name;
    std::string input;
    std::string rendering;
  };
  const Case cases[] = {
      {"StartMarker", "# service settings for the web tier, kept by the platform team\n---\nname:    web\nports:   [80, 443]\n",
       "---\nname: web\nports:\n  - 80\n  - 443\n"},
      {"CommentThenMarkers",
       "# routing table of the collection, generated by the release tooling\n%YAML 1.1\n---\na:    1\nb:    [x]\n...\n",
       "%YAML 1.1\n---\na: 1\nb:\n  - x\n...\n"},
      {"PlainDate",
       "# deprecations of the collection\ntombstone:\n  removal_date:   2019-11-06\n  quoted:  '2023-01-27'\n"
       "  flag:    yes\n",
       "tombstone:\n  removal_date: 2019-11-06\n  quoted: '2023-01-27'\n  flag: yes\n"},
  };
  const YamlPlugin plugin;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The comment, the markers and the blanks are the printed document's: it stays as written.
    EXPECT_EQ(compress_one(plugin, c.input).text, c.input);
    // The writer's form of the same values differs from it.
    EXPECT_NE(c.rendering.find(plugin.normalize(c.input)), std::string::npos);
    EXPECT_NE(c.rendering, c.input);
  }
}

TEST(YamlPluginTest, StringsKeepTheQuotesTheyWereWrittenIn) {
  struct Case {
    const char* name;
    std::string input;
    std::string rendering;
  };
  // The user wrote the quotes, or none: each string comes back so, keys
  // too; a string whose quotes hold an escape is written as the writer chooses.
  const Case cases[] = {
      {"DoubleAroundAnOperator", "# collection metadata\nrequires_ansible:   \">=2.11\"\nname:    vultr\n",
       "requires_ansible: \">=2.11\"\nname: vultr\n"},
      {"DoubleAroundPlainText", "# compose file\nservices:\n  web:\n    depends_on:\n      - \"db\"\n      - 'cache'\n",
       "services:\n  web:\n    depends_on:\n      - \"db\"\n      - 'cache'\n"},
      {"QuotedKeys", "# settings\n\"on\":    push\n'name':   build\nversion:   \"3.12\"\n",
       "\"on\": push\n'name': build\nversion: \"3.12\"\n"},
      {"PlainWithBraces", "# compose file\nservices:\n  web:\n    image:   zabbix/server:ubuntu-${version}-latest\n",
       "services:\n  web:\n    image: zabbix/server:ubuntu-${version}-latest\n"},
      {"EscapeInside", "# messages\ngreeting:   \"tab\\there\"\nplain:    text\n", "greeting: \"tab\\there\"\nplain: text\n"},
  };
  const YamlPlugin plugin;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(plugin.normalize(c.input), c.rendering);
    // The comment and the blanks are the printed document's: it stays as written.
    EXPECT_EQ(compress_one(plugin, c.input).text, c.input);
  }
}

TEST(YamlPluginTest, TextWhoseLinesWouldBeJoinedStays) {
  // Both parse as YAML, but only through plain scalars that run over several lines: rendered, those lines
  // would be joined into one and never come apart again.
  const std::string inputs[] = {
      "-rw-r--r-- 1 dev dev  954 2024-03-11 09:14 hooks.ts\n-rw-r--r-- 1 dev dev  954 2024-03-11 09:14 index.ts\n"
      "-rw-r--r-- 1 dev dev  923 2024-03-11 09:14 main.ts\n-rw-r--r-- 1 dev dev  985 2024-03-11 09:14 styles.ts\n",
      "failures:\n    tests::fare_for_11_zones\n    tests::fare_for_14_zones\n    tests::fare_for_21_zones\n"
      "\ntest result: FAILED. 19 passed; 3 failed; 0 ignored; 0 measured; 0 filtered out; finished in 0.01s\n",
  };
  const YamlPlugin plugin;
  for (const std::string& input : inputs) {
    SCOPED_TRACE(input);
    EXPECT_EQ(compress_one(plugin, input).text, input);
  }
}

// A next line, a line or a paragraph separator inside a string is a line
// break to a YAML 1.1 reader, which drops the blanks before it: such a
// string comes back escaped, and the strings around it as they were.
// A next line, line or paragraph separator written raw breaks a line for a
// YAML 1.1 reader and not for a 1.2 one, which read different values: the
// document comes back as it was. Escaped in the source, it is a string like
// any other.
TEST(YamlPluginTest, UnicodeLineBreaksLeaveTheDocumentAsItWas) {
  const std::string raw_breaks[] = {"\xE2\x80\xA8", "\xE2\x80\xA9", "\xC2\x85"};
  const YamlPlugin plugin;
  for (const std::string& raw : raw_breaks) {
    SCOPED_TRACE(raw);
    const std::string input = "kind: Pod\nmetadata:\n  name: api-0\n  note: \"a " + raw +
                              "    b\"\n  team: caf\xC3\xA9\nspec:\n  config: " + kLongDir + "/config\n  data: " + kLongDir +
                              "/data\n";
    EXPECT_EQ(compress_one(plugin, input).text, input);
  }
  const std::string escaped = "kind: Pod\nmetadata:\n  name: api-0\n  note: \"a \\u2028 b\"\nspec:\n  config: " +
                              kLongDir + "/config\n  data: " + kLongDir + "/data\n";
  const auto out = compress_one(plugin, escaped);
  ASSERT_TRUE(out.text.starts_with("$YAML|\n")) << out.text;
  const std::string restored = testing_support::rehydrated_with(plugin, out.text, out.dictionary);
  EXPECT_EQ(restored.find("\xE2\x80\xA8"), std::string::npos) << restored;
  EXPECT_EQ(YAML::Load(restored)["metadata"]["note"].as<std::string>(), "a \xE2\x80\xA8 b");
}

// A carriage return and DEL come back escaped (a reader takes a raw carriage
// return for a line end, and DEL is no printable character); a string the
// reader misreads or no style writes leaves the document as it came.
TEST(YamlPluginTest, CharactersTheWriterLeavesRawAreEscaped) {
  struct Case {
    std::string value;  // as written in double quotes
    std::string text;   // the string it is
  };
  const Case cases[] = {{"a\\rb", "a\rb"}, {"\\r", "\r"}, {"x\\x7F", "x\x7F"}, {"caf\xC3\xA9\\r", "caf\xC3\xA9\r"}};
  const YamlPlugin plugin;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const std::string input = "kind: Pod\nmetadata:\n  name: api-0\n  note: \"" + c.value + "\"\nspec:\n  config: " +
                              kLongDir + "/config\n";
    const auto out = compress_one(plugin, input);
    const std::string restored = testing_support::rehydrated_with(plugin, out.text, out.dictionary);
    EXPECT_EQ(restored, input);
    EXPECT_EQ(YAML::Load(restored)["metadata"]["note"].as<std::string>(), c.text);
  }
  const std::string unchanged[] = {
      "kind: Pod\nmetadata:\n  name: api-0\n  note: '\n\n    '\nspec:\n  config: " + kLongDir + "/config\n",
      "kind: Pod\nmetadata:\n  name: api-0\n  note: \"\n\n    \"\nspec:\n  config: " + kLongDir + "/config\n",
      "kind: Pod\nmetadata:\n  name: api-0\n  note: \"\xEF\xBF\xBE\"\nspec:\n  config: " + kLongDir + "/config\n",
  };
  for (const std::string& input : unchanged) {
    SCOPED_TRACE(input);
    EXPECT_EQ(compress_one(plugin, input).text, input);
  }
}

TEST(YamlPluginTest, DecompressTable) {
  Dictionary known;
  known.macros.insert_or_assign("$M1", "application_server");
  struct Case {
    const char* name;
    std::string input;
    std::string want;
  };
  const Case cases[] = {
      {"Empty", "", ""},
      {"Record", "$YAML|\n$M1: 1\n$M9: 2\n", "application_server: 1\n$M9: 2\n"},
      {"TagWithTextIsText", "$YAML|$M1: 1\n", "$YAML|application_server: 1\n"},
      // A document cut into several slices has a tag in front of each part.
      {"RecordsAfterOtherText", "x\n$YAML|\n$M1: 1\n$YAML|\n  y: 2\n", "x\napplication_server: 1\n  y: 2\n"},
      {"LiteralLineIsNoTag", "\x10$YAML|\n$M1: 1\n", "$YAML|\napplication_server: 1\n"},
  };
  const YamlPlugin plugin;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(testing_support::rehydrated_with(plugin, c.input, known), c.want);
  }
}

TEST(YamlPluginTest, HostileDocumentsReturn) {
  std::string laughs = "a: &a [\"lol\", \"lol\", \"lol\", \"lol\", \"lol\", \"lol\", \"lol\", \"lol\", \"lol\"]\n";
  for (char level = 'b'; level <= 'j'; ++level) {
    fmt::format_to(std::back_inserter(laughs), "{0}: &{0} [*{1}, *{1}, *{1}, *{1}, *{1}, *{1}, *{1}, *{1}, *{1}]\n",
                   level, static_cast<char>(level - 1));
  }
  std::string flow = "a: 1\nb: 2\nc: 3\nd: ";
  flow += std::string(100000, '[') + std::string(100000, ']') + "\n";
  std::string dashes = "a: 1\nb: 2\nc: 3\nd:\n";
  for (int i = 0; i < 100000; ++i) dashes += "- ";
  dashes += "x\n";
  std::string indented;
  for (int i = 0; i < 3000; ++i) indented += std::string(i, ' ') + "k:\n";
  const std::string cases[] = {
      laughs,                            // expands to nine to the ninth nodes: passes unchanged
      "a: &x\n  - *x\nb: 1\nc: 2\nd: 3\n",  // an alias inside its own anchor
      flow, dashes, indented,            // nested far beyond what the reader accepts
      "a: 1\nb: 2\nc: 3\nd: [1, 2\n",       // cut off
      std::string("a: 1\nb: 2\nc: 3\nd: \x01\xff\x00\n", 21),
      // A top-level flow node followed by a comma sends the reader into an
      // endless loop that allocates until memory runs out.
      "a: 1\nb: 2\nc: 3\nd: 4\n---\n[],\n",
      "- a\n- b\n- c\n- d\n---\n{k: v} ,\n",
      "- a\n- b\n- c\n- d\n---\n\"q\",\n",
  };
  const YamlPlugin plugin;
  for (const std::string& input : cases) {
    SCOPED_TRACE(input.substr(0, 40));
    EXPECT_EQ(compress_one(plugin, input).text, input);
    EXPECT_EQ(plugin.normalize(input), input);
    plugin.detect(slice_of(input));
  }
  EXPECT_TRUE(plugin.detect(slice_of(laughs)).matched);
}

// Four key or list lines are needed: the fourth may end the text without a
// line feed, and three lines never match.
TEST(YamlPluginTest, PreCheckAgreesWithDetection) {
  testing_support::expect_pre_check_agrees(YamlPlugin(), {
      {"a: 1\nb: 2\nc: 3\nd: 4", true},
      {"a: 1\nb: 2\nc: 3\n", false},
  });
}

// Whether two documents hold the same values: mappings by key, sequences in
// order, scalars by text and by whether a reader takes them for a string.
bool same_values(const YAML::Node& a, const YAML::Node& b) {
  if (a.Type() != b.Type()) return false;
  switch (a.Type()) {
    case YAML::NodeType::Scalar: {
      static const std::regex typed(R"(^(~|null|Null|NULL|true|True|TRUE|false|False|FALSE|[-+]?[0-9]+(\.[0-9]*)?([eE][-+]?[0-9]+)?)$)");
      const auto is_string = [&](const YAML::Node& n) { return n.Tag() == "!" || !std::regex_match(n.Scalar(), typed); };
      return a.Scalar() == b.Scalar() && is_string(a) == is_string(b);
    }
    case YAML::NodeType::Sequence: {
      if (a.size() != b.size()) return false;
      for (std::size_t i = 0; i < a.size(); ++i) {
        if (!same_values(a[i], b[i])) return false;
      }
      return true;
    }
    case YAML::NodeType::Map: {
      if (a.size() != b.size()) return false;
      for (const auto& member : a) {
        const YAML::Node other = b[member.first.Scalar()];
        if (!other || !same_values(member.second, other)) return false;
      }
      return true;
    }
    default:
      return true;
  }
}

std::string through_the_module(const std::string& text) {
  CompressionPipeline pipeline(PipelineConfig::built_in(), get_plugins());
  auto out = pipeline.compress_str(text);
  EXPECT_TRUE(out.has_value());
  if (!out) return {};
  auto back = RehydrationPipeline(out->dictionary, get_plugins(), /*lenient=*/true).rehydrate(*out);
  EXPECT_TRUE(back.has_value());
  return back.value_or("");
}

// A workflow whose jobs run over blank lines, long enough to be sliced.
std::string workflow() {
  std::string text =
      "name: CI\n\non:\n  push:\n    branches: [main]\n  pull_request:\n\njobs:\n  build:\n"
      "    runs-on: ubuntu-latest\n\n    strategy:\n      matrix:\n        node: [18, 20]\n"
      "        os: [ubuntu-latest, windows-latest]\n      fail-fast: false\n\n    steps:\n"
      "      - uses: actions/checkout@v4\n";
  for (int i = 0; i < 40; ++i) {
    text += fmt::format("      - name: step number {}\n        run: npm run task-{} -- --verbose\n", i, i);
  }
  text += "\n  deploy:\n    needs: build\n    runs-on: ubuntu-latest\n    steps:\n      - run: ./deploy.sh\n";
  return text;
}

// A mapping nested two deep with more lines than one slice holds.
std::string long_nested_mapping() {
  std::string text = "service:\n  settings:\n";
  for (int i = 0; i < 2600; ++i) text += fmt::format("    option_{:04}: value {}\n", i, i * 7);
  text += "  owner: platform-team\n";
  return text;
}

TEST(YamlPluginTest, ContinuationOfADocumentKeepsItsDepth) {
  const YamlPlugin plugin;
  const std::string part =
      "    strategy:\n      matrix_configuration:\n        operating_system: ubuntu-latest\n"
      "        node_version_number: 20\n      fail_fast_behaviour: false\n    timeout_in_minutes: 5\n";
  const auto out = compress_one(plugin, part);
  ASSERT_TRUE(out.text.starts_with("$YAML|\n    strategy:\n")) << out.text;
  const std::string head = "jobs:\n  build:\n";
  EXPECT_TRUE(same_values(YAML::Load(head + testing_support::rehydrated_with(plugin, out.text, out.dictionary)),
                          YAML::Load(head + part)));
}

// A source that writes sequences at their key's column is written back so:
// the first slice of a document cut apart must fit the raw slice after it,
// which goes on in the source's layout.
TEST(YamlPluginTest, SequencesStayAtTheirKeysColumn) {
  const YamlPlugin plugin;
  const std::string head =
      "# The partitions and their services.\n"
      "partitions:\n"
      "- defaults:     # every service of the partition\n"
      "    hostname: '{service}.{region}.{dnsSuffix}'\n"
      "    protocols:\n"
      "    - https\n"
      "    notes: |\n"
      "      first line\n"
      "        - indented text, no entry\n"
      "  services:\n"
      "    a4b:\n"
      "      endpoints:\n"
      "        us-east-1: {}\n"
      "      tags:\n"
      "      - - nested\n"
      "        - pair\n";
  // Comments and a block scalar the writer would not give back: the document stays as written.
  EXPECT_EQ(compress_one(plugin, head).text, head);
  // Written as the writer writes it, sequences at their key's column, a
  // document takes references and comes back byte for byte.
  const std::string plain = "partitions:\n- defaults:\n    hostname: " + kLongDir +
                            "/x\n    protocols:\n    - https\n  partition: aws\nversion: 3\n";
  const auto out = compress_one(plugin, plain);
  EXPECT_EQ(out.text, "$YAML|\n$M1:\n- defaults:\n    hostname: $P1/x\n    protocols:\n    - https\n  partition: aws\nversion: 3\n");
  EXPECT_EQ(testing_support::rehydrated_with(plugin, out.text, out.dictionary), plain);
}

TEST(YamlPluginTest, DocumentsCutIntoSlicesComeBackWhole) {
  for (const std::string& doc : {workflow(), long_nested_mapping()}) {
    SCOPED_TRACE(doc.substr(0, 40));
    const std::string back = through_the_module(doc);
    EXPECT_EQ(back.find("$YAML|"), std::string::npos) << back.substr(0, 400);
    EXPECT_TRUE(same_values(YAML::Load(back), YAML::Load(doc))) << back.substr(0, 600);
  }
}

}  // namespace
}  // namespace brevitron

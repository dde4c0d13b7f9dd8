#include "plugins/json_plugin/document.hpp"

#include "core/dictionary/token_registry.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace brevitron {
namespace {

const std::string kLongDir = "/var/lib/builds/" + std::string(120, 'd');

TEST(JsonDocumentTest, CompactFormWithoutRegistry) {
  struct Case {
    const char* name;
    std::string input;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      // A printed package.json reads in its own order: name, version, scripts.
      {"MembersInTheirOwnOrder", R"({ "b": 1, "a": 2, "B": 3, "é": 4 })", R"({"b":1,"a":2,"B":3,"é":4})"},
      {"NestedKeepsEveryOrder", R"([1, [2, {"z": null, "y": [true, false]}], "s"])",
       R"([1,[2,{"z":null,"y":[true,false]}],"s"])"},
      // Readers differ on a key written twice; written twice, it reads as it did.
      {"DuplicateKeysStay", R"({"a": 1, "b": 0, "a": 2})", R"({"a":1,"b":0,"a":2})"},
      {"WhiteSpaceAround", " \r\n\t{}\n ", "{}"},
      {"EmptyContainers", R"({"a": [], "b": {}})", R"({"a":[],"b":{}})"},
      {"StringEscapes", R"(["q\"b\\s\/n\n\u0001\u00e9\ud83d\ude00"])", "[\"q\\\"b\\\\s/n\\n\\u0001é😀\"]"},
      {"FloatsShortest", "[1.50, 1E2, 0.1, 1e-7, 2.5e+20, -0.0, 1e15]", "[1.5,100.0,0.1,1e-7,2.5e20,-0.0,1000000000000000.0]"},
      {"IntegersAtTheLimits", "[18446744073709551615, -9223372036854775808, 0]",
       "[18446744073709551615,-9223372036854775808,0]"},
      {"IntegersBeyond64BitsKeepDigits", "[123456789012345678901234567890, -98765432109876543210987]",
       "[123456789012345678901234567890,-98765432109876543210987]"},
      {"FloatBeyondDoubleRefused", "[1e400]", std::nullopt},
      {"Empty", "", std::nullopt},
      {"Truncated", R"({"a": [1, 2)", std::nullopt},
      {"TrailingText", "{} x", std::nullopt},
      {"TwoValues", "[1] [2]", std::nullopt},
      {"TrailingComma", "[1,]", std::nullopt},
      {"BareWord", "[x]", std::nullopt},
      {"NotANumber", "[NaN]", std::nullopt},
      {"SingleQuotes", "{'a': 1}", std::nullopt},
      {"InvalidUtf8InString", "[\"\xC3\x28\"]", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(compact_json_document(c.input, nullptr, JsonOptions{}), c.want);
  }
}

TEST(JsonDocumentTest, ReferencesInInputOrderDepthFirst) {
  struct Case {
    const char* name;
    std::string input;
    std::string want;
  };
  const Case cases[] = {
      {"KeyAndLongPath", R"({"report_value": ")" + kLongDir + R"(/report.txt"})", R"({"$M1":"$P1/report.txt"})"},
      {"RegisteredInInputOrder", R"({"zzzzzzzzzzzz": 1, "aaaaaaaaaaaa": 2})", R"({"$M1":1,"$M2":2})"},
      {"ReferenceKeepsItsPlace", R"({"a": 1, "long_key_name": 2})", R"({"a":1,"$M1":2})"},
      {"NineByteKeyStays", R"({"nine_byte": 1, "ten_bytes_": 2})", R"({"nine_byte":1,"$M1":2})"},
      {"DepthFirst", R"({"b_long_key_x": {"a_long_key_y": 1}, "a_long_key_z": 2})", R"({"$M1":{"$M2":1},"$M3":2})"},
      {"DuplicateLongKeysStay", R"({"long_key_name": 1, "long_key_name": 2})", R"({"$M1":1,"$M1":2})"},
      {"ArrayAroundReferences", R"([1, 2, ")" + kLongDir + R"(/a.log", 3, {"k": 4}, {"longer_key": 5}, 6])",
       R"([1,2,"$P1/a.log",3,{"k":4},{"$M1":5},6])"},
      {"HundredByteStringStays", "[\"" + std::string(100, 's') + "\"]", "[\"" + std::string(100, 's') + "\"]"},
      {"DollarStringStays", "[\"$" + std::string(120, 's') + "\"]", "[\"$" + std::string(120, 's') + "\"]"},
      // A string JSON writes with escapes keeps its text: where its reference
      // did not pay, the value would be written back in place unescaped.
      {"BackslashPathStays", "[\"C:\\\\builds\\\\" + std::string(100, 'w') + "\\\\out.txt\"]",
       "[\"C:\\\\builds\\\\" + std::string(100, 'w') + "\\\\out.txt\"]"},
      {"QuotedStringStays", "[\"said \\\"hi\\\"\\n" + std::string(100, 'q') + "\"]",
       "[\"said \\\"hi\\\"\\n" + std::string(100, 'q') + "\"]"},
      {"ControlByteStays", "[\"\\u0001" + std::string(100, 'c') + "\"]", "[\"\\u0001" + std::string(100, 'c') + "\"]"},
      {"QuotedKeyStays", R"({"a \"quoted\" key": 1})", R"({"a \"quoted\" key":1})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DictionaryManager manager;
    EXPECT_EQ(compact_json_document(c.input, &manager, JsonOptions{}), c.want);
  }
}

TEST(JsonDocumentTest, OptionsLimitWhatRegisters) {
  DictionaryManager manager;
  JsonOptions options;
  options.keys_to_macros = false;
  options.max_string_len = 20;
  EXPECT_EQ(compact_json_document(R"({"long_key_name": "/usr/share/doc/tool/README"})", &manager, options),
            R"({"long_key_name":"$P1/README"})");
}

std::string nested(std::size_t depth, std::string_view open, std::string_view close) {
  std::string out;
  out.reserve(depth * (open.size() + close.size()) + 1);
  for (std::size_t i = 0; i < depth; ++i) out += open;
  out += "1";
  for (std::size_t i = 0; i < depth; ++i) out += close;
  return out;
}

TEST(JsonDocumentTest, NestingIsBounded) {
  DictionaryManager manager;
  const std::string deepest_kept = nested(kMaxJsonDepth, "[", "]");
  EXPECT_EQ(compact_json_document(deepest_kept, &manager, JsonOptions{}), deepest_kept);
  EXPECT_EQ(compact_json_document(nested(kMaxJsonDepth + 1, "[", "]"), &manager, JsonOptions{}), std::nullopt);
  // Hostile depths are refused while reading, before anything walks them.
  EXPECT_EQ(compact_json_document(nested(100000, "[", "]"), &manager, JsonOptions{}), std::nullopt);
  EXPECT_EQ(compact_json_document(nested(100000, R"({"long_key_name":)", "}"), &manager, JsonOptions{}),
            std::nullopt);
}

}  // namespace
}  // namespace brevitron

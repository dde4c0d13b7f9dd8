/*
 * Checks how JSON text is split into a layout name and a compact body, and how the two are joined
 * again. Compacting either yields both parts or refuses the text with nullopt. Without a manager
 * only the white space is dropped; with one, long keys become $M references and long directory
 * paths $P references, numbered by the manager that is passed in. The remaining tests cover
 * putting a body back into its layout, the options that limit references, and the nesting bound
 * that applies in both directions.
 */
#include "plugins/json_plugin/document.hpp"

#include "core/dictionary/token_registry.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

namespace brevitron {
namespace {

// 16 bytes plus 120 make 136, so a string starting with this directory is over the 100 bytes that
// still stay in place under default options.
const std::string kLongDir = "/var/lib/builds/" + std::string(120, 'd');

// The compact form as a pair: the layout, then the body; nullopt when the text stays as written.
std::optional<std::pair<std::string, std::string>> compacted(const std::string& text, DictionaryManager* manager,
                                                             const JsonOptions& options = {}) {
  // An empty layout with a body means the text was compact already, which differs from nullopt, so
  // the two outcomes must not be merged.
  const std::optional<CompactJson> out = compact_json_document(text, manager, options);
  if (!out) return std::nullopt;
  return std::pair{out->layout, out->body};
}

using Compacted = std::optional<std::pair<std::string, std::string>>;

TEST(JsonDocumentTest, CompactFormWithoutRegistry) {
  struct Case {
    const char* name;
    std::string input;
    Compacted want;
  };
  // A result is wanted only where one layout name describes all the white space. MixedLayout fails
  // because indent=2 would put 1 and 2 on lines of their own, while the input holds them as [1,
  // 2]. ReferenceWordStays is refused because a literal $P1 in the input could not be told from a
  // reference later.
  const Case cases[] = {
      // A printed package.json reads in its own order: name, version, scripts.
      {"CompactAsWritten", R"({"b":1,"a":2,"B":3,"é":4})", std::pair{"", R"({"b":1,"a":2,"B":3,"é":4})"}},
      {"Spaced", R"([1, [2, {"z": null, "y": [true, false]}], "s", {}, []])",
       std::pair{"spaced", R"([1,[2,{"z":null,"y":[true,false]}],"s",{},[]])"}},
      {"IndentTwo", "{\n  \"a\": [\n    1,\n    {}\n  ],\n  \"b\": []\n}", std::pair{"indent=2", R"({"a":[1,{}],"b":[]})"}},
      {"IndentFour", "[\n    {\n        \"a\": 1\n    }\n]", std::pair{"indent=4", R"([{"a":1}])"}},
      {"IndentTab", "{\n\t\"a\": {\n\t\t\"b\": \"c d\"\n\t}\n}", std::pair{"indent=tab", R"({"a":{"b":"c d"}})"}},
      // Readers differ on a key written twice; written twice, it reads as it did.
      {"DuplicateKeysStay", R"({"a": 1, "b": 0, "a": 2})", std::pair{"spaced", R"({"a":1,"b":0,"a":2})"}},
      // Every number and string as written: 1.10 is not 1.1 to a reader who diffs it.
      {"TokensAsWritten", R"([1.10, 1E2, -0, 1e-7, 2.5e+20, 1.0e+21, "\u00e9\/\ud83d\ude00", "q\"b\\"])",
       std::pair{"spaced", R"([1.10,1E2,-0,1e-7,2.5e+20,1.0e+21,"\u00e9\/\ud83d\ude00","q\"b\\"])"}},
      {"IntegersBeyond64BitsKeepDigits", "[123456789012345678901234567890, -98765432109876543210987]",
       std::pair{"spaced", "[123456789012345678901234567890,-98765432109876543210987]"}},
      // Layouts no printer writes, or white space around the value, would not come back as written.
      {"WhiteSpaceAround", " {}", std::nullopt},
      {"BlankAfter", "[1]\n", std::nullopt},
      {"MixedLayout", "{\n  \"a\": [1, 2]\n}", std::nullopt},
      {"NoSpaceAfterColon", "{\n  \"a\":1\n}", std::nullopt},
      {"TrailingBlankOnALine", "[\n  1, \n  2\n]", std::nullopt},
      {"CrLf", "[\r\n  1\r\n]", std::nullopt},
      {"SpaceBeforeComma", "[1 , 2]", std::nullopt},
      {"ReferenceWordStays", R"(["see $P1", "x"])", std::nullopt},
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
    // With a null manager no case can expect a reference in its body.
    EXPECT_EQ(compacted(c.input, nullptr), c.want);
  }
}

TEST(JsonDocumentTest, LayoutGivesTheInputBack) {
  const std::string inputs[] = {
      "{\n  \"a\": [\n    1,\n    {}\n  ],\n  \"b\": []\n}",
      "[\n\t{\n\t\t\"k\": \"v, w: x\"\n\t}\n]",
      R"({"a": "b\" , c", "d": [1, 2]})",
  };
  for (const std::string& input : inputs) {
    SCOPED_TRACE(input);
    const std::optional<CompactJson> out = compact_json_document(input, nullptr, JsonOptions{});
    // Must be an ASSERT: the lines below dereference the optional.
    ASSERT_TRUE(out.has_value());
    EXPECT_TRUE(is_json_layout(out->layout));
    EXPECT_EQ(lay_out_json(out->body, out->layout), input);
  }
  // The indent width is a single digit from 1 to 8. The second list steps just past each end with
  // 0 and 9, then tries a missing digit, a second digit, a trailing letter, a bare tab and a
  // capital.
  for (const char* layout : {"", "spaced", "indent=1", "indent=8", "indent=tab"}) EXPECT_TRUE(is_json_layout(layout));
  for (const char* layout : {"indent=0", "indent=9", "indent=", "indent=22", "indent=2x", "tab", "Spaced"}) {
    EXPECT_FALSE(is_json_layout(layout)) << layout;
  }
}

TEST(JsonDocumentTest, ReferencesInInputOrderDepthFirst) {
  struct Case {
    const char* name;
    std::string input;
    std::string want;
  };
  // Keys count from ten bytes: nine_byte has 9 and stays, ten_bytes_ has 10 and becomes $M1. A key
  // takes its number before the keys inside its value, so in DepthFirst the nested a_long_key_y
  // gets $M2 and the later sibling $M3. For a path only the directory is replaced; the file name
  // stays readable after $P1.
  const Case cases[] = {
      {"KeyAndLongPath", R"({"report_value":")" + kLongDir + R"(/report.txt"})", R"({"$M1":"$P1/report.txt"})"},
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
    // A new manager for each case restarts the numbering; a shared one would carry earlier entries
    // over and break the expected $M1 and $P1.
    DictionaryManager manager;
    const std::optional<CompactJson> out = compact_json_document(c.input, &manager, JsonOptions{});
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(out->body, c.want);
  }
}

TEST(JsonDocumentTest, OptionsLimitWhatRegisters) {
  DictionaryManager manager;
  JsonOptions options;
  options.keys_to_macros = false;
  // The path has 26 bytes, so it would stay under the default limit but passes 20. Its directory
  // alone has 19, which shows that the limit is measured on the whole string. The 13-byte key
  // would become a macro if keys_to_macros were left on.
  options.max_string_len = 20;
  EXPECT_EQ(compacted(R"({"long_key_name": "/usr/share/doc/tool/README"})", &manager, options),
            (std::pair<std::string, std::string>{"spaced", R"({"long_key_name":"$P1/README"})"}));
}

// Wraps the number 1 in the given number of open and close pieces: depth 2 with square brackets
// gives [[1]].
std::string nested(std::size_t depth, std::string_view open, std::string_view close) {
  std::string out;
  // Exact final size, the 1 in the middle included, so the large depths below are built without
  // reallocation.
  out.reserve(depth * (open.size() + close.size()) + 1);
  for (std::size_t i = 0; i < depth; ++i) out += open;
  out += "1";
  for (std::size_t i = 0; i < depth; ++i) out += close;
  return out;
}

TEST(JsonDocumentTest, NestingIsBounded) {
  DictionaryManager manager;
  const std::string deepest_kept = nested(kMaxJsonDepth, "[", "]");
  // The bound is inclusive: exactly kMaxJsonDepth brackets pass, one more is refused. The text has
  // no blanks, so the layout is empty and the body equals the input.
  EXPECT_EQ(compacted(deepest_kept, &manager), (std::pair<std::string, std::string>{"", deepest_kept}));
  EXPECT_EQ(compacted(nested(kMaxJsonDepth + 1, "[", "]"), &manager), std::nullopt);
  // Hostile depths are refused while reading, before anything walks them.
  EXPECT_EQ(compacted(nested(100000, "[", "]"), &manager), std::nullopt);
  // The same depth through objects, with a key long enough to become a reference, so the refusal
  // must hold for keyed nesting as well as for arrays.
  EXPECT_EQ(compacted(nested(100000, R"({"long_key_name":)", "}"), &manager), std::nullopt);
  // A stored record can name a layout over a body nested past the bound: it is not laid out.
  EXPECT_EQ(lay_out_json(nested(kMaxJsonDepth + 1, "[", "]"), "indent=8"), std::nullopt);
}

}  // namespace
}  // namespace brevitron

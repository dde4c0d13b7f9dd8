/*
 * Exercises the JSON form of CompressionOutput in both directions: the reader with its error
 * messages and positions, and the writers with their exact bytes. The helpers build a document
 * with one part varied and the rest neutral, so a test changes one value and can count the column
 * where the reader stops. Writer tests compare against literal text, against the parts written
 * alone, or against a round trip through the reader. Several inputs run to megabytes because the
 * writer lays out and splits large outputs differently from small ones.
 */
#include "core/compression/json_io.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

namespace brevitron {
namespace {

using namespace std::string_literals;

// Holds the eight maps in the order the writer emits them. EmptyOutput compares written text
// against it, so reordering the members breaks that test even though the reader would not mind.
constexpr std::string_view kDict =
    R"({"paths":{},"packages":{},"macros":{},"files":{},"directories":{},"flags":{},"custom":{},"aliases":{}})";
// Metadata with `field` set to `value` (a JSON text) as its first member, on
// a line of its own; the other required fields keep a neutral value.
std::string meta(std::string_view field = "original_size", std::string_view value = "0") {
  // The optional source_encoding, line_ends and as_written are absent, so meta("as_written", "1")
  // adds a twelfth member instead of replacing one of these eleven. The reader also accepts
  // metadata without order_info and base_timestamp; here they are simply written as null.
  constexpr std::pair<std::string_view, std::string_view> kDefaults[] = {
      {"original_size", "0"},      {"compressed_size", "0"},     {"original_tokens", "0"},  {"compressed_tokens", "0"},
      {"token_savings", "0"},      {"compression_ratio", "1.0"}, {"token_ratio", "1.0"},    {"slice_count", "0"},
      {"processing_time_ms", "0"}, {"order_info", "null"},       {"base_timestamp", "null"}};
  // The value goes in unquoted and unchecked, so it can carry more than a value: DuplicateOptional
  // passes null,"order_info" :null to get the same key twice.
  std::string out = "{\n\"" + std::string(field) + "\":" + std::string(value);
  for (const auto& [name, neutral] : kDefaults) {
    // Without this test the varied field would appear twice and each read would fail as a
    // duplicate field.
    if (name != field) out += ",\"" + std::string(name) + "\":" + std::string(neutral);
  }
  return out + "}";
}

// The parts of interest each start a line, so that expected columns can be
// counted from the start of that line: tokens on line 2, the dictionary on
// line 4, the metadata from line 6 (its first field on line 7, its end on
// line 8 unless given on one line).
std::string doc(std::string_view tokens = "[]", std::string_view dict = kDict, std::string_view metadata = "") {
  const std::string m = metadata.empty() ? meta() : std::string(metadata);
  return "{\"tokens\":\n" + std::string(tokens) + "\n,\"dictionary\":\n" + std::string(dict) + "\n,\"metadata\":\n" +
         m + "\n}";
}

// The dictionary's JSON as a small output (tokens written in one piece) holds it.
std::string dictionary_json_alone(const Dictionary& dictionary) {
  CompressionOutput out;
  out.dictionary = dictionary;
  const std::string json = write_output_json(out);
  // With no tokens the text before the dictionary is fixed, so the dictionary can be cut out by
  // position: from the end of this prefix up to the metadata key.
  constexpr std::string_view kBefore = R"({"tokens":[],"dictionary":)";
  EXPECT_TRUE(json.starts_with(kBefore));
  // A string's quotes are escaped, so the first unescaped key after the dictionary ends it.
  return json.substr(kBefore.size(), json.find(R"(,"metadata":)") - kBefore.size());
}

// Gives back a marker text when the read succeeds, so the caller's comparison fails and prints it
// beside the wanted message. A failed read must also carry kBadInput, which is checked here for
// each caller.
std::string read_error(std::string_view json) {
  auto result = read_output_json(json);
  if (result) return "<read without error>";
  EXPECT_EQ(result.error().code, ErrorCode::kBadInput);
  return result.error().message;
}

struct ErrorCase {
  const char* name;
  std::string input;
  std::string want;
};

TEST(ReadOutputJsonTest, RejectsWithMessageAndPosition) {
  // Missing fields are reported in field order, at the end of the record: {} names tokens at
  // column 2. Size fields refuse a number with a fraction or an exponent even when it is whole, so
  // 1e3 is reported as floating point 1000.0. A duplicate key is reported after the blanks that
  // follow it: in DuplicateOptional the second key ends at column 30 and the space makes it 31.
  const ErrorCase cases[] = {
      // Syntax.
      {"Empty", "", "EOF while parsing a value at line 1 column 0"},
      {"OpenBrace", "{", "EOF while parsing an object at line 1 column 1"},
      {"NotJson", "hello", "expected value at line 1 column 1"},
      {"TrailingCharacters", doc() + " x", "trailing characters at line 8 column 3"},
      {"EofInTokens", "{\"tokens\":[", "EOF while parsing a list at line 1 column 11"},
      {"EofInString", "{\"tokens\":[{\"Text\":\"ab", "EOF while parsing a string at line 1 column 22"},
      {"TrailingCommaInList", doc("[{\"Text\":\"a\"},]"), "trailing comma at line 2 column 15"},
      {"KeyNotString", "{5:1}", "key must be a string at line 1 column 2"},
      {"MissingColon", "{\"tokens\" []", "expected `:` at line 1 column 11"},
      {"BadLiteral", doc("[{\"Text\":nul}]"), "expected ident at line 2 column 13"},
      // Records.
      {"DuplicateTokens", "{\"tokens\":[],\n\"tokens\":[]}", "duplicate field `tokens` at line 2 column 8"},
      {"MissingMetadata", "{\"tokens\":[],\"dictionary\":[{},{},{},{},{},{},{},{}]}",
       "missing field `metadata` at line 1 column 52"},
      {"MissingFirstInFieldOrder", "{}", "missing field `tokens` at line 1 column 2"},
      {"OutputNotRecord", "5", "invalid type: integer `5`, expected struct CompressionOutput at line 1 column 1"},
      {"OutputArrayEmpty", "[]",
       "invalid length 0, expected struct CompressionOutput with 3 elements at line 1 column 2"},
      {"OutputArrayTooLong", "[[]," + std::string(kDict) + "," + meta() + ",\n1]",
       "trailing characters at line 3 column 1"},
      {"MetadataMissingField", doc("[]", kDict, "{\"original_size\":0}"),
       "missing field `compressed_size` at line 6 column 19"},
      {"MetadataArrayTooShort", doc("[]", kDict, "[0,0,0,0,0,1.0,1.0,0,0,null]"),
       "invalid length 10, expected struct CompressionMetadata with 14 elements at line 6 column 28"},
      {"AsWrittenNotBoolean", doc("[]", kDict, meta("as_written", "1")),
       "invalid type: integer `1`, expected a boolean at line 7 column 14"},
      {"OrderInfoArrayEmpty", doc("[]", kDict, meta("order_info", "[]")),
       "invalid length 0, expected struct OrderInfo with 1 element at line 7 column 15"},
      {"OrderInfoMissingField", doc("[]", kDict, meta("order_info", "{}")),
       "missing field `context_groups` at line 7 column 15"},
      {"DictionaryMissingAliases",
       doc("[]", R"({"paths":{},"packages":{},"macros":{},"files":{},)"
                 R"("directories":{},"flags":{},"custom":{}})"),
       "missing field `aliases` at line 4 column 89"},
      {"DictionaryNotRecord", doc("[]", "5"),
       "invalid type: integer `5`, expected struct Dictionary at line 4 column 1"},
      {"DictionaryArrayTooShort", doc("[]", "[{},{}]"),
       "invalid length 2, expected struct Dictionary with 8 elements at line 4 column 7"},
      {"DictionaryValueNotString", doc("[]", R"({"paths":{"$P1":5}})"),
       "invalid type: integer `5`, expected a string at line 4 column 17"},
      {"DictionaryMapNotObject", doc("[]", R"({"paths":[]})"),
       "invalid type: sequence, expected a map at line 4 column 9"},
      // Tokens.
      {"TokensNotArray", doc("{}"), "invalid type: map, expected a sequence at line 2 column 0"},
      {"TokenTwoKeys", doc("[{\"Text\":\"a\",\"DictRef\":\"b\"}]"), "expected value at line 2 column 12"},
      {"TokenUnknownVariant", doc("[{\"Comment\":\"x\"}]"),
       "unknown variant `Comment`, expected one of `Text`, `DictRef`, `Marker` at line 2 column 11"},
      {"TokenVariantCase", doc("[{\"text\":\"x\"}]"),
       "unknown variant `text`, expected one of `Text`, `DictRef`, `Marker` at line 2 column 8"},
      {"TokenBareText", doc("[\"Text\"]"), "invalid type: unit variant, expected newtype variant at line 2 column 7"},
      {"TokenBareMarker", doc("[\"Marker\"]"),
       "invalid type: unit variant, expected struct variant at line 2 column 9"},
      {"TokenNumber", doc("[5]"), "invalid type: integer `5`, expected enum Token at line 2 column 2"},
      {"TokenEmptyObject", doc("[{}]"), "expected value at line 2 column 3"},
      {"TextNotString", doc("[{\"Text\":5}]"), "invalid type: integer `5`, expected a string at line 2 column 10"},
      {"MarkerKindLowerCase", doc(R"([{"Marker":{"kind":"stackframe","value":"x"}}])"),
       "unknown variant `stackframe`, expected one of `StackFrame`, `LogLine`, `HtmlBlock`, `CodeBlock`, "
       "`JsonBlock` at line 2 column 31"},
      {"MarkerKindObjectNotNull", doc(R"([{"Marker":{"kind":{"LogLine":1},"value":"x"}}])"),
       "invalid type: integer `1`, expected unit at line 2 column 31"},
      {"MarkerMissingValue", doc(R"([{"Marker":{"kind":"LogLine"}}])"), "missing field `value` at line 2 column 29"},
      {"MarkerArrayTooShort", doc(R"([{"Marker":["LogLine"]}])"),
       "invalid length 1, expected struct variant Token::Marker with 2 elements at line 2 column 22"},
      {"MarkerNotRecord", doc(R"([{"Marker":"x"}])"),
       "invalid type: string \"x\", expected struct variant Token::Marker at line 2 column 14"},
      // Numbers.
      {"SizeNegative", doc("[]", kDict, meta("original_size", "-1")),
       "invalid value: integer `-1`, expected u64 at line 7 column 18"},
      {"SizeFraction", doc("[]", kDict, meta("original_size", "1.5")),
       "invalid type: floating point `1.5`, expected u64 at line 7 column 19"},
      {"SizeExponent", doc("[]", kDict, meta("original_size", "1e3")),
       "invalid type: floating point `1000.0`, expected u64 at line 7 column 19"},
      {"SizeAbove64Bits", doc("[]", kDict, meta("original_size", "18446744073709551616")),
       "invalid value: integer `18446744073709551616`, expected u64 at line 7 column 36"},
      {"SizeString", doc("[]", kDict, meta("original_size", "\"1\"")),
       "invalid type: string \"1\", expected u64 at line 7 column 19"},
      {"SizeNull", doc("[]", kDict, meta("original_size", "null")),
       "invalid type: null, expected u64 at line 7 column 20"},
      {"TimeAbove128Bits", doc("[]", kDict, meta("processing_time_ms", "340282366920938463463374607431768211456")),
       "invalid value: integer `340282366920938463463374607431768211456`, expected u128 at line 7 column 60"},
      {"RatioNull", doc("[]", kDict, meta("compression_ratio", "null")),
       "invalid type: null, expected f32 at line 7 column 24"},
      {"RatioBeyondDouble", doc("[]", kDict, meta("compression_ratio", "1e400")),
       "number out of range at line 7 column 25"},
      {"LeadingZeroNumber", doc("[]", kDict, meta("original_size", "01")), "invalid number at line 7 column 18"},
      {"MinusAlone", doc("[]", kDict, meta("original_size", "-x")), "invalid number at line 7 column 18"},
      {"DotWithoutDigits", doc("[]", kDict, meta("original_size", "1.}")), "invalid number at line 7 column 19"},
      {"DuplicateOptional", doc("[]", kDict, meta("order_info", "null,\"order_info\" :null")),
       "duplicate field `order_info` at line 7 column 31"},
      // Strings.
      {"InvalidEscape", doc(R"([{"Text":"\x"}])"), "invalid escape at line 2 column 12"},
      {"LoneLeadingSurrogate", doc(R"([{"Text":"\ud800"}])"),
       "lone leading surrogate in hex escape at line 2 column 16"},
      {"LeadingSurrogateThenOther", doc(R"([{"Text":"\ud800\u0041"}])"),
       "lone leading surrogate in hex escape at line 2 column 22"},
      {"LoneTrailingSurrogate", doc(R"([{"Text":"\udc00"}])"),
       "lone trailing surrogate in hex escape at line 2 column 16"},
      {"ShortHexEscape", doc(R"([{"Text":"\u12g4"}])"), "invalid escape at line 2 column 15"},
      {"RawControlCharacter", doc("[{\"Text\":\"a\tb\"}]"),
       "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 12"},
      {"InvalidUtf8", doc("[{\"Text\":\"a\xff\"}]"), "invalid unicode code point at line 2 column 12"},
      // Unknown values are checked too, and bounded in depth.
      {"UnknownKeyBadValue", "{\"extra\":[1,}", "expected value at line 1 column 13"},
      {"UnknownKeyTooDeep", "{\"x\":" + std::string(100000, '['), "recursion limit exceeded at line 1 column 133"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_error(c.input), c.want);
  }
}

TEST(ReadOutputJsonTest, WhatEndsAPlainRunIsSeenWhereverItStands) {
  // Plain bytes of a string are passed many at a time: an escape, a control
  // character, a byte beyond ASCII or the closing quote is found at every
  // place of such a block, and DEL stays a plain byte.
  struct Case {
    const char* name;
    std::string raw;    // as written in the JSON
    std::string value;  // as read; empty: an error
    // Decides which branch runs: empty means the read must succeed. The value cannot decide it,
    // since the Nothing case has an empty value and is still read.
    std::string error;
  };
  const Case cases[] = {
      {"EscapedQuote", "\\\"", "\"", ""},
      {"EscapedBackslash", "\\\\", "\\", ""},
      {"Delete", "\x7f", "\x7f", ""},
      {"TwoBytes", "\xc3\xa9", "\xc3\xa9", ""},
      {"FourBytes", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80", ""},
      {"Nothing", "", "", ""},
      {"Tab", "\t", "", "control character (\\u0000-\\u001F) found while parsing a string"},
      {"InvalidByte", "\xff", "", "invalid unicode code point"},
  };
  for (const Case& c : cases) {
    // Moves the deciding bytes through 40 consecutive offsets, more than a block of 16 or 32 bytes
    // has, so each place in such a block and the step into the next one is tried.
    for (std::size_t before = 0; before < 40; ++before) {
      SCOPED_TRACE(std::string(c.name) + " after " + std::to_string(before));
      const std::string head(before, 'a');
      // Even offsets leave one plain byte before the closing quote and odd ones 17, so the
      // deciding bytes are met both near the end of the string and with a longer run behind them.
      const std::string tail = before % 2 == 0 ? "b" : std::string(17, 'b');
      auto result = read_output_json(doc("[{\"Text\":\"" + head + c.raw + tail + "\"}]"));
      if (c.error.empty()) {
        ASSERT_TRUE(result) << result.error().message;
        ASSERT_EQ(result->tokens.size(), 1u);
        EXPECT_EQ(result->tokens[0].text, head + c.value + tail);
      } else {
        ASSERT_FALSE(result);
        // The text [{"Text":" takes 10 columns, so the offending byte stands at 11 plus the plain
        // bytes before it: a tab after three of them is reported at column 14.
        EXPECT_EQ(result.error().message, c.error + " at line 2 column " + std::to_string(11 + before));
      }
    }
  }
}

TEST(ReadOutputJsonTest, NestingLimitIsExactly128Levels) {
  // The document's own object is one level; 127 more fit, 128 do not.
  const auto nested = [](int levels) {
    // The arrays are closed and a complete document follows, its first brace dropped because one
    // is already written. Depth is therefore the only thing that can make this read fail.
    return "{\"x\":" + std::string(levels, '[') + std::string(levels, ']') + "," + doc().substr(1);
  };
  EXPECT_TRUE(read_output_json(nested(127)).has_value());
  // The text {"x": takes 5 columns and the object is level one, so the 127th bracket reaches level
  // 128 and the next one, at column 5 + 128 = 133, is refused.
  EXPECT_EQ(read_error(nested(128)), "recursion limit exceeded at line 1 column 133");
}

// The brackets never close, so a reader that recursed once per level without a bound could run out
// of stack. The prefixes put the nesting at the top, under an unknown member of a marker, and
// where a custom map wants a string, so that different reading paths meet it. Only the failure is
// checked, since the message depends on the path.
TEST(ReadOutputJsonTest, DeepInputNeverCrashes) {
  for (const char open : {'[', '{'}) {
    SCOPED_TRACE(open);
    const std::string deep(100000, open);
    EXPECT_FALSE(read_output_json(deep).has_value());
    EXPECT_FALSE(read_output_json("{\"tokens\":[{\"Marker\":{\"v\":" + deep).has_value());
    EXPECT_FALSE(read_output_json("{\"dictionary\":{\"custom\":{\"a\":{\"b\":" + deep).has_value());
  }
}

struct AcceptCase {
  const char* name;
  std::string input;
};

// Records may come as arrays of their fields in order. Metadata then needs at least 11 items, and
// items 12 to 14 are source_encoding, line_ends and as_written; with 10 items it fails, although
// the object form may leave out order_info and base_timestamp. Unknown keys are skipped in each
// record, but their values must still be valid JSON.
TEST(ReadOutputJsonTest, AcceptsBeyondWhatTheWriterWrites) {
  const AcceptCase cases[] = {
      {"NoSourceEncoding", doc()},
      {"NullSourceEncoding", doc("[]", kDict, meta("source_encoding", "null"))},
      {"NoOrderInfoNoTimestamp",
       doc("[]", kDict,
           R"({"original_size":0,"compressed_size":0,"original_tokens":0,"compressed_tokens":0,"token_savings":0,)"
           R"("compression_ratio":1,"token_ratio":1,"slice_count":0,"processing_time_ms":0})")},
      {"ExtraKeys", "{\"extra\":{\"deep\":[1,-2.5e3,true,false,null,\"s\\u00e9\"]}," + doc().substr(1)},
      {"ExtraKeyInMetadata", doc("[]", kDict, meta("later", "[{}]"))},
      {"ExtraKeyInMarker", doc(R"([{"Marker":{"line":7,"kind":"LogLine","value":"x"}}])")},
      {"ExtraKeyInDictionary", doc("[]", R"({"version":2,"paths":{},"packages":{},"macros":{},"files":{},)"
                                         R"("directories":{},"flags":{},"custom":{},"aliases":{}})")},
      {"Whitespace", " \t\r\n" + doc() + "\n\r\t "},
      {"MetadataArray11", doc("[]", kDict, "[0,0,0,0,0,1.0,1.0,0,0,null,null]")},
      {"MetadataArray12", doc("[]", kDict, "[0,0,0,0,0,1.0,1.0,0,0,[3],\"t\",\"utf-16\"]")},
      {"MetadataArray13", doc("[]", kDict, "[0,0,0,0,0,1.0,1.0,0,0,[3],\"t\",null,\"crlf\"]")},
      {"MetadataArray14", doc("[]", kDict, "[0,0,0,0,0,1.0,1.0,0,0,[3],\"t\",null,null,true]")},
      {"AsWrittenFalse", doc("[]", kDict, meta("as_written", "false"))},
      {"DictionaryArray", doc("[]", "[{},{},{},{},{},{},{},{}]")},
      {"OutputArray", "[[]," + std::string(kDict) + "," + meta() + "]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = read_output_json(c.input);
    // The streamed part is evaluated only when the check fails, so error() is not called on a
    // result that holds a value.
    EXPECT_TRUE(result.has_value()) << result.error().message;
  }
}

TEST(ReadOutputJsonTest, ReadsTheValuesOfEachForm) {
  // Mixes the accepted forms in one document: marker members in either order, a kind written as an
  // object holding null, a marker as an array, and dictionary and metadata as arrays. The first
  // raw string needs its x delimiter because "at f()" contains the two characters that would
  // otherwise end it.
  const std::string input =
      doc(R"x([{"Marker":{"value":"at f()","kind":"StackFrame"}},{"Marker":{"kind":{"LogLine":null},"value":"v"}},)x"
          R"({"Marker":["JsonBlock","{}"]},{"DictRef":"$P1"},{"Text":"a\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00\u0000z"}])",
          R"([{"$P1":"/a","$P1":"/b"},{},{},{"f":"g"},{},{},{"c":{"k":"v"}},{}])",
          "[7,3,1,0,1,0.5,1,2,340282366920938463463374607431768211455,{\"context_groups\":4},null]");
  auto result = read_output_json(input);
  ASSERT_TRUE(result.has_value()) << result.error().message;
  const CompressionOutput& out = *result;
  const TokenList want = {
      Token{Token::Kind::kMarker, MarkerKind::kStackFrame, "at f()"},
      Token{Token::Kind::kMarker, MarkerKind::kLogLine, "v"},
      Token{Token::Kind::kMarker, MarkerKind::kJsonBlock, "{}"},
      Token::make_ref("$P1"),
      Token::make_text("a\"\\/\b\f\n\r\t\xC3\xA9\xF0\x9F\x98\x80"s + '\0' + "z"),
  };
  EXPECT_EQ(out.tokens, want);
  ASSERT_EQ(out.dictionary.paths.size(), 1u);
  EXPECT_EQ(*out.dictionary.paths.find("$P1"), "/b");  // a repeated key keeps its last value
  EXPECT_EQ(*out.dictionary.files.find("f"), "g");
  EXPECT_EQ(*out.dictionary.custom.find("c")->find("k"), "v");
  EXPECT_EQ(out.metadata.original_size, 7u);
  EXPECT_EQ(out.metadata.compression_ratio, 0.5F);
  EXPECT_EQ(out.metadata.token_ratio, 1.0F);  // an integer reads as a float
  EXPECT_EQ(out.metadata.slice_count, 2u);
  // The digits in the input are 2^128 - 1, so every bit is set. One more is refused, as the
  // TimeAbove128Bits case shows.
  EXPECT_EQ(out.metadata.processing_time_ms, ~static_cast<unsigned __int128>(0));
  EXPECT_EQ(out.metadata.order_info, OrderInfo{4});
  EXPECT_FALSE(out.metadata.base_timestamp.has_value());
  EXPECT_FALSE(out.metadata.source_encoding.has_value());
}

// Puts an entry in each dictionary map and uses escapes, multibyte text, empty strings and an
// empty custom group, so a part lost on the way shows as an inequality. line_ends and as_written
// keep their defaults here; FieldOrderOfEveryRecord sets them.
CompressionOutput sample_output() {
  CompressionOutput out;
  out.tokens = {
      Token::make_text("line \"one\"\n\ttab \\ back/slash \x01\x1f\x7f"),
      Token::make_ref("$P12"),
      Token{Token::Kind::kMarker, MarkerKind::kCodeBlock, "fn main() {}\r\n"},
      Token::make_text("日本語 é 😀"),
      Token{Token::Kind::kMarker, MarkerKind::kHtmlBlock, ""},
      Token::make_text(""),
  };
  out.dictionary.paths.insert_or_assign("$P12", "$D1/main.c");
  out.dictionary.directories.insert_or_assign("$D1", "/home/dev/src");
  out.dictionary.packages.insert_or_assign("$PK1", "serde");
  out.dictionary.macros.insert_or_assign("$M1", "error: \"x\"\n");
  out.dictionary.files.insert_or_assign("f", "g");
  out.dictionary.flags.insert_or_assign("$C1", "cc -O2");
  out.dictionary.custom.insert_or_assign("group", StringMap{});
  StringMap inner;
  inner.insert_or_assign("k", "v");
  out.dictionary.custom.insert_or_assign("other", inner);
  out.dictionary.aliases.insert_or_assign("a", "b");
  CompressionMetadata& m = out.metadata;
  m.original_size = 18446744073709551615ULL;
  m.compressed_size = 2;
  m.original_tokens = 3;
  m.compressed_tokens = 4;
  m.token_savings = 5;
  m.compression_ratio = 0.1F;
  m.token_ratio = 3.4e38F;
  m.slice_count = 6;
  // 2^100 does not fit in 64 bits, so a writer or reader that narrowed the value would lose it.
  // The round trip test looks for its decimal digits.
  m.processing_time_ms = static_cast<unsigned __int128>(1) << 100;
  m.order_info = OrderInfo{9};
  m.base_timestamp = "2024-01-02T03:04:05Z";
  m.source_encoding = "windows-1252";
  return out;
}

TEST(OutputJsonRoundTripTest, WriteThenReadGivesEqualRecord) {
  const CompressionOutput out = sample_output();
  const std::string json = write_output_json(out);
  auto back = read_output_json(json);
  ASSERT_TRUE(back.has_value()) << back.error().message;
  EXPECT_EQ(*back, out);
  // Equal bytes on the second write show that reading also keeps the order of the map keys, which
  // the writer follows.
  EXPECT_EQ(write_output_json(*back), json);
  EXPECT_NE(json.find("\"processing_time_ms\":1267650600228229401496703205376,"), std::string::npos);
}

// The document's last byte is its closing brace, so no shorter prefix is complete. The cuts fall
// inside escapes, multibyte characters, numbers and keywords too, and each must end in an error
// rather than a partial record.
TEST(ReadOutputJsonTest, EveryTruncationFails) {
  const std::string json = write_output_json(sample_output());
  for (std::size_t n = 0; n < json.size(); ++n) {
    SCOPED_TRACE(n);
    EXPECT_FALSE(read_output_json(std::string_view(json).substr(0, n)).has_value());
  }
}

TEST(OutputJsonRoundTripTest, EmptyOutput) {
  const CompressionOutput empty;
  const std::string json = write_output_json(empty);
  // Absent optional fields come in two kinds: order_info and base_timestamp are written as null,
  // while source_encoding, line_ends and as_written are left out altogether. Both ratios start at
  // 1.0, not at zero.
  EXPECT_EQ(json, "{\"tokens\":[],\"dictionary\":" + std::string(kDict) +
                      ",\"metadata\":{\"original_size\":0,\"compressed_size\":0,\"original_tokens\":0,"
                      "\"compressed_tokens\":0,\"token_savings\":0,\"compression_ratio\":1.0,\"token_ratio\":1.0,"
                      "\"slice_count\":0,\"processing_time_ms\":0,\"order_info\":null,\"base_timestamp\":null}}");
  auto back = read_output_json(json);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, empty);
}

// Several megabytes of token text: the writer splits such lists into pieces
// written in parallel (by count when the list is long, by bytes when a few
// tokens are large), so this also checks that the pieces join in order, and
// that the writer that frees the texts as it goes writes the same; and that
// the reader reads back lists and strings of every density.
TEST(OutputJsonRoundTripTest, LargeOutput) {
  CompressionOutput many;
  constexpr int kTokens = 400000;
  many.tokens.reserve(kTokens);
  for (int i = 0; i < kTokens; ++i) {
    switch (i % 3) {
      case 0: many.tokens.push_back(Token::make_text("line " + std::to_string(i) + " \"quoted\" é\n")); break;
      case 1: many.tokens.push_back(Token::make_ref("$M" + std::to_string(i))); break;
      default:
        many.tokens.push_back(Token{Token::Kind::kMarker, MarkerKind::kLogLine, "at frame " + std::to_string(i)});
        break;
    }
  }
  for (int i = 0; i < 1000; ++i) many.dictionary.macros.insert_or_assign("$M" + std::to_string(i), "macro text");
  CompressionOutput few;
  for (int i = 0; i < 12; ++i) {
    // Twelve texts of 700,000 bytes make 8.4 MB from only 24 tokens, so a split by token count
    // alone would leave the pieces very uneven.
    few.tokens.push_back(Token::make_text(std::string(700000, static_cast<char>('a' + i)) + "\t\"\n"));
    few.tokens.push_back(Token::make_ref("$P" + std::to_string(i)));
  }
  few.metadata.base_timestamp = "2024-01-02T03:04:05Z";
  // Tokens written more densely than the reader expects (so its list grows
  // past what it set aside), and long texts whose first quote is escaped.
  CompressionOutput dense;
  // With its comma each of these takes 18 bytes of JSON, so 600,000 of them make 10.8 MB and leave
  // very little text per token.
  for (int i = 0; i < 600000; ++i) dense.tokens.push_back(Token::make_ref("$M1"));
  for (int i = 0; i < 4; ++i) dense.tokens.push_back(Token::make_text("\"" + std::string(900000, 'q') + "\\\n"));
  // The pairs hold pointers because the elements of an initializer list are copied, and these
  // outputs are megabytes each.
  for (const auto& [name, out] : {std::pair{"Many", &many}, std::pair{"Few", &few}, std::pair{"Dense", &dense}}) {
    SCOPED_TRACE(name);
    const std::string json = write_output_json(*out);
    EXPECT_GT(json.size(), 8'000'000u);
    auto back = read_output_json(json);
    ASSERT_TRUE(back.has_value()) << back.error().message;
    EXPECT_EQ(*back, *out);
    // The write that takes its argument by move comes last, since it may free the texts that the
    // comparison above still needs.
    EXPECT_EQ(write_output_json(std::move(*back)), json);
  }
}

// A large output is laid out before it is written: its dictionary is sized
// on one walk and written into its place on another, beside the tokens. Each
// part must come out as it does written alone, whatever its strings need
// (escapes, replaced invalid UTF-8, custom maps, nothing at all).
TEST(WriteJsonTest, LargeOutputIsItsPartsWrittenAlone) {
  TokenList tokens;
  for (int i = 0; i < 300000; ++i) tokens.push_back(Token::make_text("line " + std::to_string(i) + "\n"));
  Dictionary escapes;
  for (int i = 0; i < 5000; ++i) {
    escapes.macros.insert_or_assign("$M" + std::to_string(i), "say \"" + std::to_string(i) + "\"\t\\ \x01 é\n");
  }
  Dictionary invalid;
  invalid.paths.insert_or_assign("$P1", "/tmp/\xC3");
  // Each of the two invalid bytes becomes a three-byte U+FFFD, so 2 bytes turn into 6 at the end
  // of a string of three million. Sizing and writing must agree on that.
  invalid.paths.insert_or_assign("$P2", std::string(3000000, 'p') + "\xFF\xFE/");
  Dictionary every_map;
  every_map.packages.insert_or_assign("$PK1", "left-pad");
  every_map.files.insert_or_assign("$F1", "main.c");
  every_map.directories.insert_or_assign("$D1", "/usr/lib");
  every_map.flags.insert_or_assign("$C1", "-O2 -Wall");
  every_map.aliases.insert_or_assign("$A1", "$P1");
  every_map.custom.get_or_insert("\"odd\" key").insert_or_assign("k", "v");
  // Creates a group without entries, which must still be written, as an empty object. The group
  // above has a key that itself needs escaping.
  every_map.custom.get_or_insert("second");
  const std::pair<const char*, Dictionary*> cases[] = {
      {"Escapes", &escapes}, {"InvalidUtf8", &invalid}, {"EveryMap", &every_map}, {"Empty", nullptr}};
  for (const auto& [name, dictionary] : cases) {
    SCOPED_TRACE(name);
    CompressionOutput out;
    out.tokens = tokens;
    if (dictionary != nullptr) out.dictionary = *dictionary;
    out.metadata.base_timestamp = "2024-01-02T03:04:05Z";
    // Built before either write of the whole, because the second one takes out by move and may
    // leave its texts empty.
    const std::string want = "{\"tokens\":" + write_tokens_json(out.tokens) + ",\"dictionary\":" +
                             dictionary_json_alone(out.dictionary) + ",\"metadata\":" +
                             write_metadata_json(out.metadata) + "}";
    EXPECT_EQ(write_output_json(out), want);
    EXPECT_EQ(write_output_json(std::move(out)), want);
  }
}

// A caller writing one output after another hands in the last one's string:
// the JSON written in its room is the JSON written fresh, on the small and the
// large (laid out, written in parallel) road, whatever the room held.
TEST(WriteJsonTest, WrittenInAnEarlierOutputsRoomIsTheSame) {
  CompressionOutput large;
  for (int i = 0; i < 300000; ++i) large.tokens.push_back(Token::make_text("line " + std::to_string(i) + "\n"));
  large.dictionary.paths.insert_or_assign("$P1", "/srv/app");
  const std::pair<const char*, CompressionOutput> cases[] = {{"Small", sample_output()}, {"Large", large}};
  for (const auto& [name, output] : cases) {
    const std::string want = write_output_json(output);
    // The rooms are filled with '#', which occurs in neither output, so any byte left over from
    // the old content shows in the comparison. A longer room must be cut to the new size and a
    // shorter one must grow.
    const std::pair<const char*, std::string> rooms[] = {
        {"Longer", std::string(want.size() + 4096, '#')},
        {"Shorter", std::string(want.size() / 2, '#')},
        {"EmptyWithRoom", [] {
           std::string room(std::size_t{8} << 20, '#');
           room.clear();
           return room;
         }()},
    };
    for (const auto& [room_name, room] : rooms) {
      SCOPED_TRACE(std::string(name) + " " + room_name);
      // The call takes the output by move, and each further room needs it whole, so every round
      // works on its own copy.
      CompressionOutput copy = output;
      EXPECT_EQ(write_output_json(std::move(copy), room), want);
    }
  }
}

TEST(WriteJsonTest, FieldOrderOfEveryRecord) {
  CompressionOutput out;
  out.tokens = {Token::make_text("a"), Token::make_ref("$P1"),
                Token{Token::Kind::kMarker, MarkerKind::kStackFrame, "f"}};
  out.dictionary.paths.insert_or_assign("$P2", "/b");
  out.dictionary.paths.insert_or_assign("$P1", "/a");  // written in the map's own order
  out.dictionary.custom.insert_or_assign("c", StringMap{});
  out.metadata.order_info = OrderInfo{2};
  out.metadata.base_timestamp = "T";
  out.metadata.source_encoding = "latin-1";
  out.metadata.line_ends = "crlf";
  out.metadata.as_written = true;
  // The member order is part of the format, so the whole text is compared. Map keys are not
  // sorted: $P2 was inserted first and stays ahead of $P1. The three optional metadata fields come
  // last, in the order in which the array form counts them.
  EXPECT_EQ(write_output_json(out),
            R"({"tokens":[{"Text":"a"},{"DictRef":"$P1"},{"Marker":{"kind":"StackFrame","value":"f"}}],)"
            R"("dictionary":{"paths":{"$P2":"/b","$P1":"/a"},"packages":{},"macros":{},"files":{},)"
            R"("directories":{},"flags":{},"custom":{"c":{}},"aliases":{}},)"
            R"("metadata":{"original_size":0,"compressed_size":0,"original_tokens":0,"compressed_tokens":0,)"
            R"("token_savings":0,"compression_ratio":1.0,"token_ratio":1.0,"slice_count":0,)"
            R"("processing_time_ms":0,"order_info":{"context_groups":2},"base_timestamp":"T",)"
            R"("source_encoding":"latin-1","line_ends":"crlf","as_written":true}})");
  auto back = read_output_json(write_output_json(out));
  ASSERT_TRUE(back.has_value()) << back.error().message;
  EXPECT_EQ(*back, out);
  // Unset, neither is written: every other output reads as it did.
  out.metadata.line_ends.reset();
  // as_written is a plain flag, so false is the same as unset and is not written, though the
  // reader accepts an explicit false. line_ends is left out once it holds no value.
  out.metadata.as_written = false;
  EXPECT_FALSE(write_output_json(out).contains("line_ends"));
  EXPECT_FALSE(write_output_json(out).contains("as_written"));
}

struct EscapeCase {
  const char* name;
  std::string text;
  std::string want;  // the JSON string, quotes included
};

TEST(WriteJsonTest, EscapesStringsMinimally) {
  // Invalid UTF-8 becomes U+FFFD, once for each broken start rather than once for each byte: E6 97
  // without its third byte gives one replacement, and a valid character right behind it is kept.
  // ED A0 80 gives three, because A0 cannot follow ED and so no byte joins another. The literal
  // around \xff is split because the b after it would otherwise be read as a further hex digit.
  const EscapeCase cases[] = {
      {"Plain", "plain / text", R"("plain / text")"},
      {"QuoteAndBackslash", "a\"b\\c", R"("a\"b\\c")"},
      {"ShortEscapes", "\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {"OtherControls", "\x01\x1f"s + '\0', R"("\u0001\u001f\u0000")"},
      {"DeleteIsRaw", "\x7f", "\"\x7f\""},
      {"NonAsciiRaw", "é日本😀", "\"é日本😀\""},
      {"InvalidByte",
       "a\xff"
       "b",
       "\"a\xEF\xBF\xBD"
       "b\""},
      {"CutCharacter", "ab\xE6\x97", "\"ab\xEF\xBF\xBD\""},
      {"CutThenValid", "\xE6\x97\xE6\x97\xA5!", "\"\xEF\xBF\xBD\xE6\x97\xA5!\""},
      {"Surrogate", "\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(write_tokens_json({Token::make_text(c.text)}), "[{\"Text\":" + c.want + "}]");
  }
}

TEST(WriteJsonTest, InvalidUtf8InDictionaryIsReplaced) {
  Dictionary d;
  d.paths.insert_or_assign("$P1", "/tmp/\xC3");
  const std::string json = dictionary_json_alone(d);
  // The closing quote belongs to the search text: C3 announces a second byte, and a writer that
  // took the quote for it would produce a string that never ends.
  EXPECT_NE(json.find(R"("$P1":"/tmp/)"
                      "\xEF\xBF\xBD\""),
            std::string::npos);
}

struct FloatCase {
  const char* name;
  float value;
  std::string want;
};

TEST(WriteJsonTest, FloatsShortestWithFixedLayout) {
  // Each value is written with the fewest digits that read back as the same float; nine are enough
  // for any. 1e15F really holds 999999986991104, yet it is written as 1 padded with zeros. Plain
  // notation runs from 1e-5 to below 1e16, and a whole number gets ".0" there; outside that range
  // an exponent is used, without a plus sign and without ".0", as in 1e16.
  const FloatCase cases[] = {
      {"One", 1.0F, "1.0"},
      {"Quarter", 0.25F, "0.25"},
      {"Tenth", 0.1F, "0.1"},
      {"Zero", 0.0F, "0.0"},
      {"NegativeZero", -0.0F, "-0.0"},
      {"Negative", -2.5F, "-2.5"},
      {"NineDigits", 0.104274996F, "0.104274996"},
      {"NineDigitsSmall", 0.0151810525F, "0.0151810525"},
      {"Whole", 16777216.0F, "16777216.0"},
      {"PlainUpperEdge", 1e15F, "1000000000000000.0"},
      {"ExponentLarge", 1e16F, "1e16"},
      {"ExponentLargeFraction", 1.5e16F, "1.5e16"},
      {"Max", 3.4e38F, "3.4e38"},
      {"FloatMax", std::numeric_limits<float>::max(), "3.4028235e38"},
      {"PlainLowerEdge", 1e-5F, "0.00001"},
      {"ExponentSmall", 1e-7F, "1e-7"},
      {"BelowPlain", 9.5e-6F, "9.5e-6"},
      {"Subnormal", std::numeric_limits<float>::denorm_min(), "1e-45"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CompressionOutput out;
    out.metadata.compression_ratio = c.value;
    const std::string json = write_output_json(out);
    // The comma pins the end of the number; without it, a wanted 0.1 would also be found in
    // 0.104274996.
    EXPECT_NE(json.find("\"compression_ratio\":" + c.want + ","), std::string::npos) << json;
    auto back = read_output_json(json);
    ASSERT_TRUE(back.has_value()) << back.error().message;
    // Compares bits because == holds -0.0 and 0.0 equal, and the sign must survive.
    EXPECT_EQ(std::memcmp(&back->metadata.compression_ratio, &c.value, sizeof(float)), 0);
  }
}

// JSON has no notation for infinity or NaN, so null stands in. The reader refuses null for a
// ratio, as the RatioNull case shows, so this checks the writer alone and makes no round trip.
TEST(WriteJsonTest, NonFiniteFloatsAreNull) {
  for (const float value : {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::quiet_NaN()}) {
    CompressionMetadata m;
    m.token_ratio = value;
    EXPECT_NE(write_metadata_json(m).find("\"token_ratio\":null,"), std::string::npos);
  }
}

TEST(ReadOutputJsonTest, RatiosConvertAnyNumber) {
  struct RatioCase {
    const char* text;
    float want;
  };
  // The number is read as a double first and then narrowed. 1e39 fits a double but exceeds the
  // largest float, about 3.4e38, so it becomes infinity, while 1e400 is beyond double and is an
  // error in RatioBeyondDouble. Values too small become zero without an error. In the last case
  // the zeros after the point outweigh much of the exponent, so an exponent of 380 alone must not
  // be taken as out of range.
  const RatioCase cases[] = {
      {"1", 1.0F},
      {"0.1", 0.1F},
      {"-3", -3.0F},
      {"2.5E-1", 0.25F},
      {"1e39", std::numeric_limits<float>::infinity()},
      {"1e-50", 0.0F},
      {"1e-400", 0.0F},
      {"0.00000000000000000000000000000000000000000000000000000000000000000000000001e380",
       std::numeric_limits<float>::infinity()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto result = read_output_json(doc("[]", kDict, meta("compression_ratio", c.text)));
    ASSERT_TRUE(result.has_value()) << result.error().message;
    EXPECT_EQ(result->metadata.compression_ratio, c.want);
  }
}

}  // namespace
}  // namespace brevitron

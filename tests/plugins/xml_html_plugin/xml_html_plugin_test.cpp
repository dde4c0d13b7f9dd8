/*
 * Pins down two behaviours of the XML/HTML plugin: which texts it detects as markup, and that
 * compression gives the text back unchanged. Detection tests wrap a string in a slice and check
 * the verdict, which rests on a bounded sample from the front of the text. Compression tests go
 * through one helper that also checks the shape of the result, so they only compare strings. The
 * last tests repeat both checks on entity definitions, deep nesting, very long input and arbitrary
 * bytes.
 */
#include "plugins/xml_html_plugin/xml_html_plugin.hpp"

#include "core/dictionary/dictionary_engine.hpp"
#include "plugins/plugin_test_support.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace brevitron {
namespace {

using testing_support::make_slice;

// The one text token of a compression; the result carries the plugin's name and no metadata.
std::string compressed(std::string_view text) {
  const CompressResult result = testing_support::compress_once(XmlHtmlPlugin(), text);
  // The checks here are EXPECT, since gtest's ASSERT macros return without a value and so do not
  // compile in a function that returns a string.
  EXPECT_EQ(result.tokens.size(), 1u);
  EXPECT_EQ(result.plugin, "xml_html");
  EXPECT_FALSE(result.metadata.has_value());
  return testing_support::joined(result);
}

struct DetectCase {
  const char* name;
  std::string input;
  bool matched;
};

TEST(XmlHtmlPluginTest, Detects) {
  // With "<a>" in front, 1000 bytes of padding put the end tag at offset 1003, past the sample.
  const std::string padding(1000, 'x');
  // Quotes decide where a tag ends: in "QuotedGreaterThan" the '>' inside the value does not close
  // the tag, while in "UnterminatedQuote" the open quote runs over "</a>", so no match is
  // expected.
  const DetectCase cases[] = {
      {"Element", "<a>x</a>", true},
      {"LoneTag", "<br>", false},
      {"NoClosingTag", "<a><b>", false},
      {"EndTagBeyondSample", "<a>" + padding + "</a>", false},
      {"LeadingText", "Result: <b>ok</b> in <i>2s</i>", true},
      {"Declaration", "<?xml version=\"1.0\"?>\n<r><i>1</i></r>", true},
      {"UnterminatedDeclaration", "<?xml version=\"1.0\" <r><i>1</i></r>", false},
      {"Comment", "<!-- generated --><r>1</r>", true},
      {"UnterminatedComment", "<!-- generated <r>1</r>", false},
      {"EmptyComment", "<!----><r>1</r>", true},
      {"Cdata", "<![CDATA[a < b]]><r>1</r>", true},
      {"UpperDoctype", "<!DOCTYPE html><html><body>x</body></html>", true},
      {"LowerDoctype", "<!doctype html><html><body>x</body></html>", true},
      {"DoctypeWithSubset", "<!DOCTYPE r [<!ENTITY e \"v\">]><r>&e;</r>", true},
      {"UnknownBang", "<!ELEMENT r ANY><r>1</r>", false},
      {"HtmlAttributes", "<input disabled class=wide><p>x</p>", true},
      {"QuotedGreaterThan", "<a title=\"x > y\">z</a>", true},
      {"UnterminatedQuote", "<a title=\"x</a> >", false},
      {"LeadingEndTag", "</a><b>x</b>", false},
  };
  const XmlHtmlPlugin plugin;
  for (const DetectCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Detection d = plugin.detect(make_slice(c.input));
    EXPECT_EQ(d.matched, c.matched);
    // The confidence is the same constant whether or not the text matched, so callers must look at
    // the matched flag.
    EXPECT_FLOAT_EQ(d.confidence, 0.8F);
  }
}

TEST(XmlHtmlPluginTest, SampleEndsBeforeACutCharacter) {
  // "é" takes bytes 999 and 1000: the sample ends before it, so the "</" after it is not seen.
  const std::string cut = "<a>" + std::string(996, 'x') + "\xC3\xA9</a>>";
  EXPECT_FALSE(XmlHtmlPlugin().detect(make_slice(cut)).matched);
  // Here 3 + 993 bytes come first, so "</a>" takes bytes 996 to 999 and just fits; the two-byte
  // character starts at 1000.
  const std::string inside = "<a>" + std::string(993, 'x') + "</a>\xC3\xA9 tail";
  EXPECT_TRUE(XmlHtmlPlugin().detect(make_slice(inside)).matched);
}

TEST(XmlHtmlPluginTest, KeepsTheDocumentAsWritten) {
  // A printed document comes back byte for byte: the lines between tags are
  // its layout, and in HTML the white space between inline tags is text.
  const struct {
    const char* name;
    std::string_view input;
  } cases[] = {
      {"Indented", "<root>\n  <item>1</item>\n</root>"},
      {"CrLfAndTabs", "<a>\r\n\t<b/>\r\n</a>\r\n"},
      {"AdjacentLinks", "<p>\n<a href=\"a.html\">one</a>\n<a href=\"b.html\">two</a>\n</p>\n"},
      {"SpanMidPage", "<span class=\"roman\">x</span>\n<pre class=\"example\">\n$ cvs commit\n</pre>\n"},
      {"XmlAfterProlog", "<?xml version=\"1.0\"?>\n<list>\n  <td>1</td>\n</list>"},
      {"TrailingBlanks", "<a>  \n  <b/>\t\n</a>  \n"},
      {"CdataKeepsItsText", "<a>\n  <![CDATA[if (x >\n  <y) {}]]>\n  <b/>\n</a>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(compressed(c.input), c.input);
  }
}

TEST(XmlHtmlPluginTest, HandsOnToThePathPluginAndRestoresNothing) {
  const XmlHtmlPlugin plugin;
  EXPECT_EQ(plugin.next_plugins(), (std::vector<std::string_view>{"smart_path"}));
  EXPECT_EQ(plugin.decompress("<a></a>\n<b>", Dictionary{}), "<a></a>\n<b>");
  EXPECT_EQ(plugin.name(), "xml_html");
  EXPECT_EQ(plugin.priority(), 140);
}

// Each level names the one below ten times, so expanding "&lol9;" would give 10^9 copies of "lol",
// about 3 GB. The document itself is about 800 bytes, which keeps its end tag inside the detection
// sample.
TEST(XmlHtmlPluginTest, EntityBombIsNeverExpanded) {
  std::string doc = "<?xml version=\"1.0\"?>\n<!DOCTYPE lolz [\n  <!ENTITY lol \"lol\">\n";
  doc += "  <!ENTITY lol1 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">\n";
  for (int i = 2; i <= 9; ++i) {
    doc += "  <!ENTITY lol" + std::to_string(i) + " \"";
    for (int j = 0; j < 10; ++j) doc += "&lol" + std::to_string(i - 1) + ";";
    doc += "\">\n";
  }
  doc += "]>\n<lolz>&lol9;</lolz>\n";
  EXPECT_TRUE(XmlHtmlPlugin().detect(make_slice(doc)).matched);
  EXPECT_EQ(compressed(doc), doc);
}

TEST(XmlHtmlPluginTest, HostileInputsReturn) {
  // Deep enough that handling each level with a recursive call would risk exhausting the stack.
  constexpr int kDepth = 200'000;
  std::string nested;
  for (int i = 0; i < kDepth; ++i) nested += "<d>\n ";
  for (int i = 0; i < kDepth; ++i) nested += "</d>\n";
  // The end tags lie beyond the detection sample.
  EXPECT_FALSE(XmlHtmlPlugin().detect(make_slice(nested)).matched);
  EXPECT_EQ(compressed(nested), nested);

  std::string lines;
  for (int i = 0; i < 1'000'000; ++i) lines += "<i> x</i>  \n";
  EXPECT_EQ(compressed(lines), lines);

  // Four MiB of blanks between '>' and '<', broken only by the final 'x': a scan that started
  // again at each blank would take quadratic time.
  const std::string wide = ">" + std::string(4 << 20, ' ') + "x<";
  EXPECT_EQ(compressed(wide), wide);

  std::string binary;
  // 131 is odd, so each run of 256 steps yields every byte value once, starting 7, 138, 13; NUL
  // and invalid UTF-8 are therefore included.
  for (int i = 0; i < 65536; ++i) binary.push_back(static_cast<char>((i * 131 + 7) % 256));
  binary += "<a> \xFF <b>\n</b>";
  (void)XmlHtmlPlugin().detect(make_slice(binary));
  EXPECT_EQ(compressed(binary), binary);
}

}  // namespace
}  // namespace brevitron

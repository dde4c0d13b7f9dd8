/*
 * Feeds small documents through read_xml and compares both the returned status and the exact
 * sequence of handler calls. Recorder turns each callback into one line, so order, text splitting
 * and attribute decoding all show in a single list. Events arrive while the reader advances: a
 * document that proves malformed later has already delivered those before that point, so the
 * status must be looked at before the events are relied on.
 */
#include "core/common/xml_reader.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brevitron {
namespace {

// Writes every event as one short line, so a case compares one list.
class Recorder final : public XmlHandler {
 public:
  std::vector<std::string> events;
  // A self-closing tag still gets its end_element call: <b/> records "empty b" and then "end b",
  // so a handler can keep a balanced stack without looking at self_closing.
  void start_element(std::string_view name, std::span<const XmlAttribute> attributes, bool self_closing) override {
    std::string line = (self_closing ? "empty " : "start ") + std::string(name);
    for (const auto& [key, value] : attributes) line += " " + std::string(key) + "=" + std::string(value);
    events.push_back(line);
  }
  void end_element(std::string_view name) override { events.push_back("end " + std::string(name)); }
  // The brackets show where each piece begins and ends. For "one &amp; two&#33;" the pieces are
  // [one ] and [ two]; the characters the references stand for reach no text event, unlike in
  // attributes.
  void text(std::string_view piece) override { events.push_back("text [" + std::string(piece) + "]"); }
};

TEST(XmlReaderTest, Events) {
  struct Case {
    const char* name;
    std::string_view document;
    // Input that stops between tags gives kEndedOpen with the trailing text delivered; input that
    // stops inside a tag gives kMalformed.
    XmlReadStatus status;
    std::vector<std::string> events;
  };
  const Case cases[] = {
      {"SelfClosingToldApart", "<a x='1'><b/><c></c></a>", XmlReadStatus::kComplete,
       {"start a x=1", "empty b", "end b", "start c", "end c", "end a"}},
      {"AttributeReferencesDecoded", "<a m=\"x &lt; y &#65;\"/>", XmlReadStatus::kComplete, {"empty a m=x < y A", "end a"}},
      {"ReferencesSplitText", "<a>one &amp; two&#33;</a>", XmlReadStatus::kComplete,
       {"start a", "text [one ]", "text [ two]", "end a"}},
      {"LinesStayOneRun", "<a>x\ny\r\nz</a>", XmlReadStatus::kComplete, {"start a", "text [x\ny\nz]", "end a"}},
      {"CdataAndCommentsAreNotText", "<a>p<![CDATA[<raw>]]>q<!-- c -->r</a>", XmlReadStatus::kComplete,
       {"start a", "text [p]", "text [q]", "text [r]", "end a"}},
      {"PrefixStaysInName", "<ns:a xmlns:ns='u'/>", XmlReadStatus::kComplete, {"empty ns:a xmlns:ns=u", "end ns:a"}},
      {"LeadingTextAndDeclaration", "report:\n<?xml version=\"1.0\" encoding=\"latin1\"?><a/>", XmlReadStatus::kComplete,
       {"empty a", "end a"}},
      {"TextAfterRootIsNotRead", "<a/>\ntrailing words <b>", XmlReadStatus::kComplete, {"empty a", "end a"}},
      {"CutBetweenTags", "<a><b>x</b><c>tail", XmlReadStatus::kEndedOpen,
       {"start a", "start b", "text [x]", "end b", "start c", "text [tail]"}},
      {"CutInsideTag", "<a><b name=\"x", XmlReadStatus::kMalformed, {"start a"}},
      {"MismatchedEnd", "<a><b></a>", XmlReadStatus::kMalformed, {"start a", "start b"}},
      {"WrongRootStillReads", "<html><body/></html>", XmlReadStatus::kComplete,
       {"start html", "empty body", "end body", "end html"}},
      {"NoMarkup", "plain text", XmlReadStatus::kMalformed, {}},
      {"OnlyDeclaration", "<?xml version=\"1.0\"?>", XmlReadStatus::kMalformed, {}},
      {"UndefinedEntity", "<a>&bogus;</a>", XmlReadStatus::kMalformed, {"start a"}},
      {"EntityDeclarationRefused",
       "<?xml version=\"1.0\"?><!DOCTYPE l [<!ENTITY a \"aaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]><l>&b;</l>",
       XmlReadStatus::kMalformed, {}},
      {"ExternalEntityRefused", "<!DOCTYPE l [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><l>&x;</l>",
       XmlReadStatus::kMalformed, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Recorder recorder;
    EXPECT_EQ(read_xml(c.document, recorder), c.status);
    EXPECT_EQ(recorder.events, c.events);
  }
}

TEST(XmlReaderTest, BillionLaughsEndsQuickly) {
  std::string doc = "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">";
  for (int i = 1; i <= 9; ++i) {
    doc += "<!ENTITY lol" + std::to_string(i) + " \"";
    // Each level holds ten references to the one before, so lol9 expanded in full would be 10^9
    // copies of three bytes, about 3 GB.
    for (int j = 0; j < 10; ++j) doc += i == 1 ? "&lol;" : "&lol" + std::to_string(i - 1) + ";";
    doc += "\">";
  }
  doc += "]><lolz>&lol9;</lolz>";
  Recorder recorder;
  // Nothing here measures time: a reader that expanded the entities would show as a hang or
  // exhausted memory.
  EXPECT_EQ(read_xml(doc, recorder), XmlReadStatus::kMalformed);
}

}  // namespace
}  // namespace brevitron

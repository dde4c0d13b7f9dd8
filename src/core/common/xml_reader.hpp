#pragma once
// A streaming reader of XML markup: one pass that hands start tags, end tags
// and text runs to a handler, with the XML library hidden behind this header.
// Names are reported byte for byte as written (a namespace prefix stays part
// of the name) and an end tag must close the element that is open. Documents
// that declare entities are refused, so entity expansion can never blow up
// a call; external entities are never loaded.

#include <span>
#include <string_view>
#include <utility>

namespace brevitron {

// Name and decoded value of one attribute.
using XmlAttribute = std::pair<std::string_view, std::string_view>;

// Receives the events of one document. Views are valid only during the call.
class XmlHandler {
 public:
  virtual ~XmlHandler() = default;
  // `self_closing` tells "<a/>" from "<a>"; a self-closing tag is followed by
  // its end_element at once.
  virtual void start_element(std::string_view name, std::span<const XmlAttribute> attributes,
                             bool self_closing) = 0;
  virtual void end_element(std::string_view name) = 0;
  // One run of character data between two pieces of markup, untrimmed. Entity
  // and character references split a run and are themselves left out; CDATA
  // sections, comments and processing instructions are not text.
  virtual void text(std::string_view piece) = 0;
};

enum class XmlReadStatus {
  kComplete,   // the root element closed (anything after it is not read)
  kEndedOpen,  // the input ended between tags while elements were still open
  kMalformed,  // broken markup, a mismatched end tag, a declared entity, or no element at all
};

// Reads `document` from its first "<" (leading text is skipped) and reports
// its events to `handler` until the end or the first error.
XmlReadStatus read_xml(std::string_view document, XmlHandler& handler);

}  // namespace brevitron

#include "core/common/xml_reader.hpp"

#include <expat.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace brevitron {
namespace {

// XML_Parse takes an int length; larger documents go in pieces of this size.
constexpr std::size_t kMaxFeedBytes = std::size_t{1} << 30;

struct ReadState {
  XML_Parser parser = nullptr;
  std::string_view document;  // from the first "<"; byte indexes of events point into it
  XmlHandler* handler = nullptr;
  std::string pending;        // character data of the current run
  std::vector<XmlAttribute> attributes;
  std::size_t depth = 0;     // elements open
  bool in_cdata = false;
  bool refused = false;

  // The raw bytes of the current event; empty inside an entity's replacement text.
  std::string_view event_bytes() const {
    const XML_Index index = XML_GetCurrentByteIndex(parser);
    const int count = XML_GetCurrentByteCount(parser);
    if (index < 0 || count <= 0 || static_cast<std::size_t>(index) >= document.size()) return {};
    return document.substr(static_cast<std::size_t>(index), static_cast<std::size_t>(count));
  }

  void flush_text() {
    if (pending.empty()) return;
    handler->text(pending);
    pending.clear();
  }
};

ReadState& state_of(void* user_data) { return *static_cast<ReadState*>(user_data); }

void on_start(void* user_data, const XML_Char* name, const XML_Char** attrs) {
  ReadState& s = state_of(user_data);
  s.flush_text();
  s.attributes.clear();
  for (const XML_Char** a = attrs; a[0] != nullptr; a += 2) s.attributes.emplace_back(a[0], a[1]);
  ++s.depth;
  const std::string_view raw = s.event_bytes();
  s.handler->start_element(name, s.attributes, raw.ends_with("/>"));
}

void on_end(void* user_data, const XML_Char* name) {
  ReadState& s = state_of(user_data);
  s.flush_text();
  --s.depth;
  s.handler->end_element(name);
}

void on_text(void* user_data, const XML_Char* data, int length) {
  ReadState& s = state_of(user_data);
  if (s.in_cdata) return;
  if (s.event_bytes().starts_with('&')) {
    // A reference ends the run and is not text of its own.
    s.flush_text();
    return;
  }
  s.pending.append(data, static_cast<std::size_t>(length));
}

void on_cdata_start(void* user_data) {
  ReadState& s = state_of(user_data);
  s.flush_text();
  s.in_cdata = true;
}

void on_cdata_end(void* user_data) { state_of(user_data).in_cdata = false; }

void on_comment(void* user_data, const XML_Char* /*data*/) { state_of(user_data).flush_text(); }

void on_processing_instruction(void* user_data, const XML_Char* /*target*/, const XML_Char* /*data*/) {
  state_of(user_data).flush_text();
}

// Any entity declaration stops the read: expanding user-defined entities is
// how nested-entity bombs grow a small document into gigabytes.
void on_entity_declaration(void* user_data, const XML_Char* /*name*/, int /*is_parameter*/,
                           const XML_Char* /*value*/, int /*value_length*/, const XML_Char* /*base*/,
                           const XML_Char* /*system_id*/, const XML_Char* /*public_id*/,
                           const XML_Char* /*notation*/) {
  ReadState& s = state_of(user_data);
  s.refused = true;
  XML_StopParser(s.parser, XML_FALSE);
}

struct ParserDeleter {
  void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};

}  // namespace

XmlReadStatus read_xml(std::string_view document, XmlHandler& handler) {
  const std::size_t first_tag = document.find('<');
  if (first_tag == std::string_view::npos) return XmlReadStatus::kMalformed;

  // The caller's text is UTF-8 whatever its declaration says.
  const std::unique_ptr<XML_ParserStruct, ParserDeleter> parser(XML_ParserCreate("UTF-8"));
  if (!parser) return XmlReadStatus::kMalformed;
  ReadState state;
  state.parser = parser.get();
  state.document = document.substr(first_tag);
  state.handler = &handler;
  XML_SetUserData(parser.get(), &state);
  XML_SetElementHandler(parser.get(), on_start, on_end);
  XML_SetCharacterDataHandler(parser.get(), on_text);
  XML_SetCdataSectionHandler(parser.get(), on_cdata_start, on_cdata_end);
  XML_SetCommentHandler(parser.get(), on_comment);
  XML_SetProcessingInstructionHandler(parser.get(), on_processing_instruction);
  XML_SetEntityDeclHandler(parser.get(), on_entity_declaration);
  XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);

  std::string_view rest = state.document;
  bool ok = true;
  while (ok && !rest.empty()) {
    const std::size_t piece = std::min(rest.size(), kMaxFeedBytes);
    ok = XML_Parse(parser.get(), rest.data(), static_cast<int>(piece), XML_FALSE) == XML_STATUS_OK;
    rest.remove_prefix(piece);
  }
  if (ok) ok = XML_Parse(parser.get(), "", 0, XML_TRUE) == XML_STATUS_OK;
  if (ok) return XmlReadStatus::kComplete;
  if (state.refused) return XmlReadStatus::kMalformed;
  switch (XML_GetErrorCode(parser.get())) {
    case XML_ERROR_JUNK_AFTER_DOC_ELEMENT:
      return XmlReadStatus::kComplete;
    case XML_ERROR_NO_ELEMENTS:
      // Open elements at the end: a report cut off between two tags.
      if (state.depth > 0) {
        state.flush_text();
        return XmlReadStatus::kEndedOpen;
      }
      return XmlReadStatus::kMalformed;
    default:
      return XmlReadStatus::kMalformed;
  }
}

}  // namespace brevitron

#pragma once
// Tag-structured text (XML, HTML, SVG, project files): claimed so that no
// reader of another kind rewrites it, kept byte for byte (its lines, the
// white space between its tags) and handed on to the path plugin, whose
// references decompress back to the same bytes.

#include "core/compression/plugin.hpp"
#include "core/content_analyzer/run_ends.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace brevitron {

class XmlHtmlPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "xml_html"; }
  std::uint8_t priority() const override { return 140; }
  Detection detect(const Slice& slice) const override;
  bool may_detect(const Slice& slice, const SliceProfile& profile) const override;
  bool reads_whole(std::string_view head, std::string_view tail) const override {
    return is_whole_xml_document(head, tail);
  }
  PluginResult compress(const Slice& slice, const DictionaryEngine& dict, DedupEngine& dedup,
                        Arena& arena) const override;
  std::vector<std::string_view> next_plugins() const override { return {"smart_path"}; }
};

// Whether the first markup event of `sample` reads without error, the way a
// lenient streaming reader sees it: a leading text run, a declaration or
// processing instruction, a comment, a CDATA section, a document type or a
// start tag counts; an unterminated one of these, an unknown "<!" form or a
// leading end tag (nothing is open yet) does not.
bool reads_first_markup_event(std::string_view sample);

}  // namespace brevitron

#pragma once
// Tag-structured text (XML, HTML): compress removes the white space that lays
// adjacent tags out over lines (">  \n  <" becomes "><") and hands its text on
// to the path plugin. Text between tags, a gap between tags within one line,
// and white space inside tags or text stay; HTML page layout (a table, a
// list, a block) stays as written. Not reversible: decompress leaves
// every text as it is.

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

  // The slice text with every run of white space between ">" and "<" that
  // holds a line break removed; HTML layout markup as written.
  static std::string close_tag_gaps(std::string_view text);
};

// Whether the first markup event of `sample` reads without error, the way a
// lenient streaming reader sees it: a leading text run, a declaration or
// processing instruction, a comment, a CDATA section, a document type or a
// start tag counts; an unterminated one of these, an unknown "<!" form or a
// leading end tag (nothing is open yet) does not.
bool reads_first_markup_event(std::string_view sample);

}  // namespace brevitron

#pragma once
// Markdown, recognised by headings, inline http(s) links and images, and list
// items. Its text stays as written: a reader editing the file needs every line,
// the markers in HTML comments (`<!-- TOC -->`, lint pragmas) among them. Only a
// plugin built to strip them removes HTML comments that lie within one line;
// that is not reversible: decompress leaves every text as it is.

#include "core/compression/plugin.hpp"

#include <string>
#include <string_view>

namespace brevitron {

class MarkdownPlugin final : public Plugin {
 public:
  explicit MarkdownPlugin(bool strip_comments = false) : strip_comments_(strip_comments) {}

  std::string_view name() const override { return "markdown"; }
  std::uint8_t priority() const override { return 110; }
  Detection detect(const Slice& slice) const override;
  bool may_detect(const Slice& slice, const SliceProfile& profile) const override;
  PluginResult compress(const Slice& slice, const DictionaryEngine& dict, DedupEngine& dedup,
                        Arena& arena) const override;
  // A Markdown document: it opens with a heading, and its head and its tail
  // hold Markdown's own lines (sections, links, list items, fenced blocks).
  bool reads_whole(std::string_view head, std::string_view tail) const override;
  // Inline links keep their address up to the query, which becomes "?...".
  std::string normalize(std::string_view text) const override;

  // The compaction of one text (compress without the result wrapper).
  std::string compress_text(std::string_view text) const;

 private:
  bool strip_comments_;
};

}  // namespace brevitron

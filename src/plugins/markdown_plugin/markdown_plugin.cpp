#include "plugins/markdown_plugin/markdown_plugin.hpp"

#include "core/common/regex.hpp"
#include "core/compression/slice_profile.hpp"
#include "core/text_slicer/slice.hpp"

#include <algorithm>

namespace brevitron {
namespace {

// Evidence weights. A match needs more than a link alone: a link turns up in
// any prose, a heading or a link together with a list or an image is Markdown.
constexpr float kHeadingWeight = 0.4F;
constexpr float kLinkWeight = 0.3F;
constexpr float kImageWeight = 0.3F;
constexpr float kListWeight = 0.2F;
constexpr float kThreshold = 0.3F;

const Regex& query_link_re() {
  static const Regex& re = *new Regex(R"((\[[^\]\n]*\]\([^)\s]*)\?[^)\n]*\))");
  return re;
}

bool contains(std::string_view text, std::string_view needle) { return text.find(needle) != std::string_view::npos; }

// An inline http(s) link, an inline http(s) image and a one-line HTML
// comment. Built once, shared read-only.
const Regex& markdown_link_re() {
  static const Regex& re = *new Regex(R"(\[(?P<text>.*?)\]\((?P<url>https?://[^\s\)]+)\))");
  return re;
}

const Regex& markdown_image_re() {
  static const Regex& re = *new Regex(R"(!\[(?P<alt>.*?)\]\((?P<url>https?://[^\s\)]+)\))");
  return re;
}

const Regex& markdown_comment_re() {
  static const Regex& re = *new Regex(R"(<!--.*?-->)");
  return re;
}

}  // namespace

Detection MarkdownPlugin::detect(const Slice& slice) const {
  const std::string_view text = slice.text();
  // Headings and list items start lines: one pass over the line breaks finds both.
  bool heading = text.starts_with("# ");
  bool list = false;
  for (std::size_t lf = text.find('\n'); lf != std::string_view::npos && !(heading && list);
       lf = text.find('\n', lf + 1)) {
    const std::string_view after = text.substr(lf + 1);
    heading = heading || after.starts_with("# ");
    list = list || after.starts_with("- ") || after.starts_with("* ") || after.starts_with("1. ");
  }
  float score = heading ? kHeadingWeight : 0.0F;
  // An image also matches the link pattern, so an image alone counts twice.
  // Both patterns need a "](http" in the text; most slices have none.
  if (contains(text, "](http")) {
    if (markdown_link_re().is_match(text)) score += kLinkWeight;
    if (markdown_image_re().is_match(text)) score += kImageWeight;
  }
  if (list) score += kListWeight;
  return Detection{score > kThreshold, std::min(score, 1.0F)};
}

// Above the bar are a heading ("# " at a line start), or a link (its "](http")
// with an image ("![") or a list item (after a line break); a link alone sits
// at the bar, and a list item alone below it.
bool MarkdownPlugin::may_detect(const Slice& /*slice*/, const SliceProfile& profile) const {
  return profile.may_contain("# ") ||
         (profile.may_contain("](http") && profile.may_contain_any({"![", "\n- ", "\n* ", "\n1. "}));
}

std::string MarkdownPlugin::compress_text(std::string_view text) const {
  // Text without a comment opening is returned as it is, unscanned.
  if (!strip_comments_ || !contains(text, "<!--")) return std::string(text);
  return markdown_comment_re().replace_all(text, "");
}

PluginResult MarkdownPlugin::compress(const Slice& slice, const DictionaryEngine& /*dict*/, DedupEngine& /*dedup*/,
                                      Arena& /*arena*/) const {
  return CompressResult::single_text(compress_text(slice.text()), name());
}

std::string MarkdownPlugin::normalize(std::string_view text) const {
  return query_link_re().replace_all(text, "${1}?...)");
}

}  // namespace brevitron

#include "plugins/xml_html_plugin/xml_html_plugin.hpp"

#include "core/common/regex.hpp"
#include "core/compression/slice_profile.hpp"
#include "core/text/ascii.hpp"
#include "core/text_slicer/slice.hpp"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <iterator>
#include <string>

namespace brevitron {
namespace {

// Detection reads only the head of a slice: markup shows itself early, and the
// read stays cheap on multi-megabyte slices.
constexpr std::size_t kSampleBytes = 1000;
constexpr float kConfidence = 0.8F;

// The white space that lays markup out over lines: a gap between two tags
// that holds a line break. A gap within one line ("<b>bold</b> <i>it</i>")
// is text of the document and stays.
const Regex& tag_gap_re() {
  static const Regex& re = *new Regex(R"(>[ \t\r\f\v]*\n\s*<)");
  return re;
}

bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0U) == 0x80U; }

// The head of `text`, ended before a character that byte kSampleBytes would cut.
std::string_view sample_of(std::string_view text) {
  if (text.size() <= kSampleBytes) return text;
  std::size_t end = kSampleBytes;
  // A UTF-8 character has at most three continuation bytes; past that the bytes are not UTF-8 anyway.
  for (int back = 0; back < 3 && end > 0 && is_continuation_byte(text[end]); ++back) --end;
  return text.substr(0, end);
}

bool starts_with_ascii_caseless(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  return std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
    auto lower = [](char c) { return text::ascii_lower(c); };
    return lower(a) == lower(b);
  });
}

bool contains_from(std::string_view text, std::size_t from, std::string_view needle) {
  return text.find(needle, from) != std::string_view::npos;
}

// A document type declaration ends at the ">" that balances its "<"; its
// internal subset holds declarations of its own.
bool doctype_closes(std::string_view sample) {
  int depth = 0;
  for (char c : sample) {
    if (c == '<') ++depth;
    if (c == '>' && --depth == 0) return true;
  }
  return false;
}

// A start tag ends at the first ">" outside a quoted attribute value.
bool start_tag_closes(std::string_view sample) {
  char quote = 0;
  for (std::size_t i = 1; i < sample.size(); ++i) {
    const char c = sample[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return true;
    }
  }
  return false;
}

// Whether the text's first element is one that lays out an HTML page (a
// table, a list, a block, the page itself): there the author's lines are the
// layout a reader sees in the source, and white space between tags can be
// rendered text, so the markup stays as written. A Markdown document's HTML
// table is the common case.
bool is_html_markup(std::string_view text) {
  static constexpr std::string_view kLayoutElements[] = {
      "html",   "head",   "body",    "table",      "thead",  "tbody",   "tfoot", "tr",     "td",   "th",
      "div",    "p",      "ul",      "ol",         "li",     "dl",      "dt",    "dd",     "pre",  "details",
      "summary", "section", "article", "blockquote", "figure", "picture", "nav",   "header", "footer", "main",
      "aside",  "form",   "h1",      "h2",         "h3",     "h4",      "h5",    "h6",     "img",  "br"};
  for (std::size_t lt = text.find('<'); lt != std::string_view::npos; lt = text.find('<', lt + 1)) {
    std::size_t end = lt + 1;
    while (end < text.size() && std::isalnum(static_cast<unsigned char>(text[end])) != 0) ++end;
    if (end == lt + 1) continue;  // a declaration, comment or end tag: not an element's start
    std::string name(text.substr(lt + 1, end - lt - 1));
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return std::find(std::begin(kLayoutElements), std::end(kLayoutElements), name) != std::end(kLayoutElements);
  }
  return false;
}

}  // namespace

bool reads_first_markup_event(std::string_view sample) {
  if (sample.empty()) return false;
  if (sample.front() != '<') return true;  // a text run up to the first "<"
  if (sample.starts_with("<!--")) return contains_from(sample, 4, "-->");
  if (sample.starts_with("<![CDATA[")) return contains_from(sample, 9, "]]>");
  if (starts_with_ascii_caseless(sample, "<!DOCTYPE")) return doctype_closes(sample);
  if (sample.starts_with("<!")) return false;
  if (sample.starts_with("<?")) return contains_from(sample, 2, "?>");
  // An end tag cannot be the first event: there is no open element for it to close.
  if (sample.starts_with("</")) return false;
  return start_tag_closes(sample);
}

Detection XmlHtmlPlugin::detect(const Slice& slice) const {
  const std::string_view sample = sample_of(slice.text());
  const bool looks_tagged = std::count(sample.begin(), sample.end(), '<') >= 2 &&
                            std::count(sample.begin(), sample.end(), '>') >= 2 &&
                            sample.find("</") != std::string_view::npos;
  return Detection{looks_tagged && reads_first_markup_event(sample), kConfidence};
}

// Tagged text holds an end tag's "</" and a ">".
bool XmlHtmlPlugin::may_detect(const Slice& /*slice*/, const SliceProfile& profile) const {
  return profile.may_contain("</") && profile.has_byte('>');
}

std::string XmlHtmlPlugin::close_tag_gaps(std::string_view text) {
  if (is_html_markup(text)) return std::string(text);
  // A document that declares its white space significant (xml:space="preserve")
  // keeps every gap: there the line breaks between tags are its content.
  if (text.find("xml:space") != std::string_view::npos) return std::string(text);
  // A CDATA section is character data whatever it holds ("a >\n  < b" in
  // code): only the markup around such sections loses its gaps.
  constexpr std::string_view kCdataOpen = "<![CDATA[";
  constexpr std::string_view kCdataClose = "]]>";
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t open = text.find(kCdataOpen, at);
    // The gap regex ends at the "<" that opens the section, so the markup
    // before it is read together with that "<".
    const std::size_t markup_end = open == std::string_view::npos ? text.size() : open + 1;
    out += tag_gap_re().replace_all(text.substr(at, markup_end - at), "><");
    if (open == std::string_view::npos) break;
    const std::size_t close = text.find(kCdataClose, markup_end);
    const std::size_t data_end = close == std::string_view::npos ? text.size() : close + kCdataClose.size() - 1;
    out += text.substr(markup_end, data_end - markup_end);
    at = data_end;
  }
  return out;
}

PluginResult XmlHtmlPlugin::compress(const Slice& slice, const DictionaryEngine& /*dict*/, DedupEngine& /*dedup*/,
                                     Arena& /*arena*/) const {
  return CompressResult::single_text(close_tag_gaps(slice.text()), name());
}

}  // namespace brevitron

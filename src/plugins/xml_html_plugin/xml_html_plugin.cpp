#include "plugins/xml_html_plugin/xml_html_plugin.hpp"

#include "core/compression/slice_profile.hpp"
#include "core/text/ascii.hpp"
#include "core/text_slicer/slice.hpp"

#include <algorithm>
#include <cstddef>
#include <string>

namespace brevitron {
namespace {

// Detection reads only the head of a slice: markup shows itself early, and the
// read stays cheap on multi-megabyte slices.
constexpr std::size_t kSampleBytes = 1000;
constexpr float kConfidence = 0.8F;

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

PluginResult XmlHtmlPlugin::compress(const Slice& slice, const DictionaryEngine& /*dict*/, DedupEngine& /*dedup*/,
                                     Arena& /*arena*/) const {
  // The lines a document is laid out in are part of what a reader asked to
  // see (a printed page, a project file), and the white space between tags
  // can be rendered text: the markup stays as written, and only the paths in
  // it are read on by the path plugin.
  return CompressResult::single_text(std::string(slice.text()), name());
}

}  // namespace brevitron

#include "plugins/php_ruby_plugin/types.hpp"

#include "core/common/aho_corasick.hpp"
#include "core/common/regex.hpp"
#include "core/compression/slice_profile.hpp"
#include "core/text_slicer/slice.hpp"

#include <algorithm>
#include <array>
#include <initializer_list>

namespace brevitron {
namespace {

// Compiled once, then shared read-only by every worker.
const Regex& tag_re() {
  static const Regex& re = *new Regex(R"(<[^>]*>)");
  return re;
}

const Regex& hex_id_re() {
  static const Regex& re = *new Regex(R"(\b[0-9a-f]{32}\b)");
  return re;
}

// Also takes a braced list of phrases, for which no type is deduced.
template <typename Needles = std::initializer_list<std::string_view>>
bool contains_any(std::string_view text, const Needles& needles) {
  return std::any_of(needles.begin(), needles.end(),
                     [&](std::string_view n) { return text.find(n) != std::string_view::npos; });
}

// Phrases of a PHP or Ruby trace, and of a framework's error page.
constexpr std::array<std::string_view, 6> kTracePhrases = {
    "Fatal error:", "PHP Stack trace:", "Uncaught Error:", "ActionView::Template::Error", ".rb:", "rake aborted!"};
constexpr std::array<std::string_view, 3> kErrorPagePhrases = {"<title>Whoops!", "exception_title", "sf-stacktrace"};

// A part of each phrase above that opens with a byte rarer in logs than the
// phrase's own first byte ("rake aborted!" opens with a common "r"). A slice
// without any of them has none of the phrases, and one scan tells.
const AhoCorasick& any_detect_phrase() {
  static const AhoCorasick& m =
      *new AhoCorasick({"Fatal error:", "PHP Stack trace:", "Uncaught Error:", "ActionView::Template::Error", ".rb:",
                        "ke aborted!", "<title>Whoops!", "_title", "-stacktrace"});
  return m;
}

}  // namespace

Detection PhpRubyPlugin::detect(const Slice& slice) const {
  const std::string_view text = slice.text();
  constexpr float kTraceConfidence = 0.9F;
  // An error page names its framework outright: surer than a trace phrase.
  constexpr float kErrorPageConfidence = 0.95F;
  if (!any_detect_phrase().contains_any(text)) return Detection{false, 0.0F};
  if (contains_any(text, kTracePhrases)) return Detection{true, kTraceConfidence};
  if (contains_any(text, kErrorPagePhrases)) return Detection{true, kErrorPageConfidence};
  return Detection{false, 0.0F};
}

bool PhpRubyPlugin::may_detect(const Slice& /*slice*/, const SliceProfile& profile) const {
  // Detection matches only on one of the trace or error-page phrases.
  return profile.may_contain_any({"Fatal error:", "PHP Stack trace:", "Uncaught Error:", "ActionView::Template::Error",
                                  ".rb:", "rake aborted!", "<title>Whoops!", "exception_title", "sf-stacktrace"});
}

PluginResult PhpRubyPlugin::compress(const Slice& slice, const DictionaryEngine& /*dict*/, DedupEngine& /*dedup*/,
                                     Arena& /*arena*/) const {
  const std::string_view text = slice.text();
  if (html_stripping_ && contains_any(text, {"<html>", "<div"})) {
    return CompressResult::single_text(strip_html(text), name());
  }
  return CompressResult::single_text(std::string(text), name());
}

std::string PhpRubyPlugin::normalize(std::string_view text) const {
  const std::string stripped = html_stripping_ ? strip_html(text) : std::string(text);
  return hex_id_re().replace_all(stripped, "[ID]");
}

std::string PhpRubyPlugin::strip_html(std::string_view text) { return tag_re().replace_all(text, ""); }

}  // namespace brevitron

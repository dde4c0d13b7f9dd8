#include "plugins/php_ruby_plugin/php_ruby_plugin.hpp"

#include "core/common/aho_corasick.hpp"
#include "core/common/regex.hpp"
#include "core/compression/slice_profile.hpp"
#include "core/text/ascii.hpp"
#include "core/text_slicer/slice.hpp"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <vector>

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

// The lines Rails logs for each request: where it started, which controller
// action took it, and how it completed. A paragraph of the log holds at least
// two of them; prose that says "Started" or "Completed" holds neither shape.
const Regex& rails_request_line_re() {
  static const Regex& re = *new Regex(
      R"((?m)^(?:Started (?:GET|POST|PUT|PATCH|DELETE|HEAD|OPTIONS) "[^"]*" for \S+ at \d|)"
      R"(Processing by (?:[A-Z]\w*::)*[A-Z]\w*Controller#\w+ as |)"
      R"(Completed \d{3} [A-Za-z ]+ in \d+(?:\.\d+)?ms\b))");
  return re;
}

// The line Rails logs when an action raised: the exception's class, its
// message in parentheses, and a colon before the frames that follow.
const Regex& rails_exception_line_re() {
  static const Regex& re =
      *new Regex(R"((?m)^(?:[A-Z]\w*::)*[A-Z]\w*(?:Error|Exception|NotFound|Invalid) \(.*\):[ \t]*$)");
  return re;
}

bool rails_request_log(std::string_view text) {
  // The patterns run only where their words are: most slices hold none.
  const auto has = [&](std::string_view word) { return text.find(word) != std::string_view::npos; };
  if (has("):") && (has("Error (") || has("Exception (") || has("NotFound (") || has("Invalid (")) &&
      rails_exception_line_re().is_match(text)) {
    return true;
  }
  if (int{has("Started ")} + int{has("Processing by ")} + int{has("Completed ")} < 2) return false;
  const std::vector<Match> lines = rails_request_line_re().find_all(text);
  if (lines.size() < 2) return false;
  // Two different kinds of line, not the same one twice.
  const char first = text[lines.front().start];
  return std::any_of(lines.begin(), lines.end(), [&](const Match& m) { return text[m.start] != first; });
}

}  // namespace

Detection PhpRubyPlugin::detect(const Slice& slice) const {
  const std::string_view text = slice.text();
  constexpr float kTraceConfidence = 0.9F;
  // An error page names its framework outright: surer than a trace phrase.
  constexpr float kErrorPageConfidence = 0.95F;
  if (!any_detect_phrase().contains_any(text)) {
    return rails_request_log(text) ? Detection{true, kTraceConfidence} : Detection{false, 0.0F};
  }
  if (text::contains_any(text, kTracePhrases)) return Detection{true, kTraceConfidence};
  if (text::contains_any(text, kErrorPagePhrases)) return Detection{true, kErrorPageConfidence};
  if (rails_request_log(text)) return Detection{true, kTraceConfidence};
  return Detection{false, 0.0F};
}

bool PhpRubyPlugin::may_detect(const Slice& /*slice*/, const SliceProfile& profile) const {
  // Detection matches only on one of the trace or error-page phrases, or on
  // the lines of a Rails request log.
  return profile.may_contain_any({"Fatal error:", "PHP Stack trace:", "Uncaught Error:", "ActionView::Template::Error",
                                  ".rb:", "rake aborted!", "<title>Whoops!", "exception_title", "sf-stacktrace",
                                  "Started ", "Processing by ", "Completed ", "Error (", "Exception (", "NotFound (",
                                  "Invalid ("});
}

PluginResult PhpRubyPlugin::compress(const Slice& slice, const DictionaryEngine& /*dict*/, DedupEngine& /*dedup*/,
                                     Arena& /*arena*/) const {
  const std::string_view text = slice.text();
  if (text::contains_any(text, {"<html>", "<div"})) {
    return CompressResult::single_text(strip_html(text), name());
  }
  return CompressResult::single_text(std::string(text), name());
}

std::string PhpRubyPlugin::normalize(std::string_view text) const {
  return hex_id_re().replace_all(strip_html(text), "[ID]");
}

std::string PhpRubyPlugin::strip_html(std::string_view text) { return tag_re().replace_all(text, ""); }

}  // namespace brevitron

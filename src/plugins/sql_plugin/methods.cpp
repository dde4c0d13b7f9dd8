#include "plugins/sql_plugin/types.hpp"

#include "core/common/aho_corasick.hpp"
#include "core/common/regex.hpp"
#include "core/compression/slice_profile.hpp"
#include "core/text_slicer/slice.hpp"
#include "plugins/privacy_plugin/types.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string>

namespace brevitron {
namespace {

// Literals are normalised only in texts longer than this: a short statement
// reads better with its values.
constexpr std::size_t kNormalizeMinBytes = 51;
// Keyword density: 15 keywords per byte of text would be certain (capped below 1).
constexpr float kDensityWeight = 15.0F;
constexpr float kMaxConfidence = 0.95F;
constexpr float kMinConfidence = 0.4F;
// A text with a single keyword must be short (under 60 bytes) to count.
constexpr float kSingleKeywordDensity = 0.25F;

const Regex& sql_head_re() {
  static const Regex& re =
      *new Regex(R"((?i)\b(SELECT|INSERT|UPDATE|DELETE|CREATE|DROP|ALTER|TRUNCATE|MERGE|REPLACE)\b)");
  return re;
}

// Text without any head word in any letter case cannot match the head
// pattern. Caseless matching also reads the long s (U+017F, in UTF-8) as an
// "s", which a word search in ASCII letter case does not, so it is a word too.
const AhoCorasick& sql_head_words() {
  static const AhoCorasick& words = *new AhoCorasick(
      {"select", "insert", "update", "delete", "create", "drop", "alter", "truncate", "merge", "replace", "\xC5\xBF"},
      /*ascii_case_insensitive=*/true);
  return words;
}

const Regex& sql_keywords_re() {
  static const Regex& re = *new Regex(
      R"((?i)\b(SELECT|INSERT|UPDATE|DELETE|CREATE|DROP|ALTER|TRUNCATE|MERGE|REPLACE|FROM|WHERE|JOIN|GROUP\s+BY|ORDER\s+BY|HAVING|LIMIT|OFFSET|UNION|ALL|EXISTS|IN|BETWEEN|LIKE|IS\s+NULL|IS\s+NOT\s+NULL)\b)");
  return re;
}

const Regex& insert_word_re() {
  static const Regex& re = *new Regex(R"((?i)INSERT)");
  return re;
}

// "." stops at a line feed: the value list runs to the last ")" of its line.
const Regex& insert_values_re() {
  static const Regex& re = *new Regex(R"((?i)(VALUES\s*)\((?P<vals>.*)\))");
  return re;
}

const Regex& str_literal_re() {
  static const Regex& re = *new Regex(R"('(?:''|[^'])*')");
  return re;
}

const Regex& num_literal_re() {
  static const Regex& re = *new Regex(R"(\b\d+(\.\d+)?\b)");
  return re;
}

const Regex& num_norm_re() {
  static const Regex& re = *new Regex(R"(\b\d+\b)");
  return re;
}

const Regex& str_norm_re() {
  static const Regex& re = *new Regex(R"('.*?')");
  return re;
}

}  // namespace

Detection SqlPlugin::detect(const Slice& slice) const {
  const std::string_view text = slice.text();
  if (text.size() < options_.min_len || !sql_head_words().contains_any(text) || !sql_head_re().is_match(text)) {
    return Detection{false, 0.0F};
  }
  std::size_t keywords = 0;
  sql_keywords_re().for_each(text, [&](const Captures&) {
    ++keywords;
    return true;
  });
  if (keywords == 0) return Detection{false, 0.0F};
  const float density =
      std::min(kDensityWeight * static_cast<float>(keywords) / static_cast<float>(text.size()), kMaxConfidence);
  const bool matched = keywords >= 2 || density > kSingleKeywordDensity;
  return Detection{matched, matched ? std::max(density, kMinConfidence) : density};
}

bool SqlPlugin::may_detect(const Slice& slice, const SliceProfile& profile) const {
  // A statement's head word is needed in some letter case. The head pattern
  // is caseless under Unicode rules, where the long s reads as an "s" too.
  if (slice.text().size() < options_.min_len) return false;
  return profile.has_ascii_lowering() ||
         profile.may_contain_any(
             {"select", "insert", "update", "delete", "create", "drop", "alter", "truncate", "merge", "replace"});
}

std::string SqlPlugin::compress_text(std::string_view input) const {
  std::string text = options_.redact ? builtin_redactor().redact_text(input) : std::string(input);
  if (insert_word_re().is_match(text)) {
    text = insert_values_re().replace_all(text, [&](const Captures& caps) {
      const std::string_view values = caps.str("vals");
      if (values.size() <= options_.max_values_len) return std::string(caps.str(0));
      return fmt::format("{}(... {} bytes truncated ...)", caps.str(1), values.size());
    });
  }
  if (options_.normalize_literals && text.size() >= kNormalizeMinBytes) {
    text = str_literal_re().replace_all(text, "'?'");
    text = num_literal_re().replace_all(text, "?");
  }
  return text;
}

PluginResult SqlPlugin::compress(const Slice& slice, const DictionaryEngine& /*dict*/, DedupEngine& /*dedup*/,
                                 Arena& /*arena*/) const {
  return CompressResult::single_text(compress_text(slice.text()), name());
}

std::string SqlPlugin::normalize(std::string_view text) const {
  return str_norm_re().replace_all(num_norm_re().replace_all(text, "?"), "'?'");
}

}  // namespace brevitron

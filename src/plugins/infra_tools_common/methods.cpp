/*
 * Implements the shared steps of a line compactor. A caller gathers lines behind an anchor and
 * joins them, or gets its input back when there is nothing beyond the anchor. The tool-output path
 * wraps such a compactor between escape removal and the error-signal check. Expansion runs the
 * other way, from references to dictionary values. The only shared state is the matchers and the
 * pattern, each built on first use and never destroyed.
 */
#include "plugins/infra_tools_common/types.hpp"

#include "core/common/aho_corasick.hpp"
#include "core/common/regex.hpp"
#include "core/dictionary_engine/types.hpp"
#include "core/utils/mod.hpp"
#include "core/utils/roi.hpp"

#include <utility>

namespace brevitron::infra_tools_common {
namespace {

const AhoCorasick& error_line_words() {
  static const AhoCorasick& matcher =
      *new AhoCorasick({"error", "fatal", "panic", "failed", "rollback"}, /*ascii_case_insensitive=*/true);
  return matcher;
}

// "failed" and "rollback" mark a line worth keeping, but only these three
// count as an error signal that a compaction must not lose.
const AhoCorasick& error_signal_words() {
  static const AhoCorasick& matcher = *new AhoCorasick({"error", "fatal", "panic"}, /*ascii_case_insensitive=*/true);
  return matcher;
}

// Anything shaped like a reference; the dictionary decides whether it is one.
const Regex& token_pattern() {
  // Digits match greedily, so "$P12" is looked up whole, never as "$P1" followed by "2"; letters
  // are optional, so "$5" is looked up too.
  static const Regex& re = *new Regex(R"((\$[A-Z]*\d+))");
  return re;
}

}  // namespace

void push_anchor(std::vector<std::string>& lines, std::string_view text) {
  for (std::string_view line : text::lines(text)) {
    const std::string_view trimmed = text::trim(line);
    if (!trimmed.empty()) {
      lines.emplace_back(trimmed);
      return;
    }
  }
}

bool is_error_line(std::string_view line) { return error_line_words().contains_any(line); }

std::string compact_spaces(std::string_view text) {
  const std::string_view trimmed = text::trim(text);
  std::string out;
  out.reserve(trimmed.size());
  for (std::size_t i = 0; i < trimmed.size();) {
    const char c = trimmed[i];
    if (c != ' ' && c != '\t') {
      out.push_back(c);
      ++i;
      continue;
    }
    std::size_t end = i + 1;
    while (end < trimmed.size() && (trimmed[end] == ' ' || trimmed[end] == '\t')) ++end;
    // For "a \t b" the run spans i = 1 to end = 4, so three blanks become one space; a run of one
    // is copied as it is.
    if (end - i >= 2) {
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
    i = end;
  }
  return out;
}

std::string keep_error_signal(std::string_view input, std::string compacted) {
  const AhoCorasick& words = error_signal_words();
  // The second test also prevents a duplicate: one signal word surviving anywhere in the compacted
  // text is enough to add nothing.
  if (!words.contains_any(input) || words.contains_any(compacted)) return compacted;
  for (std::string_view line : text::lines(input)) {
    if (words.contains_any(line)) {
      compacted.push_back('\n');
      compacted.append(text::trim(line));
      break;
    }
  }
  return compacted;
}

std::string decompress_with_dict(std::string_view text, const Dictionary& dict) {
  if (text.find('$') == std::string_view::npos) return std::string(text);
  return token_pattern().replace_all(text, [&](const Captures& caps) {
    const std::string_view token = caps.str(0);
    std::optional<std::string> value = dict.resolve(token);
    // An unknown token is written back unchanged, so ordinary text such as a price survives.
    return value ? std::move(*value) : std::string(token);
  });
}

std::string fallback_if_anchor_only(std::vector<std::string> lines, std::string_view input) {
  if (lines.size() <= 1) return std::string(input);
  // Counts the LFs between lines; the early return above keeps this subtraction from wrapping on
  // an empty vector.
  std::size_t size = lines.size() - 1;
  for (const std::string& line : lines) size += line.size();
  std::string out;
  out.reserve(size);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out.push_back('\n');
    out += lines[i];
  }
  return out;
}

std::string compact_tool_output(std::string_view input, const std::function<std::string(std::string_view)>& compact) {
  const std::string cleaned = text::strip_ansi(input);
  // The error line is added before the lengths are compared, so it counts towards the result's
  // size.
  return prefer_non_expanding(input, keep_error_signal(cleaned, compact(cleaned)));
}

}  // namespace brevitron::infra_tools_common

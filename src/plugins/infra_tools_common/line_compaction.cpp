#include "plugins/infra_tools_common/line_compaction.hpp"

#include "core/common/aho_corasick.hpp"
#include "core/text/lines.hpp"
#include "core/text/terminal_escapes.hpp"
#include "core/text/whitespace.hpp"
#include "core/utils/roi.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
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

}  // namespace

void push_anchor(std::vector<std::string>& lines, std::string_view text) {
  // The walk stops at the first such line: the list of all lines of a large
  // text cost more than the rest of many a compaction.
  text::for_each_line(text, text::LineBreaks::kLf, [&](std::string_view line) {
    const std::string_view trimmed = text::trim(line);
    if (trimmed.empty()) return true;
    lines.emplace_back(trimmed);
    return false;
  });
}

bool is_error_line(std::string_view line) { return error_line_words().contains_any(line); }

std::string compact_spaces(std::string_view text) {
  const std::string_view trimmed = text::trim(text);
  const auto is_blank = [](char c) { return c == ' ' || c == '\t'; };
  std::string out;
  out.reserve(trimmed.size());
  // Copied a run at a time: a byte at a time cost more than finding the runs.
  for (std::size_t i = 0; i < trimmed.size();) {
    std::size_t end = i;
    while (end < trimmed.size() && !is_blank(trimmed[end])) ++end;
    out.append(trimmed.substr(i, end - i));
    if (end == trimmed.size()) break;
    i = end + 1;
    while (i < trimmed.size() && is_blank(trimmed[i])) ++i;
    out.push_back(i - end >= 2 ? ' ' : trimmed[end]);
  }
  return out;
}

std::string keep_error_signal(std::string_view input, std::string compacted) {
  const AhoCorasick& words = error_signal_words();
  if (!words.contains_any(input) || words.contains_any(compacted)) return compacted;
  for (std::string_view line : text::lines(input, text::LineBreaks::kLf)) {
    if (words.contains_any(line)) {
      compacted.push_back('\n');
      compacted.append(text::trim(line));
      break;
    }
  }
  return compacted;
}

std::string fallback_if_anchor_only(std::vector<std::string> lines, std::string_view input) {
  if (lines.size() <= 1) return std::string(input);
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
  return prefer_non_expanding(input, keep_error_signal(cleaned, compact(cleaned)));
}

std::string exception_summary_line(const OrderedMap<std::size_t>& counts) {
  if (counts.empty()) return {};
  std::vector<std::pair<std::string_view, std::size_t>> items;
  items.reserve(counts.size());
  std::size_t total = 0;
  for (const auto& [name, count] : counts) {
    items.emplace_back(name, count);
    total += count;
  }
  std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) {
    return a.second != b.second ? a.second > b.second : a.first < b.first;
  });
  std::string line = fmt::format("[SUMMARY] {} exceptions: ", total);
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) line += ", ";
    fmt::format_to(std::back_inserter(line), "{} {}", items[i].second, items[i].first);
  }
  line.push_back('\n');
  return line;
}

}  // namespace brevitron::infra_tools_common

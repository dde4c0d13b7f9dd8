#include "plugins/infra_tools_common/line_compaction.hpp"

#include "core/common/aho_corasick.hpp"
#include "core/text/ascii.hpp"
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

namespace {

// Where a quoted string that opens at `open` (a quote at the text's start or
// after a blank or one of "([{=,:", where a value starts: "it's" and the end
// of f"W-{n}" open none) ends: one past its closing quote, the same quote
// followed by the text's end or a byte that is no letter or digit; a
// backslash escapes the byte after it.
// A string that does not close on a line its tool cut short ("assert 'a
// b...") runs to the line's end. npos for no string: on other lines an
// unclosed quote is as likely the end of a string whose start was not taken
// for one (f"W-{n}").
std::size_t quoted_end(std::string_view text, std::size_t open) {
  const char quote = text[open];
  if (quote != '\'' && quote != '"') return std::string_view::npos;
  if (open > 0 && std::string_view(" \t\n([{=,:").find(text[open - 1]) == std::string_view::npos) {
    return std::string_view::npos;
  }
  std::size_t i = open + 1;
  for (; i < text.size() && text[i] != '\n'; ++i) {
    if (text[i] == '\\') {
      if (i + 1 < text.size() && text[i + 1] != '\n') ++i;
    } else if (text[i] == quote && (i + 1 == text.size() || !text::is_ascii_alnum(text[i + 1]))) {
      return i + 1;
    }
  }
  const std::string_view line = text.substr(0, i);
  return line.ends_with("...") || line.ends_with("\u2026") ? i : std::string_view::npos;
}

}  // namespace

std::string compact_spaces(std::string_view text) {
  const std::string_view trimmed = text::trim(text);
  const auto is_blank = [](char c) { return c == ' ' || c == '\t'; };
  std::string out;
  out.reserve(trimmed.size());
  // Copied a run at a time: a byte at a time cost more than finding the runs.
  // A quoted string is copied whole: its blanks are its value ("assert 'a  b'
  // == 'a b'" fails on them).
  for (std::size_t i = 0; i < trimmed.size();) {
    std::size_t end = i;
    while (end < trimmed.size() && !is_blank(trimmed[end])) {
      const std::size_t close = quoted_end(trimmed, end);
      end = close == std::string_view::npos ? end + 1 : close;
    }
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

bool is_prompt_line(std::string_view line) {
  if (!line.starts_with("$ ")) return false;
  const std::string_view command = text::trim_start(line.substr(1));
  if (command.empty()) return false;
  const auto c = static_cast<unsigned char>(command.front());
  return text::is_ascii_letter(c) || c == '.' || c == '/' || c == '~' || c == '_';
}

std::string compact_own_parts(std::string_view text, const std::function<bool(std::string_view)>& own,
                              const std::function<std::string(std::string_view)>& compact) {
  // Parts as [begin, end) byte ranges, each but the first opening at a prompt line.
  std::vector<std::size_t> starts{0};
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t eol = text.find('\n', at);
    const std::size_t next = eol == std::string_view::npos ? text.size() : eol + 1;
    if (at != 0 && is_prompt_line(text.substr(at, next - at))) starts.push_back(at);
    at = next;
  }
  if (starts.size() == 1) return compact(text);
  std::vector<bool> owned;
  owned.reserve(starts.size());
  for (std::size_t i = 0; i < starts.size(); ++i) {
    const std::size_t end = i + 1 < starts.size() ? starts[i + 1] : text.size();
    owned.push_back(i == 0 || own(text.substr(starts[i], end - starts[i])));
  }
  if (std::all_of(owned.begin(), owned.end(), [](bool o) { return o; })) return compact(text);
  std::string out;
  for (std::size_t i = 0; i < starts.size();) {
    std::size_t j = i;
    while (j < starts.size() && owned[j] == owned[i]) ++j;
    const std::size_t begin = starts[i];
    const std::size_t end = j < starts.size() ? starts[j] : text.size();
    std::string_view part = text.substr(begin, end - begin);
    if (owned[i]) {
      // The compacted lines, then the next part on a line of its own.
      if (part.ends_with('\n')) part.remove_suffix(1);
      out += compact(part);
      if (j < starts.size() && !out.ends_with('\n')) out += '\n';
    } else {
      out.append(part);
    }
    i = j;
  }
  return out;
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

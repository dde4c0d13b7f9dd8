#include "core/content_analyzer/run_ends.hpp"

#include "core/utils/mod.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>
#include <vector>

namespace brevitron {
namespace {

// How many non-blank lines at the head of an input may come before a run's opening line.
constexpr std::size_t kHeadLines = 3;

// The first non-blank lines of `text`, trimmed, at most `count`.
std::vector<std::string_view> first_lines(std::string_view text, std::size_t count) {
  std::vector<std::string_view> lines;
  for (std::size_t begin = 0; begin < text.size() && lines.size() < count;) {
    const std::size_t lf = text.find('\n', begin);
    const std::size_t end = lf == std::string_view::npos ? text.size() : lf;
    const std::string_view t = text::trim(text.substr(begin, end - begin));
    if (!t.empty()) lines.push_back(t);
    begin = end + 1;
  }
  return lines;
}

// The last non-blank line of `text`, trimmed.
std::string_view last_line(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0) {
    const std::size_t lf = text.rfind('\n', end - 1);
    const std::size_t begin = lf == std::string_view::npos ? 0 : lf + 1;
    const std::string_view t = text::trim(text.substr(begin, end - begin));
    if (!t.empty() || lf == std::string_view::npos) return t;
    end = lf;
  }
  return {};
}

// "=== title ===": a line of "=" on both sides of its words.
std::string_view banner_words(std::string_view line) {
  if (line.size() < 8 || !line.starts_with("==") || !line.ends_with("==")) return {};
  const std::size_t begin = line.find_first_not_of('=');
  const std::size_t end = line.find_last_not_of('=');
  if (begin == std::string_view::npos || end < begin) return {};
  return text::trim(line.substr(begin, end - begin + 1));
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool is_whole_pytest_session(std::string_view head, std::string_view tail) {
  const std::vector<std::string_view> first = first_lines(head, kHeadLines);
  const bool opens = std::any_of(first.begin(), first.end(),
                                 [](std::string_view l) { return banner_words(l) == "test session starts"; });
  if (!opens) return false;
  // "1 failed, 850 passed, 2 skipped in 3.21s" (or "(0:01:02)"), or "no tests ran in 0.01s".
  const std::string_view words = banner_words(last_line(tail));
  const std::size_t in = words.rfind(" in ");
  if (in == std::string_view::npos || in + 4 >= words.size() || !is_digit(words[in + 4])) return false;
  const std::string_view outcomes = words.substr(0, in);
  static constexpr std::array<std::string_view, 10> kOutcomes = {
      "passed", "failed", "error", "skipped", "xfailed", "xpassed", "deselected", "warning", "rerun", "no tests ran"};
  return std::any_of(kOutcomes.begin(), kOutcomes.end(),
                     [&](std::string_view o) { return outcomes.find(o) != std::string_view::npos; });
}

bool is_whole_json_document(std::string_view head, std::string_view tail) {
  const std::size_t open_at = head.find_first_not_of(" \t\r\n");
  const std::size_t close_at = tail.find_last_not_of(" \t\r\n");
  if (open_at == std::string_view::npos || close_at == std::string_view::npos) return false;
  const char open = head[open_at];
  const char close = tail[close_at];
  if (!((open == '{' && close == '}') || (open == '[' && close == ']'))) return false;
  // A SARIF report is JSON with a reader of its own, which takes it by its slices.
  if (head.find("sarif") != std::string_view::npos) return false;
  // What may follow the bracket that opens a value: a key, or a value.
  const std::size_t next_at = head.find_first_not_of(" \t\r\n", open_at + 1);
  if (next_at == std::string_view::npos) return false;
  const char next = head[next_at];
  if (open == '{' && next != '"' && next != '}') return false;
  if (open == '[' && std::string_view("{[\"-]tfn").find(next) == std::string_view::npos && !is_digit(next)) {
    return false;
  }
  // One line holds it all (a minified document), or its first line opens a
  // value that later lines go on with; a first line that closes itself
  // opens a stream of records, one a line, which are not one document.
  const std::size_t lf = head.find('\n', open_at);
  if (lf == std::string_view::npos || lf >= head.find_last_not_of(" \t\r\n")) return true;
  const std::string_view first = text::trim(head.substr(open_at, lf - open_at));
  const char end = first.back();
  return end == '{' || end == '[' || end == ',' || end == ':' || first.size() == 1;
}

bool is_whole_diff(std::string_view head, std::string_view tail) {
  const std::vector<std::string_view> first = first_lines(head, 2);
  const bool opens = (!first.empty() && first[0].starts_with("diff --git a/")) ||
                     (first.size() == 2 && first[0].starts_with("--- ") && first[1].starts_with("+++ "));
  if (!opens) return false;
  // The last line as it stands: a blank context line is a single space.
  std::string_view last = tail;
  while (last.ends_with('\n')) last.remove_suffix(1);
  last = last.substr(last.rfind('\n') == std::string_view::npos ? 0 : last.rfind('\n') + 1);
  if (last.ends_with('\r')) last.remove_suffix(1);
  return !last.empty() && (last[0] == ' ' || last[0] == '+' || last[0] == '-' || last[0] == '\\' ||
                           last.starts_with("@@ ") || last.starts_with("Binary files "));
}

}  // namespace brevitron

/*
 * Supplies the steps around a block parser: it draws records as text, trims the result, puts the
 * command line back on top where asked and falls back to the input when the result is empty or has
 * grown. Further helpers classify single lines and words of tool listings, such as table headers,
 * key and value pairs, numbers and paths. They keep no state; the only state here is a per-thread
 * pointer to the current parser trace, which nested trace objects save and restore like a stack.
 */
#include "plugins/vcs_parser_kit/block_parser.hpp"

#include "core/text/ascii.hpp"
#include "core/text/lines.hpp"
#include "core/text/whitespace.hpp"
#include "core/utils/roi.hpp"
#include "plugins/vcs_parser_kit/line_tools.hpp"

#include <algorithm>

namespace brevitron::vcs_kit {
namespace {

// Points to the innermost live trace of this thread and does not own it; null while there is none.
// Each thread has its own chain.
thread_local ScopedParserTrace* t_parser_trace = nullptr;

// The rendered records without the blank space around them. A hunk may end
// in context lines of a lone space, which are code and must stay for the
// hunk to match its header: under a hunk only line ends are cut at the end.
std::string_view trim_rendered(std::string_view rendered) {
  std::string_view out = text::trim_start(rendered);
  // The marker is searched for in the whole text, so one hunk anywhere is enough to keep the
  // trailing blanks.
  if (out.find("@@ -") == std::string_view::npos) return text::trim_end(out);
  while (out.ends_with('\n') || out.ends_with('\r')) out.remove_suffix(1);
  return out;
}

}  // namespace

// Remembers the trace that was current before, so traces can be nested.
ScopedParserTrace::ScopedParserTrace() : previous_(t_parser_trace) { t_parser_trace = this; }
// Traces have to end in reverse order of their creation and on the thread that made them;
// otherwise this would restore a pointer to a trace that is already gone.
ScopedParserTrace::~ScopedParserTrace() { t_parser_trace = previous_; }
ScopedParserTrace* ScopedParserTrace::current() { return t_parser_trace; }

// Returns a view into `text`, not trimmed, and an empty view when all lines are blank. The text
// must outlive the result.
std::string_view header_line(std::string_view text) {
  for (std::string_view line : text::lines(text, text::LineBreaks::kLf)) {
    if (!text::is_blank(line)) return line;
  }
  return {};
}

std::string finish_rendered(std::string_view text, std::optional<std::string> rendered, HeaderRule rule) {
  // A parser that declined leaves the input as it was, whatever the header rule.
  if (!rendered) return std::string(text);
  const std::string_view header = header_line(text);
  // Under this rule the header is put on top without looking whether the records already start
  // with it.
  if (rule == HeaderRule::kLead) {
    std::string buffer;
    buffer.reserve(header.size() + 1 + rendered->size());
    buffer.append(header);
    buffer += '\n';
    buffer += *rendered;
    const std::string_view trimmed = trim_rendered(buffer);
    return trimmed.empty() ? std::string(text) : std::string(trimmed);
  }
  const std::string_view trimmed = trim_rendered(*rendered);
  // Records that draw to nothing mean an empty listing: kCleanMarker reports that under the
  // command line, and the other rules reaching this point give the input back.
  if (trimmed.empty()) {
    if (rule == HeaderRule::kCleanMarker) return std::string(text::trim(header)) + "\nST:[CLEAN]";
    return std::string(text);
  }
  // The header is added only if the result does not already start with it, so the command line is
  // not doubled.
  if (rule == HeaderRule::kPrefixMissing && !header.empty() && !trimmed.starts_with(header)) {
    std::string out(header);
    out += '\n';
    out += trimmed;
    return out;
  }
  return std::string(trimmed);
}

std::string anchor_guard(std::string_view text, const std::function<std::string(std::string_view)>& step,
                         AnchorRule rule) {
  const std::string_view anchor = text::trim(header_line(text));
  std::string output = step(text);
  // An empty output stays empty and does not turn into a lone command line. A blank input has no
  // anchor, and its output passes as it is.
  if (output.empty() || anchor.empty() || output.starts_with(anchor)) return output;
  // An unchanged output can reach this test only when white space stands before the command line
  // in `text`. This rule then keeps that layout; otherwise the command line would be added a
  // second time.
  if (rule == AnchorRule::kKeepUnchanged && output == text) return output;
  std::string out(anchor);
  out += '\n';
  out += text::trim_start(output);
  return out;
}

std::string prefer_non_expanding_stripped(std::string_view text, std::string candidate) {
  // Trailing line breaks do not count on either side, and on equal length the candidate wins.
  if (without_trailing_breaks(candidate).size() <= without_trailing_breaks(text).size()) return candidate;
  return std::string(text);
}

std::string cost_gate(std::string_view text, std::string candidate) {
  // Stricter than `prefer_non_expanding_stripped`: all bytes count, and on equal length the input
  // wins.
  if (candidate.size() < text.size()) return candidate;
  return std::string(text);
}

// ---------------------------------------------------------------------------
// Records of the small tool modules.

namespace {

// "Author:" repeated at the start is dropped, then the rest trimmed.
std::string_view cleaned_author(std::string_view text) {
  while (text.starts_with("Author:")) text.remove_prefix(7);
  return text::trim(text);
}

}  // namespace

// Appends one record to `out` without a line break at its end. Kinds that break out of the switch
// have written only their prefix and share the final append of `text`; kinds that return have
// written everything.
void render_tool_record(std::string& out, const ToolRecordData& record, RecordFlavour flavour) {
  const bool compact = flavour == RecordFlavour::kCompact;
  switch (record.kind) {
    case RecordKind::kSection:
      out += '[';
      out += record.text;
      out += ']';
      return;
    case RecordKind::kBranch:
      out += compact ? "BR:" : "branch: ";
      break;
    case RecordKind::kPathEntry:
      // The status letter is optional: a reverted file reads "R //depot/a.c", a path without a
      // status stands alone.
      if (record.status) {
        out += *record.status;
        out += ' ';
      }
      break;
    case RecordKind::kStatusEntry:
      // The pair "Root" and "/ws" reads "ST:Root /ws" in the compact flavour and "Root: /ws" in
      // the plain one.
      if (compact) out += "ST:";
      out += record.text;
      out += compact ? " " : ": ";
      out += record.second;
      return;
    case RecordKind::kDiffHeader:
      out += "--- ";
      out += record.text;
      out += "\n+++ ";
      out += record.second;
      return;
    case RecordKind::kAuthor:
      out += compact ? "OW:@" : "au:";
      out += cleaned_author(record.text);
      return;
    case RecordKind::kDate:
      out += "Date: ";
      break;
    case RecordKind::kCommit:
      out += compact ? "CH:" : "commit ";
      break;
    // These kinds already hold their full line and are written as they are.
    case RecordKind::kMessage:
    case RecordKind::kOther:
    case RecordKind::kDiffLine:
    case RecordKind::kHunkHeader:
    case RecordKind::kRawLine:
      break;
  }
  out += record.text;
}

namespace {

}  // namespace

bool looks_like_vcs_path(std::string_view text) {
  const log::Span span("looks_like_vcs_path");
  std::string_view t = text;
  while (t.starts_with('"')) t.remove_prefix(1);
  while (t.ends_with('"')) t.remove_suffix(1);
  // The rejections have to come before the separator test, because web addresses and code
  // fragments often contain slashes too.
  if (t.find('@') != std::string_view::npos) return false;
  if (t.starts_with("http://") || t.starts_with("https://")) return false;
  if (t.find_first_of("();=<>") != std::string_view::npos) return false;
  const bool separator = t.find_first_of("/\\") != std::string_view::npos;
  // A dot followed only by letters, digits or underscores, such as ".cpp", is taken for a bare
  // extension and not for a path.
  if (t.starts_with('.') && !separator &&
      std::all_of(t.begin() + 1, t.end(), [](char c) { return text::is_ascii_letter(c) || text::is_ascii_digit(c) || c == '_'; })) {
    return false;
  }
  if (separator) return true;
  // These endings are accepted before the test for blanks, so "read me.md" counts as a path.
  if (t.ends_with(".rs") || t.ends_with(".md") || t.ends_with(".txt") || t.ends_with(".lock")) return true;
  if (t.find(' ') != std::string_view::npos || t.find('.') == std::string_view::npos) return t.starts_with('.');
  // A dotted word needs a letter: "main.cpp" passes, while a version number such as "1.2.3" does
  // not.
  if (std::any_of(t.begin(), t.end(), text::is_ascii_letter)) return true;
  return t.starts_with('.');
}

// ---------------------------------------------------------------------------

}  // namespace brevitron::vcs_kit

namespace brevitron::vcs_kit {

namespace {

// One character but three bytes in UTF-8, so it is removed by its size and not as a single char.
constexpr std::string_view kCheckMark = "\u2713";

template <typename Piece>
std::string join_pieces(std::span<const Piece> pieces, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    // The separator goes between pieces only. Empty pieces still get theirs, so their positions
    // remain visible.
    if (i > 0) out += separator;
    out += pieces[i];
  }
  return out;
}

bool is_capital_word(std::string_view word) {
  // Single capitals such as "A" are too common in prose to count as a column title.
  if (word.size() < 2) return false;
  for (char c : word) {
    if (c < 'A' || c > 'Z') return false;
  }
  return true;
}

bool is_header_word(std::string_view word) {
  static constexpr std::string_view kHeaderWords[] = {
      "name",    "title",   "files",   "status",   "author",   "labels",     "public",      "active",     "deploy",
      "created", "updated", "trigger", "assignee", "duration", "visibility", "description", "environment"};
  const std::string lower = text::to_ascii_lower(word);
  for (std::string_view header : kHeaderWords) {
    if (lower == header) return true;
  }
  return false;
}

}  // namespace

bool is_table_header(std::string_view line, bool vocabulary) {
  constexpr std::size_t kMinHeaderWords = 3;
  const std::vector<std::string_view> words = text::split_whitespace(line);
  if (words.size() < kMinHeaderWords) return false;
  std::size_t capitals = 0;
  std::size_t known = 0;
  for (std::string_view word : words) {
    if (is_capital_word(word)) ++capitals;
    if (vocabulary && is_header_word(word)) ++known;
  }
  // The two counts are not added together. "NAME STATUS age" has two of each and fails, while
  // "Title Labels Updated" passes with three known words, but only when `vocabulary` is set.
  return capitals >= kMinHeaderWords || known >= kMinHeaderWords;
}

std::string replace_each(std::string_view text, std::span<const Replacement> table) {
  std::string current(text);
  // The rows run in order, each over the result of the one before, so a later row can also change
  // text that an earlier row put in.
  for (const Replacement& row : table) current = replace_every(std::move(current), row.from, row.to);
  return current;
}

std::optional<std::string> signal_line(std::string_view line) {
  const std::string lower = text::to_ascii_lower(line);
  // Matched anywhere in the lowered line. "error" needs its colon, so a plain mention of errors
  // does not raise the mark.
  for (std::string_view word : {"conflict", "error:", "failed", "rejected"}) {
    if (lower.find(word) == std::string::npos) continue;
    // A line that already has the mark is not given a second one: "Build failed" becomes "!Build
    // failed" and stays so on another pass.
    if (line.starts_with('!')) return std::string(line);
    std::string marked = "!";
    marked += line;
    return marked;
  }
  return std::nullopt;
}

std::string_view strip_check_marks(std::string_view line) {
  while (line.starts_with(kCheckMark)) line.remove_prefix(kCheckMark.size());
  return text::trim(line);
}

std::optional<KeyValue> split_key_value(std::string_view line) {
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  // Only the first colon splits, so "Time: 10:20" gives the key "time" and the value "10:20".
  // Either side may come out empty.
  return KeyValue{text::to_ascii_lower(text::trim(line.substr(0, colon))), text::trim(line.substr(colon + 1))};
}

std::optional<std::uint64_t> parse_unsigned(std::string_view word, std::uint64_t max) {
  // One leading plus sign is accepted; a plus alone, a minus sign or an empty word gives nothing.
  if (word.starts_with('+')) word.remove_prefix(1);
  if (word.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : word) {
    if (!text::is_ascii_digit(c)) return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests for overflow before it can happen. With a maximum of 255 and a value of 25, the digit
    // 5 gives (255 - 5) / 10 = 25 and passes, while 6 gives 24 and is refused. `max` must be at
    // least 9, or the unsigned subtraction could wrap.
    if (value > (max - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

bool is_unsigned_number(std::string_view word, unsigned bits) {
  // Shifting a 64-bit value by 64 is undefined, so full width has its own case. For 8 bits the
  // limit is 255.
  return parse_unsigned(word, bits >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits) - 1).has_value();
}

// Checks the form only: ten bytes with a hyphen after the fourth, as in "YYYY-MM-DD". The length
// test comes first and guards the index.
bool looks_like_date(std::string_view word) { return word.size() == 10 && word[4] == '-'; }

std::string join(std::span<const std::string> pieces, std::string_view separator) {
  return join_pieces(pieces, separator);
}

std::string join(std::span<const std::string_view> pieces, std::string_view separator) {
  return join_pieces(pieces, separator);
}

}  // namespace brevitron::vcs_kit

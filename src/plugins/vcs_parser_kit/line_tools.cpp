/*
 * Turns the output of version-control tools into typed records, line by line. Text is split at LF
 * into ToolLine views that hold the indented form beside the trimmed one, and each reader runs its
 * tests in a fixed order in which the first match decides the record. The diff and status readers
 * take their lines through a HunkTracker and copy hunk lines before any other test, so code is not
 * taken for a separator, an echo or a path. The log reader works on plain lines without hunk
 * tracking. Line views point into the caller's text, so that text must outlive them.
 */
#include "plugins/vcs_parser_kit/line_tools.hpp"

#include "core/common/log.hpp"
#include "core/text/ascii.hpp"
#include "core/text/lines.hpp"
#include "core/text/unicode.hpp"
#include "core/text/utf8.hpp"
#include "core/text/whitespace.hpp"

#include <algorithm>
#include <array>

namespace brevitron::vcs_kit {

namespace {

bool is_status_char(char c) { return std::string_view("?ACDIMR~!").find(c) != std::string_view::npos; }

}  // namespace

std::vector<ToolLine> tool_lines(std::string_view text) {
  std::vector<ToolLine> out;
  for (std::string_view raw : text::lines(text, text::LineBreaks::kLf)) {
    raw = without_trailing_crs(raw);
    const std::string_view t = text::trim(raw);
    if (!t.empty()) out.push_back({raw, t});
  }
  return out;
}

std::vector<ToolLine> diff_tool_lines(std::string_view text) {
  std::vector<ToolLine> out;
  HunkTracker hunks;
  for (std::string_view raw : text::lines(text, text::LineBreaks::kLf)) {
    raw = without_trailing_crs(raw);
    // The tracker must see the lines in order, blank ones included, because it counts them against
    // the open hunk. The blank-line filter therefore comes after this call.
    const HunkTracker::Line where = hunks.next(raw);
    const std::string_view t = text::trim(raw);
    if (!t.empty() || where != HunkTracker::Line::kOther) out.push_back({raw, t, where});
  }
  return out;
}

bool istarts_with(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && iequals(text.substr(0, prefix.size()), prefix);
}

bool iequals(std::string_view a, std::string_view b) { return text::ascii_iequals(a, b); }

bool is_separator_line(std::string_view t) {
  // Mixed runs such as "-=-" count, while "--" is too short.
  return t.size() > 2 && t.find_first_not_of("-=") == std::string_view::npos;
}

bool is_bare_path(std::string_view t) {
  // The length and colon tests are cheap and run first; the colon keeps labelled lines such as
  // "branch: trunk" from being listed as files.
  return t.size() <= kMaxBarePathBytes && t.find(':') == std::string_view::npos && looks_like_vcs_path(t);
}

ToolRecordData diff_body_record(const ToolLine& line, LineHook extra) {
  if (line.where == HunkTracker::Line::kHeader) return ToolRecordData::of(RecordKind::kHunkHeader, std::string(line.raw));
  if (line.where == HunkTracker::Line::kBody) return ToolRecordData::of(RecordKind::kDiffLine, std::string(line.raw));
  const std::string_view t = line.t;
  if (t.starts_with("index ") || t.starts_with("--- ") || t.starts_with("+++ ")) {
    return ToolRecordData::of(RecordKind::kRawLine, std::string(t));
  }
  if (t.starts_with("@@")) return ToolRecordData::of(RecordKind::kHunkHeader, std::string(t));
  // The first character comes from `raw`, since trimming removes the space that marks a context
  // line: " int x;" becomes a diff line with its space intact. A line such as "---x", with no
  // space after the dashes, is left to the tests below.
  const char first = line.raw.empty() ? '\0' : line.raw.front();
  if ((first == ' ' || first == '+' || first == '-') && !t.starts_with("+++") && !t.starts_with("---")) {
    return ToolRecordData::of(RecordKind::kDiffLine, std::string(line.raw));
  }
  if (extra != nullptr) {
    if (auto record = extra(t)) return std::move(*record);
  }
  if (is_bare_path(t)) return ToolRecordData::path_entry(std::nullopt, std::string(t));
  return ToolRecordData::of(RecordKind::kRawLine, std::string(t));
}

void append_line(std::string& out, std::string_view line) {
  // An empty `out` stands for "nothing written yet", so the result gets no leading LF; an empty
  // line appended first leaves no trace.
  if (!out.empty()) out += '\n';
  out += line;
}

std::vector<ToolRecordData> read_generic_diff(std::string_view text, std::initializer_list<std::string_view> prefixes,
                                              LineHook header, LineHook extra) {
  std::vector<ToolRecordData> records;
  for (const ToolLine& line : diff_tool_lines(text)) {
    // Hunk lines must go first: a removed line whose code is "--" reads "---" and would otherwise
    // be dropped as a separator. The classifier returns on `where` before it reaches the hook,
    // hence the null.
    if (line.where != HunkTracker::Line::kOther) {
      records.push_back(diff_body_record(line, nullptr));
      continue;
    }
    const std::string_view t = line.t;
    if (is_separator_line(t)) continue;
    if (std::any_of(prefixes.begin(), prefixes.end(), [t](std::string_view p) { return istarts_with(t, p); })) continue;
    if (header != nullptr) {
      if (auto record = header(t)) {
        records.push_back(std::move(*record));
        continue;
      }
    }
    records.push_back(diff_body_record(line, extra));
  }
  return records;
}

std::vector<ToolRecordData> read_generic_log(std::string_view text, std::initializer_list<std::string_view> prefixes) {
  std::vector<ToolRecordData> records;
  for (const ToolLine& line : tool_lines(text)) {
    const std::string_view t = line.t;
    if (is_separator_line(t)) continue;
    const std::string lower = text::to_ascii_lower(t);
    if (text::starts_with_any(lower, prefixes)) continue;
    // The label tests precede the indentation test, so "    Author: x" becomes an author and not a
    // message. The label stays in the record, unlike that of a date.
    if (text::starts_with_any(lower, {"author:", "committer:", "user:"})) {
      records.push_back(ToolRecordData::of(RecordKind::kAuthor, std::string(t)));
    } else if (text::starts_with_any(lower, {"date:", "timestamp:"})) {
      // The cut is at the first colon only, so "Date: Mon 10:30" gives "Mon 10:30" with the time
      // whole.
      records.push_back(ToolRecordData::of(RecordKind::kDate, std::string(text::trim(t.substr(t.find(':') + 1)))));
    } else if (line.raw.starts_with("    ") || line.raw.starts_with('\t')) {
      // Four spaces or a tab mark message text. The test needs `raw`, because `t` has lost its
      // indentation; a line indented by three spaces goes on to the path test.
      records.push_back(ToolRecordData::of(RecordKind::kMessage, std::string(t)));
    } else if (is_bare_path(t)) {
      records.push_back(ToolRecordData::path_entry(std::nullopt, std::string(t)));
    } else {
      records.push_back(ToolRecordData::of(RecordKind::kRawLine, std::string(t)));
    }
  }
  return records;
}

std::optional<std::pair<char, std::string>> parse_simple_status_path(std::string_view t) {
  const log::Span span("parse_simple_status_path");
  std::size_t cut = 0;
  while (cut < t.size()) {
    // decode_at moves `next` past one code point while `cut` stays at its start, so on the break
    // `cut` is the byte where the white space begins.
    std::size_t next = cut;
    if (text::is_unicode_whitespace(text::decode_at(t, next))) break;
    cut = next;
  }
  // Without any white space there is a lone word or an empty line, and so no path to pair with a
  // code.
  if (cut == t.size()) return std::nullopt;
  const std::string_view word = t.substr(0, cut);
  // "MM src/a.c" passes and gives 'M' with "src/a.c", since only the first character of the code
  // is returned. "Merge done" fails on length, and a line that begins with white space fails on
  // the empty word.
  if (word.empty() || word.size() > 2 || !std::all_of(word.begin(), word.end(), is_status_char)) return std::nullopt;
  return std::pair{word.front(), std::string(text::trim_start(t.substr(cut)))};
}

std::optional<std::pair<char, std::string>> parse_status_word_and_path(std::string_view t) {
  const log::Span span("parse_status_word_and_path");
  struct Word {
    std::string_view word;
    char status;
  };
  static constexpr std::array<Word, 5> kWords{
      {{"modified:", 'M'}, {"added:", 'A'}, {"removed:", 'D'}, {"deleted:", 'D'}, {"renamed:", 'R'}}};
  for (const Word& w : kWords) {
    if (!istarts_with(t, w.word)) continue;
    const std::string_view path = text::trim(t.substr(w.word.size()));
    // A label with nothing after it, such as "Added:", is no entry. read_generic_status then
    // offers it to `extra` and otherwise keeps it as a raw line, because its colon rules out a
    // bare path.
    if (path.empty()) return std::nullopt;
    return std::pair{w.status, std::string(path)};
  }
  return std::nullopt;
}

std::vector<ToolRecordData> read_generic_status(std::string_view text,
                                                std::initializer_list<std::string_view> prefixes, LineHook extra) {
  std::vector<ToolRecordData> records;
  for (const ToolLine& line : diff_tool_lines(text)) {
    // A darcs hunk's header keeps its line number, and its changed lines stay code.
    if (line.where != HunkTracker::Line::kOther) {
      records.push_back(ToolRecordData::of(RecordKind::kDiffLine, std::string(line.raw)));
      continue;
    }
    const std::string_view t = line.t;
    if (text::starts_with_any(text::to_ascii_lower(t), prefixes)) continue;
    auto entry = parse_simple_status_path(t);
    // The two forms do not compete: "modified:" is longer than a two-character code, so the first
    // parser refuses it and the word table gets its turn.
    if (!entry) entry = parse_status_word_and_path(t);
    if (entry) {
      records.push_back(ToolRecordData::path_entry(entry->first, std::move(entry->second)));
      continue;
    }
    if (extra != nullptr) {
      if (auto record = extra(t)) {
        records.push_back(std::move(*record));
        continue;
      }
    }
    if (is_bare_path(t)) {
      records.push_back(ToolRecordData::path_entry(std::nullopt, std::string(t)));
    } else {
      records.push_back(ToolRecordData::of(RecordKind::kRawLine, std::string(t)));
    }
  }
  return records;
}

std::string collapse_inline_whitespace(std::string_view text) {
  const log::Span span("collapse_inline_whitespace");
  return text::collapse_whitespace(text);
}

std::string replace_every(std::string text, std::string_view from, std::string_view to) {
  // The search resumes after the inserted text, so replacing "a" by "aa" ends, and matches formed
  // by a replacement are not taken up again: "aa" to "a" turns "aaaa" into "aa". `from` must not
  // be empty, since an empty string is found at each position and the loop would not end.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Unlike tool_lines, this gives up the untrimmed form, so a caller that needs indentation cannot
// use it.
std::vector<std::string_view> trimmed_content_lines(std::string_view text) {
  std::vector<std::string_view> out;
  for (std::string_view line : text::lines(text, text::LineBreaks::kLf)) {
    line = text::trim(line);
    if (!line.empty()) out.push_back(line);
  }
  return out;
}

std::string_view below_first_line(std::string_view text) {
  // Leading blank lines go first, so that the LF found next ends the command line: "\n\ncmd st\n
  // M a\n" gives "  M a\n". What follows is not trimmed and keeps its indentation and final LF.
  const std::string_view rest = text::trim_start(text);
  const std::size_t end = rest.find('\n');
  return end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
}

}  // namespace brevitron::vcs_kit

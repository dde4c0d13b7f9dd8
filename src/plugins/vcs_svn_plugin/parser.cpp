/*
 * Turns the text of svn log and svn diff into lists of VcsRecord values, and holds line functions
 * such as the path, status and size-of-change tests that other parsers can share. The log parser
 * walks trimmed lines with a small state machine and folds the message lines it gathers into the
 * record of their header. The diff parser copies tracked hunk lines as printed and offers the
 * other lines to a chain of readers, where the first match wins. Readers signal a shape they don't
 * know with an empty optional, so the next one can try. Rendering is a separate, later step on the
 * finished records.
 */
#include "plugins/vcs_svn_plugin/parser.hpp"

#include "core/text/ascii.hpp"
#include "core/text/lines.hpp"
#include "core/text/split.hpp"
#include "core/text/whitespace.hpp"
#include "plugins/vcs_parser_kit/hunks.hpp"
#include "plugins/vcs_svn_plugin/parser_lines.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>

namespace brevitron::vcs_svn {
namespace detail {

}  // namespace detail


namespace {

bool looks_like_weekday(std::string_view word) {
  static constexpr std::array<std::string_view, 7> kDays = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
  return std::find(kDays.begin(), kDays.end(), word) != kDays.end();
}

// Months count from 1, so "Mar" at index 2 gives 3. 0 stands for "not a month", which the caller
// must test before it prints the number. The match is exact, so "mar" and "March" give 0 too.
int month_number(std::string_view word) {
  static constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const auto it = std::find(kMonths.begin(), kMonths.end(), word);
  return it == kMonths.end() ? 0 : static_cast<int>(it - kMonths.begin()) + 1;
}

bool looks_like_time_token(std::string_view word) {
  // The limit of 4 lets a surplus part show up: "09:30:15" gives three parts, while "09:30:15:00"
  // gives four and is refused. Only the digit shape is tested, so "99:99:99" passes.
  const std::vector<std::string_view> parts = text::split_n(word, ':', 4);
  return parts.size() == 3 && std::all_of(parts.begin(), parts.end(), [](std::string_view part) {
           return part.size() == 2 && text::is_ascii_digits(part);
         });
}

// Pads to at least two digits, 3 to "03". Longer numbers are not cut.
std::string two_digits(std::uint64_t value) {
  std::string out = std::to_string(value);
  if (out.size() < 2) out.insert(out.begin(), '0');
  return out;
}

// "Fri Mar 1 09:30:15 2024 +0100" -> "2024-03-01 09:30:15"; nothing for any other shape.
std::optional<std::string> compact_weekday_date(const std::vector<std::string_view>& words) {
  // Five words are required even when the weekday is missing, because with a weekday the year is
  // read from words[4]. "Mar 1 09:30:15 2024" has only four words and is refused.
  if (words.size() < 5) return std::nullopt;
  // Index of the month word. A leading weekday shifts the month, day, time and year by one; the
  // words after the year, such as a zone, are never read.
  const std::size_t i = looks_like_weekday(words[0]) ? 1 : 0;
  const int month = month_number(words[i]);
  const std::optional<std::uint64_t> day = detail::parse_u64(words[i + 1]);
  // The day only has to be a number that fits 32 bits; it is not checked against the month's
  // length.
  if (month == 0 || !day || *day > std::numeric_limits<std::uint32_t>::max() || !looks_like_time_token(words[i + 2]) ||
      words[i + 3].size() != 4 || !text::is_ascii_digits(words[i + 3])) {
    return std::nullopt;
  }
  std::string out(words[i + 3]);
  out += '-';
  out += two_digits(static_cast<std::uint64_t>(month));
  out += '-';
  out += two_digits(*day);
  out += ' ';
  out += words[i + 2];
  return out;
}

// The last word of `prefix_text` as a number, or 0.
std::uint64_t number_before(std::string_view collapsed, std::string_view lowered, std::string_view phrase, bool& found) {
  // The position is found in the lower-case copy but used to cut the original, so both must have
  // the same length byte for byte. In "3 files changed, 12 insertions(+)" the text before "
  // insertions(+)" ends with "12", which is the result. `found` stays untouched on failure, which
  // lets the caller tell a real 0 from a missing number.
  const std::size_t at = lowered.find(phrase);
  if (at == std::string_view::npos) return 0;
  const std::vector<std::string_view> words = text::split_whitespace(collapsed.substr(0, at));
  if (words.empty()) return 0;
  const auto value = detail::parse_u64(words.back());
  if (!value) return 0;
  found = true;
  return *value;
}

std::uint64_t count_before(std::string_view collapsed, std::string_view lowered, std::string_view one,
                           std::string_view many) {
  // The singular form is tried first and can't match inside the plural, because the "s" stands
  // before the "(". When neither phrase is there the result is 0, so a summary without deletions
  // is shown with "-0".
  bool found = false;
  const std::uint64_t value = number_before(collapsed, lowered, one, found);
  if (found) return value;
  return number_before(collapsed, lowered, many, found);
}

// Appends " | CM:" and the gathered message to the pending header's record.
void flush_message(std::vector<VcsRecord>& records, std::optional<std::size_t> pending,
                   std::vector<std::string>& message) {
  // Appends to an existing record instead of adding one, so the message stands on the header's
  // line, ahead of the changed paths that follow as records of their own. `pending` is an index
  // and not a pointer because the vector may reallocate while it grows. Clearing the message makes
  // a second call harmless.
  if (message.empty()) return;
  if (pending) {
    std::string& text = records[*pending].mutable_text();
    text += " | CM:";
    text += vcs_kit::join(message, " ");
  }
  message.clear();
}

// Both kinds render as the bare line; only the kind stored in the record differs.
void push_standalone(std::vector<VcsRecord>& records, std::string_view line) {
  if (looks_like_vcs_path(line)) {
    records.push_back(VcsRecord::status(std::nullopt, std::string(line)));
  } else {
    records.push_back(VcsRecord::message(std::string(line)));
  }
}

// Also true for an empty line, so callers have to check the length themselves.
bool only_dashes_and_equals(std::string_view line) {
  return std::all_of(line.begin(), line.end(), [](char c) { return c == '-' || c == '='; });
}

}  // namespace

// Appends to `out` without clearing it and adds no line break. Only a status character and a label
// get decoration: 'M' with "a.c" gives "M a.c", and label "Path" with "src" gives "[Path] src".
void VcsRecord::render_to(std::string& out) const {
  switch (kind_) {
    case Kind::kStatus:
      if (status_) {
        out += *status_;
        out += ' ';
      }
      out += text_;
      return;
    case Kind::kLabeledLine:
      out += '[';
      out += label_;
      out += "] ";
      out += text_;
      return;
    default:
      out += text_;
  }
}

std::string VcsRecord::render() const {
  std::string out;
  render_to(out);
  return out;
}

namespace {

// The value without its seconds ("09:30:15" -> "09:30"); only the last ":" is looked at.
std::string strip_seconds(std::string_view value) {
  const std::size_t colon = value.rfind(':');
  if (colon != std::string_view::npos && value.size() - colon >= 3 && text::is_ascii_digits(value.substr(colon + 1, 2))) {
    return std::string(value.substr(0, colon));
  }
  return std::string(value);
}

}  // namespace

// Dates of log headers lose their zone, fraction and seconds; a weekday date keeps its seconds.
std::string compact_log_date_value(std::string_view date) {
  // Cuts the readable date that svn log puts in brackets, so "2024-03-01 09:30:15 +0100 (Fri, 01
  // Mar 2024)" goes on as "2024-03-01 09:30:15 +0100". It has to go first, since the zone tests
  // below search from the end of the text.
  if (const std::size_t paren = date.find(" ("); paren != std::string_view::npos) date = date.substr(0, paren);
  date = text::trim(date);
  if (auto weekday = compact_weekday_date(text::split_whitespace(date))) return *weekday;
  std::string_view value = date;
  // The ISO form of the XML log: "2024-03-01T09:30:15.123456Z" loses the "Z", then the fraction,
  // then the seconds, and ends as "2024-03-01T09:30". The fraction is cut only when digits alone
  // follow the last dot.
  if (date.ends_with('Z')) {
    const std::string_view body = date.substr(0, date.size() - 1);
    const std::size_t dot = body.rfind('.');
    value = body;
    if (dot != std::string_view::npos && text::is_ascii_digits(body.substr(dot + 1))) value = body.substr(0, dot);
    return strip_seconds(value);
  }
  // Cuts happen only past the date and time, so a date's own "-" never counts.
  constexpr std::size_t kMinCut = 16;
  // A zone is looked for as a space and a sign. In "2024-03-01 09:30:15 -0500" the " -" stands at
  // 19, past the limit of 16, so the date and time stay whole.
  if (const std::size_t plus = date.rfind(" +"); plus != std::string_view::npos) {
    value = text::trim(date.substr(0, plus));
  } else if (const std::size_t minus = date.rfind(" -"); minus != std::string_view::npos && minus >= kMinCut) {
    value = text::trim(date.substr(0, minus));
  }
  if (const std::size_t dot = value.rfind('.'); dot != std::string_view::npos && dot >= kMinCut) {
    value = value.substr(0, dot);
  }
  return strip_seconds(value);
}

// Splits at the first whitespace and accepts the row only when the first word is a known status
// code. The path is everything after the gap, inner spaces included. A line that starts with
// whitespace has an empty code and is refused.
std::optional<std::pair<char, std::string>> parse_simple_status_path(std::string_view line) {
  const auto space = std::find_if(line.begin(), line.end(), text::is_ascii_whitespace);
  if (space == line.end()) return std::nullopt;
  const std::string_view token = line.substr(0, static_cast<std::size_t>(space - line.begin()));
  std::string_view path = line.substr(token.size());
  while (!path.empty() && text::is_ascii_whitespace(path.front())) path.remove_prefix(1);
  // Must stay ahead of the tests below, which read token[0].
  if (token.empty() || path.empty()) return std::nullopt;
  constexpr std::string_view kStatusChars = "!?ACDIMR~";
  const auto is_status = [&](char c) { return kStatusChars.find(c) != std::string_view::npos; };
  // Three shapes pass: one status character, two of them, or "R" or "C" followed by digits such as
  // "R100". Only the first character is returned, so "MM a.c" gives 'M' and "a.c".
  const bool accepted = (token.size() == 1 && is_status(token[0])) ||
                        (token.size() == 2 && is_status(token[0]) && is_status(token[1])) ||
                        ((token[0] == 'R' || token[0] == 'C') && text::is_ascii_digits(token.substr(1)));
  if (!accepted) return std::nullopt;
  return std::pair<char, std::string>{token[0], std::string(path)};
}

// A cheap first test that only looks for typical phrases. compact_diff_stat_line does the real
// reading and may still return the line with nothing but its whitespace collapsed.
bool looks_like_diff_stat_line(std::string_view line) {
  return line.contains(" | ") || line.ends_with("files changed") || line.ends_with("file changed") ||
         line.contains("insertion(+)") || line.contains("insertions(+)") || line.contains("deletion(-)") ||
         line.contains("deletions(-)");
}

std::string compact_diff_stat_line(std::string_view line) {
  const std::string collapsed = collapse_inline_whitespace(line);
  // A file row: "src/a.c | 12 +++---" becomes "src/a.c:12", dropping the graph. If no number
  // follows the bar, as in "a.png | Bin", the line falls through to the summary test.
  if (const std::size_t bar = collapsed.find('|'); bar != std::string::npos) {
    const std::string_view left = text::trim(std::string_view(collapsed).substr(0, bar));
    const std::string_view right = text::trim(std::string_view(collapsed).substr(bar + 1));
    const std::vector<std::string_view> words = text::split_whitespace(right);
    // words.front() is read only after `right` proves non-empty; the order of the tests matters.
    if (!left.empty() && !right.empty() && text::is_ascii_digits(words.front())) {
      std::string out(left);
      out += ':';
      out += words.front();
      return out;
    }
  }
  const std::string lowered = text::to_ascii_lower(collapsed);
  if (lowered.contains("file changed") || lowered.contains("files changed")) {
    const std::vector<std::string_view> words = text::split_whitespace(collapsed);
    // The summary row: "3 files changed, 12 insertions(+), 4 deletions(-)" becomes "3 files
    // changed +12 -4". Without a leading number the collapsed line is returned.
    if (const auto files = words.empty() ? std::nullopt : detail::parse_u64(words.front())) {
      const std::uint64_t added = count_before(collapsed, lowered, " insertion(+)", " insertions(+)");
      const std::uint64_t removed = count_before(collapsed, lowered, " deletion(-)", " deletions(-)");
      return std::to_string(*files) + (*files == 1 ? " file" : " files") + " changed +" + std::to_string(added) +
             " -" + std::to_string(removed);
    }
  }
  return collapsed;
}

std::optional<std::string> compact_svn_schedule(std::string_view value) {
  value = text::trim(value);
  if (value.empty() || detail::iequals(value, "normal")) return std::nullopt;
  return std::string(value);
}

// Exactly one colon is allowed, so "09:30:15" fails. The digits are not range checked.
// SvnListParser uses this to tell a time column from an author or a size.
bool looks_like_hhmm_token(std::string_view token) {
  const std::size_t colon = token.find(':');
  if (colon == std::string_view::npos || token.find(':', colon + 1) != std::string_view::npos) return false;
  const std::string_view hours = token.substr(0, colon);
  const std::string_view minutes = token.substr(colon + 1);
  return hours.size() == 2 && minutes.size() == 2 && text::is_ascii_digits(hours) && text::is_ascii_digits(minutes);
}

void push_compact_raw_line(std::vector<VcsRecord>& records, const std::vector<std::string>& parts) {
  std::string out;
  bool any = false;
  for (const std::string& part : parts) {
    // Blank parts are skipped before the separator is written, so no " | " is left without text on
    // one side. `any` also keeps a list of blank parts from adding an empty record.
    if (text::trim(part).empty()) continue;
    if (any) out += " | ";
    out += part;
    any = true;
  }
  if (any) records.push_back(VcsRecord::line(std::move(out)));
}

std::optional<std::string> extract_svn_cmd_target(std::string_view text, std::string_view prefix) {
  for (std::string_view raw : text::lines(text, text::LineBreaks::kLf)) {
    const std::string_view line = text::trim(raw);
    if (line.empty()) continue;
    // The first non-blank line decides alone; a later command line is not searched for. For "svn
    // update trunk" with the prefix "svn update" the result is "trunk", and a command without
    // further words gives nothing.
    if (!text::starts_with_lower_ascii(line, prefix)) return std::nullopt;
    const std::vector<std::string_view> words = text::split_whitespace(line.substr(prefix.size()));
    if (words.empty()) return std::nullopt;
    return std::string(words.back());
  }
  return std::nullopt;
}

// With the prefix "Updated to revision ", the line "Updated to revision 1234." is cut to "1234."
// and then "1234", giving "r1234". An "r" already there is removed first so that it is not
// doubled. Other characters among the digits refuse the line.
std::optional<std::string> parse_svn_revision_line(std::string_view line, std::string_view prefix) {
  if (!line.starts_with(prefix)) return std::nullopt;
  std::string_view rest = text::trim(line.substr(prefix.size()));
  while (rest.ends_with('.')) rest.remove_suffix(1);
  rest = text::trim(rest);
  if (rest.empty()) return std::nullopt;
  if (rest.starts_with('r')) rest.remove_prefix(1);
  if (!std::all_of(rest.begin(), rest.end(), [](char c) { return text::is_ascii_digit(c); })) return std::nullopt;
  return "r" + std::string(rest);
}

// A guess from the text alone; the file system is never asked. The refusals come first, so a URL,
// an address with "@" or code such as "f(a/b)" is turned down before its slash could make it a
// path. Surrounding double quotes are ignored.
bool looks_like_vcs_path(std::string_view text) {
  std::string_view t = text;
  while (t.starts_with('"')) t.remove_prefix(1);
  while (t.ends_with('"')) t.remove_suffix(1);
  if (t.contains("@") || t.starts_with("http://") || t.starts_with("https://")) return false;
  if (t.find_first_of("();=<>") != std::string_view::npos) return false;
  static constexpr std::array<std::string_view, 8> kDomainWords = {".com", ".org", ".net", ".io",
                                                                   ".edu", ".gov", ".mil", ".int"};
  // Compares the whole text, so only a bare ".com" is refused here. Without this it would pass the
  // tests below, having a dot and letters.
  if (std::any_of(kDomainWords.begin(), kDomainWords.end(),
                  [&](std::string_view word) { return detail::iequals(t, word); })) {
    return false;
  }
  if (t.find_first_of("/\\") != std::string_view::npos) return true;
  if (t.ends_with(".rs") || t.ends_with(".md") || t.ends_with(".lock")) return true;
  // A dot counts only in a single word that also has a letter: "main.c" passes, "1.2.3" doesn't.
  if (t.find_first_of(" \t") == std::string_view::npos && t.contains(".") &&
      std::any_of(t.begin(), t.end(), text::is_ascii_letter)) {
    return true;
  }
  return t.starts_with('.');
}

// `pending` is the index of the last header's record and `message` holds the lines waiting for it.
// `in_paths` is on from "Changed paths:" until a rule line, a header or an ordinary line read
// outside the list turns it off. `in_message` turns on at the first header and stays on, so lines
// before that header become records of their own, while later text is gathered as message.
std::optional<VcsDocument> SvnLogParser::parse(std::string_view text) const {
  std::vector<VcsRecord> records;
  std::vector<std::string> message;
  std::optional<std::size_t> pending;
  bool in_paths = false;
  bool in_message = false;

  const auto other_line = [&](std::string_view line) {
    if (in_message) {
      message.emplace_back(line);
      in_paths = false;
    } else {
      push_standalone(records, line);
      in_paths = false;
      in_message = false;
    }
  };
  const auto header = [&](std::string_view line) {
    // The gathered lines belong to the previous header, so they are written before `pending` moves
    // on to a new one.
    flush_message(records, pending, message);
    // "r1234 | alice | 2024-03-01 09:30:15 +0100 | 1 line" gives four parts, of which the first
    // three are used. The "r" is cut here and put back below, and the record reads "r1234 | alice
    // | 2024-03-01 09:30".
    const std::vector<std::string_view> parts = text::split_n(line.substr(1), '|', std::numeric_limits<std::size_t>::max());
    if (parts.size() >= 3) {
      const std::string_view revision = text::trim(parts[0]);
      const std::string_view author = text::trim(parts[1]);
      const std::string_view date = text::trim(parts[2]);
      if (!revision.empty() && !author.empty() && !date.empty()) {
        // Taken before push_back, so it is the index the new record is about to get.
        pending = records.size();
        std::string out = "r";
        out += revision;
        out += " | ";
        out += author;
        out += " | ";
        out += compact_log_date_value(date);
        records.push_back(VcsRecord::line(std::move(out)));
        in_paths = false;
        in_message = true;
        return;
      }
    }
    // The line merely began with "r", for example a message line "remove old code", and is treated
    // like any other text.
    other_line(line);
  };

  detail::for_each_trimmed_line(text, [&](std::string_view line) {
    if (line.size() >= 4 && line.starts_with("----")) {
      // A rule of dashes between entries is dropped and ends the path list. The message is not
      // written here; that waits for the next header or the end of the text.
      if (std::all_of(line.begin(), line.end(), [](char c) { return c == '-'; })) {
        in_paths = false;
      } else {
        records.push_back(VcsRecord::line(std::string(line)));
      }
      return;
    }
    if (detail::iequals(line, "changed paths:")) {
      in_paths = true;
      return;
    }
    if (in_paths) {
      // A path row such as "M /trunk/a.c": one letter, then a path that starts with "/". Reading
      // line[0] relies on the walker passing non-empty lines only.
      if (text::is_ascii_letter(line[0])) {
        const std::string_view rest = text::trim_start(line.substr(1));
        if (!rest.empty() && rest.starts_with('/')) {
          records.push_back(VcsRecord::status(line[0], std::string(rest)));
          return;
        }
      }
      // Message text that directly follows the path list lands here, since it isn't a path row.
      // Lines opening with "(" are dropped, and lines opening with "r" go on to the header test so
      // that a new entry is not missed.
      if (!line.starts_with('r')) {
        if (in_message && !line.starts_with('(')) message.emplace_back(line);
        return;
      }
    }
    if (line.starts_with('r')) {
      header(line);
    } else {
      other_line(line);
    }
  });
  // No header follows the last entry, so its message has to be written here.
  flush_message(records, pending, message);
  return vcs_kit::doc_if_any(VcsDocKind::kLog, std::move(records));
}

namespace {

// The "Index:" sections of svn diff: an "Index:" line opens a file's section,
// whose pair of name lines says nothing new, and rule lines go. True when the
// line was taken.
bool read_section_line(std::string_view line, bool& in_file_section, std::vector<VcsRecord>& records) {
  // Rule lines of three or more characters are taken and vanish. Shorter ones, such as "--", are
  // handed back for the other readers.
  if (only_dashes_and_equals(line)) return line.size() >= 3;
  if (line.starts_with("Index: ")) {
    records.push_back(VcsRecord::line("DIFF:" + std::string(text::trim(line.substr(7)))));
    in_file_section = true;
    return true;
  }
  // Taken without a record, because the "DIFF:" line already names the file. Outside an "Index:"
  // section the same lines are the only mention of the name, and file_header_record keeps them.
  return in_file_section && line.size() > 3 && (line.starts_with("--- ") || line.starts_with("+++ "));
}

// A file's header lines, kept as they are (file names cut at their TAB); a hunk header ends the file's section.
std::optional<VcsRecord> file_header_record(std::string_view line, bool& in_file_section) {
  if (line.size() == 1) return std::nullopt;
  if (line.starts_with("@@")) {
    in_file_section = false;
    return VcsRecord::hunk_header(std::string(line));
  }
  if (text::starts_with_any(line, {"index ", "new file mode ", "deleted file mode ", "old mode ", "new mode ",
                                   "similarity index ", "rename from ", "rename to ", "Binary files "})) {
    return VcsRecord::line(std::string(line));
  }
  if (text::starts_with_any(line, {"--- ", "+++ ", "*** "})) {
    // "--- a.c", a TAB and "(revision 12)" become "--- a.c". Without a TAB, find returns npos and
    // the whole line is kept.
    return VcsRecord::line(std::string(line.substr(0, line.find('\t'))));
  }
  return std::nullopt;
}

// Any other line: a line of code outside a counted hunk, a stat line, a path or the line itself.
VcsRecord loose_diff_record(std::string_view raw, std::string_view line) {
  // Tests the untrimmed text, because the first column marks context, added and removed lines and
  // trimming would lose it. Lines that start like file names are left for the tests below.
  if (!raw.empty() && (raw[0] == ' ' || raw[0] == '+' || raw[0] == '-') && !line.starts_with("+++") &&
      !line.starts_with("---")) {
    return VcsRecord::hunk_line(std::string(raw));
  }
  // Must come before the path test: "src/a.c | 12 ++" contains a slash and would otherwise be kept
  // whole as a path.
  if (looks_like_diff_stat_line(line)) return VcsRecord::stat_line(compact_diff_stat_line(line));
  if (looks_like_vcs_path(line)) return VcsRecord::status(std::nullopt, std::string(line));
  return VcsRecord::line(std::string(line));
}

}  // namespace

// The order of the readers matters. Lines the hunk tracker claims are copied first, so code that
// looks like a status row or a rule can't be rewritten. Section lines follow, then status rows,
// then file headers, and loose_diff_record takes whatever is left, so it must stay last.
std::optional<VcsDocument> SvnDiffParser::parse(std::string_view text) const {
  std::vector<VcsRecord> records;
  bool in_file_section = false;
  for (const vcs_kit::ToolLine& tool_line : vcs_kit::diff_tool_lines(text)) {
    // A hunk's header and code lines are kept exactly as printed, blank context lines included.
    if (tool_line.where != vcs_kit::HunkTracker::Line::kOther) {
      // A hunk ends the "Index:" section, so name lines after it are kept until the next "Index:"
      // line.
      in_file_section = false;
      records.push_back(tool_line.where == vcs_kit::HunkTracker::Line::kHeader
                            ? VcsRecord::hunk_header(std::string(tool_line.raw))
                            : VcsRecord::hunk_line(std::string(tool_line.raw)));
      continue;
    }
    const std::string_view line = tool_line.t;
    if (read_section_line(line, in_file_section, records)) continue;
    if (auto status = parse_simple_status_path(line)) {
      records.push_back(VcsRecord::status(status->first, std::move(status->second)));
    } else if (auto header = file_header_record(line, in_file_section)) {
      records.push_back(std::move(*header));
    } else {
      records.push_back(loose_diff_record(tool_line.raw, line));
    }
  }
  return vcs_kit::doc_if_any(VcsDocKind::kDiff, std::move(records));
}

}  // namespace brevitron::vcs_svn

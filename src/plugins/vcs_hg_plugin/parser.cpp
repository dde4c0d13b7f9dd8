/*
 * Reads Mercurial output into lists of records and renders them in short form. Changeset listings
 * go through changeset_doc, which joins the fields of a changeset into one line such as
 * "CH:12:0a1b BR:stable OW:@ann"; a log in one-line style takes its own path through
 * parse_one_line_log. The diff parser keeps hunks as printed and shortens the headers around them.
 * Fields wait in a pending list that must be flushed before another record is added, or the output
 * loses the order of the text. No state survives from one call to the next.
 */
#include "plugins/vcs_hg_plugin/parser.hpp"

#include "core/text/ascii.hpp"
#include "core/text/lines.hpp"
#include "core/text/unicode.hpp"
#include "core/text/utf8.hpp"
#include "core/text/whitespace.hpp"
#include "plugins/vcs_hg_plugin/parser_lines.hpp"
#include "plugins/vcs_parser_kit/hunks.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>

namespace brevitron::vcs_hg {
namespace detail {

// An empty rest is not the same as no result: the first means that the prefix stood alone, the
// second that it was absent. The prefix is compared with case.
std::optional<std::string_view> rest_after(std::string_view line, std::string_view prefix) {
  if (!line.starts_with(prefix)) return std::nullopt;
  return text::trim(line.substr(prefix.size()));
}

std::optional<std::string_view> rest_without_stops(std::string_view line, std::string_view prefix) {
  std::optional<std::string_view> rest = rest_after(line, prefix);
  if (!rest) return std::nullopt;
  while (rest->ends_with('.')) rest->remove_suffix(1);
  // A rest made of stops alone counts as nothing, so "x ..." after the prefix "x " gives no
  // result, while "x done..." gives "done".
  if (rest->empty()) return std::nullopt;
  return rest;
}

VcsRecord path_or_line(std::string_view line) {
  // A status entry without a status letter is rendered as the bare path.
  if (looks_like_vcs_path(line)) return VcsRecord::status(std::nullopt, std::string(line));
  return VcsRecord::line(std::string(line));
}

}  // namespace detail


namespace {

// Where the first character that is not white space begins; the text's size when there is none.
std::size_t skip_whitespace(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    // decode_at moves `pos` past the character, so its start has to be saved first.
    const std::size_t at = pos;
    if (!text::is_unicode_whitespace(text::decode_at(text, pos))) return at;
  }
  return text.size();
}

// The first word of `text` (after leading white space). A view into `text`.
std::string_view first_word(std::string_view text) {
  const std::size_t start = skip_whitespace(text);
  std::size_t pos = start;
  while (pos < text.size()) {
    const std::size_t at = pos;
    // The word ends where the white space begins, hence `at` and not `pos`, which is already
    // beyond it.
    if (text::is_unicode_whitespace(text::decode_at(text, pos))) return text.substr(start, at - start);
  }
  return text.substr(start);
}

// Whether the first word of `text` is "<digits>:<hex digits>". Reads no further than
// that word's end, so scanning a text full of markers stays linear.
bool first_word_is_revision(std::string_view text) {
  const std::size_t start = skip_whitespace(text);
  std::size_t i = start;
  while (i < text.size() && text::is_ascii_digit(text[i])) ++i;
  // Covers a missing number, a text that ends after the digits, and a missing colon.
  if (i == start || i == text.size() || text[i] != ':') return false;
  // Steps over the colon and marks where the hash starts, so that an empty hash can be told below.
  const std::size_t node = ++i;
  while (i < text.size() && text::is_ascii_hex(text[i])) ++i;
  if (i == node) return false;
  if (i == text.size()) return true;
  std::size_t after = i;
  // White space must follow the hash: "12:0a1b" at the end or before a blank is a revision,
  // "12:0a1z" is not.
  return text::is_unicode_whitespace(text::decode_at(text, after));
}

// Text before the first TAB, or the first two words of a "--- "/"+++ " name line.
std::string name_line_head(std::string_view line) {
  const std::size_t tab = line.find('\t');
  // With a tab the name may contain blanks and is kept whole. Without one, the date that follows
  // the name is cut by keeping two words: "--- a/x.c Mon Mar" becomes "--- a/x.c".
  if (tab != std::string_view::npos) return std::string(line.substr(0, tab));
  const std::vector<std::string_view> words = text::split_whitespace(line);
  if (words.size() < 2) return std::string(line);
  return fmt::format("{} {}", words[0], words[1]);
}

// Joins the collected pieces with blanks into one record and empties the list for the next
// changeset. It does nothing on an empty list, so callers may flush at any point.
void flush_pending(std::vector<std::string>& pending, std::vector<VcsRecord>& records) {
  if (pending.empty()) return;
  std::string joined;
  for (const std::string& piece : pending) {
    if (!joined.empty()) joined += ' ';
    joined += piece;
  }
  records.push_back(VcsRecord::line(std::move(joined)));
  pending.clear();
}

// A field line of an open changeset as its short piece, or nothing for any other line.
std::optional<std::string> changeset_field_piece(std::string_view line) {
  if (auto v = strip_hg_field_prefix(line, "branch:")) return "BR:" + std::string(*v);
  if (auto v = strip_hg_field_prefix(line, "user:")) return "OW:" + extract_hg_author(*v);
  if (auto v = strip_hg_field_prefix(line, "tag:")) return "tag:" + std::string(*v);
  if (auto v = strip_hg_field_prefix(line, "date:")) {
    // A date in another format is kept as it was written.
    return "DT:" + compact_hg_date_value(*v).value_or(std::string(*v));
  }
  if (auto v = strip_hg_field_prefix(line, "summary:")) return "CM:" + std::string(*v);
  if (auto v = strip_hg_field_prefix(line, "parent:")) return "parent:" + std::string(*v);
  if (auto v = strip_hg_field_prefix(line, "bookmark:")) return "bookmark:" + std::string(*v);
  return std::nullopt;
}

// A line outside a changeset: diff headers shortened, bare paths as status entries.
VcsRecord classify_loose_line(std::string_view line) {
  if (line.starts_with("diff -r ")) {
    const std::vector<std::string_view> words = text::split_whitespace(line);
    // There is at least one word, as the line starts with "diff", so back() is valid. If the last
    // word is no path, the line falls through to the tests below and is kept whole.
    const std::string_view last = text::trim(words.back());
    if (looks_like_vcs_path(last)) return VcsRecord::line("DIFF://" + std::string(last));
  } else if (line.starts_with("--- ") || line.starts_with("+++ ")) {
    return VcsRecord::line(name_line_head(line));
  }
  // A colon marks a message such as "abort: ..." and the length limit excludes long text, so
  // neither is taken for a bare path.
  if (looks_like_vcs_path(line) && !line.contains(":") && line.size() <= detail::kMaxBarePathBytes) {
    return VcsRecord::status(std::nullopt, std::string(line));
  }
  return VcsRecord::line(std::string(line));
}

// One line of a log in one-line style: its first word, the remaining head, and the author and date
// from the closing brackets. An empty string means the line did not have that part.
struct OneLineRow {
  std::string first;
  std::string rest;
  std::string author;
  std::string date;
};

// The bracketed branch of a templated head spelled out: '7 abc [stable] fix' -> '7 abc  stable fix'.
std::string unbracket_head(std::string_view head) {
  const std::size_t open = head.find('[');
  if (open == std::string_view::npos) return std::string(head);
  const std::size_t close = head.find(']', open + 1);
  if (close == std::string_view::npos) return std::string(head);
  // A second opening bracket inside the first makes the pair ambiguous, so the head stays as it
  // is.
  if (head.substr(open + 1, close - open - 1).find('[') != std::string_view::npos) return std::string(head);
  const std::string_view before = head.substr(0, open);
  const std::string_view inside = head.substr(open + 1, close - open - 1);
  const std::string_view after = text::trim_start(head.substr(close + 1));
  if (after.empty()) return fmt::format("{} {}", before, inside);
  // `before` still ends in its own blank, which is why the result can hold two blanks in a row.
  return fmt::format("{} {} {}", before, inside, after);
}

OneLineRow read_one_line_row(std::string_view line) {
  // The last " (" is used, so brackets inside the subject stay with it. "7 abc [stable] tidy (ann,
  // today)" gives the author "ann", the date "today", first "7" and rest "abc  stable tidy".
  const std::size_t open = line.rfind(" (");
  if (open == std::string_view::npos) return {std::string(line), "", "", ""};
  std::string_view inner = line.substr(open + 2);
  while (inner.ends_with(')')) inner.remove_suffix(1);
  OneLineRow row;
  const std::size_t comma = inner.find(", ");
  if (comma != std::string_view::npos) {
    row.author = std::string(text::trim(inner.substr(0, comma)));
    row.date = std::string(text::trim(inner.substr(comma + 2)));
  } else {
    // With no comma the whole bracket is the author and the date stays empty.
    row.author = std::string(inner);
  }
  const std::string head = unbracket_head(line.substr(0, open));
  const std::size_t blank = head.find(' ');
  if (blank == std::string::npos) {
    row.first = head;
  } else {
    row.first = head.substr(0, blank);
    row.rest = std::string(text::trim_start(std::string_view(head).substr(blank + 1)));
  }
  return row;
}

std::string join_nonempty(std::string_view a, std::string_view b, std::string_view separator) {
  if (a.empty()) return std::string(b);
  if (b.empty()) return std::string(a);
  std::string out(a);
  out += separator;
  out += b;
  return out;
}

// True when some row has a non-empty `field` and all non-empty ones are equal.
bool one_shared_value(const std::vector<OneLineRow>& rows, std::string OneLineRow::*field) {
  const std::string* shared = nullptr;
  for (const OneLineRow& row : rows) {
    const std::string& value = row.*field;
    if (value.empty()) continue;
    if (shared == nullptr) {
      shared = &value;
    } else if (*shared != value) {
      return false;
    }
  }
  return shared != nullptr;
}

const std::string& first_nonempty(const std::vector<OneLineRow>& rows, std::string OneLineRow::*field) {
  for (const OneLineRow& row : rows) {
    if (!(row.*field).empty()) return row.*field;
  }
  // Needs at least one row; parse_one_line_log returns before this point when there are none.
  return rows.front().*field;
}

std::optional<VcsDocument> parse_one_line_log(std::string_view text) {
  std::vector<OneLineRow> rows;
  for (std::string_view raw : text::lines(text, text::LineBreaks::kLf)) {
    const std::string_view line = vcs_kit::without_trailing_crs(raw);
    // The command line is no row of the log, so it must not reach the comparison of authors and
    // dates.
    if (line.starts_with("hg log") || text::is_blank(line)) continue;
    rows.push_back(read_one_line_row(text::trim(line)));
  }
  if (rows.empty()) return std::nullopt;
  std::vector<VcsRecord> records;
  // One author and one date for every row are said once, above the rows.
  if (one_shared_value(rows, &OneLineRow::author) && one_shared_value(rows, &OneLineRow::date)) {
    const std::string author = extract_hg_author(first_nonempty(rows, &OneLineRow::author));
    // Three rows by "ann" of "today" start with the single line "OW:ann DT:today" and then carry
    // neither.
    records.push_back(VcsRecord::line(fmt::format("OW:{} DT:{}", author, first_nonempty(rows, &OneLineRow::date))));
    for (const OneLineRow& row : rows) records.push_back(VcsRecord::line(join_nonempty(row.first, row.rest, " ")));
  } else {
    for (const OneLineRow& row : rows) {
      std::string out = join_nonempty(row.first, row.rest, " ");
      if (!row.author.empty() || !row.date.empty()) {
        out += " (";
        // Puts in whichever part is there, with the comma only between two of them.
        out += join_nonempty(row.author, row.date, ", ");
        out += ')';
      }
      records.push_back(VcsRecord::line(std::move(out)));
    }
  }
  return to_doc_if_any(std::move(records), VcsDocKind::kLog);
}

// `skip_prefix` is the command line in lower case. It is dropped from the records because
// rendering puts the block's first line back on top.
std::optional<VcsDocument> changeset_doc(std::string_view text, std::string_view skip_prefix) {
  return to_doc_if_any(parse_hg_changeset_like_records(text, {skip_prefix}), VcsDocKind::kLog);
}

}  // namespace

// Only these three kinds get a marker here. The pieces that flush_pending joins are plain line
// records with "CH:" and the like already in their text, so nothing is written twice.
void VcsRecord::render_to(std::string& out) const {
  if (kind() == Kind::kStatus && status_text()) {
    out += *status_text();
    out += ' ';
  } else if (kind() == Kind::kMessage) {
    out += "CM:";
  } else if (kind() == Kind::kChangeset) {
    out += "CH:";
  }
  out += text();
}

std::optional<VcsDocument> to_doc_if_any(std::vector<VcsRecord> records, VcsDocKind kind) {
  return vcs_kit::to_doc_if_any(kind, std::move(records));
}

// Counts from 1, so "Jan" gives 1 and "Dec" gives 12. The comparison is exact: "jan" and "January"
// give nothing.
std::optional<int> hg_month_number(std::string_view word) {
  static constexpr std::array<std::string_view, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (std::size_t i = 0; i < kMonths.size(); ++i) {
    if (word == kMonths[i]) return static_cast<int>(i) + 1;
  }
  return std::nullopt;
}

bool looks_like_hg_weekday(std::string_view word) {
  static constexpr std::array<std::string_view, 7> kDays{"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
  return std::find(kDays.begin(), kDays.end(), word) != kDays.end();
}

bool looks_like_hg_year(std::string_view word) {
  return word.size() == 4 && std::all_of(word.begin(), word.end(), text::is_ascii_digit);
}

bool looks_like_hg_time_token(std::string_view word) {
  // "hh:mm:ss": three two-digit parts.
  if (word.size() != 8 || word[2] != ':' || word[5] != ':') return false;
  // The length was checked above, so these fixed positions exist. Digits are tested but not their
  // range.
  for (std::size_t i : {0, 1, 3, 4, 6, 7}) {
    if (!text::is_ascii_digit(word[i])) return false;
  }
  return true;
}

// "Mon Mar 4 10:20:30 YYYY +0100" becomes "YYYY-03-04 10:20:30" when YYYY is four digits; the zone
// is dropped. Any other shape gives nothing, and the caller keeps the original.
std::optional<std::string> compact_hg_date_value(std::string_view value) {
  const std::vector<std::string_view> words = text::split_whitespace(value);
  if (words.size() < 5) return std::nullopt;
  // The weekday is optional, so the position of the month shifts by one and the day, time and year
  // are read relative to it.
  const std::size_t month_at = looks_like_hg_weekday(words[0]) ? 1 : 0;
  if (month_at + 3 >= words.size()) return std::nullopt;
  const std::optional<int> month = hg_month_number(words[month_at]);
  const std::optional<std::uint64_t> day = vcs_kit::parse_unsigned(words[month_at + 1], std::numeric_limits<std::uint32_t>::max());
  const std::string_view time = words[month_at + 2];
  const std::string_view year = words[month_at + 3];
  if (!month || !day || !looks_like_hg_time_token(time) || !looks_like_hg_year(year)) return std::nullopt;
  return fmt::format("{}-{:02}-{:02} {}", year, *month, *day, time);
}

std::string extract_hg_author(std::string_view value) {
  // When there is no '<', substr takes the whole value as the name, so the condition below also
  // tests `open`; otherwise a bare login would pass for a full name.
  const std::size_t open = value.find('<');
  const std::size_t close = value.find('>');
  // The author's name when the user line gives one ("Ann Lee <ann@x.org>"): the login alone would lose it.
  if (const std::string_view name = text::trim(value.substr(0, open)); open != std::string_view::npos && !name.empty()) {
    return "@" + std::string(name);
  }
  // The distance of two means at least one character between the brackets: "<ann@host>" gives
  // "@ann", and "<>" is passed over.
  if (open != std::string_view::npos && close != std::string_view::npos && close >= open + 2) {
    const std::string_view inside = value.substr(open + 1, close - open - 1);
    const std::string_view login = inside.substr(0, inside.find('@'));
    if (!login.empty()) return "@" + std::string(login);
  }
  // A login without brackets: "ann@host" gives "@ann".
  const std::size_t at = value.find('@');
  if (at != std::string_view::npos) {
    const std::string_view login = text::trim(value.substr(0, at));
    if (!login.empty()) return "@" + std::string(login);
  }
  // With neither a bracket nor an at sign the value is returned without the "@" mark.
  return std::string(text::trim(value));
}

std::optional<std::string_view> strip_hg_field_prefix(std::string_view line, std::string_view prefix) {
  if (!line.starts_with(prefix)) return std::nullopt;
  return text::trim_start(line.substr(prefix.size()));
}

std::string compact_hg_branch_line(std::string_view line) {
  constexpr std::string_view kInactive = " (inactive)";
  // "stable 5:0a1b (inactive)" becomes "stable 5:0a1b~".
  if (line.size() > 10 && line.ends_with(kInactive)) {
    return std::string(line.substr(0, line.size() - kInactive.size())) + "~";
  }
  return std::string(line);
}

std::optional<std::pair<std::string, std::string>> parse_simple_status_path(std::string_view line) {
  const std::string_view trimmed = text::trim(line);
  // Four bytes are the least this accepts, which also makes the indexes 1 and 2 below valid.
  if (trimmed.size() < 4) return std::nullopt;
  // The status is the first character, whole, so a cut never splits a multi-byte character.
  std::size_t first_end = 0;
  text::decode_at(trimmed, first_end);
  const std::string status(trimmed.substr(0, first_end));
  auto attempt = [&](std::size_t from) -> std::optional<std::pair<std::string, std::string>> {
    // A path cannot start inside the status character, which may take several bytes.
    if (from < first_end) return std::nullopt;
    const std::string_view path = text::trim(trimmed.substr(from));
    if (!looks_like_vcs_path(path)) return std::nullopt;
    return std::pair{status, std::string(path)};
  };
  // Tries a path after two status columns first, as in "M  src/a.c". If what follows is no path,
  // the single-column form below still gets its chance.
  if (trimmed[2] == ' ') {
    if (auto found = attempt(3)) return found;
  }
  // "M src/a.c" has its blank at index 1, so the path starts at 2 and the pair is "M" and
  // "src/a.c".
  if (trimmed[1] == ' ') return attempt(2);
  return std::nullopt;
}

// Splits at the first run of two or more blanks, so single blanks stay in the left part: "my
// branch   5:0a1b" gives "my branch" and "5:0a1b".
std::optional<std::pair<std::string_view, std::string_view>> split_on_repeated_whitespace(std::string_view text) {
  std::size_t pos = 0;
  bool previous_space = false;
  std::size_t previous_at = 0;
  while (pos < text.size()) {
    const std::size_t at = pos;
    const bool space = text::is_unicode_whitespace(text::decode_at(text, pos));
    if (space && previous_space) {
      // `previous_at` is where the run started. The run may go on past `pos`, so the right part is
      // trimmed at its start.
      const std::string_view left = text::trim_end(text.substr(0, previous_at));
      const std::string_view right = text::trim_start(text.substr(pos));
      // A text that opens with the run has no left part; the search does not go on to a later gap.
      if (left.empty() || right.empty()) return std::nullopt;
      return std::pair{left, right};
    }
    previous_space = space;
    previous_at = at;
  }
  return std::nullopt;
}

// "3 files updated, 0 files merged" becomes "3 updated, 0 merged". One piece of another shape
// rejects the whole line, so no part of it is lost without notice.
std::optional<std::string> compact_hg_update_summary_line(std::string_view line) {
  static constexpr std::array<std::string_view, 4> kActions{"updated", "merged", "removed", "unresolved"};
  std::string out;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = line.find(',', start);
    const std::size_t length = comma == std::string_view::npos ? line.npos : comma - start;
    std::string_view piece = text::trim(line.substr(start, length));
    while (piece.ends_with('.')) piece.remove_suffix(1);
    const std::vector<std::string_view> words = text::split_whitespace(piece);
    if (words.size() != 3) return std::nullopt;
    const std::optional<std::uint64_t> count = vcs_kit::parse_unsigned(words[0], std::numeric_limits<std::uint64_t>::max());
    if (!count || (words[1] != "file" && words[1] != "files")) return std::nullopt;
    if (std::find(kActions.begin(), kActions.end(), words[2]) == kActions.end()) return std::nullopt;
    if (!out.empty()) out += ", ";
    out += fmt::format("{} {}", *count, words[2]);
    // Tested after the piece is written, so the last one, which has no comma behind it, is
    // included.
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return out;
}

// Starts a new line at a changeset marker that runs on from the text before it, so "summary:
// donechangeset: 13:0c1d" becomes two lines. The words "changeset: for" within a sentence are left
// alone, since no revision follows them.
std::string enforce_hg_changeset_boundaries(std::string_view text) {
  constexpr std::string_view kMarker = "changeset:";
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;
  std::size_t at = text.find(kMarker);
  while (at != std::string_view::npos) {
    const bool runs_on = at > 0 && text[at - 1] != '\n' && text[at - 1] != '\r';
    if (runs_on && first_word_is_revision(text.substr(at + kMarker.size()))) {
      out.append(text.substr(copied, at - copied));
      out += '\n';
      // The marker itself is not copied yet; it goes out with the next part, after the line feed.
      copied = at;
    }
    at = text.find(kMarker, at + kMarker.size());
  }
  // Copies what follows the last cut, or the whole text when there was none.
  out.append(text.substr(copied));
  return out;
}

std::vector<VcsRecord> parse_hg_changeset_like_records(std::string_view text,
                                                       const std::vector<std::string_view>& skip_prefixes) {
  const std::string bounded = enforce_hg_changeset_boundaries(text);
  std::vector<VcsRecord> records;
  std::vector<std::string> pending;
  // True while lines belong to a changeset. Outside one, "user: ann" is no field and is kept as a
  // loose line.
  bool open = false;
  // A verbose log's message stands under "description:", one or more lines,
  // up to the next changeset or the changeset's patch.
  std::optional<std::string> description;
  // Moves the gathered message into the pending pieces. It has to run before flush_pending, or the
  // message would join the next changeset.
  const auto end_description = [&] {
    if (description && !description->empty()) pending.push_back("CM:" + *description);
    description.reset();
  };
  for (std::string_view raw : text::lines(bounded, text::LineBreaks::kLf)) {
    const std::string_view line = text::trim(raw);
    // Blank lines are skipped everywhere, so one inside a description does not end it.
    if (line.empty()) continue;
    if (std::any_of(skip_prefixes.begin(), skip_prefixes.end(),
                    [&](std::string_view prefix) { return text::starts_with_lower_ascii(line, prefix); })) {
      continue;
    }
    if (auto node = strip_hg_field_prefix(line, "changeset:")) {
      end_description();
      flush_pending(pending, records);
      pending.push_back("CH:" + std::string(*node));
      open = true;
      continue;
    }
    // Stands before the field tests, so a message line such as "user: ann" stays part of the
    // message. Only a changeset or a diff line ends it.
    if (open && description) {
      if (!line.starts_with("diff ")) {
        if (!description->empty()) *description += ' ';
        *description += line;
        continue;
      }
      // The diff line itself is not consumed; it goes on to the tests below and becomes a record.
      end_description();
    }
    if (open) {
      if (line == "description:") {
        // Holds an empty string from here on, which tells an open description without text yet
        // from none at all.
        description.emplace();
        continue;
      }
      if (auto files = strip_hg_field_prefix(line, "files:")) {
        pending.push_back("files:" + std::string(*files));
        continue;
      }
      if (std::optional<std::string> piece = changeset_field_piece(line)) {
        pending.push_back(std::move(*piece));
        continue;
      }
    }
    if (text::starts_with_lower_ascii(line, "comparing with ") ||
        text::starts_with_lower_ascii(line, "searching for changes")) {
      continue;
    }
    // A line that is no field ends the changeset, and what was gathered must go out first to keep
    // the order of the text.
    flush_pending(pending, records);
    records.push_back(classify_loose_line(line));
    open = false;
  }
  // The text can end inside a description, so both lists are emptied here in the same order as at
  // a new changeset.
  end_description();
  flush_pending(pending, records);
  return records;
}

// Needs a command line with "--style" and at least one row. Any other line that does not start
// with a digit or has no " (" rules the form out, so an ordinary log falls to changeset_doc.
bool is_hg_log_compact_oneline(std::string_view text) {
  bool styled = false;
  bool rows = false;
  for (std::string_view raw : text::lines(text, text::LineBreaks::kLf)) {
    const std::string_view line = text::trim_start(raw);
    if (line.empty()) continue;
    if (line.starts_with("hg log")) {
      if (text::to_ascii_lower(line).contains("--style")) styled = true;
      continue;
    }
    if (!text::is_ascii_digit(line.front()) || !line.contains(" (")) return false;
    rows = true;
  }
  return rows && styled;
}

std::optional<VcsDocument> HgLogParser::parse(std::string_view text) const {
  if (is_hg_log_compact_oneline(text)) return parse_one_line_log(text);
  return changeset_doc(text, "hg log");
}

std::optional<VcsDocument> HgHeadsParser::parse(std::string_view text) const { return changeset_doc(text, "hg heads"); }

std::optional<VcsDocument> HgOutgoingParser::parse(std::string_view text) const {
  return changeset_doc(text, "hg outgoing");
}

std::optional<VcsDocument> HgIncomingParser::parse(std::string_view text) const {
  return changeset_doc(text, "hg incoming");
}

std::optional<VcsDocument> HgParentsParser::parse(std::string_view text) const {
  return changeset_doc(text, "hg parents");
}

bool parse_generic_patch_or_stat_line(std::string_view raw_line, std::string_view line,
                                      std::vector<VcsRecord>& records) {
  static constexpr std::array<std::string_view, 9> kHeaders{
      "index ",           "new file mode ", "deleted file mode ", "old mode ",     "new mode ",
      "similarity index ", "rename from ",  "rename to ",         "Binary files "};
  // Tested before the hunk lines, which start with the same signs. The cut at the tab removes the
  // date behind the name.
  if (line.starts_with("--- ") || line.starts_with("+++ ") || line.starts_with("*** ")) {
    records.push_back(VcsRecord::line(std::string(line.substr(0, line.find('\t')))));
    return true;
  }
  if (std::any_of(kHeaders.begin(), kHeaders.end(), [&](std::string_view p) { return line.starts_with(p); })) {
    records.push_back(VcsRecord::line(std::string(line)));
    return true;
  }
  if (line.starts_with("@@")) {
    records.push_back(VcsRecord::hunk_header(std::string(line)));
    return true;
  }
  // Looks at the raw line because its leading blank is what marks a context line.
  if (!raw_line.empty() && (raw_line.front() == ' ' || raw_line.front() == '+' || raw_line.front() == '-') &&
      !line.starts_with("+++") && !line.starts_with("---")) {
    records.push_back(VcsRecord::hunk_line(std::string(raw_line)));
    return true;
  }
  // A row of a diffstat such as "a.c | 4 ++--". The plus or minus is required so that other text
  // with a bar is left to the caller.
  if (line.contains(" | ") && (line.contains("+") || line.contains("-"))) {
    records.push_back(VcsRecord::stat_line(std::string(line)));
    return true;
  }
  return false;
}

namespace {

// Whether a "--- "/"+++ " name line only repeats the file its "diff" header
// named ("--- a/src/x.c" under the header of src/x.c): the header says it already.
// A name line of /dev/null (an added or removed file) says more and stays.
bool repeats_header_path(std::string_view line, std::string_view header_path) {
  if (header_path.empty()) return false;
  // Four is the length of both "--- " and "+++ "; the caller has checked that the line starts with
  // one of them.
  std::string_view name = line.substr(4);
  name = text::trim(name.substr(0, name.find('\t')));
  if (name.starts_with("a/") || name.starts_with("b/")) name.remove_prefix(2);
  return name == header_path;
}

}  // namespace

std::optional<VcsDocument> HgDiffParser::parse(std::string_view text) const {
  std::vector<VcsRecord> records;
  // The changeset a patch log ("hg log -p", "hg export") prints above each
  // patch: its field lines join into one line, as in a log without patches.
  std::vector<std::string> changeset;
  // The file the last "diff" header named; its name lines repeat it.
  std::string header_path;
  for (const vcs_kit::ToolLine& tool_line : vcs_kit::diff_tool_lines(text)) {
    const std::string_view raw = tool_line.raw;
    // A hunk's header and code lines are kept exactly as printed, blank context lines included.
    if (tool_line.where == vcs_kit::HunkTracker::Line::kHeader) {
      // The changeset line has to come before the hunk it belongs to.
      flush_pending(changeset, records);
      records.push_back(VcsRecord::hunk_header(std::string(raw)));
      continue;
    }
    if (tool_line.where == vcs_kit::HunkTracker::Line::kBody) {
      records.push_back(VcsRecord::hunk_line(std::string(raw)));
      continue;
    }
    const std::string_view line = tool_line.t;
    // Ten is the length of "changeset:". The raw line is used so that an indented mention does not
    // open a changeset.
    if (raw.starts_with("changeset:") && first_word_is_revision(raw.substr(10))) {
      flush_pending(changeset, records);
      changeset.push_back("CH:" + std::string(text::trim(raw.substr(10))));
      continue;
    }
    // The list doubles as the sign that a changeset is open. The first line that is no field
    // closes it and then goes through the tests below.
    if (!changeset.empty()) {
      if (std::optional<std::string> piece = changeset_field_piece(raw)) {
        changeset.push_back(std::move(*piece));
        continue;
      }
      flush_pending(changeset, records);
    }
    if (line.starts_with("diff -r ")) {
      const std::vector<std::string_view> words = text::split_whitespace(line);
      const std::string_view path = text::trim(words.back());
      // Cleared before the new path is checked; the previous file's path would otherwise still be
      // compared with the name lines that follow.
      header_path.clear();
      if (!looks_like_vcs_path(path)) continue;
      header_path = path;
      std::string revisions;
      for (std::size_t i = 1; i < words.size(); ++i) {
        if (words[i - 1] != "-r") continue;
        if (!revisions.empty()) revisions += ' ';
        revisions += words[i];
      }
      records.push_back(VcsRecord::line(revisions.empty() ? fmt::format("DIFF://{}", path)
                                                          : fmt::format("DIFF://{} ({})", path, revisions)));
      continue;
    }
    if (line.size() > 10 && line.starts_with("diff --git ")) {
      // Takes the first of the two names and drops its "a/". If it is no path, the line falls
      // through and is kept by path_or_line.
      std::string_view candidate = first_word(line.substr(11));
      if (candidate.starts_with("a/")) candidate.remove_prefix(2);
      header_path.clear();
      if (looks_like_vcs_path(candidate)) {
        header_path = candidate;
        records.push_back(VcsRecord::line(fmt::format("DIFF://{}", candidate)));
        continue;
      }
    }
    // Must come before the generic test, which would record the name line.
    if ((line.starts_with("--- ") || line.starts_with("+++ ")) && repeats_header_path(line, header_path)) continue;
    if (parse_generic_patch_or_stat_line(raw, line, records)) continue;
    records.push_back(detail::path_or_line(line));
  }
  // Writes out a changeset that stood at the end of the text with no patch after it.
  flush_pending(changeset, records);
  return to_doc_if_any(std::move(records), VcsDocKind::kDiff);
}

}  // namespace brevitron::vcs_hg

/*
 * Turns records into output text and supplies the line-level tools for building them: tests that
 * tell noise, hints, paths and summaries apart, and rewriters that shorten dates, authors, errors
 * and decorations. Two functions build the complete record list for pull and for ref transfers,
 * and the parser driver is called here with a rule for the first line. The flush functions work on
 * accumulators the caller owns: they turn an open entry into one record and clear it, so a caller
 * must flush when a new entry begins and again after the last line.
 */
#include "plugins/vcs_git_plugin/parser.hpp"

#include "core/common/log.hpp"
#include "core/content_analyzer/run_ends.hpp"
#include "core/text/ascii.hpp"
#include "core/text/utf8.hpp"
#include "core/text/whitespace.hpp"
#include "plugins/vcs_base/detectors.hpp"
#include "plugins/vcs_git_plugin/parser_lines.hpp"
#include "plugins/vcs_parser_kit/line_tools.hpp"

#include <algorithm>
#include <array>
#include <limits>

namespace brevitron::vcs_git {
namespace detail {

// Any one of the three words is enough, because git leaves out the counts that are zero: "1 file
// changed, 2 deletions(-)" passes.
bool is_summary_line(std::string_view line) {
  return line.contains("file") &&
         (line.contains("changed") || line.contains("insertion") || line.contains("deletion"));
}

// "a.c | 4 ++--" passes, and so does "a.png | Bin 0 -> 12 bytes" by the dash of its arrow; "a.sh |
// 0" has neither sign and does not.
bool is_stat_line(std::string_view line) {
  return line.contains(" | ") && (line.contains("+") || line.contains("-"));
}

// Counts decoded characters, not bytes, so the cut falls between characters. A text shorter than
// `n` comes back whole; the result is a view into `text`.
std::string_view first_chars(std::string_view text, std::size_t n) {
  std::size_t pos = 0;
  for (std::size_t count = 0; count < n && pos < text.size(); ++count) text::decode_at(text, pos);
  return text.substr(0, pos);
}


// The second occurrence is optional. With "--" as needle, "a--b--c" and "a--b" both give "b", the
// latter because `find` returns npos and the rest is taken; "ab" gives nullopt.
std::optional<std::string_view> between_occurrences(std::string_view text, std::string_view needle) {
  const std::size_t at = text.find(needle);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = text.substr(at + needle.size());
  return rest.substr(0, rest.find(needle));
}

}  // namespace detail


namespace {

// A changeset record names its commit by this many characters.
constexpr std::size_t kShownHashChars = 10;

// `prefix` must not be empty: every text starts with an empty prefix and the loop would not end.
std::string_view strip_leading_repeats(std::string_view text, std::string_view prefix) {
  while (text.starts_with(prefix)) text.remove_prefix(prefix.size());
  return text;
}

}  // namespace

// Appends to `out` and adds no line break; separating records is left to the caller. The switch
// has no default, so a new kind without a case here would write nothing.
void VcsRecord::render_to(std::string& out) const {
  switch (kind()) {
    case Kind::kBranch:
      out += "BR:";
      out += text();
      return;
    case Kind::kStatus:
      // The status is optional; without one the path stands alone, with no leading blank.
      if (status_text()) {
        out += *status_text();
        out += ' ';
      }
      out += text();
      return;
    case Kind::kChangeset:
      out += "CH:";
      out += detail::first_chars(text(), kShownHashChars);
      return;
    case Kind::kMessage:
    case Kind::kNote:
    case Kind::kLine:
      out += text();
      return;
  }
}


// Any one of the three signs is enough, and they are tested on the raw text whichever parser is
// passed in. The qualified call below goes to the shared driver, not back into this function.
std::string process_parser(const VcsParser& parser, std::string_view text) {
  // The first line leads as the command line; a log, blame or long status
  // without one opens with its first record, which the records already hold.
  const bool bare_records = opens_as_git_log(text) || opens_as_git_blame(text) || vcs::opens_as_git_status(text);
  return vcs_kit::process_parser(
      parser, text, vcs_kit::DriverRule{bare_records ? vcs_kit::HeaderRule::kNone : vcs_kit::HeaderRule::kLead, true});
}

// "Author: Dev <id>" gives "Dev", and "Author: <id>" gives "id". Text without a bracket pair is
// returned trimmed.
std::string author_name(std::string_view text) {
  const std::string_view author = text::trim(strip_leading_repeats(text, "Author:"));
  const std::size_t open = author.find('<');
  const std::size_t close = author.find('>');
  // The order test matters: with ">" before "<" the length computed at the end would wrap around.
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::string(author);
  // The name as the author wrote it; a commit signed with an address only keeps the address.
  const std::string_view name = text::trim(author.substr(0, open));
  if (!name.empty()) return std::string(name);
  return std::string(author.substr(open + 1, close - open - 1));
}

// "Date: Fri Jan 5 14:03:01 2024 +0100" becomes "2024-01-05 14:03:01". The time is copied as
// written and the zone is dropped, not applied.
std::string normalize_git_datetime(std::string_view text) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kMonths{{
      {"Jan", "01"},
      {"Feb", "02"},
      {"Mar", "03"},
      {"Apr", "04"},
      {"May", "05"},
      {"Jun", "06"},
      {"Jul", "07"},
      {"Aug", "08"},
      {"Sep", "09"},
      {"Oct", "10"},
      {"Nov", "11"},
      {"Dec", "12"},
  }};
  const std::string_view trimmed = text::trim(strip_leading_repeats(text, "Date:"));
  const std::vector<std::string_view> words = text::split_whitespace(trimmed);
  // With a weekday first the year is word 4, so five words keep every index below in range.
  // Shorter forms, such as the three words of "2024-01-05 14:03:01 +0100", come back trimmed only.
  if (words.size() < 5) return std::string(trimmed);
  auto month_number = [&](std::string_view month) -> std::optional<std::string_view> {
    for (const auto& [name, number] : kMonths) {
      if (name == month) return number;
    }
    return std::nullopt;
  };
  // Either "Jan 5 14:03:01 2024" or the usual form with a weekday first.
  const std::size_t first = (words[0].size() == 3 && month_number(words[0])) ? 0 : 1;
  std::string_view month = words[first];
  // A word that is no known month name, matched by exact case, stays in the output as it is.
  if (auto number = month_number(month)) month = *number;
  std::string_view day = words[first + 1];
  while (day.ends_with(',')) day.remove_suffix(1);
  std::string out(words[first + 3]);
  out += '-';
  out += month;
  out += '-';
  // Pads to two digits: "5" is one byte, so one zero goes in front. The size test keeps the
  // subtraction from wrapping.
  if (day.size() < 2) out.append(2 - day.size(), '0');
  out += day;
  out += ' ';
  out += words[first + 2];
  return out;
}

// "240f35a HEAD@{0}: checkout: moving from main to dev" becomes "240f35a HEAD@{0}: co:main->dev".
// Any other entry is only trimmed.
std::string compact_git_reflog_line(std::string_view line) {
  static constexpr std::string_view kMoving = "checkout: moving from ";
  const std::string_view trimmed = text::trim(line);
  const std::size_t colon = trimmed.find(": ");
  if (colon != std::string_view::npos) {
    const std::string_view after = trimmed.substr(colon + 2);
    if (after.starts_with(kMoving)) {
      const std::string_view moves = after.substr(kMoving.size());
      // The first " to " is a sound split point, because git ref names cannot contain blanks.
      const std::size_t to = moves.find(" to ");
      if (to != std::string_view::npos) {
        std::string out(trimmed.substr(0, colon));
        out += ": co:";
        out += text::trim(moves.substr(0, to));
        out += "->";
        out += text::trim(moves.substr(to + 4));
        return out;
      }
    }
  }
  return std::string(trimmed);
}

// "3 files changed, 10 insertions(+), 1 deletion(-)" becomes "3 files, 10 ins, 1 del". Singular
// and plural need separate patterns; each one starts with a blank, and its replacement puts the
// blank back after the number.
std::string compact_git_summary_line(std::string_view line) {
  std::string out(line);
  out = vcs_kit::replace_every(std::move(out), " files changed", " files");
  out = vcs_kit::replace_every(std::move(out), " file changed", " file");
  out = vcs_kit::replace_every(std::move(out), " insertions(+)", " ins");
  out = vcs_kit::replace_every(std::move(out), " insertion(+)", " ins");
  out = vcs_kit::replace_every(std::move(out), " deletions(-)", " del");
  out = vcs_kit::replace_every(std::move(out), " deletion(-)", " del");
  return std::string(text::trim(out));
}

std::string compact_diff_stat_line(std::string_view line) { return std::string(text::trim(line)); }

// "(HEAD -> main, origin/main, tag: v1)" becomes "[HEAD -> main, o/main, t:v1]". The replacements
// apply wherever the text occurs, not only at the start of a ref.
std::string compact_decoration(std::string_view decoration) {
  const log::Span span("compact_decoration");
  std::string out = vcs_kit::replace_every(std::string(decoration), "origin/", "o/");
  out = vcs_kit::replace_every(std::move(out), "tag: ", "t:");
  std::replace(out.begin(), out.end(), '(', '[');
  std::replace(out.begin(), out.end(), ')', ']');
  return out;
}

void flush_git_shortlog_bucket(std::vector<VcsRecord>& records, std::string& header,
                               std::vector<std::string>& entries) {
  // An empty header means that no bucket is open, which makes a repeated flush harmless. Entries
  // gathered without a header are left in place.
  if (header.empty()) return;
  // One subject a line, without the indent: a line break costs a model token
  // where " | " between subjects costs one more.
  std::string line = header;
  for (const std::string& entry : entries) {
    line += '\n';
    line += entry;
  }
  // The whole bucket is one record with line breaks inside it, so the record count is not the line
  // count. A header without entries still yields a record.
  records.push_back(VcsRecord::line(std::move(line)));
  header.clear();
  entries.clear();
}

// Writes "<hash> <date> <author>: <message>", leaving out empty parts; the colon belongs to the
// author and goes with it. The hash marks an open commit: while it is empty nothing is written or
// cleared.
void flush_git_show_commit(std::vector<VcsRecord>& records, std::string& hash, std::string& author, std::string& date,
                           std::vector<std::string>& message_lines) {
  if (hash.empty()) return;
  // Message lines are folded into one with blanks between them. `message` is a view into `joined`,
  // which must therefore live until the line is built.
  const std::string joined = vcs_kit::join(message_lines, " ");
  const std::string_view message = text::trim(joined);
  std::string line = hash;
  if (!date.empty()) {
    line += ' ';
    line += date;
  }
  if (!author.empty()) {
    line += ' ';
    line += author;
    line += ':';
  }
  if (!message.empty()) {
    line += ' ';
    line += message;
  }
  records.push_back(VcsRecord::line(std::move(line)));
  // All four are cleared together, or the next commit could inherit an author, date or message it
  // does not have.
  hash.clear();
  author.clear();
  date.clear();
  message_lines.clear();
}

// Both tests are anchored at the first byte, so the line must come trimmed; git indents its "(use
// ..." hints.
bool is_git_hint_line(std::string_view line) { return line.starts_with("hint: ") || line.starts_with("(use \"git"); }

// A slash or backslash anywhere decides at once. Without one, only three extensions count, in any
// case: "README.MD" is a path, "Makefile" is not.
bool looks_like_vcs_path(std::string_view text) {
  if (text.empty()) return false;
  if (text.contains("/") || text.contains("\\")) return true;
  if (text.size() < 3) return false;
  const std::string lower = text::to_ascii_lower(text);
  return lower.ends_with(".rs") || lower.ends_with(".md") || (lower.size() >= 4 && lower.ends_with(".txt"));
}

// Prefix tests on a trimmed line. The server's counters need entries of their own, because
// "remote: " stands before the words.
bool is_git_transfer_noise(std::string_view line) {
  static constexpr std::array<std::string_view, 9> kNoise{
      "Counting objects:", "Compressing objects:", "Receiving objects:",
      "Resolving deltas:", "Writing objects:",     "Total ",
      "remote: Counting",  "remote: Compressing",  "remote: Total"};
  return std::any_of(kNoise.begin(), kNoise.end(), [&](std::string_view p) { return line.starts_with(p); });
}

// "fatal: bad object" becomes "!fatal:bad object"; both prefixes are seven bytes long. Lines of no
// known form are returned as they are.
std::string normalize_error_line(std::string_view line) {
  if (line.starts_with("fatal: ")) return "!fatal:" + std::string(line.substr(7));
  if (line.starts_with("error: ")) return "!error:" + std::string(line.substr(7));
  if (line.starts_with("CONFLICT")) {
    std::string_view rest = line.substr(8);
    // The last " in " is used, so "CONFLICT (content): Merge conflict in src/a.c" gives
    // "!CONFLICT:src/a.c". Without one, everything after the word is kept.
    const std::size_t in = rest.rfind(" in ");
    if (in != std::string_view::npos) rest = rest.substr(in + 4);
    return "!CONFLICT:" + std::string(text::trim(rest));
  }
  return std::string(line);
}

// Only blanks are folded, tabs are not. A leading run shrinks to one blank and does not vanish.
std::string collapse_multi_spaces(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == ' ' && !out.empty() && out.back() == ' ') continue;
    out += c;
  }
  return out;
}

// Only the first status character is returned: "MM src/a.c" and "M src/a.c" both give "M" and
// "src/a.c". A remainder that does not look like a path gives nullopt, which keeps ordinary prose
// out.
std::optional<std::pair<std::string, std::string>> parse_simple_status_path(std::string_view line) {
  const std::string_view trimmed = text::trim(line);
  if (trimmed.size() < 3) return std::nullopt;
  const std::string_view status = detail::first_chars(trimmed, 1);
  auto attempt = [&](std::size_t path_from) -> std::optional<std::pair<std::string, std::string>> {
    const std::string_view path = text::trim(trimmed.substr(path_from));
    if (!looks_like_vcs_path(path)) return std::nullopt;
    return std::pair{std::string(status), std::string(path)};
  };
  // Two status columns put the path at index 3, one column puts it at index 2. The size test at
  // the top makes both index reads valid.
  if (trimmed.size() >= 4 && trimmed[2] == ' ') {
    if (auto found = attempt(3)) return found;
  }
  if (trimmed[1] == ' ') return attempt(2);
  return std::nullopt;
}

// Works by exclusion: whatever is not the echoed command or transfer progress is kept, so merge
// results and errors pass through as written.
std::vector<VcsRecord> parse_git_pull_records(std::string_view text) {
  std::vector<VcsRecord> records;
  detail::for_each_trimmed_line(text, [&](std::string_view line) {
    if (text::starts_with_lower_ascii(line, "git pull") || is_git_transfer_noise(line)) return;
    // The fast-forward range ("Updating 240f35a..32abcf5") names the commits the
    // branch moved over; only the checkout's progress line goes.
    if (line.starts_with("Updating files:")) return;
    records.push_back(VcsRecord::line(std::string(line)));
  });
  return records;
}

// Works by selection, unlike the pull version: a line that matches none of the tests below is
// dropped. The order counts, since the first match decides the form in which a line is kept.
std::vector<VcsRecord> parse_git_remote_transfer_records(std::string_view text, std::string_view header_prefix) {
  std::vector<VcsRecord> records;
  bool header_seen = false;
  detail::for_each_trimmed_line(text, [&](std::string_view line) {
    if (text::starts_with_lower_ascii(line, "git ") || is_git_transfer_noise(line) || is_git_hint_line(line)) return;
    // Only the first line with the prefix is taken as the header; later ones must pass the other
    // tests. An empty prefix would make the first line that gets here the header.
    if (!header_seen && line.starts_with(header_prefix)) {
      header_seen = true;
      records.push_back(VcsRecord::line(std::string(line)));
      return;
    }
    // Every ref line says what moved, what was created and what was refused:
    // "a..b main -> main", "* [new branch] x -> x", "! [rejected] main -> main (fetch first)".
    if (line.contains(" -> ")) {
      records.push_back(VcsRecord::line(std::string(line)));
    } else if (line.starts_with("error: ") || line.starts_with("fatal: ")) {
      // Reached only by errors without an arrow; one that contains " -> " was already kept as
      // written by the test above.
      records.push_back(VcsRecord::line(normalize_error_line(line)));
    } else if (line.starts_with("Everything up-to-date") || line.starts_with("Already up to date")) {
      records.push_back(VcsRecord::line(std::string(line)));
    } else if (line.contains(" set up to track ")) {
      // "git push -u": the upstream the branch now follows.
      records.push_back(VcsRecord::line(std::string(line)));
    } else if (line.starts_with("remote:")) {
      // The server's own answer: the address of a new change or request, or its refusal.
      const std::string_view said = text::trim(line.substr(7));
      const std::string lower = text::to_ascii_lower(said);
      // "fail" also covers "failed" and "failure". Other server chatter, such as "remote:
      // Resolving deltas: 100%", matches nothing and is dropped.
      if (said.contains("://") || lower.contains("error") || lower.contains("rejected") ||
          lower.contains("denied") || lower.contains("fail")) {
        records.push_back(VcsRecord::line("remote: " + std::string(said)));
      }
    }
  });
  return records;
}

}  // namespace brevitron::vcs_git

/*
 * Decides by phrases and line shapes whether a text reads as the output of a given version-control
 * command. Most tests first look for the command's words or a telling phrase in an
 * ASCII-lower-cased copy of the whole text, then fall back on its lines, split at LF. The git
 * tests build on one another: the show test asks the diff test, which itself falls back on the
 * name-only test. Annotations are held to more: annotation_tool gathers up to three filled rows
 * and names a tool only when all of them fit together. The functions keep no state between calls,
 * and the views they pass around point into the caller's text.
 */
#include "plugins/vcs_base/detectors.hpp"

#include "core/common/regex.hpp"
#include "core/content_analyzer/run_ends.hpp"
#include "core/text/ascii.hpp"
#include "core/text/lines.hpp"
#include "core/text/unicode.hpp"
#include "core/text/utf8.hpp"
#include "core/text/whitespace.hpp"
#include "plugins/vcs_base/command.hpp"
#include "plugins/vcs_base/lines.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace brevitron::vcs {
namespace {

using Phrases = std::initializer_list<std::string_view>;
using Prefixes = std::initializer_list<std::string_view>;

// The phrases must be written in lower case, because the callers pass a lower-cased copy of the
// text: a capital in a phrase could not match. An empty list gives false.
bool any_phrase(std::string_view lower, Phrases phrases) {
  return std::any_of(phrases.begin(), phrases.end(), [&](std::string_view p) { return lower.contains(p); });
}

// Stops at the first line that passes, so a test that captures state would not see the lines after
// it.
bool any_line(std::string_view text, const std::function<bool(std::string_view)>& test) {
  for (std::string_view line : text::lines(text, text::LineBreaks::kLf)) {
    if (test(line)) return true;
  }
  return false;
}

// After leading white space, the line starts with one of the prefixes.
bool starts(std::string_view line, Prefixes prefixes) {
  const std::string_view t = text::trim_start(line);
  return std::any_of(prefixes.begin(), prefixes.end(), [&](std::string_view p) { return t.starts_with(p); });
}

// The same with the line's ASCII letters lower-cased (prefixes are lower case).
bool starts_ci(std::string_view line, std::string_view prefix) {
  return text::to_ascii_lower(text::trim_start(line)).starts_with(prefix);
}

// One fitting line anywhere is enough. Where a detector joins two of these calls with &&, the
// lines may stand in either order and any distance apart.
bool some_line_starts(std::string_view text, Prefixes prefixes) {
  return any_line(text, [&](std::string_view line) { return starts(line, prefixes); });
}

bool some_line_starts_ci(std::string_view text, std::string_view prefix) {
  return any_line(text, [&](std::string_view line) { return starts_ci(line, prefix); });
}

// The line without its trailing carriage returns, trimmed.
std::string_view cleaned(std::string_view line) {
  while (line.ends_with('\r')) line.remove_suffix(1);
  return text::trim(line);
}

bool is_iso_date(std::string_view word) {
  // The length is tested first, which keeps the fixed positions 4 and 7 within the word. Only the
  // shape counts, four, two and two digits between hyphens; month and day ranges are not looked
  // at.
  return word.size() == 10 && text::is_ascii_digits(word.substr(0, 4)) && word[4] == '-' &&
         text::is_ascii_digits(word.substr(5, 2)) && word[7] == '-' && text::is_ascii_digits(word.substr(8, 2));
}

bool is_git_log_line(std::string_view line) {
  if (!starts(line, {"commit "})) return false;
  const std::vector<std::string_view> words = text::split_whitespace(line);
  // The prefix test vouches for the first word alone: "commit " with nothing behind it splits into
  // one word, and words[1] would not exist.
  if (words.size() < 2) return false;
  // Parentheses around the hash are peeled off before the hex test, so "commit (abc1234)" is
  // judged by "abc1234".
  std::string_view hash = words[1];
  while (hash.starts_with('(') || hash.starts_with(')')) hash.remove_prefix(1);
  while (hash.ends_with('(') || hash.ends_with(')')) hash.remove_suffix(1);
  return is_hex_word(hash, 7);
}

bool is_svn_listing_line(std::string_view line) {
  const std::string_view t = text::trim(line);
  if (t.empty()) return false;
  const std::vector<std::string_view> words = text::split_whitespace(t);
  // A detailed listing row starts with a day or "-" and ends with the entry's name. "2026-12-17
  // 10:00 user src/" has four words and a last one ending in a slash, so it fits.
  if (words.size() >= 4 && (words[0] == "-" || is_iso_date(words[0]))) {
    const std::string_view last = words.back();
    if (last.ends_with('/') || looks_like_vcs_path(last)) return true;
  }
  // A bare entry: one word, no white space at all (the line is trimmed).
  return words.size() == 1 && (t.ends_with('/') || looks_like_vcs_path(t));
}

// At least `minimum` lines, each trimmed, start with one of `prefixes`.
bool has_prefixed_lines(std::string_view text, std::initializer_list<std::string_view> prefixes,
                        std::size_t minimum) {
  std::size_t count = 0;
  for (std::string_view line : text::lines(text, text::LineBreaks::kLf)) {
    const std::string_view t = text::trim(line);
    if (std::any_of(prefixes.begin(), prefixes.end(), [&](std::string_view p) { return t.starts_with(p); })) {
      // Lines are counted, not different prefixes: two lines that start with the same prefix meet
      // a minimum of 2. Counting ends as soon as the minimum is reached.
      if (++count >= minimum) return true;
    }
  }
  return false;
}

}  // namespace

bool looks_like_git_log(std::string_view text) {
  // A single line decides: either a commit header with a hex id or an interactive rebase command.
  return any_line(text, [](std::string_view line) { return starts(line, {"git rebase -i "}) || is_git_log_line(line); });
}

bool looks_like_git_name_only_or_status(std::string_view text) {
  // Tells a text whose filled lines all fit from one that has no filled line. Without it a blank
  // text would pass, since nothing in it fails the test below.
  bool looked = false;
  for (std::string_view line : text::lines(text, text::LineBreaks::kLf)) {
    const std::string_view t = cleaned(line);
    if (t.empty()) continue;
    // One filled line that is neither a status row nor a path rejects the whole text, unlike the
    // tests that need just one fitting line.
    if (!looks_like_git_name_status_line(t) && !looks_like_vcs_path(t)) return false;
    looked = true;
  }
  return looked;
}

bool looks_like_git_diff(std::string_view text) {
  // The hunk mark "@@ -" is common to unified diffs of other tools too, so a true answer here
  // speaks for the kind of text more than for git as its source.
  if (any_phrase(text::to_ascii_lower(text), {"diff --git ", "@@ -", "+++ b/", "--- a/"})) return true;
  return looks_like_git_name_only_or_status(text);
}

bool looks_like_git_show(std::string_view text) {
  // The commit line is required whatever follows, which is what keeps a bare diff from passing as
  // a show. After it a diff, a change summary or one line that is a path will do.
  if (!some_line_starts(text, {"commit "})) return false;
  if (looks_like_git_diff(text)) return true;
  if (any_phrase(text::to_ascii_lower(text), {" files changed", " file changed", "insertion(+)", "deletion(-)"})) {
    return true;
  }
  return any_line(text, [](std::string_view line) { return looks_like_vcs_path(text::trim(line)); });
}

bool reads_as_git_history(std::string_view text) {
  // A text that opens as a log or a blame needs no further proof; the rest of the function is for
  // slices cut from the middle of a log.
  if (opens_as_git_log(text) || opens_as_git_blame(text)) return true;
  // A piece opens with a line of the log itself: a line of another kind on
  // top is another command's, which says what the text is.
  const std::string_view first = first_non_blank_line(text);
  // The line is untrimmed, so the indent of a commit message's lines is still there to be seen.
  // The empty test comes first because first[0] needs a character.
  if (first.empty() || !(first[0] == ' ' || first[0] == '\t' || first.starts_with("commit ") ||
                         first.starts_with("Author:") || first.starts_with("Date:") || first.starts_with("Merge:"))) {
    return false;
  }
  // Looks for a commit header: "commit " at the start of a line with "Author:" or "Merge:" opening
  // the next line. The first such header hands the verdict to is_version_control_piece; a "commit
  // " line followed by something else only moves the search on.
  for (std::size_t at = text.find("commit "); at != std::string_view::npos; at = text.find("commit ", at + 1)) {
    // The word within a line, as in a message that mentions a commit, is no header. At position 0
    // there is no byte before it to test, and the start of the text counts as a line start.
    if (at > 0 && text[at - 1] != '\n') continue;
    const std::size_t lf = text.find('\n', at);
    // No line follows this one, so neither it nor a later match can be a header with an author
    // below it.
    if (lf == std::string_view::npos) return false;
    const std::string_view next = text.substr(lf + 1);
    if (next.starts_with("Author:") || next.starts_with("Merge:")) return is_version_control_piece(text);
  }
  return false;
}

bool looks_like_git_status(std::string_view text) {
  return any_phrase(text::to_ascii_lower(text), {"on branch ", "changes not staged for commit:", "untracked files:"});
}

bool opens_as_git_status(std::string_view text) {
  const std::vector<std::string_view> lines = text::lines(text, text::LineBreaks::kLf);
  std::size_t i = 0;
  while (i < lines.size() && text::is_blank(lines[i])) ++i;
  // The branch line needs a line after it. The same test covers a text of blank lines only, where
  // i has run to the end.
  if (i + 1 >= lines.size()) return false;
  const std::string_view first = cleaned(lines[i]);
  // The last form is compared whole, which works for CRLF text because cleaned has already dropped
  // the carriage return.
  if (!first.starts_with("On branch ") && !first.starts_with("HEAD detached at ") &&
      !first.starts_with("HEAD detached from ") && first != "Not currently on any branch.") {
    return false;
  }
  const std::string_view next = cleaned(lines[i + 1]);
  return starts(next, {"Your branch ", "Changes to be committed:", "Changes not staged for commit:", "Untracked files:",
                       "Unmerged paths:", "nothing to commit", "nothing added to commit", "No commits yet",
                       "You are currently ", "You have unmerged paths.", "All conflicts fixed",
                       "interactive rebase in progress", "Last command", "Initial commit"});
}

bool looks_like_git_status_fragment(std::string_view text) {
  if (any_phrase(text::to_ascii_lower(text),
                 {"untracked files:", "changes not staged for commit:", "changes to be committed:", "(use \"git add",
                  "(use \"git restore", "updating files:", "restored files:"})) {
    return true;
  }
  return any_line(text, [](std::string_view line) {
    while (line.ends_with('\r')) line.remove_suffix(1);
    // This pattern sees the line with its indent, while the short-status pattern below gets it
    // without; only the carriage returns are taken off for both.
    if (status_path_re().is_match(line)) return true;
    // Matching the short form is not enough by itself: the part captured as "path" must also look
    // like a path, or ordinary text behind a letter or two could pass.
    const auto caps = short_status_re().captures(text::trim_start(line));
    return caps && looks_like_vcs_path(caps->str("path"));
  });
}

bool looks_like_svn_log(std::string_view text) {
  if (text::to_ascii_lower(text).contains("svn log")) return true;
  return any_line(text, [](std::string_view line) {
    // Fits the header line of a log entry, such as "r12 | user | ...": an "r" first and a bar
    // somewhere behind it. The revision's digits are not checked.
    return text::trim_start(line).starts_with('r') && line.contains("|");
  });
}

bool looks_like_svn_diff(std::string_view text) {
  // The entry "index: " finds svn's "Index: file" header because the text searched is lower-cased;
  // the space after the colon is part of the match.
  return any_phrase(text::to_ascii_lower(text), {"svn diff", "index: ", "@@ -"});
}

bool looks_like_svn_info(std::string_view text) {
  if (text::to_ascii_lower(text).contains("svn info")) return true;
  // Two field lines are asked for because one alone, such as a lone "URL:" line, turns up in many
  // other texts.
  return has_prefixed_lines(text, {"Path:", "URL:", "Repository Root:", "Revision:", "Node Kind:"}, 2);
}

bool looks_like_svn_list(std::string_view text) {
  if (text::to_ascii_lower(text).contains("svn list")) return true;
  return any_line(text, is_svn_listing_line);
}

bool looks_like_svn_prop(std::string_view text) {
  if (any_phrase(text::to_ascii_lower(text), {"svn propget", "svn proplist"})) return true;
  return some_line_starts(text, {"Properties on "});
}

bool looks_like_svn_blame(std::string_view text) {
  if (text::to_ascii_lower(text).contains("svn blame")) return true;
  return any_line(text, [](std::string_view line) {
    const std::vector<std::string_view> words = text::split_whitespace(line);
    // A row has a revision, an author and at least one word of code, as in "12 user text". A "-"
    // stands where svn has no revision for a line changed locally. A row whose code is blank has
    // two words and does not count, but one full row is enough.
    return words.size() >= 3 && (words[0] == "-" || text::is_ascii_digits(words[0]));
  });
}

bool looks_like_svn_status(std::string_view text) {
  const std::string lower = text::to_ascii_lower(text);
  if (lower.contains("svn status")) return true;
  // Status rows say nothing about the tool, since looks_like_hg_status accepts the same ones. One
  // of these svn phrases must therefore be present before the rows are read. They are in lower
  // case because `lower` is searched.
  if (!lower.contains("checked out revision") && !lower.contains("w155")) return false;
  return any_line(text, [](std::string_view line) { return looks_like_git_name_status_line(cleaned(line)); });
}

bool looks_like_hg_log(std::string_view text) {
  return any_phrase(text::to_ascii_lower(text), {"hg log", "changeset:", "summary:"});
}

bool looks_like_hg_diff(std::string_view text) {
  return any_phrase(text::to_ascii_lower(text), {"hg diff", "diff -r ", "@@ -"});
}

bool looks_like_hg_status(std::string_view text) {
  if (text::to_ascii_lower(text).contains("hg status")) return true;
  // The row test is the one used for git, so a single row of that shape answers true even when the
  // text never names hg.
  return any_line(text, [](std::string_view line) { return looks_like_git_name_status_line(cleaned(line)); });
}

bool looks_like_p4_dirs(std::string_view text) {
  if (text::to_ascii_lower(text).contains("p4 dirs")) return true;
  bool any = false;
  for (std::string_view line : text::lines(text, text::LineBreaks::kLf)) {
    const std::string_view t = text::trim(line);
    if (t.empty()) continue;
    // Each filled line must be one depot path and nothing else; a space inside the trimmed line
    // means further columns, and the whole text is rejected. A text without filled lines leaves
    // `any` false.
    if (!t.starts_with("//") || t.contains(" ")) return false;
    any = true;
  }
  return any;
}

bool looks_like_p4_info(std::string_view text) {
  if (text::to_ascii_lower(text).contains("p4 info")) return true;
  return has_prefixed_lines(text, {"User name:", "Client name:", "Client root:", "Server address:", "Server version:"},
                            2);
}

bool looks_like_p4_fstat(std::string_view text) {
  if (text::to_ascii_lower(text).contains("p4 fstat")) return true;
  return any_line(text, [](std::string_view line) {
    const std::string_view t = text::trim(line);
    return t.starts_with("... depotFile ") || t.starts_with("... headChange ") || t.starts_with("... action ");
  });
}

bool looks_like_p4_where(std::string_view text) {
  if (text::to_ascii_lower(text).contains("p4 where")) return true;
  return any_line(text, [](std::string_view line) {
    const std::string_view t = text::trim(line);
    if (!t.starts_with("//")) return false;
    const std::vector<std::string_view> words = text::split_whitespace(t);
    // A mapping row gives the depot path, the client path and the local path. Only the first two
    // must start with "//"; the third is merely required to be there, since its form depends on
    // the platform.
    return words.size() >= 3 && words[0].starts_with("//") && words[1].starts_with("//");
  });
}

bool looks_like_p4_labels(std::string_view text) {
  if (text::to_ascii_lower(text).contains("p4 labels")) return true;
  return some_line_starts(text, {"Label "});
}

bool looks_like_p4_opened(std::string_view text) {
  return text::to_ascii_lower(text).contains("p4 opened") || text.contains("... //");
}

bool looks_like_p4_changes(std::string_view text) {
  if (text::to_ascii_lower(text).contains("p4 changes")) return true;
  return any_line(text, [](std::string_view line) {
    // All three parts must stand on the same line, as in "Change 12 on 2026/12/17 by user". A line
    // that only starts with "Change " is not enough.
    return starts(line, {"Change "}) && line.contains(" on ") && line.contains(" by ");
  });
}

bool looks_like_p4_describe(std::string_view text) {
  const std::string lower = text::to_ascii_lower(text);
  if (lower.contains("p4 describe")) return true;
  // The heading must open a line with this capital, whereas the section titles below may stand
  // anywhere and in any case.
  if (!some_line_starts(text, {"Change "})) return false;
  return lower.contains("affected files") || lower.contains("differences");
}

bool looks_like_cvs_log(std::string_view text) {
  if (text::to_ascii_lower(text).contains("cvs log")) return true;
  // Both fields are required, though not on neighbouring lines: "revision " is matched by case,
  // "date:" is not.
  return some_line_starts(text, {"revision "}) && some_line_starts_ci(text, "date:");
}

bool looks_like_cvs_diff(std::string_view text) {
  if (text::to_ascii_lower(text).contains("cvs diff")) return true;
  return some_line_starts(text, {"Index:"}) && some_line_starts(text, {"*** ", "--- ", "@@"});
}

bool looks_like_cvs_status(std::string_view text) {
  if (any_phrase(text::to_ascii_lower(text), {"cvs status", "cvs update"})) return true;
  return any_line(text, [](std::string_view line) {
    const std::string_view t = text::trim_start(line);
    // The status letter must be followed by white space: "M file.c" fits, "Makefile" does not, and
    // neither does a lone "M". The letter is one ASCII byte, so offset 1 is where the next
    // character begins and decoding may start there.
    if (t.empty() || std::string_view("!?ACDMR").find(t.front()) == std::string_view::npos) return false;
    std::size_t pos = 1;
    return pos < t.size() && text::is_unicode_whitespace(text::decode_at(t, pos));
  });
}

bool looks_like_bzr_log(std::string_view text) {
  if (any_phrase(text::to_ascii_lower(text), {"bzr log", "brz log"})) return true;
  return some_line_starts_ci(text, "revno:") && some_line_starts_ci(text, "committer:");
}

bool looks_like_bzr_diff(std::string_view text) {
  if (any_phrase(text::to_ascii_lower(text), {"bzr diff", "brz diff"})) return true;
  return some_line_starts(text, {"=== modified file"}) && some_line_starts(text, {"--- ", "+++ ", "@@"});
}

bool looks_like_bzr_status(std::string_view text) {
  // The short "bzr st" also covers "bzr status", which contains it.
  if (any_phrase(text::to_ascii_lower(text), {"bzr st", "brz st"})) return true;
  return has_prefixed_lines(text, {"modified:", "added:", "removed:"}, 1);
}

bool looks_like_fossil_log(std::string_view text) {
  if (text::to_ascii_lower(text).contains("fossil timeline")) return true;
  // The bracket and the "user:" may come from different lines; each is looked for over the whole
  // text.
  return any_line(text, [](std::string_view line) { return line.contains("["); }) &&
         any_line(text, [](std::string_view line) { return text::to_ascii_lower(line).contains("user:"); });
}

bool looks_like_fossil_diff(std::string_view text) {
  if (text::to_ascii_lower(text).contains("fossil diff")) return true;
  return some_line_starts(text, {"Index:"}) && some_line_starts(text, {"--- ", "+++ ", "@@"});
}

bool looks_like_fossil_status(std::string_view text) {
  if (any_phrase(text::to_ascii_lower(text), {"fossil status", "fossil changes"})) return true;
  return has_prefixed_lines(text, {"ADDED", "EDITED", "DELETED", "MISSING"}, 1);
}

namespace {

// svn blame writes the revision right-aligned in six columns and the author
// right-aligned in ten (a longer name widens its column), then the line.
bool is_svn_annotation_row(std::string_view line) {
  constexpr std::size_t kRevisionWidth = 6;
  // The row needs six columns of revision, a space at index 6 and something behind it. The length
  // test comes first so that the index exists.
  if (line.size() < kRevisionWidth + 3 || line[kRevisionWidth] != ' ') return false;
  const std::string_view revision = text::trim_start(line.substr(0, kRevisionWidth));
  if (revision.empty() || !(revision == "-" || text::is_ascii_digits(revision))) return false;
  const std::string_view rest = line.substr(kRevisionWidth + 1);
  const std::size_t author_at = rest.find_first_not_of(' ');
  if (author_at == std::string_view::npos) return false;
  const std::size_t author_end = rest.find(' ', author_at);
  // The author column is ten wide: a short name is padded up to it.
  constexpr std::size_t kAuthorWidth = 10;
  // When no space follows the author, the name runs to the end of the row, as it does when the
  // code line is empty.
  const std::size_t end = author_end == std::string_view::npos ? rest.size() : author_end;
  // What is checked is where the author ends, not how long the name is. In "    12       user
  // text" the part after the revision is "      user text": the name ends at 10 and the row fits.
  // In "    12 user text" it ends at 4, so the row is rejected. A name longer than ten ends
  // further on and fits too.
  return end >= kAuthorWidth && (author_end != std::string_view::npos || end == rest.size());
}

// "+0000", "-0500": the zone that ends hg's date column.
bool is_zone_field(std::string_view field) {
  return field.size() == 5 && (field[0] == '+' || field[0] == '-') && text::is_ascii_digits(field.substr(1));
}

// hg annotate: "[user] [rev] [changeset] [date]: line", the fields right-aligned;
// the date ("Fri Dec 11 11:01:00 2026 +0000") is six words.
bool is_hg_annotation_row(std::string_view line) {
  const std::size_t colon = line.find(": ");
  // A row for an empty code line may have lost the space after its colon, so a colon at the very
  // end is accepted as well. The colons inside a time have no space behind them and do not end the
  // columns early.
  const std::size_t end = colon != std::string_view::npos ? colon : (line.ends_with(':') ? line.size() - 1 : colon);
  if (end == std::string_view::npos || end == 0) return false;
  std::vector<std::string_view> fields = text::split_whitespace(line.substr(0, end));
  constexpr std::size_t kDateWords = 6;
  // Takes the date off so that only user, revision and changeset remain. "user 12 Fri Dec 11
  // 11:01:00 2026 +0000" has eight words and is cut to "user 12". At least one word must be left
  // in front, hence more than six.
  if (fields.size() > kDateWords && is_zone_field(fields.back())) fields.resize(fields.size() - kDateWords);
  if (fields.empty() || fields.size() > 3) return false;
  const std::string_view last = fields.back();
  const bool changeset = last.size() == 12 && std::all_of(last.begin(), last.end(), [](char c) {
                           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
                         });
  // The last remaining column must be a revision number or a changeset of twelve lower-case hex
  // digits; a user name alone does not make a row.
  return text::is_ascii_digits(last) || changeset;
}

// bzr annotate: "revno author | line", a row of the same revision as its
// previous one with both columns blank.
bool is_bzr_annotation_row(std::string_view line) {
  const std::size_t bar = line.find(" | ");
  // Without " | " a row may still end in " |", which is how an empty code line looks once its
  // trailing space is gone.
  const std::size_t end = bar != std::string_view::npos ? bar : (line.ends_with(" |") ? line.size() - 2 : bar);
  if (end == std::string_view::npos) return false;
  const std::vector<std::string_view> fields = text::split_whitespace(line.substr(0, end));
  // Both columns blank is a continuation row, provided there is some width before the bar; a line
  // that opens directly with " | " has none.
  if (fields.empty()) return end > 0;
  // "--long" adds the day as eight digits.
  const bool dated = fields.size() == 3 && fields[2].size() == 8 && text::is_ascii_digits(fields[2]);
  if (fields.size() != 2 && !dated) return false;
  std::string_view revno = fields.front();
  if (revno.ends_with('?')) revno.remove_suffix(1);  // a row of an uncommitted change
  // Dotted revisions such as "12.1.3" fit, but the first character must be a digit. The empty test
  // is needed because all_of holds for an empty word, which is what a lone "?" leaves.
  return !revno.empty() && std::all_of(revno.begin(), revno.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; }) &&
         text::is_ascii_digits(revno.substr(0, 1));
}

// cvs annotate: "1.4          (user     17-Dec-26): line".
bool is_cvs_annotation_row(std::string_view line) {
  const std::size_t open = line.find(" (");
  const std::size_t close = line.find("): ");
  const std::size_t end = close != std::string_view::npos ? close : (line.ends_with("):") ? line.size() - 2 : close);
  // With `end` not before `open`, the ")" found must lie behind the "(" at open + 1. So `end` is
  // at least open + 2, and the length end - open - 2 taken below cannot wrap around.
  if (open == std::string_view::npos || end == std::string_view::npos || end < open) return false;
  const std::string_view revision = text::trim_end(line.substr(0, open));
  // The dot is required, so plain numbers do not pass as revisions; an empty revision fails here
  // too.
  if (revision.find('.') == std::string_view::npos ||
      !std::all_of(revision.begin(), revision.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; })) {
    return false;
  }
  const std::vector<std::string_view> fields = text::split_whitespace(line.substr(open + 2, end - open - 2));
  // The date: "17-Dec-26".
  return fields.size() == 2 && fields[1].size() == 9 && fields[1][2] == '-' && fields[1][6] == '-';
}

// fossil blame: "b9b3560409 2026-12-17       user: line" (annotate prints the
// line's number where blame prints the user): a check-in hash, a day, a word.
bool is_fossil_annotation_row(std::string_view line) {
  const std::size_t colon = line.find(": ");
  const std::size_t end = colon != std::string_view::npos ? colon : (line.ends_with(':') ? line.size() - 1 : colon);
  if (end == std::string_view::npos) return false;
  const std::vector<std::string_view> fields = text::split_whitespace(line.substr(0, end));
  if (fields.size() != 3) return false;
  const std::string_view hash = fields[0];
  const std::string_view day = fields[1];
  constexpr std::size_t kShortestHash = 10;
  // The hash may be longer than ten digits but must be lower-case hex. The day's length is tested
  // before its fixed positions are read.
  return hash.size() >= kShortestHash && std::all_of(hash.begin(), hash.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         }) && day.size() == 10 && day[4] == '-' && day[7] == '-' && text::is_ascii_digits(day.substr(0, 4)) &&
         text::is_ascii_digits(day.substr(5, 2)) && text::is_ascii_digits(day.substr(8, 2));
}

// darcs annotate: "  12:   author   #3 | line", the numbers of the lines
// right-aligned, after a list of the patches that "#3" names.
bool is_darcs_annotation_row(std::string_view line) {
  const std::string_view t = text::trim_start(line);
  const std::size_t colon = t.find(':');
  // Digits must fill everything before the first colon once the indent is gone. The bar is then
  // sought anywhere in the line, or at its end for an empty code line.
  if (colon == std::string_view::npos || colon == 0 || !text::is_ascii_digits(t.substr(0, colon))) return false;
  return line.find(" | ") != std::string_view::npos || line.ends_with(" |");
}

// darcs opens its annotation with the patches it names: "1: patch <hash>", then "Author:".
bool opens_as_darcs_annotation(const std::vector<std::string_view>& rows) {
  // Needs two rows at least, because rows[1] is read below; annotation_tool returns before this
  // call when it has fewer.
  const std::string_view first = rows.front();
  const std::size_t at = first.find(": patch ");
  if (at == std::string_view::npos || at == 0 || !text::is_ascii_digits(first.substr(0, at))) return false;
  // The 8 is the length of ": patch ", so the hash starts right behind it. Cleaning drops a
  // carriage return that would spoil the length of 40.
  const std::string_view hash = cleaned(first.substr(at + 8));
  return hash.size() == 40 && std::all_of(hash.begin(), hash.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         }) && rows[1].starts_with("Author:");
}

// hg's columns are right-aligned to one width, and the revisions of lines in
// a row repeat or fall back; numbered lines ("12: text", `grep -n` of one
// file) grow in width and in number.
bool hg_columns_hold(const std::vector<std::string_view>& rows) {
  // The first row's colon sets the column for the rest. Rows "9: a" and "10: b" put it at 1 and 2
  // and are rejected as numbered text.
  const std::size_t width = rows.front().find(':');
  std::optional<std::uint64_t> previous;
  // Stays true while each row has one column and a greater number than the row above. Rows 12, 13,
  // 14 keep it true and are refused as line numbers; 12, 12, 15 turn it false at the second row
  // and are accepted as revisions.
  bool rising = true;
  for (std::string_view row : rows) {
    if (row.find(':') != width) return false;
    const std::vector<std::string_view> fields = text::split_whitespace(row.substr(0, width));
    if (fields.size() > 1) rising = false;  // a user or changeset column: no numbered text has one
    std::uint64_t revision = 0;
    for (char c : fields.back()) revision = c >= '0' && c <= '9' ? revision * 10 + static_cast<std::uint64_t>(c - '0') : revision;
    if (previous && revision <= *previous) rising = false;
    previous = revision;
  }
  return !rising;
}

}  // namespace

bool is_annotation_row(VcsTool tool, std::string_view line) {
  while (line.ends_with('\r')) line.remove_suffix(1);
  switch (tool) {
    case VcsTool::kSvn: return is_svn_annotation_row(line);
    case VcsTool::kHg: return is_hg_annotation_row(line);
    case VcsTool::kBzr: return is_bzr_annotation_row(line);
    case VcsTool::kCvs: return is_cvs_annotation_row(line);
    case VcsTool::kDarcs: return is_darcs_annotation_row(line);
    case VcsTool::kFossil: return is_fossil_annotation_row(line);
    // A tool without a row test here has no row to offer, so the answer is false whatever the line
    // holds.
    default: return false;
  }
}

std::optional<VcsTool> annotation_tool(std::string_view text) {
  // Rows read to know the tool: enough that a few lines of another tool that
  // happen to fit one row's shape are not taken for an annotation.
  constexpr std::size_t kRowsRead = 3;
  // The rows are kept as they stand, indent included, because the svn and hg tests depend on exact
  // columns.
  std::vector<std::string_view> rows;
  for (std::string_view line : text::lines(text, text::LineBreaks::kLf)) {
    if (cleaned(line).empty()) continue;
    // cvs writes its banner ("Annotations for f", a rule of asterisks) to standard error above the rows.
    if (rows.empty() && (line.starts_with("Annotations for ") || line.starts_with("***************"))) continue;
    // darcs says first that it indexes the patches.
    if (rows.empty() && (line.starts_with("Creating a patch index") || line.starts_with("Created patch index"))) continue;
    rows.push_back(line);
    if (rows.size() == kRowsRead) break;
  }
  // One row could fit a shape by chance. The check also guarantees the second row that the darcs
  // test reads.
  if (rows.size() < 2) return std::nullopt;
  // Darcs is recognised by its list of patches alone: it is not among the tools tried in the loop
  // below, so annotation rows without that list do not name it.
  if (opens_as_darcs_annotation(rows)) return VcsTool::kDarcs;
  // fossil annotate numbers its rows after the revision and day
  // ("53a91d7a32 2026-12-17     1: line"); hg puts a line number after the
  // colon, so these columns are fossil's alone, though hg's rows would take them.
  if (std::all_of(rows.begin(), rows.end(), [](std::string_view row) {
        if (!is_fossil_annotation_row(row)) return false;
        const std::size_t colon = row.find(": ");
        // A row that passed the fossil test without holding ": " ends in a colon, so dropping its
        // last character leaves just the columns.
        const std::string_view columns = colon == std::string_view::npos ? row.substr(0, row.size() - 1)
                                                                           : row.substr(0, colon);
        return text::is_ascii_digits(text::split_whitespace(columns).back());
      })) {
    return VcsTool::kFossil;
  }
  // The first tool that accepts every row wins, so the order matters wherever one row could fit
  // two shapes.
  for (VcsTool tool : {VcsTool::kSvn, VcsTool::kCvs, VcsTool::kBzr, VcsTool::kHg, VcsTool::kFossil}) {
    // A bzr row of the same revision as the one above leaves both columns blank; the first row names one.
    if (tool == VcsTool::kBzr && rows.front().starts_with(' ')) continue;
    if (!std::all_of(rows.begin(), rows.end(), [&](std::string_view row) { return is_annotation_row(tool, row); })) {
      continue;
    }
    // Plain numbered lines such as "12: text" pass the hg row test one by one; only comparing the
    // rows with each other tells them apart. On failure the loop goes on to fossil.
    if (tool == VcsTool::kHg && !hg_columns_hold(rows)) continue;
    return tool;
  }
  return std::nullopt;
}

bool looks_like_darcs_log(std::string_view text) {
  if (any_phrase(text::to_ascii_lower(text), {"darcs changes", "darcs log"})) return true;
  // Both fields must open a line, in any case and in either order.
  return some_line_starts_ci(text, "author:") && some_line_starts_ci(text, "date:");
}

bool looks_like_darcs_diff(std::string_view text) {
  if (text::to_ascii_lower(text).contains("darcs diff")) return true;
  // The space in each prefix matters: a bare "---" rule does not count as a file header.
  return some_line_starts(text, {"--- "}) && some_line_starts(text, {"+++ "});
}

bool looks_like_darcs_status(std::string_view text) {
  // Comes first because the tests below ask for little: one line opening with "A ", "M " or "R "
  // is enough, and so is a mention of "darcs whatsnew". A text whose command line is a log's is
  // turned away before either can claim it.
  if (command_is(text, "darcs", "log") || command_is(text, "darcs", "changes")) return false;
  if (text::to_ascii_lower(text).contains("darcs whatsnew")) return true;
  return has_prefixed_lines(text, {"A ", "M ", "R "}, 1);
}

}  // namespace brevitron::vcs

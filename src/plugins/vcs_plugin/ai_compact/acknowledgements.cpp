/*
 * Shortens one line of version-control or hosting-tool output to a terser form of the same notice.
 * The entry point at the end hands back plain command lines untouched, then tries the rows of one
 * constant table from top to bottom. A row either compares a fixed phrase or calls a small rule
 * function, and an empty optional means that the line goes on to the next row. The first row that
 * gives a result ends the search, so a narrow row has to stand before a general one. That result
 * replaces the line only when it has fewer bytes.
 */
#include "plugins/vcs_plugin/ai_compact/acknowledgements.hpp"

#include "core/text/ascii.hpp"
#include "core/text/split.hpp"
#include "core/text/whitespace.hpp"
#include "plugins/vcs_base/command.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace brevitron::vcs {
namespace {

using text::is_ascii_alnum;
using text::split_once;

// Every non-overlapping occurrence of `from`, left to right.
std::string replace_every(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  // The search runs over the source text and resumes behind the last match, so inserted text is
  // not searched within one call. Nested calls differ: an outer call does scan what the inner one
  // wrote.
  for (std::size_t hit = text.find(from); hit != std::string_view::npos; hit = text.find(from, pos)) {
    out.append(text.substr(pos, hit - pos));
    out.append(to);
    pos = hit + from.size();
  }
  out.append(text.substr(pos));
  return out;
}

// Takes off the whole run of `c`, not just one, so "src//" becomes "src". A text made of `c` alone
// ends up empty.
std::string_view strip_trailing(std::string_view text, char c) {
  while (!text.empty() && text.back() == c) text.remove_suffix(1);
  return text;
}

// The parts are only views, copied into the returned string before the call ends. That is why
// callers can pass the temporary string of a nested replace_every: it lives until the end of the
// full expression.
std::string cat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view p : parts) out.append(p);
  return out;
}

// The text after `prefix` when `line` begins with it.
std::optional<std::string_view> after(std::string_view line, std::string_view prefix) {
  if (!line.starts_with(prefix)) return std::nullopt;
  // When the line is exactly the prefix this is an empty view, not nullopt, so the line still
  // counts as matched.
  return line.substr(prefix.size());
}

// The text before `suffix` when `line` ends with it.
std::optional<std::string_view> before_suffix(std::string_view line, std::string_view suffix) {
  if (!line.ends_with(suffix)) return std::nullopt;
  return line.substr(0, line.size() - suffix.size());
}

// The text between `prefix` and `suffix` when the line is at least `min_len`
// bytes; the minimum keeps the two from overlapping.
std::optional<std::string_view> between(std::string_view line, std::string_view prefix, std::string_view suffix,
                                         std::size_t min_len) {
  // Callers pass the summed lengths of prefix and suffix, which still admits an empty middle. With
  // prefix "'" and suffix "'." the line "'." meets both tests at 2 bytes; the minimum of 3 refuses
  // it, where the count below would wrap around as 2 - 1 - 2.
  if (line.size() < min_len || !line.starts_with(prefix) || !line.ends_with(suffix)) return std::nullopt;
  return line.substr(prefix.size(), line.size() - prefix.size() - suffix.size());
}

// `line` begins with `prefix`, is longer than it and ends with `last`: the text between.
std::optional<std::string_view> enclosed(std::string_view line, std::string_view prefix, char last) {
  // Being longer than the prefix means that `last` is a separate byte behind it. A bare "tag '"
  // therefore does not take its opening quote for the closing one.
  if (line.size() <= prefix.size() || !line.starts_with(prefix) || line.back() != last) return std::nullopt;
  return line.substr(prefix.size(), line.size() - prefix.size() - 1);
}

// A line that starts like a tool command is left alone unless its second
// word ends with a colon, as in "cvs checkout: Updating src".
bool is_plain_command_line(std::string_view line) {
  if (!infer_tool_from_explicit_command(line)) return false;
  const std::vector<std::string_view> words = text::split_whitespace(line);
  // A command of a single word counts as plain too. The size test also keeps words[1] in range.
  return words.size() < 2 || !words[1].ends_with(':');
}

// A result built from the line; kept only when it saves bytes.
using Rewrite = std::optional<std::string>;

// "HEAD@{N}: ..." reflog lines.
Rewrite reflog_row(std::string_view line) {
  constexpr std::string_view kHead = "HEAD@{";
  if (!line.starts_with(kHead)) return std::nullopt;
  const std::string_view body = line.substr(kHead.size());
  if (const auto parts = split_once(body, "}: checkout: moving from ")) {
    // "HEAD@{2}: checkout: moving from main to dev" becomes "HEAD@{2}: co main->dev". Without a "
    // to " part the line falls through to the tests below.
    if (const auto ab = split_once(parts->second, " to ")) {
      return cat({kHead, parts->first, "}: co ", ab->first, "->", ab->second});
    }
  }
  if (const auto parts = split_once(body, "}: commit (merge): Merge branch '")) {
    // "HEAD@{1}: commit (merge): Merge branch 'fix' into main" becomes "HEAD@{1}: merge
    // fix->main". The needles include both quotes, so the branch name comes out bare.
    if (const auto ab = split_once(parts->second, "' into ")) {
      return cat({kHead, parts->first, "}: merge ", ab->first, "->", ab->second});
    }
  }
  if (const auto parts = split_once(body, "}: commit: ")) {
    return cat({kHead, parts->first, "}: c ", parts->second});
  }
  return std::nullopt;
}

// Hosting-tool notices that carry a check mark, bullet or similar decoration
// in front; the decoration is what makes them notices.
Rewrite decorated_row(std::string_view line) {
  // Counts the bytes before the first letter, digit or "#". A check mark of several bytes is
  // passed over byte by byte, as none of them is ASCII alphanumeric.
  std::size_t start = 0;
  while (start < line.size() && line[start] != '#' && !is_ascii_alnum(line[start])) ++start;
  // Without decoration the same words may be ordinary prose, so the line is left to the later
  // rows.
  if (start == 0) return std::nullopt;
  const std::string_view t = line.substr(start);
  struct Notice {
    std::string_view phrase;
    std::string_view head;
  };
  static constexpr std::array<Notice, 9> kNotices = {{
      {"Created pull request ", "pr+ "},
      {"Labeled as ", "label "},
      {"Merged pull request ", "merged "},
      {"Deleted branch ", "del-branch "},
      {"Created issue ", "issue+ "},
      {"Created merge request ", "mr+ "},
      {"Repository created: ", "repo+ "},
      {"Repository deleted: ", "repo- "},
      {"Created PR ", "pr+ "},
  }};
  // The phrase has to follow the decoration directly: "✓ Created pull request #12" becomes "pr+
  // #12". A line of decoration alone leaves `t` empty and matches no phrase.
  for (const auto& notice : kNotices) {
    if (const auto rest = after(t, notice.phrase)) return cat({notice.head, *rest});
  }
  return std::nullopt;
}

// "project P/ branch B (clean)" of repo status.
Rewrite repo_project_row(std::string_view line) {
  const auto rest = after(line, "project ");
  if (!rest) return std::nullopt;
  const auto pr = split_once(*rest, " branch ");
  if (!pr) return std::nullopt;
  // The last " (" is taken, so an earlier parenthesis stays part of the branch name. "project
  // lib/core/ branch main (clean)" becomes "p lib/core@main c".
  const std::size_t open = pr->second.rfind(" (");
  if (open == std::string_view::npos) return std::nullopt;
  const std::string_view branch = pr->second.substr(0, open);
  const std::string_view state = strip_trailing(pr->second.substr(open + 2), ')');
  // Another word in the parentheses means that the line is not this kind of status, and it goes on
  // to the later rows.
  if (state != "clean" && state != "dirty") return std::nullopt;
  return cat({"p ", strip_trailing(pr->first, '/'), "@", branch, " ", state == "clean" ? "c" : "d"});
}

// "user 2024/01/15 12:34:56 rev 'message'": a dated record, kept whole. The
// row takes it so that no later row reads its message; its time, to the
// second, is what orders records of one minute.
Rewrite dated_quote_row(std::string_view line) {
  const auto parts = split_once(line, " '");
  if (!parts) return std::nullopt;
  const std::vector<std::string_view> words = text::split_whitespace(parts->first);
  // Exactly user, date, time and revision must stand before the quote; a longer lead-in is some
  // other sentence with a quoted part.
  if (words.size() != 4) return std::nullopt;
  const std::string_view date = words[1];
  const std::string_view time = words[2];
  // Only the length and the position of the separators are tested, not the digits. The length test
  // comes first so that the indexing stays in range.
  if (date.size() != 10 || date[4] != '/' || date[7] != '/') return std::nullopt;
  if (time.size() != 8 || time[2] != ':' || time[5] != ':') return std::nullopt;
  // Returning the line itself still ends the table walk. prefer_shorter_line then sees equal
  // lengths and hands back the original.
  return std::string(line);
}

// "O 2024-01-15 09:30 +0000 user ...": a CVS history record, kept whole with
// its time (which it has no seconds to spare of).
Rewrite cvs_history_row(std::string_view line) {
  const std::vector<std::string_view> words = text::split_whitespace(line);
  // At least five words are required before words[1] and words[2] are read. The one-character
  // first word is the record's type letter, as the "O" in the example above.
  if (words.size() < 5 || words[0].size() != 1) return std::nullopt;
  if (words[1].size() != 10 || words[1][4] != '-' || words[1][7] != '-') return std::nullopt;
  if (words[2].size() != 5 || words[2][2] != ':') return std::nullopt;
  return std::string(line);
}

// "... #3 change 123 edit on 2024/01/15 by user@ws (text) 'msg'".
Rewrite p4_filelog_row(std::string_view line) {
  const auto rest = after(line, "... #");
  if (!rest) return std::nullopt;
  const auto parts = split_once(*rest, " change ");
  if (!parts) return std::nullopt;
  const auto change = split_once(parts->second, " ");
  if (!change) return std::nullopt;
  // Only the record's own " by " goes: the quoted description is the author's.
  const std::string_view record = change->second;
  const std::size_t quote = record.find('\'');
  const std::size_t by = record.find(" by ");
  // Without a quote `quote` is npos, the largest value, so a " by " found anywhere counts as the
  // record's own. One that stands behind the quote belongs to the description and is kept.
  if (by == std::string_view::npos || by > quote) return cat({"#", parts->first, " ch", change->first, " ", record});
  // The 4 skips " by ". The example above gives "#3 ch123 edit on 2024/01/15 user@ws (text)
  // 'msg'".
  return cat({"#", parts->first, " ch", change->first, " ", record.substr(0, by), " ", record.substr(by + 4)});
}

// "<path> - <verb> '<how>'" and "<path> - <verb> (<why>)" of Perforce: `head`, the reason, then the path.
Rewrite p4_reasoned_row(std::string_view line, std::string_view verb, char close, std::string_view head) {
  const auto parts = split_once(line, verb);
  // An empty remainder cannot end with `close`, so the size() - 1 below does not wrap around.
  if (!parts || !parts->second.ends_with(close)) return std::nullopt;
  // The closing mark is cut and ")" written in its place, whether it was a quote or a parenthesis.
  // "//depot/a.c - resolved using 'theirs'" becomes "resolved(theirs) //depot/a.c".
  return cat({head, parts->second.substr(0, parts->second.size() - 1), ") ", parts->first});
}

// "tag 'name' what" and "tag 'name'" of Mercurial.
Rewrite hg_tag_row(std::string_view line) {
  const auto rest = after(line, "tag '");
  if (!rest) return std::nullopt;
  // The form with text behind the name is tried first: "tag 'v1' added" becomes "tag:v1 added". A
  // blank name or blank text falls through to the form below.
  if (const auto parts = split_once(*rest, "' ")) {
    const std::string_view name = text::trim(parts->first);
    const std::string_view what = text::trim(parts->second);
    if (!name.empty() && !what.empty()) return cat({"tag:", name, " ", what});
  }
  // Requires the closing quote to be the last byte, so "tag 'v1'" becomes "tag:v1".
  if (const auto mid = enclosed(line, "tag '", '\'')) {
    if (const std::string_view name = text::trim(*mid); !name.empty()) return cat({"tag:", name});
  }
  return std::nullopt;
}

// "<prefix><a><sep><b>": `head`, a, `arrow`, b.
Rewrite two_part_row(std::string_view line, std::string_view prefix, std::string_view sep, std::string_view head,
                     std::string_view arrow) {
  const auto rest = after(line, prefix);
  if (!rest) return std::nullopt;
  const auto parts = split_once(*rest, sep);
  if (!parts) return std::nullopt;
  // With the arguments of the "copying " row, "copying a.c to b.c" becomes "cp a.c -> b.c".
  return cat({head, parts->first, arrow, parts->second});
}

// How a row recognises its line, and what it makes of it.
enum class Match : std::uint8_t {
  kIs,      // the line is `phrase`: `text` replaces it
  kStarts,  // the line begins with `phrase`: `text` replaces it
  kAfter,   // the line begins with `phrase`: `text`, then the rest of the line
  kBefore,  // the line ends with `phrase`: `text`, then the line before it
  kRule,    // `rule` decides, and gives nullopt for a line it does not take
};

// `rule` is set for kRule rows and null for the others, while `phrase` and `text` are empty for
// kRule. apply() picks the members to read by `match`, so a new row should be made with the
// builders below, which keep these in step.
struct Row {
  Match match;
  std::string_view phrase;
  std::string_view text;
  Rewrite (*rule)(std::string_view line) = nullptr;
};

constexpr Row is(std::string_view phrase, std::string_view text) { return {Match::kIs, phrase, text}; }
constexpr Row starts(std::string_view phrase, std::string_view text) { return {Match::kStarts, phrase, text}; }
constexpr Row after_row(std::string_view phrase, std::string_view text) { return {Match::kAfter, phrase, text}; }
constexpr Row before_row(std::string_view phrase, std::string_view text) { return {Match::kBefore, phrase, text}; }
// Takes a plain function pointer, so the lambdas in the table must not capture anything. In return
// the whole table can be a compile-time constant.
constexpr Row rule(Rewrite (*fn)(std::string_view)) { return {Match::kRule, {}, {}, fn}; }

// Every row, in the order they are tried: the first that takes a line decides.
constexpr Row kRows[] = {
    // Fixed leading phrases of tool and hosting output.
    after_row("git grep ", "git g "),
    after_row("darcs amend ", "amend "),
    after_row("Amending patch for: ", "amend: "),
    after_row("Old message: ", "old: "),
    after_row("New message: ", "new: "),
    after_row("Modified files: ", "M "),
    rule([](std::string_view line) -> Rewrite {
      if (!line.starts_with("gh pr create ") && !line.starts_with("gh issue create ")) return std::nullopt;
      // The needles include the blanks on both sides, so an option written as "--title=x" stays as
      // it is.
      return replace_every(replace_every(line, " --title ", " -t "), " --body ", " -b ");
    }),
    rule([](std::string_view line) -> Rewrite {
      if (!line.starts_with("glab mr create ")) return std::nullopt;
      // Here "-b" stands for the target branch, whereas the gh row above uses it for the body.
      return replace_every(replace_every(replace_every(line, " --title ", " -t "), " --description ", " -d "),
                           " --target-branch ", " -b ");
    }),
    rule([](std::string_view line) -> Rewrite {
      if (!line.starts_with("glab issue create ") && !line.starts_with("bitbucket pr create ")) return std::nullopt;
      return replace_every(replace_every(line, " --title ", " -t "), " --description ", " -d ");
    }),
    rule([](std::string_view line) -> Rewrite {
      if (!line.starts_with("az repos create ")) return std::nullopt;
      return replace_every(replace_every(replace_every(line, " --name ", " -n "), " --project ", " -p "),
                           " --source-control ", " -s ");
    }),
    rule([](std::string_view line) -> Rewrite {
      const auto rest = after(line, "az repos delete ");
      if (!rest) return std::nullopt;
      // Only the first occurrence is the command word; the rest belongs to arguments.
      const std::string renamed = cat({"az repos del ", *rest});
      // " --yes" is matched without a blank behind it because it may close the line. "az repos
      // delete --id 5 --project P --yes" becomes "az repos del --id 5 -p P -y".
      return replace_every(replace_every(renamed, " --project ", " -p "), " --yes", " -y");
    }),
    after_row("issue #", "i#"),
    after_row("Labels: ", "labels:"),
    after_row("Assignees: ", "asg:"),
    after_row("Author: ", "au:"),
    after_row("State: ", "st:"),
    after_row("Description: ", "desc:"),
    after_row("Files: ", "files:"),
    is("Public: true", "public:y"),
    is("Public: false", "public:n"),
    after_row("Created: ", "created:"),
    after_row("URL: ", "url "),
    after_row("Source: ", "src "),
    rule(reflog_row),
    rule(decorated_row),

    // repo, Perforce, CVS, Bazaar, Fossil and Subversion acknowledgements.
    is("repo status", "repo st"),
    after_row(" - Modified: ", "M "),
    after_row(" - Added: ", "A "),
    rule(repo_project_row),
    rule(dated_quote_row),
    is("Sync completed.", "sync done"),
    before_row(" - updated", "U "),
    before_row(" - added", "A "),
    rule([](std::string_view line) { return p4_reasoned_row(line, " - resolved using '", '\'', "resolved("); }),
    before_row(" - reverted", "R "),
    before_row(" - opened for edit", "E "),
    before_row(" - added for add", "A "),
    before_row(" - deleted for delete", "D "),
    rule([](std::string_view line) { return p4_reasoned_row(line, " - skipped (", ')', "skip("); }),
    after_row("p4 branches", "branches"),
    after_row("p4 move ", "mv "),
    after_row("p4 integrate ", "integrate "),
    after_row("p4 filelog ", "filelog "),
    rule([](std::string_view line) -> Rewrite {
      const auto parts = split_once(line, " - moved from ");
      if (!parts) return std::nullopt;
      // The line names the new path first and the result the old one: "b.c - moved from a.c"
      // becomes "mv a.c -> b.c".
      return cat({"mv ", parts->second, " -> ", parts->first});
    }),
    after_row("p4 tag ", "tag "),
    rule([](std::string_view line) { return two_part_row(line, "Tag ", " marked on ", "tag ", " on "); }),
    after_row("p4 passwd ", "passwd "),
    is("Password updated.", "passwd updated"),
    after_row("cvs checkout ", "checkout "),
    after_row("cvs checkout: Updating ", "updating "),
    after_row("cvs checkout: ", "checkout: "),
    after_row("cvs tag ", "tag "),
    rule([](std::string_view line) -> Rewrite {
      // The name opens with a backquote and closes with an apostrophe: "cvs tag: Tagging `src'"
      // becomes "tagging src".
      const auto mid = enclosed(line, "cvs tag: Tagging `", '\'');
      if (!mid) return std::nullopt;
      return cat({"tagging ", *mid});
    }),
    after_row("cvs edit ", "edit "),
    rule([](std::string_view line) -> Rewrite {
      const auto rest = after(line, "cvs edit: `");
      if (!rest) return std::nullopt;
      // "cvs edit: `a.c' is already marked as being edited by dev" becomes "a.c edited by dev".
      // When that wording is missing nothing is replaced and only the lead-in is dropped.
      return replace_every(*rest, "' is already marked as being edited by ", " edited by ");
    }),
    after_row("cvs unedit ", "unedit "),
    after_row("You have no outstanding edits to ", "no edits: "),
    after_row("cvs history ", "history "),
    rule(cvs_history_row),
    after_row("Checking in ", "checkin "),
    is("initial version", "init"),
    after_row("bzr merge", "merge"),
    after_row("Merging from: ", "from: "),
    is("All changes applied successfully.", "merged ok"),
    after_row("bzr branch ", "branch "),
    rule([](std::string_view line) -> Rewrite {
      const auto rest = after(line, "Branched ");
      if (!rest) return std::nullopt;
      // "Branched 12 revisions." becomes "branched 12 revs". The singular "Branched 1 revision."
      // does not hold the needle; only its first letter would change, so the length check returns
      // the original.
      return cat({"branched ", replace_every(*rest, " revisions.", " revs")});
    }),
    after_row("bzr revert ", "revert "),
    after_row(" reverted ", "R "),
    after_row("bzr commit ", "commit "),
    after_row("Committing to: ", "to: "),
    after_row("modified ", "M "),
    rule([](std::string_view line) -> Rewrite {
      const auto mid = enclosed(line, "Committed revision ", '.');
      // A line without the final full stop is not taken, which leaves longer sentences with the
      // same start alone. "Committed revision 7." becomes "r7".
      if (!mid) return std::nullopt;
      return cat({"r", *mid});
    }),
    rule([](std::string_view line) -> Rewrite {
      const auto rest = after(line, "Pulled ");
      if (!rest) return std::nullopt;
      return cat({"pulled ", replace_every(*rest, " revisions.", " revs")});
    }),
    rule([](std::string_view line) -> Rewrite {
      const auto rest = after(line, "Total ");
      if (!rest) return std::nullopt;
      return cat({"total ", replace_every(*rest, " revisions in branch", " revs")});
    }),
    after_row("bzr missing ", "missing "),
    is("Stash changes:", "stash:"),
    after_row("These commits are missing from ", "missing from "),
    after_row("Undo successful: ", "undo: "),
    after_row("fossil merge ", "merge "),
    rule([](std::string_view line) -> Rewrite {
      const auto rest = after(line, "Pulling from ");
      if (!rest) return std::nullopt;
      // Drops a whole trailing ellipsis: "Pulling from ../repo..." becomes "pull ../repo".
      return cat({"pull ", strip_trailing(*rest, '.')});
    }),
    is("Merging differences between repository URLs", "repo-merge"),
    rule([](std::string_view line) -> Rewrite {
      // Has to stand before the general "Merging " row, which would keep the word "through".
      // "Merging r5 through r7" becomes "merge r5..r7", and a branch named "release" still gets
      // the "merge release" that the general row would give.
      const auto rest = after(line, "Merging r");
      if (!rest) return std::nullopt;
      return cat({"merge r", replace_every(*rest, " through r", "..r")});
    }),
    after_row("Merging ", "merge "),
    rule([](std::string_view line) -> Rewrite {
      const auto parts = split_once(line, " files updated, ");
      if (!parts) return std::nullopt;
      // Only the two-part summary is taken: "3 files updated, 1 files merged" becomes "3 updated,1
      // merged". One that goes on with removed or unresolved files does not end this way and
      // passes on.
      const auto merged = before_suffix(parts->second, " files merged");
      if (!merged) return std::nullopt;
      return cat({parts->first, " updated,", *merged, " merged"});
    }),
    after_row("fossil sync", "sync"),
    rule([](std::string_view line) -> Rewrite {
      const auto rest = after(line, "Sync with ");
      if (!rest) return std::nullopt;
      return cat({"sync ", strip_trailing(*rest, '.')});
    }),
    rule([](std::string_view line) -> Rewrite {
      const auto rest = after(line, "Pull: ");
      if (!rest) return std::nullopt;
      const std::string r = replace_every(replace_every(*rest, " commits", "c"), " files", "f");
      // Separators are tightened after the units are shortened: "Pull: 3 commits, 2 files" becomes
      // "Pull: 3c,2f".
      return cat({"Pull: ", replace_every(r, ", ", ",")});
    }),
    rule([](std::string_view line) -> Rewrite {
      const auto rest = after(line, "Push: ");
      if (!rest) return std::nullopt;
      // The plural has to go first. If " file" were replaced before " files", "2 files" would end
      // up as "2fs".
      const std::string r =
          replace_every(replace_every(replace_every(*rest, " commits", "c"), " files", "f"), " file", "f");
      return cat({"Push: ", replace_every(r, ", ", ",")});
    }),
    rule(p4_filelog_row),
    is("Done.", "done"),
    after_row("hg transplant ", "transplant "),

    // "key = value" loses the spaces around its sign.
    rule([](std::string_view line) -> Rewrite {
      // Finds the sign anywhere in the line, so the rows with a fixed lead-in above get their
      // lines first. "core.bare = false" becomes "core.bare=false".
      const auto parts = split_once(line, " = ");
      if (!parts) return std::nullopt;
      return cat({parts->first, "=", parts->second});
    }),

    // Mercurial, Subversion and Git progress.
    after_row("removed: ", "rm "),
    rule([](std::string_view line) { return two_part_row(line, "copying ", " to ", "cp ", " -> "); }),
    rule([](std::string_view line) { return two_part_row(line, "moving ", " to ", "mv ", " -> "); }),
    after_row("archive created: ", "archive: "),
    rule([](std::string_view line) -> Rewrite {
      const auto mid = between(line, "verified ", " changesets", 20);
      if (!mid) return std::nullopt;
      return cat({"verified ", *mid, " csets"});
    }),
    after_row("checking ", "check "),
    after_row("crosschecking ", "crosscheck "),
    rule([](std::string_view line) -> Rewrite {
      const auto parts = split_once(line, " (");
      if (!parts) return std::nullopt;
      // The word and its parenthesis must be all that follows the split, so "5:ab12 (draft)"
      // becomes "5:ab12 d" while "x (draft) y" is not touched here.
      if (parts->second == "draft)") return cat({parts->first, " d"});
      if (parts->second == "inactive)") return cat({parts->first, " i"});
      if (parts->second == "public)") return cat({parts->first, " p"});
      // Other parentheses are left for later rows, among them the one for "Submodule 'lib' (...)".
      return std::nullopt;
    }),
    rule([](std::string_view line) -> Rewrite {
      const auto rest = after(line, "Components: ");
      if (!rest) return std::nullopt;
      // The blank after the colon goes too: "Components: a, b" becomes "Components:a,b".
      return cat({"Components:", replace_every(replace_every(*rest, " revisions", " revs"), ", ", ",")});
    }),
    after_row("transplanting ", "xplant "),
    rule([](std::string_view line) -> Rewrite {
      const auto rest = after(line, "transplanted ");
      if (!rest) return std::nullopt;
      return cat({"transplanted ", replace_every(*rest, " revisions", " revs")});
    }),
    rule([](std::string_view line) -> Rewrite {
      const auto rest = after(line, "svn propset ");
      if (!rest) return std::nullopt;
      // A keyword enclosed in double quotes loses them.
      return cat({"propset ", replace_every(*rest, "\"Id\"", "Id")});
    }),
    rule([](std::string_view line) -> Rewrite {
      const auto rest = after(line, "property '");
      if (!rest) return std::nullopt;
      const auto parts = split_once(*rest, "' set on '");
      if (!parts) return std::nullopt;
      // "property 'svn:eol-style' set on 'a.c'" becomes "prop svn:eol-style set a.c".
      return cat({"prop ", parts->first, " set ", strip_trailing(parts->second, '\'')});
    }),
    after_row("cloning from ", "clone: "),
    is("requesting all changes", "requesting changes"),
    is("adding changesets", "adding csets"),
    after_row("destination directory: ", "dest: "),
    after_row("pulling from ", "pull: "),
    is("no changes found", "no changes"),
    is("searching for changes", "searching changes"),
    // Summaries such as "added 2 changesets with 2 changes to 1 files" are kept
    // whole: the row matches so that no later row rewrites them.
    rule([](std::string_view line) -> Rewrite {
      if (!line.starts_with("added ")) return std::nullopt;
      return std::string(line);
    }),
    after_row("pushing to ", "push: "),
    rule([](std::string_view line) -> Rewrite {
      if (!line.starts_with("pushed ")) return std::nullopt;
      return std::string(line);
    }),
    after_row("updating to changeset ", "update: "),
    after_row("working directory now at ", "wd: "),
    is("committing files:", "commit files:"),
    after_row("committed changeset ", "committed: "),
    after_row("merging with ", "merge "),
    is("rollback completed", "rollback done"),
    after_row("backing out changeset ", "backout: "),
    is("Merge completed", "merge"),
    after_row("backed out changeset ", "backed-out: "),
    after_row("shelved as ", "shelved:"),
    rule(hg_tag_row),
    is("Export complete.", "export done"),
    is("Cleanup completed.", "cleanup done"),
    is("Updating '.':", ""),
    is("Updating \".\":", ""),
    starts("Switched to new URL: ", "switched"),
    rule([](std::string_view line) -> Rewrite {
      const auto rest = after(line, "Relocated '");
      if (!rest) return std::nullopt;
      const auto parts = split_once(*rest, "' to new URL ");
      if (!parts) return std::nullopt;
      // The " to new URL " part serves to recognise the line; what follows it is not written.
      return cat({"relocated: ", parts->first});
    }),
    after_row("-- Non-conflicting: ", "ok: "),
    after_row("Importing into ", "import: "),
    after_row("Importing ", "I "),
    rule([](std::string_view line) -> Rewrite {
      for (const auto& [phrase, head] : {std::pair<std::string_view, std::string_view>{"Sending ", "M "},
                                         {"Adding ", "A "},
                                         {"Deleting ", "D "}}) {
        // Subversion pads the verb with several blanks to line up the paths. The phrase takes one
        // and trim the rest, so "Sending        trunk/a.c" becomes "M trunk/a.c".
        if (const auto rest = after(line, phrase)) return cat({head, text::trim(*rest)});
      }
      return std::nullopt;
    }),
    starts("Transmitting file data", ""),
    rule([](std::string_view line) -> Rewrite {
      const auto mid = between(line, "Merge made by the '", "' strategy.", 30);
      if (!mid) return std::nullopt;
      return cat({"merge: ", *mid});
    }),
    after_row("Auto-merging ", "auto:"),
    rule([](std::string_view line) -> Rewrite {
      const auto rest = after(line, "* ");
      if (!rest) return std::nullopt;
      const auto parts = split_once(*rest, " @ ");
      if (!parts) return std::nullopt;
      // Both sides are trimmed because the columns may be padded: "* trunk   @ 12ab" becomes
      // "*trunk@12ab".
      return cat({"*", text::trim(parts->first), "@", text::trim(parts->second)});
    }),

    // Indented continuation text loses its indentation, whatever its length.
    rule([](std::string_view line) -> Rewrite {
      // Indented lines with a colon, and those that begin with " -", keep their indentation here.
      // The rows below therefore meet a line with a leading blank only when it is one of these two
      // kinds. A line of blanks alone becomes empty.
      if (!line.starts_with(' ') || line.find(':') != std::string_view::npos || line.starts_with(" -")) {
        return std::nullopt;
      }
      return std::string(text::trim_start(line));
    }),

    // Git, and Subversion's lock and revert messages.
    after_row("CONFLICT (content): Merge conflict in ", "conflict(content): "),
    is("Automatic merge failed; fix conflicts and then commit the result.", "merge failed: fix conflicts then commit"),
    rule([](std::string_view line) -> Rewrite {
      const auto rest = after(line, "Switched to branch '");
      if (!rest) return std::nullopt;
      // A quote as the last byte marks the plain form, "branch: main". Otherwise "Switched to
      // branch 'main' in lib" is read by the next line and becomes "branch: main @ lib".
      if (const auto mid = enclosed(line, "Switched to branch '", '\'')) return cat({"branch: ", *mid});
      if (const auto parts = split_once(*rest, "' in ")) return cat({"branch: ", parts->first, " @ ", parts->second});
      return std::nullopt;
    }),
    rule([](std::string_view line) -> Rewrite {
      const auto mid = enclosed(line, "Switched to branch \"", '"');
      if (!mid) return std::nullopt;
      return cat({"branch: ", *mid});
    }),
    rule([](std::string_view line) -> Rewrite {
      const auto mid = enclosed(line, "Switched to a new branch '", '\'');
      if (!mid) return std::nullopt;
      return cat({"new-branch: ", *mid});
    }),
    after_row("Previous HEAD position was ", "prev-head: "),
    after_row("git bisect bad ", "bisect bad "),
    after_row("git bisect good ", "bisect good "),
    rule([](std::string_view line) -> Rewrite {
      const auto rest = after(line, "Bisecting: ");
      if (!rest) return std::nullopt;
      // The needle includes the blank before the parenthesis, so the spacing stays right.
      // "Bisecting: 6 revisions left to test after this (roughly 3 steps)" becomes "bisecting: 6
      // revs left (~3 steps)".
      const std::string left = replace_every(*rest, " revisions left to test after this ", " revs left ");
      return cat({"bisecting: ", replace_every(left, "(roughly ", "(~")});
    }),
    rule([](std::string_view line) -> Rewrite {
      const auto mid = between(line, "Current branch ", " is up to date.", 30);
      if (!mid) return std::nullopt;
      return cat({"up-to-date: ", *mid});
    }),
    rule([](std::string_view line) -> Rewrite {
      const auto mid = between(line, "Your branch is up to date with '", "'.", 34);
      if (!mid) return std::nullopt;
      // Uses the same head as the row above, but the name here is the upstream branch, such as
      // "origin/main", rather than the current one.
      return cat({"up-to-date: ", *mid});
    }),
    rule([](std::string_view line) -> Rewrite {
      const auto mid = enclosed(line, "Reverting commit ", ':');
      if (!mid) return std::nullopt;
      return cat({"revert: ", *mid});
    }),
    rule([](std::string_view line) -> Rewrite {
      const std::string_view body = text::trim_start(line);
      if (!body.starts_with("This reverts commit ") && !body.starts_with("which was originally committed on ")) {
        return std::nullopt;
      }
      // An empty string is a result and ends the search, unlike nullopt. Being shorter than the
      // line it passes the length check, so the caller receives empty text.
      return std::string();
    }),
    rule([](std::string_view line) -> Rewrite {
      const auto mid = between(line, "Automatic revert of commit ", " completed successfully.", 51);
      if (!mid) return std::nullopt;
      return cat({"revert ok: ", *mid});
    }),
    is("Changes made:", ""),
    rule([](std::string_view line) -> Rewrite {
      const auto mid = between(line, "Commit '", "' reset to HEAD.", 24);
      if (!mid) return std::nullopt;
      return cat({"reset: ", *mid, " -> HEAD"});
    }),
    after_row("Restored path: ", "restored: "),
    after_row("Discarded changes in ", "discarded: "),
    rule([](std::string_view line) -> Rewrite {
      const auto mid = enclosed(line, "Updated to revision ", '.');
      if (!mid) return std::nullopt;
      return cat({"rev: ", *mid});
    }),
    rule([](std::string_view line) -> Rewrite {
      const auto mid = between(line, "Updated ", " files.", 15);
      if (!mid) return std::nullopt;
      // "Updated 3 files." becomes "files: +3". "Updated to revision 42." has a different ending
      // and was already taken by the row above.
      return cat({"files: +", *mid});
    }),
    after_row("Reverted ", "R "),
    rule([](std::string_view line) -> Rewrite {
      const auto rest = after(line, "Submodule path '");
      if (!rest) return std::nullopt;
      const auto parts = split_once(*rest, "': checked out '");
      if (!parts) return std::nullopt;
      // "Submodule path 'lib': checked out 'ab12'" becomes "submodule: lib @ ab12". The closing
      // quote sits at the end of the second part, hence the strip.
      return cat({"submodule: ", parts->first, " @ ", strip_trailing(parts->second, '\'')});
    }),
    rule([](std::string_view line) -> Rewrite {
      const auto rest = after(line, "Submodule '");
      if (!rest) return std::nullopt;
      const auto parts = split_once(*rest, "' (");
      if (!parts) return std::nullopt;
      // "Submodule 'lib' (../lib)" becomes "submodule: lib <../lib>".
      return cat({"submodule: ", parts->first, " <", strip_trailing(parts->second, ')'), ">"});
    }),
    after_row("Resolved conflict at ", "resolved: "),
    after_row("Resolved: ", "resolved: "),
    rule([](std::string_view line) -> Rewrite {
      const auto mid = between(line, "'", "' unlocked.", 12);
      if (!mid) return std::nullopt;
      return cat({"unlock ", *mid});
    }),
    rule([](std::string_view line) -> Rewrite {
      const auto mid = between(line, "'", "'.", 3);
      if (!mid) return std::nullopt;
      // The middle still holds the two inner quotes, and the needle takes them out: "'a.c' locked
      // by user 'dev'." becomes "lock a.c by dev".
      const auto parts = split_once(*mid, "' locked by user '");
      if (!parts) return std::nullopt;
      return cat({"lock ", parts->first, " by ", parts->second});
    }),
};

// What the row makes of the line, or nullopt when it does not take it.
Rewrite apply(const Row& row, std::string_view line) {
  switch (row.match) {
    case Match::kIs:
      if (line == row.phrase) return std::string(row.text);
      return std::nullopt;
    case Match::kStarts:
      if (line.starts_with(row.phrase)) return std::string(row.text);
      return std::nullopt;
    case Match::kAfter:
      // The phrase alone is enough for a match; the result is then just `text`.
      if (const auto rest = after(line, row.phrase)) return cat({row.text, *rest});
      return std::nullopt;
    case Match::kBefore:
      if (const auto head = before_suffix(line, row.phrase)) return cat({row.text, *head});
      return std::nullopt;
    case Match::kRule:
      // Safe to call without a null test because only the rule() builder produces kRule rows.
      return row.rule(line);
  }
  return std::nullopt;
}

}  // namespace

std::string prefer_shorter_line(std::string_view line, std::string candidate) {
  // Sizes are bytes, and a tie keeps the original: "Resolved: a.c" would turn into "resolved: a.c"
  // at the same length, so it stays capitalised. This lets rows offer a rewrite without checking
  // that it pays off.
  if (candidate.size() < line.size()) return candidate;
  return std::string(line);
}

std::string compact_common_vcs_ack_line(std::string_view line) {
  // Runs before the table because rows such as the one for " = " look anywhere in a line and would
  // otherwise rewrite a command's arguments.
  if (is_plain_command_line(line)) return std::string(line);
  // A result ends the loop even when the length check then discards it, so a later row gets no
  // second try at that line. When adding a row, look for an earlier one that takes the same lines.
  for (const Row& row : kRows) {
    // Every result is checked: fixed forms, dropped lines and the indentation
    // row are never longer than the line, so the rule keeps them as they are.
    if (Rewrite rewritten = apply(row, line)) return prefer_shorter_line(line, std::move(*rewritten));
  }
  return std::string(line);
}

}  // namespace brevitron::vcs

// git bisect, clean, submodule, cherry-pick, revert and stash.

#include "core/common/log.hpp"
#include "core/text/ascii.hpp"
#include "core/text/lines.hpp"
#include "core/text/whitespace.hpp"
#include "plugins/vcs_git_plugin/parser.hpp"
#include "plugins/vcs_git_plugin/parser_lines.hpp"

#include <cstdint>
#include <limits>

namespace brevitron::vcs_git {
namespace {

using detail::walk;

// Summary commits of a submodule shown before the rest is cut.
constexpr int kSubmoduleSummaryLines = 5;

// Makes an owned copy, so the record does not depend on the lifetime of the parsed text.
VcsRecord keep(std::string_view line) { return VcsRecord::line(std::string(line)); }

// Passes the largest 64-bit value as the limit, so no smaller bound is set on revision or step
// counts. An empty result means that the word is not a usable number.
std::optional<std::uint64_t> read_count(std::string_view word) {
  return vcs_kit::parse_unsigned(word, std::numeric_limits<std::uint64_t>::max());
}

// "Bisecting: 12 revisions left to test after this (roughly 4 steps)" -> "Bisecting: 12 left (~4)".
std::string compact_bisecting_line(std::string_view line) {
  const log::Span span("compact_bisecting_line");
  // The prefix is optional because GitBisectParser also sends "We are now on branch " lines here
  // when they carry no quoted name.
  const std::string_view rest = line.starts_with("Bisecting: ") ? line.substr(11) : line;
  std::optional<std::uint64_t> count;
  for (std::string_view word : text::split_whitespace(rest)) {
    // Tests whether a number was read, not whether it is non-zero, so "0 revisions left" still
    // counts. The first numeric word wins; if there is none, count ends up empty.
    if ((count = read_count(word))) break;
  }
  std::optional<std::uint64_t> steps;
  const std::size_t roughly = rest.find("roughly ");
  if (roughly != std::string_view::npos) {
    // Skips the 8 characters of "roughly " and reads the next word, so "4 steps)" gives 4.
    // Splitting at whitespace keeps the closing parenthesis out of the number.
    const std::vector<std::string_view> words = text::split_whitespace(rest.substr(roughly + 8));
    if (!words.empty()) steps = read_count(words.front());
  }
  // Both numbers are needed for the short form. If either is missing, the full line is returned,
  // prefix included, rather than a half-filled summary.
  if (!count || !steps) return std::string(line);
  return "Bisecting: " + std::to_string(*count) + " left (~" + std::to_string(*steps) + ")";
}

// Strips the whole run of c, not just one: "abc''" with a quote becomes "abc". Empty text is
// returned as it is, and the result still points into the caller's text.
std::string_view trim_trailing(std::string_view text, char c) {
  while (text.ends_with(c)) text.remove_suffix(1);
  return text;
}

}  // namespace

std::optional<VcsDocument> GitBisectParser::parse(std::string_view text) const {
  return walk(text, VcsDocKind::kLog, [](std::string_view line, std::vector<VcsRecord>& records) {
    if (text::starts_with_lower_ascii(line, "git bisect") || is_git_hint_line(line)) return;
    // The two sentence forms that can be shortened go on; any other line, such as the commit now
    // being tested, is kept verbatim.
    if (!line.starts_with("Bisecting: ") && !line.starts_with("We are now on branch ")) {
      records.push_back(keep(line));
      return;
    }
    // The closing quote must be there before the name is shortened. That check also proves the
    // text is not empty, so size() - 1 cannot wrap around. "We are now on branch 'main'" becomes
    // "BR:main".
    if (auto branch = detail::between_occurrences(line, "branch '"); branch && branch->ends_with('\'')) {
      records.push_back(VcsRecord::line("BR:" + std::string(branch->substr(0, branch->size() - 1))));
      return;
    }
    records.push_back(VcsRecord::line(compact_bisecting_line(line)));
  });
}

std::optional<VcsDocument> GitCleanParser::parse(std::string_view text) const {
  return walk(text, VcsDocKind::kStatus, [](std::string_view line, std::vector<VcsRecord>& records) {
    if (text::starts_with_lower_ascii(line, "git clean") || is_git_hint_line(line) || line.starts_with("Dry run complete"))
      return;
    if (line.starts_with("Removing ")) {
      // "D" stands for a removal that took place and "? " below for one that a dry run merely
      // announced: "Removing build/" gives "D build/", "Would remove build/" gives "? build/".
      // Keep the two apart, or a preview would read like a deletion.
      records.push_back(VcsRecord::line("D " + std::string(text::trim(line.substr(9)))));
    } else if (line.starts_with("Would remove ")) {
      records.push_back(VcsRecord::line("? " + std::string(text::trim(line.substr(13)))));
    } else {
      records.push_back(keep(line));
    }
  });
}

std::optional<VcsDocument> GitSubmoduleParser::parse(std::string_view text) const {
  static constexpr std::string_view kPath = "Submodule path '";
  static constexpr std::string_view kCheckedOut = "': checked out '";
  static constexpr std::string_view kNamed = "Submodule '";
  // Declared outside the callback because the count must survive from line to line; it runs over
  // the whole output of one parse.
  int summary_lines = 0;
  return walk(text, VcsDocKind::kLog, [&](std::string_view line, std::vector<VcsRecord>& records) {
    if (text::starts_with_lower_ascii(line, "git submodule") || is_git_hint_line(line)) return;
    if (line.starts_with(kPath)) {
      const std::string_view rest = line.substr(kPath.size());
      const std::size_t at = rest.find(kCheckedOut);
      // Searching for the full "': checked out '" text finds the end of the path even if the path
      // contains a quote. "Submodule path 'libs/a': checked out '1a2b3c4'" becomes "libs/a
      // @1a2b3c4". Without that text the line falls through and is kept as it stands.
      if (at != std::string_view::npos) {
        records.push_back(VcsRecord::line(std::string(rest.substr(0, at)) + " @" +
                                          std::string(trim_trailing(rest.substr(at + kCheckedOut.size()), '\''))));
        return;
      }
    }
    if (line.starts_with(kNamed)) {
      const std::string_view rest = line.substr(kNamed.size());
      const std::size_t quote = rest.find('\'');
      if (quote != std::string_view::npos) {
        std::string_view tail = text::trim(rest.substr(quote));
        while (tail.starts_with('\'')) tail.remove_prefix(1);
        records.push_back(VcsRecord::line(std::string(rest.substr(0, quote)) + ' ' + std::string(tail)));
        return;
      }
    }
    if (line.starts_with('<') || line.starts_with('>')) {
      // Counts before comparing, so the sixth line is the one that equals the limit plus one and
      // writes the marker, once. With 8 such lines the result is five commits, one "<TRUNCATED>"
      // and two lines dropped silently.
      ++summary_lines;
      if (summary_lines <= kSubmoduleSummaryLines) {
        records.push_back(keep(line));
      } else if (summary_lines == kSubmoduleSummaryLines + 1) {
        records.push_back(VcsRecord::line("<TRUNCATED>"));
      }
      return;
    }
    records.push_back(keep(line));
  });
}

// Works as an allow list, unlike the other parsers here: a line that matches none of the tests is
// dropped, not kept. New kinds of output need their own test before they can appear.
std::optional<VcsDocument> GitCherryPickParser::parse(std::string_view text) const {
  // Lines this short that reach the sentence tests are chatter.
  constexpr std::size_t kMinKeptBytes = 9;
  // Lets the first "From " or "To " line through as the header. Later ones go on to the remaining
  // tests and are not kept on the strength of that prefix.
  bool header_taken = false;
  return walk(text, VcsDocKind::kLog, [&](std::string_view line, std::vector<VcsRecord>& records) {
    if (text::starts_with_lower_ascii(line, "git cherry-pick") || is_git_hint_line(line) || is_git_transfer_noise(line)) return;
    if (line.starts_with("fatal:") || line.starts_with("error:") || line.starts_with("CONFLICT")) {
      records.push_back(VcsRecord::line(normalize_error_line(line)));
      return;
    }
    if (!header_taken && (line.starts_with("From ") || line.starts_with("To "))) {
      header_taken = true;
      records.push_back(keep(line));
      return;
    }
    // Accepts two shapes: a ref update such as "1a2b3c4..5d6e7f8 main -> main", and a bracketed
    // start such as "[main 1a2b3c4] Fix typo", which names the new commit.
    if ((line.contains("..") && line.contains(" -> ")) || (line.starts_with('[') && line.contains("] "))) {
      records.push_back(keep(line));
      return;
    }
    if (line.starts_with("Auto-merging ")) {
      records.push_back(VcsRecord::line("Auto-merging " + std::string(text::trim(line.substr(13)))));
      return;
    }
    // What the new commit changed: the counts and each file created, deleted or renamed.
    if (line.contains(" changed, ") || line.ends_with(" changed") ||
        line.starts_with("create mode ") || line.starts_with("delete mode ") || line.starts_with("rename ") ||
        line.starts_with("mode change ")) {
      records.push_back(keep(line));
      return;
    }
    // Nine is the length of "On branch", the shortest prefix tested below, so this early return
    // cannot drop a line that those tests would keep. The tests above have already accepted their
    // own short lines.
    if (line.size() < kMinKeptBytes) return;
    if (line.starts_with("Finished one cherry-pick") || line.starts_with("The previous cherry-pick") ||
        line.starts_with("After resolving") || line.starts_with("On branch")) {
      records.push_back(keep(line));
    }
  });
}

std::optional<VcsDocument> GitRevertParser::parse(std::string_view text) const {
  static constexpr std::string_view kParent = "with parent ";
  // Filled by a separate pass over the whole text before the records are built, so the parent is
  // known whether it is printed before or after the "Reverted commit" line. If several lines name
  // a parent, the last one is used.
  std::optional<std::string> parent;
  for (std::string_view line : text::lines(text, text::LineBreaks::kLf)) {
    if (auto after = detail::between_occurrences(line, kParent)) {
      const std::vector<std::string_view> words = text::split_whitespace(*after);
      if (!words.empty()) parent = std::string(words.front());
    }
  }
  // Remembers the original commit date until a "Reverted commit" line can take it. The date line
  // itself produces no record.
  std::optional<std::string> committed_on;
  return walk(text, VcsDocKind::kLog, [&](std::string_view line, std::vector<VcsRecord>& records) {
    if (text::starts_with_lower_ascii(line, "git revert") || is_git_hint_line(line)) return;
    if (line.starts_with("fatal:") || line.starts_with("error:")) {
      records.push_back(VcsRecord::line(normalize_error_line(line)));
    } else if (line.starts_with("Reverting commit ")) {
      // Removes the trailing colons first and then the blanks, so "Reverting commit 1a2b3c4:" ends
      // in the bare hash.
      records.push_back(
          VcsRecord::line("Reverting commit " + std::string(text::trim(trim_trailing(line.substr(17), ':')))));
    } else if (line.starts_with("This reverts commit ") || line.starts_with("This reverts the commit ") ||
               line.starts_with("Automatic revert of commit")) {
      // The commit is named again by the "Reverted commit" line.
    } else if (line.starts_with("which was originally committed on ")) {
      std::string when(text::trim(line.substr(34)));
      std::erase(when, '-');
      committed_on = std::move(when);
    } else if (line.starts_with("Reverted commit ")) {
      std::string out = "Reverted commit " + std::string(text::trim(trim_trailing(line.substr(16), '.')));
      // With a date D and parent 5d6e7f8 the line ends in "(was D; parent 5d6e7f8)", with the
      // parent alone in "(parent 5d6e7f8)", and with neither it gets no parentheses.
      if (committed_on) {
        out += " (was " + *committed_on;
        if (parent) out += "; parent " + *parent;
        out += ')';
      } else if (parent) {
        out += " (parent " + *parent + ')';
      }
      records.push_back(VcsRecord::line(std::move(out)));
      // Clears both values once used, so that a second "Reverted commit" line does not repeat the
      // details of the first.
      committed_on.reset();
      parent.reset();
    } else if (detail::is_summary_line(line)) {
      records.push_back(VcsRecord::line(compact_git_summary_line(line)));
    } else if (detail::is_stat_line(line)) {
      records.push_back(VcsRecord::line(compact_diff_stat_line(line)));
    } else {
      records.push_back(keep(line));
    }
  });
}

// Sorts lines into two groups: those printed by the stash itself become records at once, and the
// rest is gathered for GitStatusParser, which needs to see it as one text.
std::optional<VcsDocument> GitStashParser::parse(std::string_view text) const {
  std::vector<VcsRecord> records;
  std::string status_lines;
  for (std::string_view raw : text::lines(text, text::LineBreaks::kLf)) {
    const std::string_view line = text::trim(raw);
    if (line.empty() || line.starts_with("git stash")) continue;
    if (line.starts_with("Saved working directory and index state")) {
      records.push_back(VcsRecord::message(std::string(line)));
    } else if (line.contains("|") && (line.contains("+") || line.contains("-"))) {
      // A bar together with a plus or minus marks a diff stat row such as "a.txt | 2 +-".
      records.push_back(keep(line));
    } else if (detail::is_summary_line(line)) {
      records.push_back(VcsRecord::line(compact_git_summary_line(line)));
    } else {
      // Appends the raw line, not the trimmed one, because leading blanks can carry meaning in
      // status output. Blank lines were skipped above and do not reach the status parser.
      status_lines += raw;
      status_lines += '\n';
    }
  }
  // Status records are added after the stash's own, wherever their lines stood in the output. A
  // status parser that recognises nothing adds nothing.
  if (auto status = GitStatusParser{}.parse(status_lines)) {
    for (VcsRecord& record : status->records) records.push_back(std::move(record));
  }
  return vcs_kit::doc_if_any(VcsDocKind::kLog, std::move(records));
}

}  // namespace brevitron::vcs_git

// Commands that change the working tree, move between branches or talk to other
// repositories: rm, tag, remote, merge, rebase, fetch, push, pull, reset,
// restore, switch, branch and checkout.

#include "core/text/ascii.hpp"
#include "core/text/utf8.hpp"
#include "core/text/whitespace.hpp"
#include "plugins/vcs_git_plugin/parser.hpp"
#include "plugins/vcs_git_plugin/parser_lines.hpp"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace brevitron::vcs_git {
namespace {

using detail::walk;

// Shared by the merge and rebase parsers to choose the lines that go through normalize_error_line.
// The match is case-sensitive and anchored at the start, so "CONFLICT (content): ..." qualifies
// but "Applying: fix error: prefix" does not.
bool is_error_line(std::string_view line) {
  return line.starts_with("fatal:") || line.starts_with("error:") || line.starts_with("CONFLICT");
}

// Copies the borrowed line, because a record owns its text and may outlive the output it was cut
// from.
VcsRecord keep(std::string_view line) { return VcsRecord::line(std::string(line)); }

// Removes at most one quote: "main'" becomes "main", and text without a closing quote comes back
// whole.
std::string_view without_final_quote(std::string_view text) {
  if (text.ends_with('\'')) text.remove_suffix(1);
  return text;
}

// The branch lines that git switch and git checkout print alike.
VcsRecord switch_line(std::string_view line) {
  static constexpr std::string_view kSwitched = "Switched to branch '";
  static constexpr std::string_view kCreated = "Switched to a new branch '";
  static constexpr std::string_view kPrevious = "Previous HEAD position was ";
  // The two "Switched to" prefixes differ from their third word on, so neither test can catch the
  // other's lines and their order is free.
  if (line.starts_with(kSwitched))
    return VcsRecord::branch(std::string(without_final_quote(line.substr(kSwitched.size()))));
  // The leading star marks a branch that was just created: "Switched to a new branch 'topic'"
  // gives a branch record "*topic", while switching to an existing one gives plain "topic".
  if (line.starts_with(kCreated)) {
    return VcsRecord::branch("*" + std::string(without_final_quote(line.substr(kCreated.size()))));
  }
  if (line.starts_with(kPrevious)) {
    const std::string_view rest = line.substr(kPrevious.size());
    // Keeps the hash and drops the commit subject: "Previous HEAD position was 1a2b3c4 Fix typo"
    // becomes "BR:prev@1a2b3c4". With no space after the hash, find returns npos and substr takes
    // the whole rest.
    return VcsRecord::line("BR:prev@" + std::string(rest.substr(0, rest.find(' '))));
  }
  return keep(line);
}

// One remote of a verbose listing, or a line that is not one.
struct GitRemoteRow {
  std::string text;  // the whole line of a plain row
  std::string name;
  std::string url;
  // Distinct kinds in the order they were first seen, such as "fetch" then "push".
  std::vector<std::string> kinds;
  // Tells which fields count: when true, name, url and kinds are filled and text is empty; when
  // false, text alone is.
  bool is_remote = false;
};

}  // namespace

// Reduces the three wordings of a deletion to one "D" status per path. Lines that match none of
// them are kept verbatim, so errors still reach the reader.
std::optional<VcsDocument> GitRmParser::parse(std::string_view text) const {
  // Lives outside the callback so that it remembers paths across lines; a file named by both "rm
  // 'a.txt'" and "deleted: a.txt" is reported once.
  std::unordered_set<std::string> reported;
  return walk(text, VcsDocKind::kStatus, [&](std::string_view line, std::vector<VcsRecord>& records) {
    if (text::starts_with_lower_ascii(line, "git rm") || is_git_hint_line(line)) return;
    std::optional<std::string_view> path;
    // The size check proves that the opening and closing quotes are two different characters. For
    // "rm 'a'" the size is 6, so one character is taken from offset 4; a bare "rm '" has size 4,
    // and without the check 4 - 5 would wrap around.
    if (line.starts_with("rm '") && line.size() >= 5 && line.ends_with('\'')) {
      path = line.substr(4, line.size() - 5);
    } else if (line.starts_with("remove '") && line.size() >= 9 && line.ends_with('\'')) {
      path = line.substr(8, line.size() - 9);
    } else if (line.starts_with("deleted:")) {
      path = text::trim(line.substr(8));
    }
    if (!path) {
      records.push_back(keep(line));
      return;
    }
    if (reported.emplace(*path).second) records.push_back(VcsRecord::status("D", std::string(*path)));
  });
}

std::optional<VcsDocument> GitTagParser::parse(std::string_view text) const {
  return walk(text, VcsDocKind::kLog, [](std::string_view line, std::vector<VcsRecord>& records) {
    if (!text::starts_with_lower_ascii(line, "git tag")) records.push_back(keep(line));
  });
}

// Folds the fetch and push lines of a remote into one row. Rows are collected first and rendered
// afterwards, because a later line can still add a kind to an earlier row.
std::optional<VcsDocument> GitRemoteParser::parse(std::string_view text) const {
  std::vector<GitRemoteRow> rows;
  // Holds indexes into rows, not pointers or references, since those would dangle once push_back
  // reallocates the vector. Rows are never removed or reordered, so an index stays valid.
  std::unordered_map<std::string, std::size_t> remote_rows;
  detail::for_each_trimmed_line(text, [&](std::string_view line) {
    if (text::starts_with_lower_ascii(line, "git remote")) return;
    const std::string collapsed = text::collapse_whitespace(line);
    std::string_view body = collapsed;
    if (body.ends_with(')')) {
      // Parses backwards from the closing parenthesis: "origin ../repo.git (fetch)" loses the ")"
      // and the last "(" then splits off "fetch". Using the last one lets the URL itself contain
      // parentheses.
      body = text::trim_end(body.substr(0, body.size() - 1));
      const std::size_t open = body.rfind('(');
      if (open != std::string_view::npos) {
        const std::vector<std::string_view> words = text::split_whitespace(body.substr(0, open));
        // A remote needs at least a name and a URL before the parenthesis. Anything shorter, such
        // as "note (fetch)", falls through to the plain row.
        if (words.size() >= 2) {
          GitRemoteRow row;
          row.is_remote = true;
          row.name = std::string(words[0]);
          // Every word between the name and the parenthesis belongs to the URL, so a local path
          // with spaces is joined up again, with single spaces.
          for (std::size_t i = 1; i < words.size(); ++i) {
            if (i > 1) row.url += ' ';
            row.url += words[i];
          }
          std::string kind(text::trim(body.substr(open + 1)));
          // Looked up by name and URL so that a long listing stays linear.
          const auto [slot, added] = remote_rows.try_emplace(row.name + '\n' + row.url, rows.size());
          // When the key is new, the stored index is rows.size() taken before the push below,
          // which is exactly where the row will land. When it is known, the kind joins the
          // existing row unless already listed, and the new row is discarded. A remote that pushes
          // to a different URL has another key and gets its own row.
          if (!added) {
            std::vector<std::string>& kinds = rows[slot->second].kinds;
            if (std::find(kinds.begin(), kinds.end(), kind) == kinds.end()) kinds.push_back(std::move(kind));
            return;
          }
          row.kinds.push_back(std::move(kind));
          rows.push_back(std::move(row));
          return;
        }
      }
    }
    // Uses the whole collapsed line, not body, which may already have lost its closing
    // parenthesis.
    GitRemoteRow plain;
    plain.text = collapsed;
    rows.push_back(std::move(plain));
  });
  std::vector<VcsRecord> records;
  for (GitRemoteRow& row : rows) {
    if (!row.is_remote) {
      records.push_back(VcsRecord::line(std::move(row.text)));
      continue;
    }
    std::string kinds;
    for (std::size_t i = 0; i < row.kinds.size(); ++i) {
      if (i > 0) kinds += '/';
      kinds += row.kinds[i];
    }
    // With both kinds seen, the result reads "origin ../repo.git (fetch/push)".
    records.push_back(VcsRecord::line(row.name + ' ' + row.url + " (" + kinds + ')'));
  }
  return vcs_kit::doc_if_any(VcsDocKind::kLog, std::move(records));
}

std::optional<VcsDocument> GitMergeParser::parse(std::string_view text) const {
  return walk(text, VcsDocKind::kLog, [](std::string_view line, std::vector<VcsRecord>& records) {
    if (text::starts_with_lower_ascii(line, "git merge") || is_git_hint_line(line)) return;
    if (is_error_line(line)) {
      records.push_back(VcsRecord::line(normalize_error_line(line)));
    } else if (line.starts_with("Auto-merging ")) {
      // Offset 13 is the length of "Auto-merging "; the trim removes extra blanks around the path.
      records.push_back(VcsRecord::line("Auto-merging " + std::string(text::trim(line.substr(13)))));
    } else {
      records.push_back(keep(line));
    }
  });
}

std::optional<VcsDocument> GitRebaseParser::parse(std::string_view text) const {
  return walk(text, VcsDocKind::kLog, [](std::string_view line, std::vector<VcsRecord>& records) {
    // Lines starting with "#" are dropped here along with the echoed command and the hints.
    if (text::starts_with_lower_ascii(line, "git rebase") || is_git_hint_line(line) || line.starts_with('#')) return;
    if (is_error_line(line)) {
      records.push_back(VcsRecord::line(normalize_error_line(line)));
    } else if (line.starts_with("Applying: ")) {
      // This test comes before the search for "Successfully rebased", which looks anywhere in the
      // line. A commit whose subject contains that phrase is therefore kept whole behind "AP:"
      // instead of being cut at the phrase.
      records.push_back(VcsRecord::line("AP:" + std::string(text::trim(line.substr(10)))));
    } else if (const std::size_t done = line.find("Successfully rebased"); done != std::string_view::npos) {
      // Progress ("Rebasing (1/1)" and its erase sequence) can share the line; the ref it updated stays.
      records.push_back(VcsRecord::line(std::string(line.substr(done))));
    } else {
      records.push_back(keep(line));
    }
  });
}

std::optional<VcsDocument> GitFetchParser::parse(std::string_view text) const {
  // The second argument is the header wording of this direction: fetch names its source with "From
  // ", push its destination with "To ".
  return vcs_kit::doc_if_any(VcsDocKind::kLog, parse_git_remote_transfer_records(text, "From "));
}

std::optional<VcsDocument> GitPushParser::parse(std::string_view text) const {
  return vcs_kit::doc_if_any(VcsDocKind::kLog, parse_git_remote_transfer_records(text, "To "));
}

std::optional<VcsDocument> GitPullParser::parse(std::string_view text) const {
  return vcs_kit::doc_if_any(VcsDocKind::kLog, parse_git_pull_records(text));
}

std::optional<VcsDocument> GitResetParser::parse(std::string_view text) const {
  return walk(text, VcsDocKind::kLog, [](std::string_view line, std::vector<VcsRecord>& records) {
    if (line.starts_with("git reset") || line.starts_with("Unstaged changes after reset:")) return;
    if (line.starts_with("Commit '")) {
      const std::string_view rest = line.substr(8);
      // Takes the text up to the next quote, so "Commit '1a2b3c4'" yields 1a2b3c4; if no quote
      // follows, the rest of the line is used.
      records.push_back(VcsRecord::changeset(std::string(rest.substr(0, rest.find('\'')))));
    } else if (auto entry = parse_simple_status_path(line)) {
      records.push_back(VcsRecord::status(std::move(entry->first), std::move(entry->second)));
    } else {
      // Whatever is neither a commit nor a status entry survives as a note, so no other line is
      // lost.
      records.push_back(VcsRecord::note(std::string(line)));
    }
  });
}

std::optional<VcsDocument> GitRestoreParser::parse(std::string_view text) const {
  // Shorter lines cannot hold any of the recognised forms with content.
  constexpr std::size_t kMinTestedChars = 11;
  return walk(text, VcsDocKind::kStatus, [](std::string_view line, std::vector<VcsRecord>& records) {
    // The limit equals the length of "git restore", the shortest prefix tested below. It counts
    // characters while the offsets below count bytes, which agree within these ASCII prefixes.
    // Shorter lines go straight to the note at the end. The constant needs no capture as long as
    // it is read purely as a value.
    if (text::char_count(line) >= kMinTestedChars) {
      if (line.starts_with("git restore")) return;
      if (line.starts_with("Restored path:")) {
        records.push_back(VcsRecord::line("Restored: " + std::string(text::trim(line.substr(14)))));
        return;
      }
      if (line.starts_with("Discarded changes in")) {
        records.push_back(VcsRecord::line("Discarded: " + std::string(text::trim(line.substr(20)))));
        return;
      }
    }
    records.push_back(VcsRecord::note(std::string(line)));
  });
}

std::optional<VcsDocument> GitSwitchParser::parse(std::string_view text) const {
  return walk(text, VcsDocKind::kStatus, [](std::string_view line, std::vector<VcsRecord>& records) {
    if (!text::starts_with_lower_ascii(line, "git switch")) records.push_back(switch_line(line));
  });
}

std::optional<VcsDocument> GitCheckoutParser::parse(std::string_view text) const {
  return walk(text, VcsDocKind::kStatus, [](std::string_view line, std::vector<VcsRecord>& records) {
    // Hint lines are filtered before switch_line, which would otherwise keep them verbatim.
    if (!text::starts_with_lower_ascii(line, "git checkout") && !is_git_hint_line(line)) records.push_back(switch_line(line));
  });
}

std::optional<VcsDocument> GitBranchParser::parse(std::string_view text) const {
  return walk(text, VcsDocKind::kLog, [](std::string_view line, std::vector<VcsRecord>& records) {
    if (text::starts_with_lower_ascii(line, "git branch") || is_git_hint_line(line)) return;
    if (line.starts_with("* ")) {
      // The current-branch marker is taken off and put back, so that the trim also removes padding
      // between the star and the name: "*   main" becomes "* main".
      records.push_back(VcsRecord::line("* " + collapse_multi_spaces(text::trim(line.substr(2)))));
    } else {
      records.push_back(VcsRecord::line(collapse_multi_spaces(line)));
    }
  });
}

}  // namespace brevitron::vcs_git

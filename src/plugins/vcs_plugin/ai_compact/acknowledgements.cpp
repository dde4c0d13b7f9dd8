#include "plugins/vcs_plugin/ai_compact/acknowledgements.hpp"

#include "core/utils/text.hpp"
#include "plugins/vcs_base/command.hpp"

#include <array>
#include <optional>
#include <vector>

namespace brevitron::vcs {
namespace {

// Every non-overlapping occurrence of `from`, left to right.
std::string replace_every(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  for (std::size_t hit = text.find(from); hit != std::string_view::npos; hit = text.find(from, pos)) {
    out.append(text.substr(pos, hit - pos));
    out.append(to);
    pos = hit + from.size();
  }
  out.append(text.substr(pos));
  return out;
}

std::string_view strip_trailing(std::string_view text, char c) {
  while (!text.empty() && text.back() == c) text.remove_suffix(1);
  return text;
}

std::string cat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view p : parts) out.append(p);
  return out;
}

// The text after `prefix` when `line` begins with it.
std::optional<std::string_view> after(std::string_view line, std::string_view prefix) {
  if (!line.starts_with(prefix)) return std::nullopt;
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
  if (line.size() < min_len || !line.starts_with(prefix) || !line.ends_with(suffix)) return std::nullopt;
  return line.substr(prefix.size(), line.size() - prefix.size() - suffix.size());
}

// `line` begins with `prefix`, is longer than it and ends with `last`: the text between.
std::optional<std::string_view> enclosed(std::string_view line, std::string_view prefix, char last) {
  if (line.size() <= prefix.size() || !line.starts_with(prefix) || line.back() != last) return std::nullopt;
  return line.substr(prefix.size(), line.size() - prefix.size() - 1);
}

// `text` split around the first `sep`.
std::optional<std::pair<std::string_view, std::string_view>> split_once(std::string_view text, std::string_view sep) {
  const std::size_t at = text.find(sep);
  if (at == std::string_view::npos) return std::nullopt;
  return std::pair{text.substr(0, at), text.substr(at + sep.size())};
}

bool is_ascii_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A line that starts like a tool command is left alone unless its second
// word ends with a colon, as in "cvs checkout: Updating src".
bool is_plain_command_line(std::string_view line) {
  if (!infer_tool_from_explicit_command(line)) return false;
  const std::vector<std::string_view> words = text::split_whitespace(line);
  return words.size() < 2 || !words[1].ends_with(':');
}

// A result built from the line; kept only when it saves bytes.
using Rewrite = std::optional<std::string>;

// Reflog lines "HEAD@{N}: ...".
Rewrite reflog_row(std::string_view line) {
  constexpr std::string_view kHead = "HEAD@{";
  if (!line.starts_with(kHead)) return std::nullopt;
  const std::string_view body = line.substr(kHead.size());
  if (const auto parts = split_once(body, "}: checkout: moving from ")) {
    if (const auto ab = split_once(parts->second, " to ")) {
      return cat({kHead, parts->first, "}: co ", ab->first, "->", ab->second});
    }
  }
  if (const auto parts = split_once(body, "}: commit (merge): Merge branch '")) {
    if (const auto ab = split_once(parts->second, "' into ")) {
      return cat({kHead, parts->first, "}: merge ", ab->first, "->", ab->second});
    }
  }
  if (const auto parts = split_once(body, "}: commit: ")) {
    return cat({kHead, parts->first, "}: c ", parts->second});
  }
  return std::nullopt;
}

// Rows 1 to 25: fixed leading phrases of tool and hosting output.
std::optional<Rewrite> head_rows(std::string_view line) {
  struct Prefixed {
    std::string_view phrase;
    std::string_view head;
  };
  static constexpr std::array<Prefixed, 6> kFirst = {{
      {"git grep ", "git g "},
      {"darcs amend ", "amend "},
      {"Amending patch for: ", "amend: "},
      {"Old message: ", "old: "},
      {"New message: ", "new: "},
      {"Modified files: ", "M "},
  }};
  for (const auto& row : kFirst) {
    if (const auto rest = after(line, row.phrase)) return Rewrite(cat({row.head, *rest}));
  }
  if (line.starts_with("gh pr create ") || line.starts_with("gh issue create ")) {
    return Rewrite(replace_every(replace_every(line, " --title ", " -t "), " --body ", " -b "));
  }
  if (line.starts_with("glab mr create ")) {
    return Rewrite(replace_every(
        replace_every(replace_every(line, " --title ", " -t "), " --description ", " -d "), " --target-branch ",
        " -b "));
  }
  if (line.starts_with("glab issue create ") || line.starts_with("bitbucket pr create ")) {
    return Rewrite(replace_every(replace_every(line, " --title ", " -t "), " --description ", " -d "));
  }
  if (line.starts_with("az repos create ")) {
    return Rewrite(replace_every(
        replace_every(replace_every(line, " --name ", " -n "), " --project ", " -p "), " --source-control ", " -s "));
  }
  if (const auto rest = after(line, "az repos delete ")) {
    // Only the first occurrence is the command word; the rest belongs to arguments.
    const std::string renamed = cat({"az repos del ", *rest});
    return Rewrite(replace_every(replace_every(renamed, " --project ", " -p "), " --yes", " -y"));
  }
  static constexpr std::array<Prefixed, 7> kFields = {{
      {"issue #", "i#"},
      {"Labels: ", "labels:"},
      {"Assignees: ", "asg:"},
      {"Author: ", "au:"},
      {"State: ", "st:"},
      {"Description: ", "desc:"},
      {"Files: ", "files:"},
  }};
  for (const auto& row : kFields) {
    if (const auto rest = after(line, row.phrase)) return Rewrite(cat({row.head, *rest}));
  }
  if (line == "Public: true") return Rewrite(std::string("public:y"));
  if (line == "Public: false") return Rewrite(std::string("public:n"));
  static constexpr std::array<Prefixed, 3> kMoreFields = {{
      {"Created: ", "created:"},
      {"URL: ", "url "},
      {"Source: ", "src "},
  }};
  for (const auto& row : kMoreFields) {
    if (const auto rest = after(line, row.phrase)) return Rewrite(cat({row.head, *rest}));
  }
  if (line.starts_with("HEAD@{")) {
    if (Rewrite r = reflog_row(line)) return r;
  }
  return std::nullopt;
}

// Rows 26 to 34: hosting-tool notices that carry a check mark, bullet or
// similar decoration in front; the decoration is what makes them notices.
std::optional<Rewrite> decorated_rows(std::string_view line) {
  std::size_t start = 0;
  while (start < line.size() && line[start] != '#' && !is_ascii_alnum(line[start])) ++start;
  if (start == 0) return std::nullopt;
  const std::string_view t = line.substr(start);
  struct Row {
    std::string_view phrase;
    std::string_view head;
  };
  static constexpr std::array<Row, 9> kRows = {{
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
  for (const auto& row : kRows) {
    if (const auto rest = after(t, row.phrase)) return Rewrite(cat({row.head, *rest}));
  }
  return std::nullopt;
}

// "project P/ branch B (clean)" of repo status.
Rewrite repo_project_row(std::string_view rest) {
  const auto pr = split_once(rest, " branch ");
  if (!pr) return std::nullopt;
  const std::size_t open = pr->second.rfind(" (");
  if (open == std::string_view::npos) return std::nullopt;
  const std::string_view branch = pr->second.substr(0, open);
  const std::string_view state = strip_trailing(pr->second.substr(open + 2), ')');
  if (state != "clean" && state != "dirty") return std::nullopt;
  return cat({"p ", strip_trailing(pr->first, '/'), "@", branch, " ", state == "clean" ? "c" : "d"});
}

// "user 2024/01/15 12:34:56 rev 'message'": the seconds go.
Rewrite dated_quote_row(std::string_view line) {
  const auto parts = split_once(line, " '");
  if (!parts) return std::nullopt;
  const std::vector<std::string_view> words = text::split_whitespace(parts->first);
  if (words.size() != 4) return std::nullopt;
  const std::string_view date = words[1];
  const std::string_view time = words[2];
  if (date.size() != 10 || date[4] != '/' || date[7] != '/') return std::nullopt;
  if (time.size() != 8 || time[2] != ':' || time[5] != ':') return std::nullopt;
  // Byte 5 is the second ":", so the cut never falls inside a character.
  return cat({words[0], " ", date, " ", time.substr(0, 5), " ", words[3], " '", strip_trailing(parts->second, '\''),
              "'"});
}

// "O 2024-01-15 09:30 +0000 user ...": a CVS history record without its time.
Rewrite cvs_history_row(std::string_view line) {
  const std::vector<std::string_view> words = text::split_whitespace(line);
  if (words.size() < 5 || words[0].size() != 1) return std::nullopt;
  if (words[1].size() != 10 || words[1][4] != '-' || words[1][7] != '-') return std::nullopt;
  if (words[2].size() != 5 || words[2][2] != ':') return std::nullopt;
  std::string out(words[0]);
  for (std::size_t i = 1; i < words.size(); ++i) {
    if (i == 2) continue;
    out += ' ';
    out.append(words[i]);
  }
  return out;
}

// Rows 41 to 48: Perforce file actions, recognised by their ending.
std::optional<Rewrite> p4_action_rows(std::string_view line) {
  if (const auto head = before_suffix(line, " - updated")) return Rewrite(cat({"U ", *head}));
  if (const auto head = before_suffix(line, " - added")) return Rewrite(cat({"A ", *head}));
  if (const auto parts = split_once(line, " - resolved using '"); parts && parts->second.ends_with('\'')) {
    const std::string_view how = parts->second.substr(0, parts->second.size() - 1);
    return Rewrite(cat({"resolved(", how, ") ", parts->first}));
  }
  if (const auto head = before_suffix(line, " - reverted")) return Rewrite(cat({"R ", *head}));
  if (const auto head = before_suffix(line, " - opened for edit")) return Rewrite(cat({"E ", *head}));
  if (const auto head = before_suffix(line, " - added for add")) return Rewrite(cat({"A ", *head}));
  if (const auto head = before_suffix(line, " - deleted for delete")) return Rewrite(cat({"D ", *head}));
  if (const auto parts = split_once(line, " - skipped ("); parts && parts->second.ends_with(')')) {
    const std::string_view why = parts->second.substr(0, parts->second.size() - 1);
    return Rewrite(cat({"skip(", why, ") ", parts->first}));
  }
  return std::nullopt;
}

// "... #3 change 123 edit on 2024/01/15 by user@ws (text) 'msg'".
Rewrite p4_filelog_row(std::string_view rest) {
  const auto parts = split_once(rest, " change ");
  if (!parts) return std::nullopt;
  const auto change = split_once(parts->second, " ");
  if (!change) return std::nullopt;
  return cat({"#", parts->first, " ch", change->first, " ", replace_every(change->second, " by ", " ")});
}

// "svn propset" arguments: a keyword enclosed in double quotes loses them.
std::string unquote_id(std::string_view rest) { return replace_every(rest, "\"Id\"", "Id"); }

// Rows 35 to 100 (row 101, " = ", stands apart).
std::optional<Rewrite> middle_rows(std::string_view line) {
  if (line == "repo status") return Rewrite(std::string("repo st"));
  if (const auto rest = after(line, " - Modified: ")) return Rewrite(cat({"M ", *rest}));
  if (const auto rest = after(line, " - Added: ")) return Rewrite(cat({"A ", *rest}));
  if (const auto rest = after(line, "project ")) {
    if (Rewrite r = repo_project_row(*rest)) return r;
  }
  if (line.find(" '") != std::string_view::npos) {
    if (Rewrite r = dated_quote_row(line)) return r;
  }
  if (line == "Sync completed.") return Rewrite(std::string("sync done"));
  if (auto r = p4_action_rows(line)) return r;

  struct Prefixed {
    std::string_view phrase;
    std::string_view head;
  };
  static constexpr std::array<Prefixed, 4> kP4 = {{
      {"p4 branches", "branches"},
      {"p4 move ", "mv "},
      {"p4 integrate ", "integrate "},
      {"p4 filelog ", "filelog "},
  }};
  for (const auto& row : kP4) {
    if (const auto rest = after(line, row.phrase)) return Rewrite(cat({row.head, *rest}));
  }
  if (const auto parts = split_once(line, " - moved from ")) {
    return Rewrite(cat({"mv ", parts->second, " -> ", parts->first}));
  }
  if (const auto rest = after(line, "p4 tag ")) return Rewrite(cat({"tag ", *rest}));
  if (const auto rest = after(line, "Tag ")) {
    if (const auto parts = split_once(*rest, " marked on ")) {
      return Rewrite(cat({"tag ", parts->first, " on ", parts->second}));
    }
  }
  if (const auto rest = after(line, "p4 passwd ")) return Rewrite(cat({"passwd ", *rest}));
  if (line == "Password updated.") return Rewrite(std::string("passwd updated"));
  if (const auto rest = after(line, "cvs checkout ")) return Rewrite(cat({"checkout ", *rest}));
  if (const auto rest = after(line, "cvs checkout: Updating ")) return Rewrite(cat({"updating ", *rest}));
  if (const auto rest = after(line, "cvs checkout: ")) return Rewrite(cat({"checkout: ", *rest}));
  if (const auto rest = after(line, "cvs tag ")) return Rewrite(cat({"tag ", *rest}));
  if (const auto mid = enclosed(line, "cvs tag: Tagging `", '\'')) return Rewrite(cat({"tagging ", *mid}));
  if (const auto rest = after(line, "cvs edit ")) return Rewrite(cat({"edit ", *rest}));
  if (const auto rest = after(line, "cvs edit: `")) {
    return Rewrite(replace_every(*rest, "' is already marked as being edited by ", " edited by "));
  }
  if (const auto rest = after(line, "cvs unedit ")) return Rewrite(cat({"unedit ", *rest}));
  if (const auto rest = after(line, "You have no outstanding edits to ")) return Rewrite(cat({"no edits: ", *rest}));
  if (const auto rest = after(line, "cvs history ")) return Rewrite(cat({"history ", *rest}));
  if (Rewrite r = cvs_history_row(line)) return r;
  if (const auto rest = after(line, "Checking in ")) return Rewrite(cat({"checkin ", *rest}));
  if (line == "initial version") return Rewrite(std::string("init"));
  if (const auto rest = after(line, "bzr merge")) return Rewrite(cat({"merge", *rest}));
  if (const auto rest = after(line, "Merging from: ")) return Rewrite(cat({"from: ", *rest}));
  if (line == "All changes applied successfully.") return Rewrite(std::string("merged ok"));
  if (const auto rest = after(line, "bzr branch ")) return Rewrite(cat({"branch ", *rest}));
  if (const auto rest = after(line, "Branched ")) {
    return Rewrite(cat({"branched ", replace_every(*rest, " revisions.", " revs")}));
  }
  if (const auto rest = after(line, "bzr revert ")) return Rewrite(cat({"revert ", *rest}));
  if (const auto rest = after(line, " reverted ")) return Rewrite(cat({"R ", *rest}));
  if (const auto rest = after(line, "bzr commit ")) return Rewrite(cat({"commit ", *rest}));
  if (const auto rest = after(line, "Committing to: ")) return Rewrite(cat({"to: ", *rest}));
  if (const auto rest = after(line, "modified ")) return Rewrite(cat({"M ", *rest}));
  if (const auto mid = enclosed(line, "Committed revision ", '.')) return Rewrite(cat({"r", *mid}));
  if (const auto rest = after(line, "Pulled ")) {
    return Rewrite(cat({"pulled ", replace_every(*rest, " revisions.", " revs")}));
  }
  if (const auto rest = after(line, "Total ")) {
    return Rewrite(cat({"total ", replace_every(*rest, " revisions in branch", " revs")}));
  }
  if (const auto rest = after(line, "bzr missing ")) return Rewrite(cat({"missing ", *rest}));
  if (line == "Stash changes:") return Rewrite(std::string("stash:"));
  if (const auto rest = after(line, "These commits are missing from ")) return Rewrite(cat({"missing from ", *rest}));
  if (const auto rest = after(line, "Undo successful: ")) return Rewrite(cat({"undo: ", *rest}));
  if (const auto rest = after(line, "fossil merge ")) return Rewrite(cat({"merge ", *rest}));
  if (const auto rest = after(line, "Pulling from ")) return Rewrite(cat({"pull ", strip_trailing(*rest, '.')}));
  if (line == "Merging differences between repository URLs") return Rewrite(std::string("repo-merge"));
  if (const auto rest = after(line, "Merging r")) {
    return Rewrite(cat({"merge r", replace_every(*rest, " through r", "..r")}));
  }
  if (const auto rest = after(line, "Merging ")) return Rewrite(cat({"merge ", *rest}));
  if (const auto parts = split_once(line, " files updated, ")) {
    if (const auto merged = before_suffix(parts->second, " files merged")) {
      return Rewrite(cat({parts->first, " updated,", *merged, " merged"}));
    }
  }
  if (const auto rest = after(line, "fossil sync")) return Rewrite(cat({"sync", *rest}));
  if (const auto rest = after(line, "Sync with ")) return Rewrite(cat({"sync ", strip_trailing(*rest, '.')}));
  if (const auto rest = after(line, "Pull: ")) {
    std::string r = replace_every(replace_every(*rest, " commits", "c"), " files", "f");
    return Rewrite(cat({"Pull: ", replace_every(r, ", ", ",")}));
  }
  if (const auto rest = after(line, "Push: ")) {
    std::string r = replace_every(replace_every(replace_every(*rest, " commits", "c"), " files", "f"), " file", "f");
    return Rewrite(cat({"Push: ", replace_every(r, ", ", ",")}));
  }
  if (const auto rest = after(line, "... #")) {
    if (Rewrite r = p4_filelog_row(*rest)) return r;
  }
  if (line == "Done.") return Rewrite(std::string("done"));
  if (const auto rest = after(line, "hg transplant ")) return Rewrite(cat({"transplant ", *rest}));
  return std::nullopt;
}

// Rows 102 to 150 (Mercurial, Subversion and Git progress).
std::optional<Rewrite> late_rows(std::string_view line) {
  if (const auto rest = after(line, "removed: ")) return Rewrite(cat({"rm ", *rest}));
  if (const auto rest = after(line, "copying ")) {
    if (const auto parts = split_once(*rest, " to ")) return Rewrite(cat({"cp ", parts->first, " -> ", parts->second}));
  }
  if (const auto rest = after(line, "moving ")) {
    if (const auto parts = split_once(*rest, " to ")) return Rewrite(cat({"mv ", parts->first, " -> ", parts->second}));
  }
  if (const auto rest = after(line, "archive created: ")) return Rewrite(cat({"archive: ", *rest}));
  if (const auto mid = between(line, "verified ", " changesets", 20)) return Rewrite(cat({"verified ", *mid, " csets"}));
  if (const auto rest = after(line, "checking ")) return Rewrite(cat({"check ", *rest}));
  if (const auto rest = after(line, "crosschecking ")) return Rewrite(cat({"crosscheck ", *rest}));
  if (const auto parts = split_once(line, " (")) {
    if (parts->second == "draft)") return Rewrite(cat({parts->first, " d"}));
    if (parts->second == "inactive)") return Rewrite(cat({parts->first, " i"}));
    if (parts->second == "public)") return Rewrite(cat({parts->first, " p"}));
  }
  if (const auto rest = after(line, "Components: ")) {
    return Rewrite(cat({"Components:", replace_every(replace_every(*rest, " revisions", " revs"), ", ", ",")}));
  }
  if (const auto rest = after(line, "transplanting ")) return Rewrite(cat({"xplant ", *rest}));
  if (const auto rest = after(line, "transplanted ")) {
    return Rewrite(cat({"transplanted ", replace_every(*rest, " revisions", " revs")}));
  }
  if (const auto rest = after(line, "svn propset ")) return Rewrite(cat({"propset ", unquote_id(*rest)}));
  if (const auto rest = after(line, "property '")) {
    if (const auto parts = split_once(*rest, "' set on '")) {
      return Rewrite(cat({"prop ", parts->first, " set ", strip_trailing(parts->second, '\'')}));
    }
  }
  if (const auto rest = after(line, "cloning from ")) return Rewrite(cat({"clone: ", *rest}));
  if (line == "requesting all changes") return Rewrite(std::string("requesting changes"));
  if (line == "adding changesets") return Rewrite(std::string("adding csets"));
  if (const auto rest = after(line, "destination directory: ")) return Rewrite(cat({"dest: ", *rest}));
  if (const auto rest = after(line, "pulling from ")) return Rewrite(cat({"pull: ", *rest}));
  if (line == "no changes found") return Rewrite(std::string("no changes"));
  if (line == "searching for changes") return Rewrite(std::string("searching changes"));
  // Summaries such as "added 2 changesets with 2 changes to 1 files" are kept
  // whole: the row matches so that no later row rewrites them.
  if (line.starts_with("added ")) return Rewrite(std::string(line));
  if (const auto rest = after(line, "pushing to ")) return Rewrite(cat({"push: ", *rest}));
  if (line.starts_with("pushed ")) return Rewrite(std::string(line));
  if (const auto rest = after(line, "updating to changeset ")) return Rewrite(cat({"update: ", *rest}));
  if (const auto rest = after(line, "working directory now at ")) return Rewrite(cat({"wd: ", *rest}));
  if (line == "committing files:") return Rewrite(std::string("commit files:"));
  if (const auto rest = after(line, "committed changeset ")) return Rewrite(cat({"committed: ", *rest}));
  if (const auto rest = after(line, "merging with ")) return Rewrite(cat({"merge ", *rest}));
  if (line == "rollback completed") return Rewrite(std::string("rollback done"));
  if (const auto rest = after(line, "backing out changeset ")) return Rewrite(cat({"backout: ", *rest}));
  if (line == "Merge completed") return Rewrite(std::string("merge"));
  if (const auto rest = after(line, "backed out changeset ")) return Rewrite(cat({"backed-out: ", *rest}));
  if (const auto rest = after(line, "shelved as ")) return Rewrite(cat({"shelved:", *rest}));
  if (const auto rest = after(line, "tag '")) {
    if (const auto parts = split_once(*rest, "' ")) {
      const std::string_view name = text::trim(parts->first);
      const std::string_view what = text::trim(parts->second);
      if (!name.empty() && !what.empty()) return Rewrite(cat({"tag:", name, " ", what}));
    }
    if (const auto mid = enclosed(line, "tag '", '\'')) {
      if (const std::string_view name = text::trim(*mid); !name.empty()) return Rewrite(cat({"tag:", name}));
    }
  }
  if (line == "Export complete.") return Rewrite(std::string("export done"));
  if (line == "Cleanup completed.") return Rewrite(std::string("cleanup done"));
  if (line == "Updating '.':" || line == "Updating \".\":") return Rewrite(std::string());
  if (line.starts_with("Switched to new URL: ")) return Rewrite(std::string("switched"));
  if (const auto rest = after(line, "Relocated '")) {
    if (const auto parts = split_once(*rest, "' to new URL ")) return Rewrite(cat({"relocated: ", parts->first}));
  }
  if (const auto rest = after(line, "-- Non-conflicting: ")) return Rewrite(cat({"ok: ", *rest}));
  if (const auto rest = after(line, "Importing into ")) return Rewrite(cat({"import: ", *rest}));
  if (const auto rest = after(line, "Importing ")) return Rewrite(cat({"I ", *rest}));
  if (const auto rest = after(line, "Sending ")) return Rewrite(cat({"M ", text::trim(*rest)}));
  if (const auto rest = after(line, "Adding ")) return Rewrite(cat({"A ", text::trim(*rest)}));
  if (const auto rest = after(line, "Deleting ")) return Rewrite(cat({"D ", text::trim(*rest)}));
  if (line.starts_with("Transmitting file data")) return Rewrite(std::string());
  if (const auto mid = between(line, "Merge made by the '", "' strategy.", 30)) return Rewrite(cat({"merge: ", *mid}));
  if (const auto rest = after(line, "Auto-merging ")) return Rewrite(cat({"auto:", *rest}));
  if (const auto rest = after(line, "* ")) {
    if (const auto parts = split_once(*rest, " @ ")) {
      return Rewrite(cat({"*", text::trim(parts->first), "@", text::trim(parts->second)}));
    }
  }
  return std::nullopt;
}

// Rows 152 to 176 (Git, Subversion lock and revert messages).
std::optional<Rewrite> git_rows(std::string_view line) {
  if (const auto rest = after(line, "CONFLICT (content): Merge conflict in ")) {
    return Rewrite(cat({"conflict(content): ", *rest}));
  }
  if (line == "Automatic merge failed; fix conflicts and then commit the result.") {
    return Rewrite(std::string("merge failed: fix conflicts then commit"));
  }
  if (const auto rest = after(line, "Switched to branch '")) {
    if (const auto mid = enclosed(line, "Switched to branch '", '\'')) return Rewrite(cat({"branch: ", *mid}));
    if (const auto parts = split_once(*rest, "' in ")) {
      return Rewrite(cat({"branch: ", parts->first, " @ ", parts->second}));
    }
  }
  if (const auto mid = enclosed(line, "Switched to branch \"", '"')) return Rewrite(cat({"branch: ", *mid}));
  if (const auto mid = enclosed(line, "Switched to a new branch '", '\'')) return Rewrite(cat({"new-branch: ", *mid}));
  if (const auto rest = after(line, "Previous HEAD position was ")) return Rewrite(cat({"prev-head: ", *rest}));
  if (const auto rest = after(line, "git bisect bad ")) return Rewrite(cat({"bisect bad ", *rest}));
  if (const auto rest = after(line, "git bisect good ")) return Rewrite(cat({"bisect good ", *rest}));
  if (const auto rest = after(line, "Bisecting: ")) {
    const std::string left = replace_every(*rest, " revisions left to test after this ", " revs left ");
    return Rewrite(cat({"bisecting: ", replace_every(left, "(roughly ", "(~")}));
  }
  if (const auto mid = between(line, "Current branch ", " is up to date.", 30)) return Rewrite(cat({"up-to-date: ", *mid}));
  if (const auto mid = between(line, "Your branch is up to date with '", "'.", 34)) {
    return Rewrite(cat({"up-to-date: ", *mid}));
  }
  if (const auto mid = enclosed(line, "Reverting commit ", ':')) return Rewrite(cat({"revert: ", *mid}));
  if (const std::string_view body = text::trim_start(line);
      body.starts_with("This reverts commit ") || body.starts_with("which was originally committed on ")) {
    return Rewrite(std::string());
  }
  if (const auto mid = between(line, "Automatic revert of commit ", " completed successfully.", 51)) {
    return Rewrite(cat({"revert ok: ", *mid}));
  }
  if (line == "Changes made:") return Rewrite(std::string());
  if (const auto mid = between(line, "Commit '", "' reset to HEAD.", 24)) return Rewrite(cat({"reset: ", *mid, " -> HEAD"}));
  if (const auto rest = after(line, "Restored path: ")) return Rewrite(cat({"restored: ", *rest}));
  if (const auto rest = after(line, "Discarded changes in ")) return Rewrite(cat({"discarded: ", *rest}));
  if (const auto mid = enclosed(line, "Updated to revision ", '.')) return Rewrite(cat({"rev: ", *mid}));
  if (const auto mid = between(line, "Updated ", " files.", 15)) return Rewrite(cat({"files: +", *mid}));
  if (const auto rest = after(line, "Reverted ")) return Rewrite(cat({"R ", *rest}));
  if (const auto rest = after(line, "Submodule path '")) {
    if (const auto parts = split_once(*rest, "': checked out '")) {
      return Rewrite(cat({"submodule: ", parts->first, " @ ", strip_trailing(parts->second, '\'')}));
    }
  }
  if (const auto rest = after(line, "Submodule '")) {
    if (const auto parts = split_once(*rest, "' (")) {
      return Rewrite(cat({"submodule: ", parts->first, " <", strip_trailing(parts->second, ')'), ">"}));
    }
  }
  if (const auto rest = after(line, "Resolved conflict at ")) return Rewrite(cat({"resolved: ", *rest}));
  if (const auto rest = after(line, "Resolved: ")) return Rewrite(cat({"resolved: ", *rest}));
  if (const auto mid = between(line, "'", "' unlocked.", 12)) return Rewrite(cat({"unlock ", *mid}));
  if (const auto mid = between(line, "'", "'.", 3)) {
    if (const auto parts = split_once(*mid, "' locked by user '")) {
      return Rewrite(cat({"lock ", parts->first, " by ", parts->second}));
    }
  }
  return std::nullopt;
}

// The first row that matches decides; nullopt when none does.
std::optional<Rewrite> first_matching_row(std::string_view line) {
  if (auto r = head_rows(line)) return r;
  if (auto r = decorated_rows(line)) return r;
  if (auto r = middle_rows(line)) return r;
  if (const auto parts = split_once(line, " = ")) return Rewrite(cat({parts->first, "=", parts->second}));
  if (auto r = late_rows(line)) return r;
  // Indented continuation text loses its indentation, whatever its length.
  if (line.starts_with(' ') && line.find(':') == std::string_view::npos && !line.starts_with(" -")) {
    return Rewrite(std::string(text::trim_start(line)));
  }
  return git_rows(line);
}

}  // namespace

std::string prefer_shorter_line(std::string_view line, std::string candidate) {
  if (candidate.size() < line.size()) return candidate;
  return std::string(line);
}

std::string compact_common_vcs_ack_line(std::string_view line) {
  if (is_plain_command_line(line)) return std::string(line);
  std::optional<Rewrite> row = first_matching_row(line);
  if (!row || !*row) return std::string(line);
  // Every result is checked: fixed forms, dropped lines and the indentation
  // row are never longer than the line, so the rule keeps them as they are.
  return prefer_shorter_line(line, std::move(**row));
}

}  // namespace brevitron::vcs

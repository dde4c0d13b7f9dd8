/*
 * Turns the output of the repo command into shorter text, line by line. Both entry points go
 * through one dispatcher, which reads the command words from the first non-empty line and picks
 * the sync, upload or status digest, or else the general line filter. Each digest hands
 * rewrite_lines a callback that returns a line's replacement, or nullopt to drop the line, and
 * keeps what it must remember between lines in captured locals. The line filter first separates
 * diff hunks, which go through whole, from the prose around them, which is filtered in runs.
 */
#include "plugins/vcs_repo_plugin/repo_compact.hpp"

#include "core/common/log.hpp"
#include "core/plugin_config_loader/plugin_config_loader.hpp"
#include "core/text/ascii.hpp"
#include "core/text/whitespace.hpp"
#include "plugins/vcs_base/command.hpp"
#include "plugins/vcs_parser_kit/block_parser.hpp"
#include "plugins/vcs_parser_kit/line_tools.hpp"

#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

namespace brevitron::vcs_repo {

namespace {

// Removes every repeat of the character at the end, so "build//" gives "build"; text made of
// nothing else becomes empty.
std::string_view without_trailing(std::string_view text, char c) {
  while (text.ends_with(c)) text.remove_suffix(1);
  return text;
}

std::string filter_lines(std::string_view output, bool& echoed);

// Gives one of three answers: nullopt when the line is no diff line and the caller must go on
// testing, an empty string when the line is to be dropped, otherwise the shortened line.
std::optional<std::string> fold_diff_line(std::string_view t) {
  if (t.starts_with("diff --git ")) {
    // The search for " b/" starts behind the first path's prefix, so "diff --git a/src/x.c
    // b/src/x.c" gives "D:src/x.c". Without both prefixes the line ends up as nullopt.
    const std::size_t a = t.find(" a/");
    const std::size_t b = a == std::string_view::npos ? a : t.find(" b/", a + 3);
    if (b != std::string_view::npos) return "D:" + std::string(t.substr(a + 3, b - a - 3));
  }
  if (text::starts_with_any(t, {"index ", "--- ", "+++ "})) return std::string();
  if (t.starts_with("@@")) {
    if (const std::size_t open = t.find("@@ "); open != std::string_view::npos) {
      // "@@ -1,3 +1,4 @@ main" becomes "@@-1,3->+1,4@@": the last " @@" ends the range, and the
      // text behind it goes.
      const std::size_t from = open + 3;
      std::size_t to = t.rfind(" @@");
      if (to == std::string_view::npos) to = t.size();
      // "@@ @@": the closing marker overlaps the opening one, so there is no range.
      if (to < from) to = from;
      std::string range;
      for (char c : t.substr(from, to - from)) {
        if (c == ' ') range += "->";
        else range += c;
      }
      return "@@" + range + "@@";
    }
  }
  if (t.starts_with('+') && !t.starts_with("+++")) return "+" + std::string(text::trim(t.substr(1)));
  if (t.starts_with('-') && !t.starts_with("---")) return "-" + std::string(text::trim(t.substr(1)));
  return std::nullopt;
}

std::string line_filter(std::string_view output) {
  bool echoed = false;
  // A diff's hunks pass whole: their code is never trimmed or folded.
  std::string out;
  std::string prose;
  // Must run before a hunk line is appended, or the prose ahead of that hunk would come out after
  // it.
  const auto flush_prose = [&] {
    if (prose.empty()) return;
    std::string filtered = filter_lines(prose, echoed);
    if (!filtered.empty()) vcs_kit::append_line(out, filtered);
    prose.clear();
  };
  for (const vcs_kit::ToolLine& line : vcs_kit::diff_tool_lines(output)) {
    if (line.where != vcs_kit::HunkTracker::Line::kOther) {
      flush_prose();
      vcs_kit::append_line(out, line.raw);
      continue;
    }
    prose.append(line.raw).push_back('\n');
  }
  // Prose behind the last hunk, or the whole output when it has no hunk, is still waiting here.
  flush_prose();
  return out;
}

// The flag belongs to line_filter, because one output can arrive here in several runs and just one
// command line is to be kept for all of them.
std::string filter_lines(std::string_view output, bool& echoed) {
  return vcs_kit::rewrite_lines(output, [&](std::string_view t) -> std::optional<std::string> {
    // Comes before the noise list: "repo initialized in /work" stays if it is the first "repo "
    // line, but goes once a "repo init" line has been seen.
    if (!echoed && t.starts_with("repo ")) {
      echoed = true;
      return std::string(t);
    }
    // The lower-case copy serves the comparisons only; what is kept is built from the line in its
    // own case.
    const std::string l = text::to_ascii_lower(t);
    if (text::starts_with_any(l, {"downloading", "syncing:", "staged changes in:", "upload project:", "repo initialized",
                            "your identity", "will use a mirror", "repo:"}) ||
        l == "listing projects ..." || l == "syncing done.") {
      return std::nullopt;
    }
    if (text::starts_with_any(t, {"ssh://", "http://", "https://"})) return std::nullopt;
    if (std::optional<std::string> folded = fold_diff_line(t)) {
      // An empty fold means drop, so it must become nullopt and not an empty line.
      if (folded->empty()) return std::nullopt;
      return folded;
    }
    if (std::optional<std::string> signal = vcs_kit::signal_line(t)) return signal;
    return std::string(t);
  });
}

}  // namespace

bool is_repo_log_block(std::string_view text) {
  log::Span span("is_repo_log_block");
  return vcs::first_line_starts_with(text, "repo ");
}

// Case-sensitive, unlike the line filter. "project platform/build/: HEAD is now at abc123 Fix"
// becomes "PRJ:platform/build @abc123 Fix"; a project line without the HEAD part stays as it is.
std::string compact_repo_sync(std::string_view text) {
  constexpr std::string_view kProject = "project ";
  constexpr std::string_view kHead = ": HEAD is now at ";
  std::optional<std::string_view> echo;
  return vcs_kit::rewrite_lines(text, [&](std::string_view t) -> std::optional<std::string> {
    // Only a repeat of the echo goes: "repo sync has finished successfully." is the outcome.
    if (!echo && t.starts_with("repo sync")) {
      echo = t;
      return std::string(t);
    }
    if (echo && t == *echo) return std::nullopt;
    if (t.starts_with("Downloading") || t.starts_with("Syncing:") || t == "Syncing done.") return std::nullopt;
    if (t.starts_with(kProject)) {
      const std::string_view rest = t.substr(kProject.size());
      if (const std::size_t head = rest.find(kHead); head != std::string_view::npos) {
        return "PRJ:" + std::string(without_trailing(rest.substr(0, head), '/')) + " @" +
               std::string(text::trim(rest.substr(head + kHead.size())));
      }
    }
    return std::string(t);
  });
}

// Remembers the latest "Upload project:" line and puts its name on the ref lines that follow.
// After "Upload project: platform/build/", the line "* [new branch] HEAD -> refs/for/main" becomes
// "PRJ:platform/build: HEAD -> refs/for/main".
std::string compact_repo_upload(std::string_view text) {
  constexpr std::string_view kUploadProject = "Upload project:";
  constexpr std::string_view kHead = "HEAD ->";
  std::optional<std::string> project;
  return vcs_kit::rewrite_lines(text, [&](std::string_view t) -> std::optional<std::string> {
    if (t.starts_with("repo upload")) return std::string(t);
    if (t.starts_with(kUploadProject)) {
      project = std::string(without_trailing(text::trim(t.substr(kUploadProject.size())), '/'));
      return std::nullopt;
    }
    if (t.starts_with("To ssh://") || t.starts_with("To https://")) return std::nullopt;
    if (t.find("HEAD -> refs/") == std::string_view::npos) {
      if (t.ends_with("projects uploaded.") || t.ends_with("project uploaded.")) return std::nullopt;
      return std::string(t);
    }
    // With no project named so far, the ref line stays whole, since there is nothing to attach it
    // to.
    if (!project) return std::string(t);
    const std::size_t from = t.find(kHead) + kHead.size();
    // Usually there is no second marker: to is then npos, and substr cuts the oversized count at
    // the end of the line.
    const std::size_t to = t.find(kHead, from);
    return "PRJ:" + *project + ": HEAD ->" + std::string(text::trim_end(t.substr(from, to - from)));
  });
}

// "project build/ branch main (2 ahead)" becomes "PRJ:build BR:main (2 ahead)". Only the first
// "repo status" line is kept, even if a later one differs.
std::string compact_repo_status_cmd(std::string_view text) {
  constexpr std::string_view kProject = "project ";
  constexpr std::string_view kBranch = "branch ";
  bool echoed = false;
  return vcs_kit::rewrite_lines(text, [&](std::string_view t) -> std::optional<std::string> {
    if (t.starts_with("repo status")) {
      if (echoed) return std::nullopt;
      echoed = true;
      return std::string(t);
    }
    if (t.starts_with(kProject)) {
      const std::string_view rest = t.substr(kProject.size());
      const std::size_t at = rest.find(kBranch);
      if (at == std::string_view::npos) return std::string(t);
      const std::string project(without_trailing(text::trim(rest.substr(0, at)), '/'));
      const std::string_view branch = text::trim(rest.substr(at + kBranch.size()));
      // The last parenthesis opens the note, so an earlier one stays part of the branch text.
      const std::size_t paren = branch.rfind('(');
      if (paren == std::string_view::npos) return "PRJ:" + project + " BR:" + std::string(branch);
      const std::string_view note = text::trim(without_trailing(branch.substr(paren + 1), ')'));
      return "PRJ:" + project + " BR:" + std::string(text::trim(branch.substr(0, paren))) + " (" + std::string(note) +
             ")";
    }
    if (t.starts_with("- ")) {
      const std::size_t start = t.find_first_not_of("- \t");
      // A line of dashes and blanks alone gives npos, for which substr would throw; it counts as
      // empty instead.
      const std::string_view r = start == std::string_view::npos ? std::string_view{} : text::trim_start(t.substr(start));
      struct Status {
        std::string_view heading;
        std::string_view code;
      };
      static constexpr Status kStatuses[] = {{"Modified:", "M:"}, {"Added:", "A:"}, {"Deleted:", "D:"}};
      for (const Status& status : kStatuses) {
        if (r.starts_with(status.heading)) {
          return std::string(status.code) + std::string(text::trim(r.substr(status.heading.size())));
        }
      }
      // A dash line with none of the three headings is dropped, while lines without the leading "-
      // " reach the final return.
      return std::nullopt;
    }
    return std::string(t);
  });
}

// Output under 50 bytes comes back unchanged, even with a known command. The subcommand must match
// exactly; other repo commands, and text whose first line is no repo command, go to the line
// filter.
std::string compact_repo_log_for_ai(std::string_view output) {
  constexpr std::size_t kMinDispatchBytes = 50;
  if (output.size() < kMinDispatchBytes) return std::string(output);
  const auto parsed = parse_vcs_command_words_from_line(vcs::first_non_empty_line_trimmed(output));
  if (parsed && parsed->first == "repo" && !parsed->second.empty()) {
    const std::string& word = parsed->second[0];
    if (word == "status") return compact_repo_status_cmd(output);
    if (word == "upload") return compact_repo_upload(output);
    if (word == "sync") return compact_repo_sync(output);
  }
  return line_filter(output);
}

// Gives the same result as the entry point below; only the name of the log span differs.
std::string compact_repo_status_for_ai(std::string_view output) {
  log::Span span("compact_repo_status_for_ai");
  return compact_repo_log_for_ai(output);
}

std::string compact_repo_other_for_ai(std::string_view output) {
  log::Span span("compact_repo_other_for_ai");
  return compact_repo_log_for_ai(output);
}

}  // namespace brevitron::vcs_repo

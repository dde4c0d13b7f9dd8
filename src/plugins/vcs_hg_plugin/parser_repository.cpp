// Parsers of the hg commands that move history between repositories (clone,
// pull, push, transplant) or report on a repository (bookmarks, branches,
// phases, tags, archive, verify, identify, paths, config, summary).

#include "plugins/vcs_hg_plugin/parser.hpp"

#include "core/text/ascii.hpp"
#include "core/text/lines.hpp"
#include "core/text/whitespace.hpp"
#include "plugins/vcs_hg_plugin/parser_lines.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>
#include <array>

namespace brevitron::vcs_hg {

using detail::iequals;
using detail::rest_after;
using detail::walk;

namespace {

// The bare command line or the command line with arguments; `command` is lower case.
bool is_command_line(std::string_view line, std::string_view command) {
  // The exact match comes first. The prefix form then needs a space right after the command, so
  // "hg pull -u" matches "hg pull" but "hg pullx" does not. The size test must stay ahead of the
  // index, which would otherwise read past the view.
  return iequals(line, command) ||
         (text::starts_with_lower_ascii(line, command) && line.size() > command.size() && line[command.size()] == ' ');
}

void push_line(std::vector<VcsRecord>& records, std::string text) {
  records.push_back(VcsRecord::line(std::move(text)));
}

// "name=value" of a line cut at its first `separator`; nothing when the name is empty,
// or the value too when `need_value`.
std::optional<std::string> name_value(std::string_view line, char separator, bool need_value, bool collapse_value) {
  const std::size_t at = line.find(separator);
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view name = text::trim(line.substr(0, at));
  const std::string_view rest = line.substr(at + 1);
  // Plain trimming keeps runs of spaces inside the value as written, which is why the config and
  // paths parsers ask for it; the summary parser asks for collapsing.
  const std::string value = collapse_value ? collapse_inline_whitespace(rest) : std::string(text::trim(rest));
  // Nothing here means "not a pair", and the callers then fall back to the whole line through
  // `value_or`, so no text is lost.
  if (name.empty() || (need_value && value.empty())) return std::nullopt;
  return fmt::format("{}={}", name, value);
}

}  // namespace

std::optional<VcsDocument> HgCloneParser::parse(std::string_view text) const {
  // Compared with the whole line, so a line that merely begins with one of these phrases is still
  // kept.
  static constexpr std::array<std::string_view, 5> kProgress{"adding manifests", "adding changesets",
                                                             "adding file changes", "searching for changes",
                                                             "requesting all changes"};
  return walk(text, VcsDocKind::kLog, [](std::string_view line, std::vector<VcsRecord>& records) {
    if (is_command_line(line, "hg clone")) return;
    if (auto dest = rest_after(line, "destination directory:")) {
      // An empty destination gives no record, yet the line is consumed either way and never
      // reaches the fallback below.
      if (!dest->empty()) push_line(records, fmt::format("dest: {}", *dest));
      return;
    }
    if (std::any_of(kProgress.begin(), kProgress.end(), [&](std::string_view p) { return iequals(line, p); })) {
      return;
    }
    if (text::starts_with_lower_ascii(line, "cloning from ")) return;
    if (auto branch = rest_after(line, "updating to branch ")) {
      push_line(records, fmt::format("branch: {}", *branch));
      return;
    }
    // A working-copy summary is shortened, as in "3 files updated, 0 files merged" to "3 updated,
    // 0 merged"; a line the helper does not recognise is kept unchanged.
    push_line(records, compact_hg_update_summary_line(line).value_or(std::string(line)));
  });
}

// The walk records lines as they come but only notes "no changes found" in a flag, because whether
// it belongs in the result depends on lines that may follow. Both flags are captured by reference
// and read once the walk is done.
std::optional<VcsDocument> HgPullParser::parse(std::string_view text) const {
  bool nothing_to_pull = false;
  bool added = false;
  std::optional<VcsDocument> doc =
      walk(text, VcsDocKind::kLog, [&](std::string_view line, std::vector<VcsRecord>& records) {
        if (is_command_line(line, "hg pull")) return;
        if (auto source = rest_after(line, "pulling from ")) {
          push_line(records, fmt::format("pull: {}", *source));
          return;
        }
        if (iequals(line, "no changes found")) {
          nothing_to_pull = true;
          return;
        }
        if (iequals(line, "searching for changes")) return;
        // There is deliberately no return here: "added 2 changesets with 3 changes" sets the flag
        // and is then recorded by the last statement. Testing for "changeset" covers the singular
        // and the plural.
        if (text::starts_with_lower_ascii(line, "added ") && text::to_ascii_lower(line).contains("changeset")) added = true;
        if (auto target = rest_after(line, "updated to ")) {
          push_line(records, fmt::format("updated: {}", *target));
          return;
        }
        push_line(records, std::string(line));
      });
  // An "added ... changeset" line overrules "no changes found", whichever came first.
  if (!nothing_to_pull || added) return doc;
  // Output made up only of the echoed command and search chatter leaves no document to append to,
  // so one is created to carry the "no changes" record.
  if (!doc) doc = VcsDocument{{}, VcsDocKind::kLog};
  push_line(doc->records, "no changes");
  return doc;
}

// The target is held back during the walk and put in front afterwards, so "push: <target>" leads
// the document even when other lines were printed before it.
std::optional<VcsDocument> HgPushParser::parse(std::string_view text) const {
  std::optional<std::string> target;
  std::optional<VcsDocument> doc =
      walk(text, VcsDocKind::kLog, [&](std::string_view line, std::vector<VcsRecord>& records) {
        if (is_command_line(line, "hg push")) return;
        if (auto to = rest_after(line, "pushing to ")) {
          // The first target wins; later "pushing to" lines are dropped without a record.
          if (!target) target = std::string(*to);
          return;
        }
        push_line(records, std::string(line));
      });
  if (!target) return doc;
  if (!doc) doc = VcsDocument{{}, VcsDocKind::kLog};
  // This has to follow the check above, since a push that printed nothing but its target has no
  // document until then.
  doc->records.insert(doc->records.begin(), VcsRecord::line(fmt::format("push: {}", *target)));
  return doc;
}

std::optional<VcsDocument> HgBookmarksParser::parse(std::string_view text) const {
  return walk(text, VcsDocKind::kLog, [](std::string_view line, std::vector<VcsRecord>& records) {
    if (iequals(line, "hg bookmarks")) return;
    if (line.starts_with("no bookmarks set")) {
      push_line(records, "no bookmarks");
      return;
    }
    // The active marker is taken off before the columns are split and then joined to the name: "*
    // main   3:ab12" becomes "*main 3:ab12". A line without two columns keeps its star through the
    // fallback, which collapses the untouched line.
    const bool active = line.starts_with('*');
    const std::string_view entry = text::trim(active ? line.substr(1) : line);
    if (auto columns = split_on_repeated_whitespace(entry)) {
      push_line(records, fmt::format("{}{} {}", active ? "*" : "", columns->first, columns->second));
      return;
    }
    push_line(records, collapse_inline_whitespace(line));
  });
}

std::optional<VcsDocument> HgBranchesParser::parse(std::string_view text) const {
  return walk(text, VcsDocKind::kLog, [](std::string_view line, std::vector<VcsRecord>& records) {
    if (iequals(line, "hg branches")) return;
    // The cut needs two or more white-space characters, so a single space inside a branch name
    // does not end the name column. Both paths finish in `compact_hg_branch_line`, so lines
    // without a wide gap are shortened by the same rule.
    if (auto columns = split_on_repeated_whitespace(line)) {
      const std::string right = collapse_inline_whitespace(columns->second);
      if (!right.empty()) {
        push_line(records, compact_hg_branch_line(fmt::format("{} {}", columns->first, right)));
        return;
      }
    }
    push_line(records, compact_hg_branch_line(collapse_inline_whitespace(line)));
  });
}

std::optional<VcsDocument> HgPhaseParser::parse(std::string_view text) const {
  return walk(text, VcsDocKind::kLog, [](std::string_view line, std::vector<VcsRecord>& records) {
    if (iequals(line, "hg phase")) return;
    if (line.ends_with(')')) {
      // Searching from the right picks the last group, so "a (b) (c)" becomes "a (b) c".
      const std::size_t open = line.rfind(" (");
      // Keeps the unsigned length computed below from wrapping. "a ()" passes with length 0 and is
      // then turned away by the empty test on `inner`, so it is kept as a whole line.
      if (open != std::string_view::npos && open + 2 <= line.size() - 1) {
        const std::string_view left = text::trim(line.substr(0, open));
        const std::string_view inner = text::trim(line.substr(open + 2, line.size() - 1 - (open + 2)));
        if (!left.empty() && !inner.empty()) {
          push_line(records, fmt::format("{} {}", left, inner));
          return;
        }
      }
    }
    push_line(records, collapse_inline_whitespace(line));
  });
}

std::optional<VcsDocument> HgTagParser::parse(std::string_view text) const {
  return walk(text, VcsDocKind::kLog, [](std::string_view line, std::vector<VcsRecord>& records) {
    if (iequals(line, "hg tag")) return;
    if (line.starts_with("tag '")) {
      // The search starts at 5, just past "tag '", so the opening quote is not found again. For
      // "tag 'v1.0' added" the closing quote is at 9, the name is the 4 characters from 5, and the
      // record reads "tag: v1.0 added". An unclosed quote or a blank name leaves the line as it
      // is.
      const std::size_t close = line.find('\'', 5);
      if (close != std::string_view::npos) {
        const std::string_view name = text::trim(line.substr(5, close - 5));
        const std::string_view tail = text::trim(line.substr(close + 1));
        if (!name.empty()) {
          push_line(records, tail.empty() ? fmt::format("tag: {}", name) : fmt::format("tag: {} {}", name, tail));
          return;
        }
      }
    }
    push_line(records, std::string(line));
  });
}

std::optional<VcsDocument> HgArchiveParser::parse(std::string_view text) const {
  return walk(text, VcsDocKind::kLog, [](std::string_view line, std::vector<VcsRecord>& records) {
    if (iequals(line, "hg archive")) return;
    if (auto created = rest_after(line, "archive created:")) {
      push_line(records, fmt::format("archive:{}", *created));
    } else if (auto files = rest_after(line, "files:")) {
      push_line(records, fmt::format("files:{}", *files));
    } else if (line.starts_with("size:")) {
      // Collapsed rather than just trimmed, so padding between the number and its unit shrinks as
      // well.
      push_line(records, fmt::format("size:{}", collapse_inline_whitespace(line.substr(5))));
    } else {
      push_line(records, std::string(line));
    }
  });
}

std::optional<VcsDocument> HgVerifyParser::parse(std::string_view text) const {
  // The last "verified" line states the outcome; the checking steps before it add nothing.
  std::optional<std::string_view> verified;
  // This pass runs before the walk and splits the text itself, so it has to trim each line on its
  // own. The stored view points into `text`, not into the loop variable, and so stays valid after
  // the loop.
  for (std::string_view raw : text::lines(text, text::LineBreaks::kLf)) {
    if (auto rest = rest_after(text::trim(raw), "verified ")) verified = rest;
  }
  if (verified) return to_doc_if_any({VcsRecord::line(fmt::format("verified {}", *verified))}, VcsDocKind::kLog);
  // Reached only when no "verified" line exists, for instance after a failed check; everything
  // except the echoed command is then kept so that the messages survive.
  return walk(text, VcsDocKind::kLog, [](std::string_view line, std::vector<VcsRecord>& records) {
    if (!iequals(line, "hg verify")) push_line(records, std::string(line));
  });
}

std::optional<VcsDocument> HgIdentifyParser::parse(std::string_view text) const {
  return walk(text, VcsDocKind::kLog, [](std::string_view line, std::vector<VcsRecord>& records) {
    if (!iequals(line, "hg identify")) push_line(records, std::string(line));
  });
}

std::optional<VcsDocument> HgPathsParser::parse(std::string_view text) const {
  return walk(text, VcsDocKind::kLog, [](std::string_view line, std::vector<VcsRecord>& records) {
    if (iequals(line, "hg paths")) return;
    // A value is required here: a name with nothing after "=" falls back to the collapsed line
    // instead of becoming a pair.
    push_line(records, name_value(line, '=', true, false).value_or(collapse_inline_whitespace(line)));
  });
}

std::optional<VcsDocument> HgConfigParser::parse(std::string_view text) const {
  return walk(text, VcsDocKind::kLog, [](std::string_view line, std::vector<VcsRecord>& records) {
    if (iequals(line, "hg config")) return;
    // Section headers are taken before the pair split, which would otherwise cut a header that
    // contains "=".
    if (line.starts_with('[')) {
      push_line(records, std::string(line));
      return;
    }
    // Unlike in the paths parser, an empty value is accepted, so "ui.editor =" gives "ui.editor="
    // and a setting cleared on purpose stays visible.
    push_line(records, name_value(line, '=', false, false).value_or(collapse_inline_whitespace(line)));
  });
}

std::optional<VcsDocument> HgSummarizeParser::parse(std::string_view text) const {
  // hg summary writes each parent's subject indented on the line under it:
  // user text, kept as written. The walk's lines are trimmed views into `text`.
  bool under_parent = false;
  const auto indented = [text](std::string_view line) {
    // Looks at the byte just before the trimmed line, which is valid only while `line` is a view
    // into `text`; passing a copy would break it. The first comparison stops a read before the
    // start of the buffer.
    return line.data() > text.data() && (line.data()[-1] == ' ' || line.data()[-1] == '\t');
  };
  return walk(text, VcsDocKind::kLog, [&](std::string_view line, std::vector<VcsRecord>& records) {
    if (iequals(line, "hg summarize")) return;
    // `exchange` returns whether the previous line was a parent and stores the answer for this
    // one, so the second operand already sees the new value; swapping them would change the test.
    // Only the line directly below a parent qualifies. Without this, a subject such as "fix:
    // crash" would be split into "fix=crash".
    if (std::exchange(under_parent, line.starts_with("parent: ")) && !under_parent && indented(line)) {
      push_line(records, std::string(line));
      return;
    }
    if (auto branch = rest_after(line, "Branch:")) {
      push_line(records, fmt::format("BR:{}", *branch));
    } else if (line.starts_with("Parent:")) {
      push_line(records, fmt::format("parent:{}", collapse_inline_whitespace(line.substr(7))));
    } else {
      // Cuts at the first colon only, so "parent: 3:ab12 tip" becomes "parent=3:ab12 tip" with the
      // revision pair intact.
      push_line(records, name_value(line, ':', false, true).value_or(collapse_inline_whitespace(line)));
    }
  });
}

std::optional<VcsDocument> HgTransplantParser::parse(std::string_view text) const {
  return walk(text, VcsDocKind::kLog, [](std::string_view line, std::vector<VcsRecord>& records) {
    if (iequals(line, "hg transplant")) return;
    if (line.starts_with("transplanting ")) {
      // 14 is the length of "transplanting ". The text up to the next colon is kept and the rest
      // dropped: "transplanting ab12: fix typo" gives "transplant ab12". Without a colon the line
      // falls through and is kept whole.
      const std::string_view after = line.substr(14);
      const std::size_t colon = after.find(':');
      if (colon != std::string_view::npos) {
        push_line(records, fmt::format("transplant {}", text::trim(after.substr(0, colon))));
        return;
      }
    }
    if (line.starts_with("transplanted ")) {
      push_line(records, collapse_inline_whitespace(line));
      return;
    }
    push_line(records, std::string(line));
  });
}

}  // namespace brevitron::vcs_hg

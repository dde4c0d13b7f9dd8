#include "plugins/vcs_parser_kit/message_lines.hpp"

#include "core/text/ascii.hpp"
#include "core/text/lines.hpp"
#include "core/text/whitespace.hpp"
#include "plugins/vcs_parser_kit/hunks.hpp"

#include <algorithm>
#include <charconv>
#include <optional>
#include <cstddef>
#include <cstdint>

namespace brevitron::vcs_kit {
namespace {

// Where the reader stands: which tool's message, if any, the next line may belong to.
enum class State : std::uint8_t {
  kNone,
  kGitCommit,    // after "commit <id>": its indented lines are the message
  kHgBody,       // after "description:" of "hg log -v"
  kHgPatchHead,  // the "# " lines of "hg export"
  kHgPatchBody,  // the message of "hg export", up to its diff
  kSvnHead,      // after an "r12 | ... | 3 lines" row, before the message
  kSvnPaths,     // the "Changed paths:" of "svn log -v"
  kSvnBody,      // the counted lines of the message
  kCvsBody,      // after "date: ...;" of a cvs revision
  kBzrBody,      // after "message:"
  kDarcsPatch,   // after "patch <hash>": its indented lines are the message
  kHgParent,     // after "parent: " of "hg summary": the subject under it
};

bool all_hex(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), text::is_ascii_hex);
}

// "commit <id>", as git log and git show open a commit.
bool opens_git_commit(std::string_view line) {
  if (!line.starts_with("commit ")) return false;
  const std::string_view rest = line.substr(7);
  const std::size_t end = std::min(rest.find(' '), rest.size());
  return end >= 7 && all_hex(rest.substr(0, end));
}

// "patch <hash>" of darcs log.
bool opens_darcs_patch(std::string_view line) {
  return line.starts_with("patch ") && line.size() >= 6 + 40 && all_hex(line.substr(6));
}

// The line count of an "r12 | user | date | 3 lines" row of svn log.
std::optional<std::size_t> svn_row_lines(std::string_view line) {
  if (line.size() < 2 || line[0] != 'r' || !text::is_ascii_digit(line[1])) return std::nullopt;
  if (line.find(" | ") == std::string_view::npos) return std::nullopt;
  const std::size_t bar = line.rfind(" | ");
  std::string_view count = line.substr(bar + 3);
  if (count.ends_with(" lines")) {
    count.remove_suffix(6);
  } else if (count.ends_with(" line")) {
    count.remove_suffix(5);
  } else {
    return std::nullopt;
  }
  std::size_t n = 0;
  const auto [ptr, ec] = std::from_chars(count.data(), count.data() + count.size(), n);
  if (ec != std::errc() || ptr != count.data() + count.size()) return std::nullopt;
  return n;
}

// "09:08:57 [ddfd6b03c4] <comment> (user: ...)", a row of fossil timeline.
bool opens_fossil_entry(std::string_view line) {
  if (line.size() < 12 || line[2] != ':' || line[5] != ':' || line[8] != ' ' || line[9] != '[') return false;
  const std::size_t close = line.find("] ", 10);
  return close != std::string_view::npos && close > 10 && all_hex(line.substr(10, close - 10)) &&
         text::is_ascii_digit(line[0]) && text::is_ascii_digit(line[7]);
}

bool is_rule_of(std::string_view line, char c, std::size_t min) {
  return line.size() >= min && line.find_first_not_of(c) == std::string_view::npos;
}

}  // namespace

MessageLines::MessageLines(std::string_view raw) {
  HunkTracker hunks;
  State state = State::kNone;
  std::size_t svn_left = 0;
  const auto keep = [this](std::string_view line) {
    const std::string_view t = text::trim(line);
    if (!t.empty()) lines_.emplace(t);
  };
  for (std::string_view line : text::lines(raw, text::LineBreaks::kLf)) {
    while (line.ends_with('\r')) line.remove_suffix(1);
    if (hunks.protects(line)) {
      state = State::kNone;
      continue;
    }
    // A row that opens a record ends the message before it, whatever the tool.
    if (opens_git_commit(line)) {
      state = State::kGitCommit;
      continue;
    }
    if (opens_darcs_patch(line)) {
      state = State::kDarcsPatch;
      continue;
    }
    if (line.starts_with("diff ")) {
      state = State::kNone;
      continue;
    }
    if (const auto n = svn_row_lines(line); n && state != State::kSvnBody && state != State::kCvsBody) {
      state = State::kSvnHead;
      svn_left = *n;
      continue;
    }
    switch (state) {
      case State::kGitCommit:
        if (line.starts_with("    ")) keep(line);
        continue;
      case State::kDarcsPatch:
        if (line.starts_with("  ")) {
          const std::string_view t = text::trim(line);
          keep(t);
          // The patch's name stands after a "* " mark.
          if (t.starts_with("* ")) keep(t.substr(2));
        }
        continue;
      case State::kHgBody:
        if (line.starts_with("changeset:")) {
          state = State::kNone;
        } else {
          keep(line);
        }
        continue;
      case State::kHgPatchHead:
        if (!line.starts_with("# ")) {
          state = State::kHgPatchBody;
          keep(line);
        }
        continue;
      case State::kHgPatchBody:
        keep(line);
        continue;
      case State::kSvnHead:
        if (line == "Changed paths:") {
          state = State::kSvnPaths;
        } else if (line.empty()) {
          state = svn_left > 0 ? State::kSvnBody : State::kNone;
        }
        continue;
      case State::kSvnPaths:
        if (line.empty()) state = svn_left > 0 ? State::kSvnBody : State::kNone;
        continue;
      case State::kSvnBody:
        keep(line);
        if (--svn_left == 0) state = State::kNone;
        continue;
      case State::kCvsBody:
        if (is_rule_of(line, '-', 28) || is_rule_of(line, '=', 60)) {
          state = State::kNone;
        } else if (!line.starts_with("branches: ")) {
          keep(line);
        }
        continue;
      case State::kBzrBody:
        if (line.starts_with("  ")) {
          keep(line);
          continue;
        }
        state = State::kNone;
        break;
      case State::kHgParent:
        // "hg summary" writes the parent's subject indented under it.
        state = State::kNone;
        if (line.starts_with(' ') || line.starts_with('\t')) {
          keep(line);
          continue;
        }
        break;
      case State::kNone:
        break;
    }
    if (opens_fossil_entry(line) || line.starts_with("comment:")) {
      // Fossil writes a check-in's comment on its timeline row and after
      // "comment:", joined into one line: the row is the author's text.
      keep(line);
    } else if (line.starts_with("parent: ")) {
      state = State::kHgParent;
    } else if (line == "description:") {
      state = State::kHgBody;
    } else if (line == "# HG changeset patch") {
      state = State::kHgPatchHead;
    } else if (line.starts_with("date: ") && line.ends_with(';')) {
      state = State::kCvsBody;
    } else if (line == "message:") {
      state = State::kBzrBody;
    }
  }
}

bool MessageLines::holds(std::string_view line) const {
  if (lines_.empty()) return false;
  const std::string_view t = text::trim(line);
  return !t.empty() && lines_.contains(std::string(t));
}

}  // namespace brevitron::vcs_kit

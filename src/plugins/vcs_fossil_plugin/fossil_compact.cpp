/*
 * Shortens the output of fossil commands. The log and status entry points run the dispatcher under
 * anchor_guard, and the dispatcher picks a rewriter by the subcommand, reads a timeline without
 * its command line through the parser, and leaves the rest to generic_filter. The diff entry point
 * chooses between the status rewriter and the diff parser by the look of the text, and blame rows
 * go to a run writer of their own. The rewriters test a line against one shape after another, so
 * the order of their branches matters.
 */
#include "plugins/vcs_fossil_plugin/fossil_compact.hpp"

#include "core/common/log.hpp"
#include "core/common/regex.hpp"
#include "core/text/ascii.hpp"
#include "core/text/split.hpp"
#include "core/text/whitespace.hpp"
#include "plugins/vcs_base/command.hpp"
#include "plugins/vcs_base/detectors.hpp"
#include "plugins/vcs_parser_kit/annotation_runs.hpp"
#include "plugins/vcs_parser_kit/line_tools.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <vector>

namespace brevitron::vcs_fossil {

namespace {

using vcs_kit::append_line;
using vcs_kit::istarts_with;
using vcs_kit::ToolLine;
using vcs_kit::tool_lines;

// Texts this short are already as terse as any digest.
constexpr std::size_t kMinDispatchBytes = 50;
// A date word such as 2024-03-01: ten bytes with "-" as the fifth.
constexpr std::size_t kDateBytes = 10;

// Which check-in the checkout stands on and on which branch: "checkout:" with
// its hash (cut to 10 characters) and "tags:" with the branch and tags.
std::optional<std::string> checkout_identity(std::string_view t) {
  // "checkout: b9b3560409aa 2024-03-01" gives "CH:b9b3560409", and "tags: trunk" gives "BR:trunk".
  // A label with no value yields nothing, which leaves the line to the caller's next test.
  constexpr std::size_t kShownHash = 10;
  const auto value = [&](std::size_t key) { return text::trim(t.substr(key)); };
  if (istarts_with(t, "checkout:")) {
    const std::string_view rest = value(9);
    // With no blank after the hash, find gives npos and the whole rest is the hash. The cut to ten
    // below is harmless for a shorter one, since substr stops at the end.
    const std::string_view hash = rest.substr(0, rest.find(' '));
    if (hash.empty()) return std::nullopt;
    return "CH:" + std::string(hash.substr(0, kShownHash));
  }
  if (istarts_with(t, "tags:") && !value(5).empty()) return "BR:" + std::string(value(5));
  return std::nullopt;
}

std::string generic_filter(std::string_view text) {
  return vcs_kit::echo_filter(
      text, "fossil ", false,
      [](std::string_view t) {
        return is_fossil_narrative(t) || is_fossil_meta_noise(t) || istarts_with(t, "config-db:");
      },
      [](std::string_view t) {
        // The first reading that gives a value wins: the checkout's identity, then the shared
        // signal lines, then the status words.
        if (auto identity = checkout_identity(t)) return identity;
        if (auto mark = vcs_kit::signal_line(t)) return mark;
        return map_fossil_status(t);
      });
}

// Keeps lines led by `echo` and every non-narrative line.
std::string keep_non_narrative(std::string_view text, std::string_view echo) {
  std::string out;
  for (const ToolLine& line : tool_lines(text)) {
    if (line.t.starts_with(echo) || !is_fossil_narrative(line.t)) append_line(out, line.t);
  }
  return out;
}

// "[id] date time [owner] text" as "@id date time OW:@owner text"; nothing when the line has another shape.
std::optional<std::string> bracketed_entry(std::string_view t) {
  // "[ab12] 2024-03-01 10:00:00 [ann] Fix crash" becomes "@ab12 2024-03-01 10:00:00 OW:@ann Fix
  // crash". Date and time are required; the owner and the text are added only when they are not
  // empty.
  if (!t.starts_with('[')) return std::nullopt;
  const std::size_t close = t.find(']', 1);
  if (close == std::string_view::npos) return std::nullopt;
  const std::string_view id = t.substr(1, close - 1);
  const std::string_view rest = text::trim(t.substr(close + 1));
  const std::vector<std::string_view> pieces = text::split_n(rest, ' ', 3);
  if (pieces.size() < 2) return std::nullopt;
  std::string out = fmt::format("@{} {} {}", id, pieces[0], pieces[1]);
  const std::size_t open = rest.find('[');
  // When there is no opening bracket its npos is passed on, so the single test below covers a
  // missing bracket on either side.
  const std::size_t owner_close = open == std::string_view::npos ? open : rest.find(']', open);
  if (owner_close != std::string_view::npos) {
    const std::string_view owner = rest.substr(open + 1, owner_close - open - 1);
    if (!owner.empty()) fmt::format_to(std::back_inserter(out), " OW:@{}", owner);
    // The text has to be set off from the owner by a blank. Knowing that this blank exists also
    // keeps the start of the substr within the line.
    if (owner_close + 1 < rest.size() && rest[owner_close + 1] == ' ') {
      const std::string_view entry_text = text::trim(rest.substr(owner_close + 2));
      if (!entry_text.empty()) fmt::format_to(std::back_inserter(out), " {}", entry_text);
    }
  }
  return out;
}

// "2024-03-01 owner id text..." as "@id 2024-03-01 OW:@owner text..."; nothing for other lines.
std::optional<std::string> dated_entry(std::string_view t) {
  const std::vector<std::string_view> words = text::split_whitespace(t);
  // The word count is tested first, so the four words read here and below exist. The date is known
  // by its shape only: ten bytes with a dash as the fifth.
  if (words.size() < 4 || words[0].size() != kDateBytes || words[0][4] != '-') return std::nullopt;
  std::string out = fmt::format("@{} {} OW:@{}", words[2], words[0], words[1]);
  // The text is put together again from its words, so runs of blanks inside it shrink to one.
  for (std::size_t i = 3; i < words.size(); ++i) {
    out += ' ';
    out += words[i];
  }
  return out;
}

}  // namespace

bool is_fossil_log_block(std::string_view text) {
  log::Span span("is_fossil_log_block");
  return vcs::subcommand_in(text, "fossil", {"log", "timeline", "undo", "stash", "merge", "sync"});
}

bool begins_as_fossil_timeline(std::string_view text) {
  // A command line, when there is one, is set aside so that the same pattern serves both forms of
  // the text.
  const std::string_view rest = vcs::subcommand_in(text, "fossil", {"timeline"}) ? vcs_kit::below_first_line(text) : text;
  if (!vcs::may_open_with(rest, "=== ")) return false;  // spares the pattern's compilation and search
  // Wants a day heading and, directly below it, a time and a bracketed hash of at least four hex
  // digits, as in "=== 2024-03-01 ===" and "10:00:00 [ab12] ". The pattern is built once and
  // reused.
  static const Regex head(R"(\A\s*+=== [0-9]{4}-[0-9]{2}-[0-9]{2} ===\r?\n[0-9]{2}:[0-9]{2}:[0-9]{2} \[[0-9a-f]{4,}\] )");
  return head.is_match(rest);
}

bool is_fossil_status_block(std::string_view text) {
  log::Span span("is_fossil_status_block");
  return vcs::subcommand_in(text, "fossil", {"status", "changes"});
}

// Progress notes of undo, sync, pull and stash. "Done." has to be the whole line, while the other
// phrases need only open it; they are compared with a lower-cased copy, so new ones must be in
// lower case.
bool is_fossil_narrative(std::string_view t) {
  const std::string lower = text::to_ascii_lower(t);
  return lower == "done." ||
         text::starts_with_any(lower, {"undo successful", "sync with", "pulling from", "stash changes:"});
}

bool is_fossil_meta_noise(std::string_view t) {
  // The checkout's hash and its tags name what the checkout stands on, and
  // "comment:" carries its subject and its author: none of them is noise.
  return text::starts_with_any(text::to_ascii_lower(t), {"repository:", "local-root:"});
}

// Rewrites a line that opens with one of fossil's status words, so "EDITED   src/a.c" becomes
// "ST:M src/a.c". The match is by case, and the blank that ends each table entry keeps a longer
// word with the same beginning from matching.
std::optional<std::string> map_fossil_status(std::string_view t) {
  struct Word {
    std::string_view word;
    std::string_view code;
  };
  // A file gone from disk without "fossil rm" is no deletion: its word stays.
  static constexpr std::array<Word, 8> kWords{{{"EDITED ", "M"},
                                               {"MODIFIED ", "M"},
                                               {"ADDED ", "A"},
                                               {"DELETED ", "D"},
                                               {"RENAMED ", "R"},
                                               {"CONFLICT ", "!"},
                                               {"MISSING ", "MISSING"},
                                               {"EXTRA ", "?"}}};
  for (const Word& w : kWords) {
    if (t.starts_with(w.word)) return fmt::format("ST:{} {}", w.code, text::trim(t.substr(w.word.size())));
  }
  return std::nullopt;
}

std::string compact_fossil_status_cmd(std::string_view text) {
  std::string out;
  bool header_kept = false;
  for (const ToolLine& line : tool_lines(text)) {
    const std::string_view t = line.t;
    // Keeps the first command line only. It has to be tested before the branch that drops lines
    // opening with "fossil ", which would take it as well.
    if (!header_kept && text::starts_with_any(t, {"fossil status", "fossil changes"})) {
      header_kept = true;
      append_line(out, t);
    } else if (std::optional<std::string> identity = checkout_identity(t)) {
      // Tested ahead of the branch that drops the other labelled lines, so the short form of the
      // checkout and its tags is what remains of the header.
      append_line(out, *identity);
    } else if (t.starts_with("fossil ") || is_fossil_meta_noise(t) || istarts_with(t, "config-db:")) {
      continue;
    } else if (auto mapped = map_fossil_status(t)) {
      append_line(out, *mapped);
    } else if (t.size() > 2 && std::string_view("ADMR").find(t[0]) != std::string_view::npos && t[1] == ' ') {
      // Handles listings that print a single letter: "M  src/a.c" becomes "M:src/a.c". The length
      // test guarantees that something follows the letter and its blank.
      append_line(out, fmt::format("{}:{}", t[0], text::trim(t.substr(1))));
    } else {
      append_line(out, t);
    }
  }
  return out;
}

// Works by what it keeps: the command line and the "Pull:" and "Push:" totals. A line that fits
// neither is left out, which differs from the merge and stash rewriters, where unknown lines stay.
std::string compact_fossil_sync(std::string_view text) {
  std::string out;
  for (const ToolLine& line : tool_lines(text)) {
    const std::string_view t = line.t;
    if (t.starts_with("fossil sync")) {
      append_line(out, t);
    } else if (t.size() < 5 || is_fossil_narrative(t)) {
      continue;
    } else if (text::starts_with_any(t, {"Pull:", "Push:"})) {
      append_line(out, t);
    }
  }
  return out;
}

// Keeps the command line and, from lines that name a version, the version alone: "Undo to version
// ab12" becomes "REVERT:@ab12".
std::string compact_fossil_undo(std::string_view text) {
  static constexpr std::string_view kVersion = "version ";
  std::string out;
  for (const ToolLine& line : tool_lines(text)) {
    const std::string_view t = line.t;
    if (t.starts_with("fossil undo")) {
      // The last "version " on the line is the one used, so an earlier mention of the word does
      // not get into the identifier.
      append_line(out, t);
    } else if (const std::size_t at = t.rfind(kVersion); at != std::string_view::npos) {
      append_line(out, fmt::format("REVERT:@{}", text::trim(t.substr(at + kVersion.size()))));
    }
  }
  return out;
}

std::string compact_fossil_merge(std::string_view text) { return keep_non_narrative(text, "fossil merge"); }

std::string compact_fossil_stash(std::string_view text) { return keep_non_narrative(text, "fossil stash"); }

// Brings two layouts of entries to one form that opens with "@" and the identifier. A line that
// fits neither layout is kept as printed, so day headings survive.
std::string compact_fossil_timeline(std::string_view text) {
  std::string out;
  bool header_kept = false;
  for (const ToolLine& line : tool_lines(text)) {
    const std::string_view t = line.t;
    // The first command line is kept as the heading; later lines that open with "fossil " fall to
    // the next branch and are dropped, together with "user:" lines.
    if (!header_kept && ((t.size() >= 15 && t.starts_with("fossil timeline")) ||
                         (t.size() >= 10 && t.starts_with("fossil log")))) {
      header_kept = true;
      append_line(out, t);
    } else if (t.starts_with("fossil ") || text::to_ascii_lower(t).starts_with("user:")) {
      continue;
    } else if (auto entry = bracketed_entry(t)) {
      append_line(out, *entry);
    } else if (auto dated = dated_entry(t)) {
      append_line(out, *dated);
    } else {
      append_line(out, t);
    }
  }
  return out;
}

// The test for a timeline without its command line is reached only when no fossil subcommand was
// found. A subcommand that is known but not listed here goes on to generic_filter.
std::string compact_fossil_dispatch(std::string_view text) {
  if (text.size() < kMinDispatchBytes) return std::string(text);
  if (const std::optional<std::string> sub = vcs::subcommand_for_tool(text, "fossil")) {
    if (*sub == "log" || *sub == "timeline") return compact_fossil_timeline(text);
    if (*sub == "undo") return compact_fossil_undo(text);
    if (*sub == "sync") return compact_fossil_sync(text);
    if (*sub == "stash") return compact_fossil_stash(text);
    if (*sub == "merge") return compact_fossil_merge(text);
    if (*sub == "status" || *sub == "changes") return compact_fossil_status_cmd(text);
  } else if (begins_as_fossil_timeline(text)) {
    // A timeline without its command line (or a piece cut from a long one) reads as one all the same.
    return process_parser(FossilTimelineParser{}, text);
  }
  return generic_filter(text);
}

std::string process_parser(const VcsParser& parser, std::string_view text) {
  return vcs_kit::process_parser(parser, text, {vcs_kit::HeaderRule::kNone, true});
}

// The whole dispatcher is the guarded step, so the subcommand in the text decides the rewriter and
// not the name of the entry point called.
std::string compact_fossil_log_for_ai(std::string_view text) {
  const log::Span span("compact_fossil_log_for_ai");
  return vcs_kit::anchor_guard(text, compact_fossil_dispatch, vcs_kit::AnchorRule::kKeepUnchanged);
}

std::string compact_fossil_status_for_ai(std::string_view text) {
  const log::Span span("compact_fossil_status_for_ai");
  return vcs_kit::anchor_guard(text, compact_fossil_dispatch, vcs_kit::AnchorRule::kKeepUnchanged);
}

std::string compact_fossil_log_family_for_ai(std::string_view text) {
  const log::Span span("compact_fossil_log_family_for_ai");
  return compact_fossil_log_for_ai(text);
}

// Takes the same dispatcher without anchor_guard, so its result is returned as it comes.
std::string compact_fossil_other_for_ai(std::string_view text) {
  const log::Span span("compact_fossil_other_for_ai");
  return compact_fossil_dispatch(text);
}

// Accepts either a status listing or a real diff. A text with "EDITED src/a.c" and no hunk marks
// goes to compact_fossil_status_cmd; with a line that opens with "@@ " below it, the same text
// goes to the diff parser.
std::string compact_fossil_diff_for_ai(std::string_view text) {
  const log::Span span("compact_fossil_diff_for_ai");
  static constexpr std::array<std::string_view, 4> kStatusWords{"ADDED ", "MODIFIED ", "DELETED ", "EDITED "};
  // A diff names added and deleted files with the same words; its hunks tell it from a listing.
  const bool hunks = text.find("\n@@ ") != std::string_view::npos || text.find("\nIndex: ") != std::string_view::npos;
  const bool status_listing = !hunks && std::any_of(kStatusWords.begin(), kStatusWords.end(), [&](std::string_view w) {
    return text.find(w) != std::string_view::npos;
  });
  if (status_listing) return vcs_kit::anchor_guard(text, compact_fossil_status_cmd, vcs_kit::AnchorRule::kKeepUnchanged);
  return vcs_kit::anchor_guard(
      text, [](std::string_view t) { return process_parser(FossilDiffParser{}, t); },
      vcs_kit::AnchorRule::kKeepUnchanged);
}

namespace {

// One row of fossil blame, "b9b3560409 2026-12-17       user: line", or of
// annotate, "b9b3560409 2026-12-17     12: line". Annotate's line number
// differs on every row, so it stays with the line ("12: line", as printed)
// and the run is of the revision and its day.
std::optional<vcs_kit::AnnotatedRow> read_fossil_blame_row(std::string_view line) {
  // The checks below lean on this one: a line that passes is a row with its columns in place, so
  // there is a last field to look at and a last character to cut.
  if (!vcs::is_annotation_row(vcs::VcsTool::kFossil, line)) return std::nullopt;
  const std::size_t colon = line.find(": ");
  // A row whose source line is empty may end in the bare colon, with no blank after it. Its
  // columns then run to the end of the trimmed line, and the next step takes the colon off.
  const std::string_view columns = colon == std::string_view::npos ? text::trim_end(line) : line.substr(0, colon);
  const std::string_view named = colon == std::string_view::npos ? columns.substr(0, columns.size() - 1) : columns;
  const std::vector<std::string_view> fields = text::split_whitespace(named);
  // A last column made of digits alone marks an annotate row; otherwise it is the user's name of a
  // blame row.
  if (text::is_ascii_digits(fields.back())) {
    // The fields are views into the same line, so the distance between the two pointers is the
    // offset of the number. This would break if the fields were copies.
    const auto number_at = static_cast<std::size_t>(fields.back().data() - line.data());
    // For "b9b3560409 2026-12-17     12: line" the run is known by "b9b3560409 2026-12-17" and the
    // row keeps "12: line".
    return vcs_kit::AnnotatedRow{text::collapse_whitespace(text::trim_end(line.substr(0, number_at))),
                                 line.substr(number_at)};
  }
  // The code is the rest of the line after the one blank fossil writes, the carriage return included.
  const std::string_view code = colon == std::string_view::npos ? std::string_view() : line.substr(colon + 2);
  // The padding between columns is collapsed, so rows that differ only in their alignment still
  // count as one run.
  return vcs_kit::AnnotatedRow{text::collapse_whitespace(named), code};
}

}  // namespace

// The row reader splits a line into the part that repeats and the part that does not, and the
// shared writer does the grouping. No anchor_guard is applied here.
std::string compact_fossil_blame_for_ai(std::string_view text) {
  return vcs_kit::write_annotation_runs(text, read_fossil_blame_row, ":");
}

}  // namespace brevitron::vcs_fossil

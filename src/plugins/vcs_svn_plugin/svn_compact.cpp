/*
 * Recognises which kind of Subversion output a text holds and rewrites it in a shorter form. The
 * block tests look at the command line first and, except for status, fall back on the shape of
 * single lines. The three route functions then choose a compactor by subcommand: many texts go
 * through process_parser to a line parser, while commit, merge and blame are digested by code in
 * this file. Several compactors run inside anchor_guard, which treats the first line apart from
 * the block under it. The digests work on string views into the input, which must stay alive until
 * they return; between calls only constant patterns and the parser table persist.
 */
#include "plugins/vcs_svn_plugin/svn_compact.hpp"

#include "core/common/log.hpp"
#include "core/common/regex.hpp"
#include "core/text/ascii.hpp"
#include "core/text/lines.hpp"
#include "core/text/whitespace.hpp"
#include "core/utils/roi.hpp"
#include "plugins/vcs_base/command.hpp"
#include "plugins/vcs_base/detectors.hpp"
#include "plugins/vcs_parser_kit/status_groups.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace brevitron::vcs_svn {
namespace {

// Splits at line feeds only, so each test trims its line before judging it. Testing stops at the
// first line that passes.
bool any_line(std::string_view text, const std::function<bool(std::string_view)>& test) {
  const auto lines = text::lines(text, text::LineBreaks::kLf);
  return std::any_of(lines.begin(), lines.end(), test);
}

}  // namespace

std::optional<std::string> svn_subcommand_from_raw(std::string_view text) { return vcs::subcommand_for_tool(text, "svn"); }

bool begins_as_svn_info(std::string_view text) {
  if (!vcs::may_open_with(text, "Path: ")) return false;  // spares the pattern's search
  // "Path:" must be followed by "URL:", with at most "Name:" and "Working Copy Root Path:" between
  // them, in that order. The possessive [^\n]*+ keeps the pattern from backtracking through a long
  // line, and it also takes in a carriage return, so text with CRLF line ends matches too.
  static const Regex head(
      R"(\A\s*+Path: [^\n]*+\n(?:Name: [^\n]*+\n)?(?:Working Copy Root Path: [^\n]*+\n)?URL: [^\n]*+\n)");
  return head.is_match(text);
}

bool begins_as_svn_log(std::string_view text) {
  // A head opens the text or follows the rule line; a text with neither
  // (almost every text of another kind) is not searched by the pattern, which
  // tries every line start. Every head line holds " | " after its revision.
  constexpr std::string_view kRuleThenHead =
      "------------------------------------------------------------------------\nr";
  constexpr std::string_view kRuleThenHeadCrLf =
      "------------------------------------------------------------------------\r\nr";
  // memmem skips ahead by the needle's length where std::string_view::find
  // stops at every dash of the text.
  const auto holds = [&](std::string_view needle) {
    // The views are not null-terminated, so both lengths are passed along.
    return memmem(text.data(), text.size(), needle.data(), needle.size()) != nullptr;
  };
  // This and the next test are cheap conditions that every match of the pattern fulfils. If the
  // pattern is ever loosened, they must be loosened with it, or they will reject texts it would
  // accept.
  if (!vcs::may_open_with(text, "r") && !holds(kRuleThenHead) && !holds(kRuleThenHeadCrLf)) return false;
  if (text.find(" | ") == std::string_view::npos) return false;
  // Under (?m) the ^ matches at each line start, while \A still means the start of the text, where
  // leading white space is allowed. The author part takes everything up to the next bar, including
  // the blank before it, so no blank is written before that bar. The last group lets a head end
  // the text without a line feed.
  static const Regex head(R"((?m)(?:\A\s*+|^-{72}\r?\n)r[0-9]++ \| [^|\r\n]++\| [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} [+-][0-9]{4} \([^)\r\n]*+\) \| [0-9]++ lines?\r?(?:\n|\z))");
  return head.is_match(text);
}

bool is_svn_log_block(std::string_view text) {
  // These are more than logs: compact_svn_log_route sorts commit, switch, relocate and merge out
  // again. "switch" also stands in the status list, and both routes give it to SvnSwitchParser.
  if (vcs::subcommand_in(text, "svn", {"log", "merge", "commit", "switch", "import", "propset", "relocate"})) return true;
  return any_line(text, [](std::string_view line) {
    const std::string_view t = text::trim(line);
    // Looser than begins_as_svn_log: neither digits, a date nor a rule line is asked for.
    return t.starts_with('r') && t.find(" | ") != std::string_view::npos;
  });
}

bool is_svn_info_block(std::string_view text) {
  if (vcs::subcommand_in(text, "svn", {"info"})) return true;
  return any_line(text, [](std::string_view line) {
    const std::string_view t = text::trim_start(line);
    return t.starts_with("Path: ") || t.starts_with("URL: ") || t.starts_with("Relative URL: ") ||
           t.starts_with("Repository Root: ");
  });
}

bool is_svn_list_block(std::string_view text) {
  if (vcs::subcommand_in(text, "svn", {"list"})) return true;
  return any_line(text, [](std::string_view line) {
    const std::string_view t = text::trim(line);
    if (t.empty()) return false;
    if (t.ends_with('/')) return true;
    const std::vector<std::string_view> words = text::split_whitespace(t);
    // Meant for verbose rows, which open with a revision number: "12 ann 340 Jan 05 10:00 a.txt"
    // has seven words. Directories have already been accepted by their closing slash.
    return words.size() >= 5 && text::is_ascii_digits(words[0]);
  });
}

bool is_svn_prop_block(std::string_view text) {
  if (vcs::subcommand_in(text, "svn", {"propget", "proplist"})) return true;
  return any_line(text, [](std::string_view line) { return text::trim_start(line).starts_with("Properties on "); });
}

bool is_svn_blame_block(std::string_view text) {
  if (vcs::subcommand_in(text, "svn", {"blame"})) return true;
  return any_line(text, [](std::string_view line) {
    // Only the front is trimmed, because the size comparison below needs any white space after the
    // first word to be still there.
    const std::string_view t = text::trim_start(line);
    const std::vector<std::string_view> words = text::split_whitespace(t);
    // The first word must be followed by white space, not end the line.
    if (words.empty() || t.size() == words[0].size()) return false;
    return words[0] == "-" || text::is_ascii_digits(words[0]);
  });
}

// No line shape is tried here, so status output without its command line is not recognised by this
// test.
bool is_svn_status_block(std::string_view text) {
  return vcs::subcommand_in(text, "svn", {"st", "lock", "status", "update", "switch", "revert", "unlock", "export",
                                     "resolve", "cleanup"});
}

}  // namespace brevitron::vcs_svn

// ---------------------------------------------------------------------------
// AI-compact compactors.

namespace brevitron::vcs_svn {
namespace {

// Blame output this short reads fine as it is.
constexpr std::size_t kMaxPlainAnnotatedLines = 20;
// Limits only the names that are printed; the header line still gives the full number of
// contributors.
constexpr std::size_t kShownContributorNames = 5;
// A merge names this many changed files; beyond them their number is said.
constexpr std::size_t kMergeFilesShown = 20;

bool is_svn_command(std::string_view text, std::string_view subcommand) { return vcs::command_is(text, "svn", subcommand); }

// The parser is used only during this call, so callers can pass a temporary.
std::string run_guarded(std::string_view text, const VcsParser& parser) {
  return anchor_guard(text, [&](std::string_view block) { return process_parser(parser, block); });
}

// Sets `label` from "--- Merging r120 through r135 into '.':"; false when the line is no range line.
bool read_merge_range(std::string_view line, std::string& label) {
  constexpr std::string_view kMerging = "--- Merging r";
  constexpr std::string_view kThrough = " through r";
  if (!line.starts_with(kMerging)) return false;
  const std::size_t through = line.find(kThrough, kMerging.size());
  if (through == std::string_view::npos) return false;
  const std::string_view after = line.substr(through + kThrough.size());
  const std::size_t blank = after.find(' ');
  // "120 through r135 into '.':" gives "r120-r135", the second number ending at the first blank.
  // With no blank after it the label keeps its former value, yet the line still counts as a range
  // line and is skipped by the caller.
  if (blank != std::string_view::npos) {
    label = "r" + std::string(line.substr(kMerging.size(), through - kMerging.size())) + "-r" +
            std::string(after.substr(0, blank));
  }
  return true;
}

// Keeps one short line for each file and one for the revision: "Sending  src/a.cpp" becomes "M
// src/a.cpp" and "Committed revision 57." becomes "r57". Lines of any other form are left out.
std::string commit_digest(std::string_view text) {
  std::vector<std::string> lines;
  for (std::string_view raw : text::lines(text, text::LineBreaks::kLf)) {
    const std::string_view line = text::trim(raw);
    constexpr std::size_t kMinBytes = 8;
    // Nothing useful is shorter: after trimming, the briefest file line is "Adding " plus one
    // character, which is 8 bytes.
    if (line.size() < kMinBytes) continue;
    if (line.size() == 10 && text::to_ascii_lower(line) == "svn commit") continue;
    bool taken = false;
    for (const auto& [prefix, letter] : {std::pair<std::string_view, std::string_view>{"Sending ", "M "},
                                         {"Adding ", "A "},
                                         {"Deleting ", "D "}}) {
      if (line.starts_with(prefix)) {
        lines.push_back(std::string(letter) + std::string(text::trim(line.substr(prefix.size()))));
        taken = true;
        break;
      }
    }
    if (taken || line.starts_with("Transmitting file data")) continue;
    constexpr std::string_view kCommitted = "Committed revision ";
    // The prefix has 19 bytes, so a longer line has room for the closing dot and the length below
    // cannot wrap. "Committed revision 57." has 22 bytes, and 22 - 19 - 1 leaves the two digits.
    if (line.size() > 19 && line.starts_with(kCommitted) && line.ends_with('.')) {
      const std::string_view revision =
          text::trim(line.substr(kCommitted.size(), line.size() - kCommitted.size() - 1));
      if (!revision.empty()) lines.push_back("r" + std::string(revision));
    }
  }
  // If no line was recognised, for instance when only an error message was printed, the text goes
  // back unchanged instead of being lost.
  if (lines.empty()) return std::string(text);
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += lines[i];
  }
  return out;
}

}  // namespace

std::string process_parser(const VcsParser& parser, std::string_view text) {
  return vcs_kit::process_parser(parser, text, {vcs_kit::HeaderRule::kNone, false});
}

std::string anchor_guard(std::string_view text, const std::function<std::string(std::string_view)>& step) {
  // A log read without its command line opens with its dashed rule: no line to keep on top.
  if (vcs_kit::is_separator_line(text::trim(vcs_kit::header_line(text)))) return step(text);
  return vcs_kit::anchor_guard(text, step, vcs_kit::AnchorRule::kKeepUnchanged);
}

namespace {

// Whether the line at `at` is the rule that opens a log entry: 72 dashes over an "rN | " head.
bool entry_rule_at(std::string_view text, std::size_t at) {
  constexpr std::size_t kRule = 72;
  std::size_t end = text.find('\n', at);
  if (end == std::string_view::npos) return false;
  std::string_view line = text.substr(at, end - at);
  if (line.ends_with('\r')) line.remove_suffix(1);
  if (line.size() != kRule || line.find_first_not_of('-') != std::string_view::npos) return false;
  // When the head is the last line, find gives npos and the computed length is huge; substr cuts
  // it to what is left.
  const std::string_view next = text.substr(end + 1, text.find('\n', end + 1) - end - 1);
  // Counting starts behind the "r", so a value above 1 means at least one digit. The starts_with
  // test in the return must stay first: for an empty line `digits` is already past the end, and
  // substr would throw.
  std::size_t digits = 1;
  while (digits < next.size() && text::is_ascii_digit(next[digits])) ++digits;
  return next.starts_with('r') && digits > 1 && next.substr(digits).starts_with(" | ");
}

// "svn log --diff": each entry's head and message are read as a log, the patch
// under it as a diff, so that neither reader meets the other's lines.
std::string log_with_patches(std::string_view text) {
  std::string out;
  const auto flush = [&](std::string_view piece, bool patch) {
    // Blank pieces add nothing, not even a separator. This covers text that opens directly with a
    // patch, where the first piece is empty.
    if (text::trim(piece).empty()) return;
    const std::string part = patch ? process_parser(SvnDiffParser{}, piece) : process_parser(SvnLogParser{}, piece);
    if (!out.empty()) out += '\n';
    out += text::trim_end(part);
  };
  std::size_t start = 0;
  bool patch = false;
  // Walks line by line and cuts the text where the kind of content changes. `start` marks the
  // beginning of the open piece and `patch` says which parser it is for. An entry with two changed
  // files gives one log piece and one diff piece, because a second "Index: " line does not cut
  // while a patch is already open.
  for (std::size_t at = 0; at < text.size();) {
    // On a last line without a line feed `end` becomes the text size, so the step past it ends the
    // loop.
    const std::size_t end = std::min(text.find('\n', at), text.size());
    const bool opens_patch = !patch && text.substr(at).starts_with("Index: ");
    const bool opens_entry = patch && entry_rule_at(text, at);
    if (opens_patch || opens_entry) {
      flush(text.substr(start, at - start), patch);
      start = at;
      // Just one of the two conditions can hold here, so this switches between log and patch.
      patch = opens_patch;
    }
    at = end + 1;
  }
  // The loop flushes a piece only when the next one opens, so the last piece is still waiting.
  flush(text.substr(start), patch);
  return out;
}

}  // namespace

std::string compact_svn_log_for_ai(std::string_view text) {
  const log::Span span("compact_svn_log_for_ai");
  if (svn_subcommand_from_raw(text) == "merge") return prefer_non_expanding(text, compress_merge(text));
  // Looked for behind a line feed, so the words inside a sentence do not count. Plain logs skip
  // the splitting and go straight to the log parser.
  if (text.find("\nIndex: ") != std::string_view::npos) {
    return prefer_non_expanding(text, anchor_guard(text, log_with_patches));
  }
  return run_guarded(text, SvnLogParser{});
}

std::string compact_svn_diff_for_ai(std::string_view text) {
  const log::Span span("compact_svn_diff_for_ai");
  return run_guarded(text, SvnDiffParser{});
}

std::string compact_svn_info_for_ai(std::string_view text) {
  const log::Span span("compact_svn_info_for_ai");
  return run_guarded(text, SvnInfoParser{});
}

std::string compact_svn_list_for_ai(std::string_view text) {
  const log::Span span("compact_svn_list_for_ai");
  return run_guarded(text, SvnListParser{});
}

std::string compact_svn_prop_for_ai(std::string_view text) {
  const log::Span span("compact_svn_prop_for_ai");
  return run_guarded(text, SvnPropParser{});
}

std::string compact_svn_commit_for_ai(std::string_view text) {
  const log::Span span("compact_svn_commit_for_ai");
  return anchor_guard(text, commit_digest);
}

std::string compact_svn_blame_for_ai(std::string_view text) {
  const log::Span span("compact_svn_blame_for_ai");
  return prefer_non_expanding(text, compress_annotate(text));
}

std::string compact_svn_merge_enhanced(std::string_view text) {
  const log::Span span("compact_svn_merge_enhanced");
  return prefer_non_expanding(text, compress_merge(text));
}

namespace {

// Chooses among the compactors by subcommand, then by block tests.
std::string compact_svn_other_for_ai(std::string_view text) {
  // A known subcommand decides at once. With another subcommand, or none, the line tests below
  // choose, and text that passes none of them is returned as it came.
  if (const std::optional<std::string> sub = svn_subcommand_from_raw(text)) {
    if (*sub == "list") return compact_svn_list_for_ai(text);
    if (*sub == "info") return compact_svn_info_for_ai(text);
    if (*sub == "blame" || *sub == "annotate") return compact_svn_blame_for_ai(text);
    if (*sub == "propget" || *sub == "proplist") return compact_svn_prop_for_ai(text);
  }
  if (is_svn_list_block(text)) return compact_svn_list_for_ai(text);
  if (is_svn_blame_block(text)) return compact_svn_blame_for_ai(text);
  if (is_svn_prop_block(text)) return compact_svn_prop_for_ai(text);
  if (is_svn_info_block(text)) return compact_svn_info_for_ai(text);
  return std::string(text);
}

}  // namespace

// Builds the first line, a summary, the conflicts and then a limited list of changed files. With
// 25 "U " rows, 2 "G " rows and no conflict, the summary says 25 updated and 0 conflicts, 20 files
// are listed, and the last line says that 7 more are omitted.
std::string compress_merge(std::string_view text) {
  const log::Span span("compress_merge");
  const std::vector<std::string_view> lines = text::lines(text, text::LineBreaks::kLf);
  if (lines.empty()) return std::string(text::trim(text));
  std::string label;
  int updated = 0;
  std::vector<std::string_view> conflicts;
  // The files the merge changed are named, up to a limit; past it their number is said.
  std::vector<std::string_view> changed;
  // The first line is taken as the header; it is copied into the digest below and not examined as
  // a row.
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string_view untrimmed = lines[i];
    const std::string_view line = text::trim(untrimmed);
    if (line.size() <= 1) continue;
    if (read_merge_range(line, label)) continue;
    if (line.starts_with("--- Recording mergeinfo") || line.starts_with("Summary of conflicts:") ||
        line.starts_with("Text conflicts:")) {
      continue;
    }
    // Only "U " rows raise this number. The same row is also collected for the file list further
    // down, which holds added, deleted and merged files too.
    if (line.starts_with("U ")) ++updated;
    if (line.starts_with("C ")) {
      // Conflicts are kept untrimmed and are not limited, so each one reaches the digest as it was
      // printed.
      conflicts.push_back(untrimmed);
    } else if (line.size() > 2 && std::string_view("UGAD").find(line[0]) != std::string_view::npos &&
               (line[1] == ' ' || line[1] == 'U' || line[1] == 'G')) {
      changed.push_back(line);
    }
  }
  std::string digest(lines.front());
  digest += '\n';
  if (!label.empty() || updated > 0 || !conflicts.empty()) {
    digest += "[MERGE] " + (label.empty() ? std::string("merge") : label) + ": " + std::to_string(updated) +
              " updated, " + std::to_string(conflicts.size()) + " conflicts\n";
    for (std::string_view conflict : conflicts) {
      digest += conflict;
      digest += '\n';
    }
    const std::size_t shown = std::min(changed.size(), kMergeFilesShown);
    for (std::size_t i = 0; i < shown; ++i) {
      digest += collapse_inline_whitespace(changed[i]);
      digest += '\n';
    }
    if (changed.size() > shown) digest += fmt::format("... ({} more files omitted)\n", changed.size() - shown);
  }
  return std::string(text::trim(digest));
}

namespace {

// One line of blame output: "   144   chen.wei code" as its revision, its author and its code,
// the code exactly as printed after the one blank that follows the author.
struct BlameLine {
  // Either digits or a single "-". Like the other fields it is a view into the text that was read.
  std::string_view revision;
  std::string_view author;
  std::string_view date;  // "blame -v": "2026-12-17 05:36:15 +0000 (Thu, 17 Dec 2026)"
  std::string_view code;
};

// For "  144   ann   x;" the trimmed line has its revision at 0 to 2 and its author at 6 to 8. The
// code starts at 10, one blank after the author, and keeps the other two blanks as its
// indentation. A line without a revision or without an author gives nullopt.
std::optional<BlameLine> read_blame_line(std::string_view line) {
  if (line.ends_with('\r')) line.remove_suffix(1);
  const std::string_view t = text::trim_start(line);
  const std::size_t revision_end = t.find(' ');
  if (revision_end == std::string_view::npos) return std::nullopt;
  const std::string_view revision = t.substr(0, revision_end);
  if (revision != "-" && !text::is_ascii_digits(revision)) return std::nullopt;
  const std::size_t author_start = t.find_first_not_of(' ', revision_end);
  if (author_start == std::string_view::npos) return std::nullopt;
  // A row for an empty source line can end right after the author; the end of the line then closes
  // the name and the code is an empty view.
  const std::size_t author_end = std::min(t.find(' ', author_start), t.size());
  std::string_view code = author_end < t.size() ? t.substr(author_end + 1) : std::string_view{};
  // The date "-v" writes before the code belongs to the revision, not to the line.
  static const Regex dated(R"(\A[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} [+-][0-9]{4} \([^()\n]*\)(?: |\z))");
  std::string_view date;
  if (const auto m = dated.find(code)) {
    date = text::trim_end(code.substr(0, m->end));
    // The pattern takes one blank after the date, so any further indentation stays with the code.
    code.remove_prefix(m->end);
  }
  return BlameLine{revision, t.substr(author_start, author_end - author_start), date, code};
}

// Must keep the form that the label pattern in compress_annotate describes, since that pattern
// finds code a reader could confuse with it. An example is "r144 @ann:".
std::string run_label(const BlameLine& line) {
  if (line.date.empty()) return fmt::format("r{} @{}:", line.revision, line.author);
  return fmt::format("r{} @{} {}:", line.revision, line.author, line.date);
}

}  // namespace

std::string compress_annotate(std::string_view text) {
  const log::Span span("compress_annotate");
  // The final line feed ends the last line and opens none.
  const std::string_view body = text.ends_with('\n') ? text.substr(0, text.size() - 1) : text;
  const std::vector<std::string_view> lines = text::lines(body, text::LineBreaks::kLf);
  if (lines.empty()) return std::string(text);
  // Read without its command line, the first line is a row already.
  const std::size_t first_row = vcs::is_annotation_row(vcs::VcsTool::kSvn, lines.front()) ? 0 : 1;
  // Holds one entry for each row, read or not, so read[i] belongs to lines[i + first_row].
  std::vector<std::optional<BlameLine>> read;
  read.reserve(lines.size());
  std::size_t annotated = 0;
  std::vector<std::string_view> names;
  for (std::size_t i = first_row; i < lines.size(); ++i) {
    read.push_back(read_blame_line(lines[i]));
    if (!read.back()) continue;
    ++annotated;
    names.push_back(read.back()->author);
  }
  // Counts the rows that could be read, not all lines: 20 of them leave the text as it is, 21
  // start the digest.
  if (annotated <= kMaxPlainAnnotatedLines) return std::string(text);
  // Sorting comes first because unique removes only neighbouring duplicates. The names shown are
  // therefore the first in byte order, not the ones with the most lines.
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  std::string shown;
  for (std::size_t i = 0; i < names.size() && i < kShownContributorNames; ++i) {
    if (i > 0) shown += ", ";
    shown += names[i];
  }
  // Every line is kept: the revision and author of a run of lines are said once above
  // it, and its code follows as printed. Code that would read as such a label keeps
  // the block as it was.
  static const Regex label(R"(\Ar(?:[0-9]++|-) @\S+(?: [^\n]*)?:\z)");
  std::string digest(first_row == 0 ? std::string_view() : lines.front());
  if (first_row == 1) digest += '\n';
  digest += "[ANNOTATE] " + std::to_string(annotated) + " lines (" + std::to_string(names.size()) +
            " contributors: " + shown + ")\n";
  std::string current;
  for (std::size_t i = 0; i < read.size(); ++i) {
    if (!read[i]) {
      // A line that could not be read is copied as it stands and ends the run. Clearing the label
      // makes the next row name its revision and author again, even if they are the same as
      // before.
      current.clear();
      digest += lines[i + first_row];
      digest += '\n';
      continue;
    }
    // Giving up here returns the whole input, so the part of the digest already built is dropped.
    if (label.is_match(read[i]->code)) return std::string(text);
    std::string this_label = run_label(*read[i]);
    // Three rows in a row from r144 by ann give one label line and three code lines; a change of
    // revision, author or date starts a new label.
    if (this_label != current) {
      digest += this_label;
      digest += '\n';
      current = std::move(this_label);
    }
    digest += read[i]->code;
    digest += '\n';
  }
  // More than 20 rows were read, so the digest surely ends with the line feed of its last row, and
  // that one is removed.
  digest.pop_back();
  return digest;
}

std::string compact_svn_status_route(std::string_view text) {
  // Built on the first call and kept until the program ends; the parsers are never deleted.
  // Sharing them between calls relies on parse being const. The number in the array type must
  // equal the number of rows, because a spare entry would hold a null parser.
  static const std::array<std::pair<std::string_view, const VcsParser*>, 9> kRows = {{
      {"update", new SvnUpdateParser},
      {"switch", new SvnSwitchParser},
      {"relocate", new SvnRelocateParser},
      {"lock", new SvnLockParser},
      {"unlock", new SvnUnlockParser},
      {"revert", new SvnRevertParser},
      {"cleanup", new SvnCleanupParser},
      {"resolve", new SvnResolveParser},
      {"export", new SvnExportParser},
  }};
  for (const auto& [subcommand, parser] : kRows) {
    if (is_svn_command(text, subcommand)) return process_parser(*parser, text);
  }
  // Reached for status itself and for text whose command is not in the table; only here are the
  // lines grouped after parsing.
  return vcs_kit::group_status_lines(process_parser(SvnStatusParser{}, text));
}

std::string compact_svn_log_route(std::string_view text) {
  // These subcommands print no log, so they are sorted out before the log compactor, which handles
  // what is left.
  if (is_svn_command(text, "commit")) return compact_svn_commit_for_ai(text);
  if (is_svn_command(text, "switch")) return process_parser(SvnSwitchParser{}, text);
  if (is_svn_command(text, "relocate")) return process_parser(SvnRelocateParser{}, text);
  if (is_svn_command(text, "merge")) return compact_svn_merge_enhanced(text);
  return compact_svn_log_for_ai(text);
}

std::string compact_svn_other_route(std::string_view text) {
  if (is_svn_command(text, "blame")) return compact_svn_blame_for_ai(text);
  // Without its command line the info's first field is no header to keep on top.
  if (!svn_subcommand_from_raw(text) && begins_as_svn_info(text)) return process_parser(SvnInfoParser{}, text);
  if (is_svn_command(text, "list")) return compact_svn_list_for_ai(text);
  if (is_svn_command(text, "propget") || is_svn_command(text, "proplist")) return compact_svn_prop_for_ai(text);
  if (is_svn_command(text, "info")) return compact_svn_info_for_ai(text);
  // Takes what no test above claimed, such as output without a command line, and decides by the
  // shape of its lines.
  return compact_svn_other_for_ai(text);
}

}  // namespace brevitron::vcs_svn

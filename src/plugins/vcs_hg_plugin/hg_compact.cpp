/*
 * Recognises Mercurial output by its command line or its text and rewrites it in a shorter form. A
 * route function walks a table of subcommands and hands the whole block to the compactor of the
 * first matching row; with no match, a fallback runs, and for the log route that fallback judges
 * by content. Parser-based compactors go through run and process_parser, while the graft, histedit
 * and shelve-list digests assemble text straight from the block's lines. The tables, patterns and
 * parser objects are built on first use, kept for the life of the process and not changed
 * afterwards.
 */
#include "plugins/vcs_hg_plugin/hg_compact.hpp"

#include "core/common/log.hpp"
#include "core/common/regex.hpp"
#include "core/text/ascii.hpp"
#include "core/text/lines.hpp"
#include "core/text/whitespace.hpp"
#include "core/utils/roi.hpp"
#include "plugins/vcs_base/command.hpp"
#include "plugins/vcs_base/detectors.hpp"
#include "plugins/vcs_parser_kit/annotation_runs.hpp"
#include "plugins/vcs_parser_kit/line_tools.hpp"
#include "plugins/vcs_parser_kit/message_lines.hpp"
#include "plugins/vcs_parser_kit/status_groups.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <vector>

namespace brevitron::vcs_hg {
namespace {

// The subcommand decides when it is one of `words`; otherwise the lower-cased content does.
bool block_test(std::string_view text, std::initializer_list<std::string_view> words,
                bool (*content)(std::string_view lower)) {
  // A matching command accepts the block whatever it holds, and the lower-case copy is then not
  // made. A command outside `words` does not reject: "diff -r " in the output of some other
  // command still passes the diff test.
  return vcs::subcommand_in(text, "hg", words) || content(text::to_ascii_lower(text));
}

// The needles must be in lower case, since the text is lowered before the search and they are not.
bool lower_contains_any(std::string_view text, std::initializer_list<std::string_view> needles) {
  return text::contains_any(text::to_ascii_lower(text), needles);
}

// One process-wide instance per parser: they hold no state.
template <typename P>
const VcsParser& parser_of() {
  // Created once, at the first call, and not deleted, so references to it stay valid even while
  // the process shuts down.
  static const P* const kParser = new P();
  return *kParser;
}

// A route row: the subcommand that picks it and the compactor it runs.
struct Row {
  // A view, so it must point at text that outlives the table; the rows here use string literals.
  std::string_view subcommand;
  // A plain function pointer, which lets run<P> and the named compactors stand in the same table.
  std::string (*compact)(std::string_view);
};

// Turns a parser type into a function with the signature that Row needs.
template <typename P>
std::string run(std::string_view text) {
  return process_parser(parser_of<P>(), text);
}

// The compactor of the first row whose command matches the block's, or `fallback`.
std::string route(std::string_view text, const std::vector<Row>& rows, std::string (*fallback)(std::string_view)) {
  // Rows are tried in order and the first match wins. The compactor gets the block with its
  // command line still on top.
  for (const Row& row : rows) {
    if (vcs::command_is(text, "hg", row.subcommand)) return row.compact(text);
  }
  return fallback(text);
}

// Shared by the "other" route, compact_hg_other_for_ai and is_hg_other_like_block, so a row added
// here takes effect in all three at once.
const std::vector<Row>& other_rows() {
  static const auto* const kRows = new std::vector<Row>{
      {"copy", run<HgCopyParser>},         {"move", run<HgMoveParser>},
      {"purge", run<HgPurgeParser>},       {"paths", run<HgPathsParser>},
      {"verify", run<HgVerifyParser>},     {"config", run<HgConfigParser>},
      {"archive", run<HgArchiveParser>},   {"identify", run<HgIdentifyParser>},
      {"summarize", run<HgSummarizeParser>}, {"transplant", run<HgTransplantParser>},
  };
  return *kRows;
}

// The block's lines after the first, with the first line (the header) apart.
struct HeaderAndBody {
  std::string_view header;
  std::vector<std::string_view> body;
};

// Header and body are views into `text`, which must outlive the result. A text that yields no
// lines leaves both empty.
HeaderAndBody split_header(std::string_view text) {
  std::vector<std::string_view> lines = text::lines(text, text::LineBreaks::kLf);
  HeaderAndBody out;
  if (lines.empty()) return out;
  out.header = lines.front();
  out.body.assign(lines.begin() + 1, lines.end());
  return out;
}

// The header, then each line followed by a line feed, the whole trimmed.
std::string assemble(std::string_view header, std::string_view banner, const std::vector<std::string_view>& lines) {
  std::string out(header);
  out += '\n';
  // An empty banner adds no line at all; compress_histedit relies on this when it has nothing to
  // announce.
  if (!banner.empty()) {
    out += banner;
    out += '\n';
  }
  for (std::string_view line : lines) {
    out += line;
    out += '\n';
  }
  // Drops the line feed after the last line, and also any blank space before the header.
  return std::string(text::trim(out));
}

}  // namespace

std::optional<std::string> hg_subcommand_from_raw(std::string_view text) {
  return vcs::subcommand_for_tool(text, "hg");
}

// The field may stand anywhere in the text, so output of heads or parents passes as well; this
// test alone does not tell a log from them.
bool is_hg_log_block(std::string_view text) {
  log::Span span("is_hg_log_block");
  return block_test(text, {"log"}, [](std::string_view lower) { return lower.find("changeset:") != lower.npos; });
}

bool begins_as_hg_log(std::string_view text) {
  // The command line at the head names the output already; its log opens below it.
  if (vcs::subcommand_in(text, "hg", {"log"})) text = vcs_kit::below_first_line(text);
  if (!vcs::may_open_with(text, "changeset:")) return false;  // spares the pattern's search
  // The revision needs a hash of 12 to 40 lower-case hex digits, and the very next line must start
  // with a known field, so a sentence that merely begins with "changeset:" does not pass. The
  // possessive quantifiers keep a failed match from backtracking.
  static const Regex head(
      R"(\A\s*+changeset: ++[0-9]++:[0-9a-f]{12,40}\r?\n(?:tag|branch|bookmark|parent|phase|user|date|summary|description|files|instability|obsolete):)");
  return head.is_match(text);
}

// The pattern wants at least one parent, then the branch, then "commit: " after any number of
// other "name: " lines. The optional minus sign admits revision -1, Mercurial's null revision, as
// a parent. A subject line is told from the next field by its leading blank or tab.
bool begins_as_hg_summary(std::string_view text) {
  if (!vcs::may_open_with(text, "parent: ")) return false;  // spares the pattern's search
  // Each parent with its subject under it, then the branch and the commit state.
  static const Regex head(
      R"(\A\s*+(?:parent: ++-?[0-9]++:[0-9a-f]{12,40}[^\n]*+\n(?:[ \t][^\n]*+\n)?)++branch: [^\n]*+\n(?:[a-z]++: [^\n]*+\n)*?commit: )");
  return head.is_match(text);
}

bool is_hg_diff_block(std::string_view text) {
  log::Span span("is_hg_diff_block");
  return block_test(text, {"diff"}, [](std::string_view lower) { return lower.find("diff -r ") != lower.npos; });
}

// The content must open with the field, so a block with a command line on top passes by its
// subcommand and not by this search.
bool is_hg_heads_block(std::string_view text) {
  log::Span span("is_hg_heads_block");
  return block_test(text, {"heads"}, [](std::string_view lower) { return lower.starts_with("changeset:"); });
}

// Tests the same content as is_hg_heads_block, so a block without a command line passes both or
// neither; the order in which a caller asks decides.
bool is_hg_parents_block(std::string_view text) {
  log::Span span("is_hg_parents_block");
  return block_test(text, {"parents"}, [](std::string_view lower) { return lower.starts_with("changeset:"); });
}

bool is_hg_incoming_block(std::string_view text) {
  log::Span span("is_hg_incoming_block");
  return block_test(text, {"incoming"},
                    [](std::string_view lower) { return lower.find("comparing with ") != lower.npos; });
}

bool is_hg_outgoing_block(std::string_view text) {
  log::Span span("is_hg_outgoing_block");
  return block_test(text, {"outgoing"},
                    [](std::string_view lower) { return lower.find("searching for changes") != lower.npos; });
}

bool is_hg_status_block(std::string_view text) {
  log::Span span("is_hg_status_block");
  // Checked first because a bare summary opens with "parent: ", which neither the command test nor
  // the status letters below would recognise.
  if (!hg_subcommand_from_raw(text) && begins_as_hg_summary(text)) return true;
  // The command does not settle it here: a block that holds "diff -r " is left to the diff
  // compactor.
  if (vcs::subcommand_in(text, "hg", {"st", "status", "update", "summary", "summarize"})) return !is_hg_diff_block(text);
  const std::string lower = text::to_ascii_lower(text);
  // Looks at the opening two characters after lowering, so a text that starts with "M src/a.c"
  // passes as "m src/a.c".
  if (lower.starts_with("m ") || lower.starts_with("a ") || lower.starts_with("? ")) return !is_hg_diff_block(text);
  return false;
}

std::string process_parser(const VcsParser& parser, std::string_view text) {
  // A log without its command line opens with its first changeset, which its record renders already.
  const bool bare_log = !hg_subcommand_from_raw(text) && begins_as_hg_log(text);
  // The record starts with "CH:" and the raw line with "changeset:", so a comparison of prefixes
  // would take the header for missing and print the changeset twice.
  return vcs_kit::process_parser(
      parser, text, {bare_log ? vcs_kit::HeaderRule::kNone : vcs_kit::HeaderRule::kPrefixMissing, true});
}

std::string compact_hg_diff_for_ai(std::string_view text) { return run<HgDiffParser>(text); }
std::string compact_hg_heads_for_ai(std::string_view text) { return run<HgHeadsParser>(text); }
std::string compact_hg_status_for_ai(std::string_view text) {
  // The same condition opens is_hg_status_block; keep the two in step, or a bare summary is
  // accepted there and then read here as a list of files.
  if (!hg_subcommand_from_raw(text) && begins_as_hg_summary(text)) return run<HgSummarizeParser>(text);
  // Grouping works on the rendered records, so it has to follow the parser.
  return vcs_kit::group_status_lines(run<HgStatusParser>(text));
}
std::string compact_hg_parents_for_ai(std::string_view text) { return run<HgParentsParser>(text); }
std::string compact_hg_incoming_for_ai(std::string_view text) { return run<HgIncomingParser>(text); }
std::string compact_hg_outgoing_for_ai(std::string_view text) { return run<HgOutgoingParser>(text); }

std::string compact_hg_other_for_ai(std::string_view text) {
  const std::optional<std::string> subcommand = hg_subcommand_from_raw(text);
  // Without a command line there is nothing to choose by; the content is not consulted.
  if (!subcommand) return std::string(text);
  for (const Row& row : other_rows()) {
    if (row.subcommand == *subcommand) return row.compact(text);
  }
  return std::string(text);
}

std::string compact_hg_log_family_for_ai(std::string_view text) {
  // Content tests run before the plain log parser so that, say, a merge logged
  // under "hg log" is still read as a merge.
  using Test = bool (*)(std::string_view);
  // The order matters, as the first test that passes wins. Text with both "comparing with " and
  // "searching for changes" goes to outgoing, which stands before incoming. A bare list of
  // changesets passes the heads test first, and the heads and parents parsers read it through the
  // same changeset_doc.
  static const auto* const kFamily = new std::vector<std::pair<Test, std::string (*)(std::string_view)>>{
      {is_hg_heads_block, compact_hg_heads_for_ai},
      {is_hg_outgoing_block, compact_hg_outgoing_for_ai},
      {is_hg_incoming_block, compact_hg_incoming_for_ai},
      {is_hg_parents_block, compact_hg_parents_for_ai},
      {is_hg_merge_like_block, run<HgMergeParser>},
      {is_hg_rollback_like_block, run<HgRollbackParser>},
      {is_hg_backout_like_block, run<HgBackoutParser>},
      {is_hg_shelve_like_block, run<HgShelveParser>},
      {is_hg_phase_like_block, run<HgPhaseParser>},
      {is_hg_bookmarks_like_block, run<HgBookmarksParser>},
      {is_hg_tag_like_block, run<HgTagParser>},
      {is_hg_other_like_block, compact_hg_other_for_ai},
  };
  // The tests read the tool's own lines: a log whose messages quote a merge,
  // a phase or a tag is still a log.
  const vcs_kit::MessageLines messages(text);
  std::string own;
  if (!messages.empty()) {
    own.reserve(text.size());
    for (std::string_view line : text::lines(text, text::LineBreaks::kLf)) {
      // Leaves out lines that belong to commit messages; the others are copied with their line
      // feeds.
      if (messages.holds(line)) continue;
      own.append(line).push_back('\n');
    }
  }
  // When nothing was left out, the original is tested without a copy. Otherwise this views `own`,
  // which must not change from here on.
  const std::string_view tested = messages.empty() ? text : std::string_view(own);
  for (const auto& [test, compact] : *kFamily) {
    // The test saw the reduced text, but the compactor gets the full one, or the commit messages
    // would be lost from the result.
    if (test(tested)) return compact(text);
  }
  return run<HgLogParser>(text);
}

std::string compact_hg_graft_enhanced(std::string_view text) {
  return prefer_non_expanding(text, compress_graft(text));
}

std::string compact_hg_histedit_enhanced(std::string_view text) {
  return prefer_non_expanding(text, compress_histedit(text));
}

std::string compact_hg_shelve_enhanced(std::string_view text) {
  // Reads the first line alone, so a "-l" in the output below it does not count. With no line
  // feed, find gives npos and the whole text is the first line.
  const std::string first = text::to_ascii_lower(text::trim(text.substr(0, text.find('\n'))));
  // "-l" also matches inside longer options; the list digest leaves non-list output unchanged anyway.
  const bool list = first.find("--list") != std::string::npos || first.find("-l") != std::string::npos;
  return prefer_non_expanding(text, list ? compress_shelve_list(text) : run<HgShelveParser>(text));
}

std::string route_hg_status_for_ai(std::string_view text) {
  // Shelve goes straight to its parser here, while the log route uses compact_hg_shelve_enhanced,
  // which can also shorten a list.
  static const auto* const kRows = new std::vector<Row>{
      {"clone", run<HgCloneParser>},       {"update", run<HgUpdateParser>},   {"merge", run<HgMergeParser>},
      {"rollback", run<HgRollbackParser>}, {"backout", run<HgBackoutParser>}, {"shelve", run<HgShelveParser>},
      {"phase", run<HgPhaseParser>},       {"bookmarks", run<HgBookmarksParser>}, {"tag", run<HgTagParser>},
      {"summary", run<HgSummarizeParser>}, {"summarize", run<HgSummarizeParser>},
  };
  // Blocks whose command is in no row, or that have none, are treated as status output; that
  // fallback still picks out a bare summary.
  return route(text, *kRows, compact_hg_status_for_ai);
}

std::string route_hg_diff_for_ai(std::string_view text) { return compact_hg_diff_for_ai(text); }

std::string route_hg_log_for_ai(std::string_view text) {
  static const auto* const kRows = new std::vector<Row>{
      {"clone", run<HgCloneParser>},
      {"pull", run<HgPullParser>},
      {"push", run<HgPushParser>},
      {"commit", run<HgCommitParser>},
      {"merge", run<HgMergeParser>},
      {"rollback", run<HgRollbackParser>},
      {"backout", run<HgBackoutParser>},
      {"shelve", compact_hg_shelve_enhanced},
      {"graft", compact_hg_graft_enhanced},
      {"histedit", compact_hg_histedit_enhanced},
      {"phase", run<HgPhaseParser>},
      {"bookmarks", run<HgBookmarksParser>},
      {"tag", run<HgTagParser>},
      {"branches", run<HgBranchesParser>},
      // Incoming output also says "searching for changes"; the subcommand tells it from outgoing.
      {"incoming", compact_hg_incoming_for_ai},
      {"outgoing", compact_hg_outgoing_for_ai},
      {"heads", compact_hg_heads_for_ai},
      {"parents", compact_hg_parents_for_ai},
  };
  // Content is examined only when no row matched, so text that looks like a merge cannot override
  // an explicit "hg pull".
  return route(text, *kRows, compact_hg_log_family_for_ai);
}

std::string route_hg_other_for_ai(std::string_view text) {
  return route(text, other_rows(), compact_hg_other_for_ai);
}

// This and the similar tests below search the whole text, so one phrase anywhere decides. The log
// family calls them on text without its commit messages for that reason.
bool is_hg_tag_like_block(std::string_view text) { return lower_contains_any(text, {"tag '"}); }

bool is_hg_merge_like_block(std::string_view text) {
  return lower_contains_any(text, {"merging with ", "auto-merging ", "merge completed"});
}

// The blank and the brackets are part of the needle, which keeps the ordinary words "public" and
// "draft" from matching.
bool is_hg_phase_like_block(std::string_view text) { return lower_contains_any(text, {" (public)", " (draft)"}); }

bool is_hg_shelve_like_block(std::string_view text) { return lower_contains_any(text, {"shelved as "}); }

bool is_hg_backout_like_block(std::string_view text) {
  return lower_contains_any(text, {"backing out changeset ", "backed out changeset "});
}

bool is_hg_rollback_like_block(std::string_view text) {
  return lower_contains_any(text, {"rollback completed", "rolling back to "});
}

bool is_hg_bookmarks_like_block(std::string_view text) {
  std::size_t start = 0;
  // The bound is inclusive so that a last line without a line feed is read. For "a\nb" the lines
  // start at 0 and 2; then start becomes 4, past the size of 3, and the loop ends.
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    const std::string_view line = text::trim(text.substr(start, end - start));
    if (line.starts_with('*') || line.find(" @ ") != std::string_view::npos) return true;
    start = end + 1;
  }
  return false;
}

// Goes by the command alone; without one it is false, whatever the text says.
bool is_hg_other_like_block(std::string_view text) {
  const std::optional<std::string> subcommand = hg_subcommand_from_raw(text);
  if (!subcommand) return false;
  const std::vector<Row>& rows = other_rows();
  return std::any_of(rows.begin(), rows.end(), [&](const Row& row) { return row.subcommand == *subcommand; });
}

std::string compress_graft(std::string_view text) {
  const HeaderAndBody block = split_header(text);
  std::vector<std::string_view> grafted;
  for (std::string_view line : block.body) {
    const std::string_view trimmed = text::trim(line);
    // Nine is the length of "grafting ", so "grafting 5:0a1b" is kept as "5:0a1b".
    if (trimmed.starts_with("grafting ")) grafted.push_back(trimmed.substr(9));
  }
  // With no such line the text is returned whole, so an error message is not reduced to a header.
  if (grafted.empty()) return std::string(text);
  return assemble(block.header, fmt::format("[GRAFT] {} changesets grafted", grafted.size()), grafted);
}

std::string compress_histedit(std::string_view text) {
  // Each word ends in a blank, so "picked" does not count as "pick".
  static constexpr std::array<std::string_view, 14> kActions{"pick ", "edit ", "fold ", "roll ", "drop ",
                                                             "mess ", "base ", "p ",    "e ",    "f ",
                                                             "r ",    "d ",    "m ",    "b "};
  const HeaderAndBody block = split_header(text);
  bool help_seen = false;
  std::size_t actions = 0;
  std::vector<std::string_view> kept;
  for (std::string_view line : block.body) {
    const std::string_view trimmed = text::trim(line);
    if (trimmed.starts_with("# Edit history between ")) {
      // Remembered because the banner says that help was left out, which is true only when this
      // line was there.
      help_seen = true;
      continue;
    }
    if (trimmed.empty() || trimmed.starts_with('#')) continue;
    // Lines that are not actions are kept too, with their indentation; they just do not add to the
    // count.
    kept.push_back(line);
    if (std::any_of(kActions.begin(), kActions.end(), [&](std::string_view a) { return trimmed.starts_with(a); })) {
      ++actions;
    }
  }
  std::string banner;
  // With the help present, two "pick" lines and one "fold" line give a count of 3. Without help or
  // actions the banner stays empty and assemble leaves it out.
  if (help_seen && actions > 0) {
    banner = fmt::format("[HISTEDIT] {} changesets (interactive mode, help suppressed)", actions);
  }
  return assemble(block.header, banner, kept);
}

std::string compress_shelve_list(std::string_view text) {
  // More shelves than this are summarised by a count.
  constexpr std::size_t kShownShelves = 5;
  const HeaderAndBody block = split_header(text);
  std::vector<std::string_view> entries;
  for (std::string_view line : block.body) {
    const std::string_view trimmed = text::trim(line);
    if (!trimmed.empty() && (trimmed.find(" files, ") != std::string_view::npos ||
                             trimmed.find(" file, ") != std::string_view::npos)) {
      entries.push_back(line);
    }
  }
  // Five entries or fewer return the text untouched, which also covers output that is not a list.
  if (entries.size() <= kShownShelves) return std::string(text);
  // Written before the cut below because it needs the full count: 8 entries read "8 shelves (first
  // 5 shown, 3 omitted)".
  const std::string banner = fmt::format("[SHELVE] {} shelves (first {} shown, {} omitted)", entries.size(),
                                         kShownShelves, entries.size() - kShownShelves);
  entries.resize(kShownShelves);
  return assemble(block.header, banner, entries);
}

namespace {

// One row of hg annotate: its columns (user, revision, changeset, date, as
// asked) up to the first ": ", then the file's line.
std::optional<vcs_kit::AnnotatedRow> read_hg_annotation_row(std::string_view line) {
  if (!vcs::is_annotation_row(vcs::VcsTool::kHg, line)) return std::nullopt;
  // The code is the rest of the line after the one blank hg writes, the
  // carriage return included; a row cut after its colon has none.
  const std::size_t colon = line.find(": ");
  if (colon == std::string_view::npos) {
    const std::string_view columns = text::trim_end(line);
    // A row cut after its colon ends in that colon, so the last character is dropped and the code
    // is left empty.
    return vcs_kit::AnnotatedRow{text::collapse_whitespace(columns.substr(0, columns.size() - 1)), {}};
  }
  // "nora  12: int x;" gives the columns "nora 12" and the code "int x;". Collapsing blanks lets
  // rows with different padding compare equal.
  return vcs_kit::AnnotatedRow{text::collapse_whitespace(line.substr(0, colon)), line.substr(colon + 2)};
}

}  // namespace

std::string compact_hg_annotate_for_ai(std::string_view text) {
  return vcs_kit::write_annotation_runs(text, read_hg_annotation_row, ":");
}

}  // namespace brevitron::vcs_hg

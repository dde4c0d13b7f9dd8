/*
 * Shortens p4 output. The status, other and log-family entry points hand a block to
 * compact_by_rows, which picks a digest by subcommand, then by the first content test that holds,
 * then by fallback. Many digests run walk_lines with a rule that rewrites the lines it knows and
 * keeps the rest; others keep state across lines themselves or run a parser through
 * process_parser. In the "_for_ai" digests anchor_guard comes last and puts the block's first
 * non-empty line back on top, so a leading command line stays visible even though the walks drop
 * it.
 */
#include "plugins/vcs_p4_plugin/p4_compact.hpp"

#include "core/common/log.hpp"
#include "core/common/regex.hpp"
#include "core/path_compressor/path_compressor.hpp"
#include "core/text/ascii.hpp"
#include "core/text/lines.hpp"
#include "core/text/split.hpp"
#include "core/text/unicode.hpp"
#include "core/text/utf8.hpp"
#include "core/text/whitespace.hpp"
#include "core/utils/roi.hpp"
#include "plugins/vcs_base/command.hpp"
#include "plugins/vcs_p4_plugin/parser.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <functional>
#include <span>
#include <utility>
#include <vector>

namespace brevitron::vcs_p4 {
namespace {

using vcs_kit::trimmed_content_lines;
using text::split_once;

// The horizontal ellipsis some clients print instead of "...".
constexpr std::string_view kEllipsis = "\xE2\x80\xA6";
// Rows of asterisks at least this long separate the hunks of a context diff.
constexpr std::size_t kMinStarRuleBytes = 5;

// Each test gets the line already trimmed, so starts_with and ends_with conditions need no care
// for indentation. The search stops at the first hit, and a text without lines gives false.
bool any_trimmed_line(std::string_view text, const std::function<bool(std::string_view)>& test) {
  const auto lines = text::lines(text, text::LineBreaks::kLf);
  return std::any_of(lines.begin(), lines.end(), [&](std::string_view line) { return test(text::trim(line)); });
}

bool any_line_ends_with(std::string_view text, std::string_view ending) {
  return any_trimmed_line(text, [&](std::string_view t) { return t.ends_with(ending); });
}

// Only the text is lowered, so a needle written with a capital letter could never match.
bool lower_text_contains(std::string_view text, std::string_view needle) {
  return text::to_ascii_lower(text).contains(needle);
}

// No lines give an empty string, and the last line gets no newline; callers that must not return
// an empty text check for that themselves.
std::string join_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) {
    // Compares addresses, not contents: a later line with the same text as the first one still
    // gets its newline.
    if (&line != &lines.front()) out += '\n';
    out += line;
  }
  return out;
}

// Which lines the shared walk leaves out before a digest's own rule sees them.
struct Skip {
  // Callers fill this struct by position, as in Skip{true, false}. Swapping the two fields would
  // still compile and would change which lines those digests drop.
  bool command = true;  // lines starting with "p4 "
  bool noise = true;    // narrative noise
};

// The shared frame of the line digests: trimmed non-empty lines, less the
// skipped ones, each giving at most one output line through `rule`; the lines
// of a diff hunk pass as they are. No output line gives `text` itself.
std::string walk_lines(std::string_view text, Skip skip,
                       const std::function<std::optional<std::string>(std::string_view)>& rule) {
  std::vector<std::string> out;
  for (const vcs_kit::ToolLine& tool_line : vcs_kit::diff_tool_lines(text)) {
    // Hunk lines are taken before the skip tests and in their raw form: a line of code that begins
    // with "p4 " or reads like narration has to survive, with its indentation.
    if (tool_line.where != vcs_kit::HunkTracker::Line::kOther) {
      out.emplace_back(tool_line.raw);
      continue;
    }
    const std::string_view line = tool_line.t;
    if (skip.command && line.starts_with("p4 ")) continue;
    if (skip.noise && is_p4_narrative_noise(line)) continue;
    // A rule drops a line by returning nullopt; an empty string would be kept as a blank line.
    if (auto kept = rule(line)) out.push_back(std::move(*kept));
  }
  if (out.empty()) return std::string(text);
  return join_lines(out);
}

// The part of a path before its revision ("#..."), trimmed.
std::string_view cut_revision(std::string_view path) { return text::trim(path.substr(0, path.find('#'))); }

// (text before the first white-space character, text after that character).
std::pair<std::string_view, std::string_view> split_at_space(std::string_view text) {
  // decode_at moves pos past the character it reads, so `at` is where that character begins and
  // pos is where the second part begins. Just one character is cut: "a  b" gives "a" and " b", so
  // callers that need a clean second part trim it.
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t at = pos;
    if (text::is_unicode_whitespace(text::decode_at(text, pos))) return {text.substr(0, at), text.substr(pos)};
  }
  return {text, {}};
}

// The first part is as long as the text exactly when no white-space character was found.
bool has_whitespace(std::string_view text) { return split_at_space(text).first.size() != text.size(); }

std::string letter_line(char letter, std::string_view path) { return fmt::format("{}:{}", letter, path); }

// The text between a leading "*" and the next "*", trimmed, and the position after it.
std::optional<std::pair<std::string, std::size_t>> starred(std::string_view text) {
  // For "*pending* 'Fix leak'" the closing star is at 8, which gives "pending" and position 9. A
  // star without a partner gives nullopt, while "**" gives an empty word that change_record treats
  // as no status.
  if (!text.starts_with('*')) return std::nullopt;
  const std::size_t close = text.find('*', 1);
  if (close == std::string_view::npos) return std::nullopt;
  return std::pair{std::string(text::trim(text.substr(1, close - 1))), close + 1};
}

// Takes off each quote at both ends, not just one pair, so a text made of quotes alone ends up
// empty.
std::string_view strip_quotes(std::string_view text) {
  while (text.starts_with('\'')) text.remove_prefix(1);
  while (text.ends_with('\'')) text.remove_suffix(1);
  return text;
}

// (change number, the clauses after it) of the text after "Change ".
std::pair<std::string_view, std::string_view> change_number_and_rest(std::string_view r) {
  const auto [number, rest] = split_at_space(r);
  return {text::trim(number), rest};
}

// Peels the clauses off from the left: number, date, user. What remains may hold a starred status
// and a quoted comment in either order. "*pending* 'Fix leak'" gives "ST:pending CM:Fix leak";
// "'Fix leak'" alone gives "ST:submitted CM:Fix leak".
std::string change_record(std::string_view r) {
  const auto [number, rest] = change_number_and_rest(r);
  auto [date, after_date] = extract_change_field_on(rest);
  auto [user, after_user] = extract_change_field_by(after_date);
  const std::string_view d = text::trim(after_user);
  std::optional<std::string> status;
  std::string_view tail = d;
  if (auto star = starred(d)) {
    status = std::move(star->first);
    tail = text::trim(d.substr(star->second));
  }
  std::optional<std::string> comment;
  if (tail.starts_with('\'') && tail.find('\'', 1) != std::string_view::npos) {
    // The last quote closes the comment, so apostrophes inside it survive: "'don't crash'" gives
    // "don't crash".
    const std::size_t last = tail.rfind('\'');
    comment = std::string(text::trim(tail.substr(1, last - 1)));
    tail = text::trim(tail.substr(last + 1));
  }
  if (!status || status->empty()) {
    // Looks for the status after the comment, for rows such as "'Fix leak' *pending*", when none
    // stood before it.
    if (auto star = starred(tail)) status = std::move(star->first);
  }
  // Takes a comment without a full pair of quotes. An opening quote whose partner was cut off
  // fails the test above and is stripped here.
  if ((!comment || comment->empty()) && !tail.empty()) comment = std::string(strip_quotes(text::trim(tail)));
  const std::string record =
      fmt::format("CH:{} CR:{} OW:@{} ST:{} CM:{}", number, date, user,
                  status && !status->empty() ? *status : std::string("submitted"), comment.value_or(""));
  return std::string(text::trim(record));
}

// Like change_record but without a status field. With nothing after the user the record ends in
// "CM:", and compact_p4_describe_for_ai then appends the description lines to it.
std::string describe_record(std::string_view r) {
  const auto [number, rest] = change_number_and_rest(r);
  auto [date, after_date] = extract_change_field_on(rest);
  auto [user, after_user] = extract_change_field_by(after_date);
  const std::string record =
      fmt::format("CH:{} CR:{} OW:@{} CM:{}", number, date, user, strip_quotes(text::trim(after_user)));
  return std::string(text::trim(record));
}

// An action word of a listing and the letter it is written as.
struct Action {
  std::string_view word;
  char letter;
};

// Nothing but stars may occur, so a range header such as "*** 1,5 ****" is no rule, and a bare
// "***" is too short to be one.
bool is_star_rule(std::string_view line) {
  return line.size() >= kMinStarRuleBytes && line.find_first_not_of('*') == std::string_view::npos;
}

}  // namespace

// False when the text has no p4 subcommand, so a block test can ask this first and still go on to
// its content test. Whole words are compared: "label" does not match "labels".
bool p4_subcommand_is(std::string_view text, std::string_view word) {
  const auto sub = vcs::subcommand_for_tool(text, "p4");
  return sub && *sub == word;
}

bool is_p4_info_block(std::string_view text) {
  if (p4_subcommand_is(text, "info")) return true;
  return any_trimmed_line(text, [](std::string_view t) {
    return t.starts_with("User name:") || t.starts_with("Client name:") || t.starts_with("Server address:");
  });
}

bool is_p4_fstat_block(std::string_view text) {
  if (p4_subcommand_is(text, "fstat")) return true;
  return any_trimmed_line(text, [](std::string_view t) { return t.starts_with("... depotFile"); });
}

bool is_p4_labels_block(std::string_view text) {
  if (p4_subcommand_is(text, "labels")) return true;
  return any_trimmed_line(text, [](std::string_view t) { return t.starts_with("Label ") && t.contains("by"); });
}

bool is_p4_opened_block(std::string_view text) {
  if (p4_subcommand_is(text, "opened")) return true;
  return any_trimmed_line(text, [](std::string_view t) {
    // The "... " marker before the path is optional; taking it off lets one test serve both forms.
    if (t.starts_with("... ")) t.remove_prefix(4);
    // The action needs a space on both sides. In "//depot/a.c#1 - opened for edit" the trimmed
    // line ends with the word, so the acknowledgement of p4 edit is not taken for an opened
    // listing.
    return t.starts_with("//") && t.contains("#") &&
           (t.contains(" edit ") || t.contains(" add ") || t.contains(" delete "));
  });
}

// Holds when the text opens, after white space, with a full changes row: number, slashed date,
// optional clock time, and user@workspace. is_p4_changes_block is looser: it takes the subcommand,
// or the row's key words on any line.
bool begins_as_p4_changes(std::string_view text) {
  if (!vcs::may_open_with(text, "Change ")) return false;  // spares the pattern's compilation and search
  // Static, so the pattern is compiled once, by the first text that gets past the check above. The
  // possessive "++" and "*+" give no characters back, so a near miss fails without backtracking.
  static const Regex head(R"(\A\s*+Change [0-9]++ on [0-9]{4}/[0-9]{2}/[0-9]{2}(?: [0-9]{2}:[0-9]{2}:[0-9]{2})? by [^\s@]++@\S)");
  return head.is_match(text);
}

// Any line may match here, so a changes row further down in a longer block is enough.
bool is_p4_changes_block(std::string_view text) {
  if (p4_subcommand_is(text, "changes")) return true;
  return any_trimmed_line(text, [](std::string_view t) {
    return t.starts_with("Change ") && t.contains(" on ") && t.contains(" by ");
  });
}

bool is_p4_add_block(std::string_view text) {
  return p4_subcommand_is(text, "add") || any_line_ends_with(text, " - added for add");
}

bool is_p4_edit_block(std::string_view text) {
  return p4_subcommand_is(text, "edit") || any_line_ends_with(text, " - opened for edit");
}

bool is_p4_delete_block(std::string_view text) {
  return p4_subcommand_is(text, "delete") || any_line_ends_with(text, " - deleted for delete");
}

bool is_p4_revert_block(std::string_view text) {
  return p4_subcommand_is(text, "revert") || any_line_ends_with(text, " - reverted");
}

bool is_p4_sync_block(std::string_view text) {
  if (p4_subcommand_is(text, "sync") || lower_text_contains(text, "sync completed")) return true;
  // These are whole line endings: "//depot/a.c#1 - added for add" does not end in " - added", so
  // the acknowledgement of p4 add is not claimed as a sync.
  return any_trimmed_line(text, [](std::string_view t) {
    return t.ends_with(" - updated") || t.ends_with(" - added") || t.ends_with(" - deleted");
  });
}

bool is_p4_move_block(std::string_view text) {
  if (p4_subcommand_is(text, "move")) return true;
  // Letter case is ignored here, so the needle stays in lower case.
  return any_trimmed_line(text, [](std::string_view t) { return lower_text_contains(t, " - moved from "); });
}

bool is_p4_copy_block(std::string_view text) {
  if (p4_subcommand_is(text, "copy")) return true;
  return any_trimmed_line(text, [](std::string_view t) { return t.starts_with("//") && t.contains(" -> "); });
}

// A wide test: rows of opened, sync, revert or resolve output can also start with "//" and hold
// "#" and " - ". A table that lists it above a narrower test hides that test from such blocks.
bool is_p4_files_block(std::string_view text) {
  if (p4_subcommand_is(text, "files")) return true;
  return any_trimmed_line(text,
                          [](std::string_view t) { return t.starts_with("//") && t.contains("#") && t.contains(" - "); });
}

bool is_p4_resolve_block(std::string_view text) {
  if (p4_subcommand_is(text, "resolve")) return true;
  return any_trimmed_line(text, [](std::string_view t) {
    return (t.contains(" - resolved using ") || t.contains(" - skipped ")) && split_at_space(t).first.starts_with("//");
  });
}

bool is_p4_shelve_block(std::string_view text) {
  return p4_subcommand_is(text, "shelve") || lower_text_contains(text, "shelve change");
}

bool is_p4_unshelve_block(std::string_view text) {
  if (p4_subcommand_is(text, "unshelve")) return true;
  // Lowers the text once for both searches. "unshelved change" does not contain "shelve change",
  // so the wording alone does not make the shelve test claim an unshelve block.
  const std::string lower = text::to_ascii_lower(text);
  return lower.contains("unshelved change") || lower.contains("unshelve of change");
}

bool is_p4_filelog_block(std::string_view text) {
  if (p4_subcommand_is(text, "filelog")) return true;
  return any_trimmed_line(text, [](std::string_view t) { return t.starts_with("... #") && t.contains(" change "); });
}

bool is_p4_tag_block(std::string_view text) {
  if (p4_subcommand_is(text, "tag")) return true;
  return any_trimmed_line(text, [](std::string_view t) { return t.starts_with("Tag ") && t.contains(" marked on "); });
}

// Either sign is enough: " -dc" anywhere in the text, in any letter case, or one trimmed line that
// is a rule of stars.
bool is_p4_context_diff_block(std::string_view text) {
  return lower_text_contains(text, " -dc") || any_trimmed_line(text, is_star_rule);
}

// Puts the input's first non-empty line above the result, as the digests drop the echoed command.
// Whatever that line is, it is the anchor, so without a command line the first output row is
// repeated in its original wording. An empty result stays empty, and leading white space of the
// result goes when the anchor is added.
std::string anchor_guard(std::string_view input, std::string result) {
  const std::string_view anchor = vcs::first_non_empty_line_trimmed(input);
  if (anchor.empty() || result.empty()) return result;
  const std::string_view body = text::trim_start(result);
  // A result that leads with the command line after blank lines (an input
  // returned as it was) already shows it; adding it would print it twice.
  if (body.starts_with(anchor)) return result;
  return fmt::format("{}\n{}", anchor, body);
}

// Says whether a line only narrates what the command did. walk_lines, the generic digest and
// several loops of their own rely on it, so a pattern added here removes lines from many digests
// at once. The line is lowered first, so patterns must be in lower case.
bool is_p4_narrative_noise(std::string_view line) {
  const std::string l = text::to_ascii_lower(line);
  // "Change N submitted." is what the command did: it is no noise.
  if (l.starts_with("change ") && l.contains("created.")) return true;
  if (l.contains("shelve change") && l.contains("created.")) return true;
  if (l.contains("unshelved change") || l == "sync completed." || l.contains("conflict remaining")) return true;
  if (text::starts_with_any(l, {"affected files", "differences", "shelved files", "updated files"})) return true;
  constexpr std::array<std::string_view, 5> kEndings = {"files restored.", "files updated.", "files would be updated.",
                                                        "files reverted.", "files resolved"};
  if (std::any_of(kEndings.begin(), kEndings.end(), [&](std::string_view e) { return l.ends_with(e); })) return true;
  // Rows of opened files name the default change too. The two prefix checks keep "//depot/a.c#1 -
  // edit default change (text)" from being dropped as narration.
  return l.contains("default change") && !l.starts_with("...") && !l.starts_with("//");
}

// The fallback of the status and other entry points. It does not use anchor_guard: the first "p4 "
// line is kept here directly, and later ones are treated as ordinary text. A block of nothing but
// narration gives an empty string.
std::string compact_p4_generic(std::string_view text) {
  std::vector<std::string> out;
  bool echoed = false;
  for (std::string_view line : trimmed_content_lines(text)) {
    if (!echoed && line.starts_with("p4 ")) {
      echoed = true;
      out.emplace_back(line);
      continue;
    }
    if (is_p4_narrative_noise(line)) continue;
    // Turns a file heading into its short form; a heading that compact_p4_diff_head cannot read
    // goes on and is kept as text.
    if (auto head = compact_p4_diff_head(line)) {
      out.push_back(std::move(*head));
      continue;
    }
    if (line.starts_with("--- ") || line.starts_with("+++ ")) continue;
    if (line.starts_with("... ")) line.remove_prefix(4);
    out.emplace_back(line);
  }
  return join_lines(out);
}

std::optional<std::string> compact_p4_diff_head(std::string_view line) {
  const std::string_view t = text::trim(line);
  constexpr std::string_view kOpen = "==== ";
  constexpr std::string_view kClose = " ====";
  if (!t.starts_with(kOpen)) return std::nullopt;
  if (t.ends_with(kClose)) {
    // "==== ====" shares its middle space between both marks and names nothing.
    if (t.size() < kOpen.size() + kClose.size()) return std::nullopt;
    // The length check above is also what keeps this subtraction from wrapping around to a huge
    // count.
    const std::string_view inner = text::trim(t.substr(kOpen.size(), t.size() - kOpen.size() - kClose.size()));
    if (auto sides = split_once(inner, " - ")) {
      const std::string_view path = cut_revision(text::trim(sides->first));
      if (path.starts_with("//")) return fmt::format("DIFF:{}", path);
      return std::nullopt;
    }
    // A heading with one path, such as "==== //depot/a.c#3 (text) ====". Cutting at "#" takes the
    // file type off along with the revision.
    if (inner.starts_with("//")) return fmt::format("DIFF:{}", cut_revision(inner));
    return std::nullopt;
  }
  const std::string_view inner = text::trim(t.substr(kOpen.size()));
  if (auto sides = split_once(inner, " - ")) {
    const std::string_view left = text::trim(sides->first);
    const std::string_view right = text::trim(sides->second);
    // Both sides keep their revisions, because the two sides may be the same file at different
    // revisions.
    if (left.starts_with("//") && right.starts_with("//")) return fmt::format("DIFF2:{} - {}", left, right);
    if (sides->first.starts_with("//")) return fmt::format("DIFF2:{}", sides->first);
  }
  return std::nullopt;
}

// Writes each opened file as a letter and its path, followed by the numbered changelist and the
// lock when present. opened_file chooses how to read the action from the words after the path, and
// opened_extras reads the rest of the same row, so neither loses what the other needs.
std::string compact_p4_opened_for_ai(std::string_view text) {
  // A move opens two files: the new name for "move/add", the old one for
  // "move/delete". Their letters would read as a plain add and delete.
  constexpr std::array<std::string_view, 2> kMoves = {"move/add", "move/delete"};
  constexpr std::array<Action, 7> kActions = {{{"move/rename", 'R'},
                                               {"move", 'R'},
                                               {"rename", 'R'},
                                               {"edit", 'M'},
                                               {"add", 'A'},
                                               {"delete", 'D'},
                                               {"integrate", 'I'}}};
  const auto by_ending = [&](std::string_view d) {
    for (std::string_view move : kMoves) {
      // The text must be longer than the word before the byte in front of it is read; otherwise
      // that index would fall below zero.
      if (d.size() > move.size() && d.ends_with(move) && d[d.size() - move.size() - 1] == ' ') {
        std::string_view path = text::trim(d.substr(0, d.size() - move.size() - 1));
        if (path.ends_with(" -")) path.remove_suffix(2);
        return fmt::format("{}:{}", move, cut_revision(path));
      }
    }
    for (const Action& action : kActions) {
      // The space required before the word keeps "rename" from matching the end of "move/rename",
      // so the order of the table does not decide the letter.
      if (d.size() > action.word.size() && d.ends_with(action.word) && d[d.size() - action.word.size() - 1] == ' ') {
        return letter_line(action.letter, cut_revision(d.substr(0, d.size() - action.word.size() - 1)));
      }
    }
    return std::string(cut_revision(d));
  };
  const auto opened_file = [&](std::string_view r) -> std::string {
    // Tried first, because cutting at " default change" leaves the action as the last word, which
    // is what by_ending needs.
    if (auto sides = split_once(r, " default change")) return by_ending(text::trim(sides->first));
    if (auto sides = split_once(r, " on ")) {
      return letter_line(detect_p4_opened_action_from_line(r), cut_revision(sides->first));
    }
    if (auto sides = split_once(r, " - ")) {
      // Rows of a numbered changelist end up here. The path keeps its revision, so "//depot/a.c#3
      // - edit change 1234 (text)" is written with "//depot/a.c#3" and then " CL:1234".
      return letter_line(detect_p4_opened_action_from_line(r), text::trim(sides->first));
    }
    return by_ending(r);
  };
  // The numbered changelist a file is opened in, and its lock.
  const auto opened_extras = [](std::string_view r) {
    std::string extras;
    if (const std::size_t at = r.find(" change "); at != std::string_view::npos) {
      const std::vector<std::string_view> words = text::split_whitespace(r.substr(at + 8));
      // A row of the default changelist also contains " change ", as in "default change (text)".
      // The word after it is "(text)" there, not a number, so no CL field is written.
      if (!words.empty() && vcs_kit::is_unsigned_number(words.front(), 64)) {
        extras += " CL:";
        extras += words.front();
      }
    }
    if (r.contains("*locked*")) extras += " *locked*";
    return extras;
  };
  const std::string result = walk_lines(text, Skip{}, [&](std::string_view line) -> std::optional<std::string> {
    std::string_view r = line;
    // The longer marker with its space is tested before the bare one, and each branch trims what
    // follows, so the path check below sees the path at the start.
    if (r.starts_with("... ")) {
      r = text::trim_start(r.substr(4));
    } else if (r.starts_with("...")) {
      r = text::trim_start(r.substr(3));
    } else if (r.starts_with(kEllipsis)) {
      r = text::trim_start(r.substr(kEllipsis.size()));
    }
    // Not a file row: the text is kept, less its leading marker.
    if (!r.starts_with("//")) return std::string(r);
    return opened_file(r) + opened_extras(r);
  });
  return anchor_guard(text, result);
}

std::string compact_p4_files_for_ai(std::string_view text) {
  constexpr std::array<Action, 7> kActions = {{{"add", 'A'},
                                               {"edit", 'M'},
                                               {"delete", 'D'},
                                               {"branch", 'B'},
                                               {"move/add", 'A'},
                                               {"integrate", 'I'},
                                               {"move/delete", 'D'}}};
  const std::string result = walk_lines(text, Skip{}, [&](std::string_view line) -> std::optional<std::string> {
    const auto sides = split_once(line, " - ");
    if (!sides) return std::string(line);
    const std::string action = text::to_ascii_lower(text::trim(sides->second));
    const auto known =
        std::find_if(kActions.begin(), kActions.end(), [&](const Action& a) { return a.word == action; });
    if (action.empty() || known == kActions.end()) return std::string(line);
    return letter_line(known->letter, cut_revision(sides->first));
  });
  return anchor_guard(text, result);
}

std::string compact_p4_simple_status(std::string_view text) {
  return walk_lines(text, Skip{}, [](std::string_view line) -> std::optional<std::string> {
    if (auto sides = split_once(line, " - ")) {
      const std::string status = text::to_ascii_lower(text::trim(sides->second));
      const char code = status == "added for add"        ? 'A'
                        : status == "deleted for delete" ? 'D'
                        : status == "opened for edit"    ? 'M'
                                                         : '\0';
      if (code != '\0') return letter_line(code, text::trim(sides->first));
    }
    return std::string(line);
  });
}

std::string compact_p4_edit_for_ai(std::string_view text) { return anchor_guard(text, compact_p4_simple_status(text)); }
// Shares the edit digest, since compact_p4_simple_status already knows the endings of add, edit
// and delete.
std::string compact_p4_add_for_ai(std::string_view text) { return compact_p4_edit_for_ai(text); }

std::string compact_p4_copy_cmd(std::string_view text) {
  const log::Span span("compact_p4_copy_cmd");
  return walk_lines(text, Skip{}, [](std::string_view line) -> std::optional<std::string> {
    if (line.starts_with("//")) {
      // A second arrow makes it unclear where one path ends, so such a row is kept as it is.
      if (auto sides = split_once(line, " -> "); sides && !sides->second.contains(" -> ")) {
        return fmt::format("C:{} -> {}", cut_revision(sides->first), cut_revision(sides->second));
      }
    }
    return std::string(line);
  });
}

std::string compact_p4_copy_for_ai(std::string_view text) { return anchor_guard(text, compact_p4_copy_cmd(text)); }

std::string compact_p4_move_for_ai(std::string_view text) {
  const log::Span span("compact_p4_move_cmd");
  constexpr std::string_view kMovedFrom = "moved from ";
  const std::string result = walk_lines(text, Skip{}, [&](std::string_view line) -> std::optional<std::string> {
    const auto sides = split_once(line, " - ");
    if (!sides) return std::string(line);
    std::string_view old_path = text::trim(sides->second);
    if (old_path.starts_with(kMovedFrom)) old_path = text::trim(old_path.substr(kMovedFrom.size()));
    return fmt::format("R:{} <- {}", cut_revision(sides->first), old_path);
  });
  return anchor_guard(text, result);
}

std::string compact_p4_sync_for_ai(std::string_view text) {
  const log::Span span("compact_p4_sync");
  // Takes the word alone or followed by a space, so "updated /ws/a.c" counts as "updated" while a
  // longer word that merely begins with it does not.
  const auto word_is = [](std::string_view a, std::string_view word) {
    return a == word || (a.starts_with(word) && a.size() > word.size() && a[word.size()] == ' ');
  };
  const std::string result = walk_lines(text, Skip{}, [&](std::string_view line) -> std::optional<std::string> {
    const std::string lower = text::to_ascii_lower(line);
    if (lower.ends_with("files would be updated.") || lower.ends_with("files updated.")) return std::nullopt;
    const auto sides = split_once(line, " - ");
    if (!sides) return std::string(line);
    const std::string a = text::to_ascii_lower(text::trim(sides->second));
    char code = word_is(a, "updated") ? 'M' : word_is(a, "added") ? 'A' : word_is(a, "deleted") ? 'D' : '\0';
    // The second try accepts looser beginnings such as "updating", and just for depot rows; on
    // other lines a sentence with a dash could begin the same way.
    if (code == '\0' && line.starts_with("//")) {
      code = text::starts_with_any(a, {"updating", "updated"})   ? 'M'
             : text::starts_with_any(a, {"adding", "added"})     ? 'A'
             : text::starts_with_any(a, {"deleting", "deleted"}) ? 'D'
                                                           : '\0';
    }
    if (code == '\0') return std::string(line);
    return letter_line(code, cut_revision(sides->first));
  });
  return anchor_guard(text, result);
}

// Nullopt means the field is to be left out, as for "action" and "clientFile". A key that is
// merely unknown comes back unchanged, so new fields still show up in the digest.
std::optional<std::string> abbreviate_fstat_key(std::string_view key) {
  constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kShort = {{{"depotFile", "DF"},
                                                                                    {"headRev", "REV"},
                                                                                    {"haveRev", "HAVE"},
                                                                                    {"headType", "TYPE"},
                                                                                    {"headTime", "TIME"},
                                                                                    {"headAction", "ACT"},
                                                                                    {"headChange", "CHANGE"}}};
  if (key == "action" || key == "clientFile") return std::nullopt;
  for (const auto& [name, short_name] : kShort) {
    if (name == key) return std::string(short_name);
  }
  return std::string(key);
}

namespace {

// Closes the open fstat record: "DF:<file> <fields>", or the file alone without fields.
// Without an open record the pending fields wait for the next one.
void flush_fstat_block(std::vector<std::string>& output, std::optional<std::string>& depot_file,
                       std::vector<std::string>& fields) {
  if (!depot_file) return;
  if (fields.empty()) {
    output.push_back(std::move(*depot_file));
  } else {
    std::string line = "DF:" + *depot_file;
    for (const std::string& field : fields) line += " " + field;
    output.push_back(std::move(line));
  }
  fields.clear();
  // Moving the string out leaves the optional engaged. Without this reset the next flush would
  // close the same record a second time.
  depot_file.reset();
}

}  // namespace

std::string compact_p4_fstat_for_ai(std::string_view text) {
  const log::Span span("compact_p4_fstat");
  std::vector<std::string> output;
  std::optional<std::string> depot_file;
  std::vector<std::string> fields;
  for (std::string_view line : trimmed_content_lines(text)) {
    if (line.starts_with("p4 ") || is_p4_narrative_noise(line)) continue;
    std::optional<std::string_view> tagged;
    if (line.starts_with("... ")) tagged = text::trim_start(line.substr(4));
    if (line.starts_with(kEllipsis)) tagged = text::trim_start(line.substr(kEllipsis.size()));
    if (tagged) {
      const auto [key, rest] = split_at_space(*tagged);
      // Compares lengths, because split_at_space returns the whole text as the key when it finds
      // no white space.
      if (key.size() == tagged->size()) continue;  // a key without a value, or nothing
      const std::optional<std::string> short_key = abbreviate_fstat_key(key);
      if (!short_key) continue;
      if (*short_key == "DF") {
        // The previous file's record must be written before depot_file is overwritten, or its
        // fields would end up under the new file.
        flush_fstat_block(output, depot_file, fields);
        depot_file = std::string(text::trim(rest));
      } else {
        fields.push_back(fmt::format("{}:{}", *short_key, text::trim(rest)));
      }
    } else if (auto sides = split_once(line, " ... ")) {
      flush_fstat_block(output, depot_file, fields);
      depot_file = std::string(text::trim(sides->first));
      const std::vector<std::string_view> words = text::split_whitespace(sides->second);
      // Steps through key and value pairs. The bound i + 1 keeps the value in range, and a last
      // key without a value is ignored.
      for (std::size_t i = 0; i + 1 < words.size(); i += 2) {
        // The file is already known from the text before " ... ".
        if (words[i] == "depotFile") continue;
        if (auto short_key = abbreviate_fstat_key(words[i])) fields.push_back(fmt::format("{}:{}", *short_key, words[i + 1]));
      }
      flush_fstat_block(output, depot_file, fields);
    } else if (line.starts_with("//") && !line.contains(" ")) {
      output.emplace_back(line);
    } else if (has_whitespace(line)) {
      const auto [key, rest] = split_at_space(line);
      // An untagged line is written at once as "REV: 7", with a space, and joins no record.
      if (auto short_key = abbreviate_fstat_key(key)) output.push_back(fmt::format("{}: {}", *short_key, text::trim(rest)));
    } else {
      output.emplace_back(line);
    }
  }
  // No depotFile follows the last file, so its record has to be closed here.
  flush_fstat_block(output, depot_file, fields);
  return anchor_guard(text, output.empty() ? std::string(text) : join_lines(output));
}

std::string compact_p4_resolve_for_ai(std::string_view text) {
  return anchor_guard(text, process_parser(P4ResolveParser{}, text));
}

std::string compact_p4_revert_for_ai(std::string_view text) {
  return anchor_guard(text, process_parser(P4RevertParser{}, text));
}

std::string compress_depot_paths(std::string_view text) {
  const log::Span span("compress_depot_paths");
  // An empty view, as a bare "View:" line yields, gives an empty string before any compressor is
  // built.
  if (text.empty()) return {};
  // Per call: the prefix table is dropped with the result, so tokens never leak between blocks.
  PathCompressor compressor{{}, 1, 10, 2};
  return compressor.extract_and_compress_from_text(text);
}

// "Tag rel-1 marked on 12 files." becomes "TAG:rel-1 N:12". Narration is not skipped in this walk,
// so other messages of the command stay in the result.
std::string compact_p4_tag_for_ai(std::string_view text) {
  const log::Span span("compact_p4_tag_for_ai");
  constexpr std::string_view kMarkedOn = " marked on ";
  const std::string result =
      walk_lines(text, Skip{true, false}, [&](std::string_view line) -> std::optional<std::string> {
        if (!line.starts_with("Tag ")) return std::string(line);
        const auto sides = split_once(line.substr(4), kMarkedOn);
        if (!sides) return std::string(line);
        const std::string_view label = text::trim(sides->first);
        const std::vector<std::string_view> words = text::split_whitespace(sides->second);
        // The count is the first word after the phrase. The loop below removes full stops, so
        // "marked on 12." also gives 12.
        std::string_view count = words.empty() ? std::string_view{} : words.front();
        while (count.ends_with('.')) count.remove_suffix(1);
        // Without both a label and a count the short form would have a hole, so the sentence is
        // kept.
        if (label.empty() || count.empty()) return std::string(line);
        return fmt::format("TAG:{} N:{}", label, count);
      });
  return anchor_guard(text, result);
}

// "Branch main 2024/01/15 alice" becomes "BR:main 20240115 alice", and "Label" rows get "LB" in
// the same way. Neither skip is on: the command line comes through the rule unchanged, and
// anchor_guard then finds it already on top when it leads the block.
std::string compact_p4_branch_label_for_ai(std::string_view text) {
  const log::Span span("compact_p4_branch_label_for_ai");
  const std::string result =
      walk_lines(text, Skip{false, false}, [](std::string_view line) -> std::optional<std::string> {
        if (line.size() < 3 || line.starts_with("p4 ")) return std::string(line);
        std::string_view code;
        std::string_view rest;
        if (line.starts_with("Branch ")) {
          code = "BR";
          rest = line.substr(7);
        } else if (line.starts_with("Label ")) {
          code = "LB";
          rest = line.substr(6);
        } else if (line.starts_with("View:")) {
          // Each view line is compressed by its own call, so one line's prefixes have no part in
          // the next line's.
          return "V:" + compress_depot_paths(text::trim(line.substr(5)));
        } else {
          return std::string(line);
        }
        const std::vector<std::string_view> words = text::split_whitespace(rest);
        // Just a name, or nothing, follows the keyword, so there is no date to shorten.
        if (words.size() < 2) return fmt::format("{}:{}", code, rest);
        std::string date(words[1]);
        // Applies to the second word whatever it is; a word without slashes stays as it was.
        std::erase(date, '/');
        std::string out = fmt::format("{}:{} {}", code, words[0], date);
        for (std::size_t i = 2; i < words.size(); ++i) fmt::format_to(std::back_inserter(out), " {}", words[i]);
        return out;
      });
  return anchor_guard(text, result);
}

// Keeps the latest change in `current` and adds the lines below it until the next "Change " row or
// the end of the text. A record without a comment ends in "CM:", so the first description line is
// joined without a space: "CM:Fix leak". Lines before the first change stand alone, which keeps
// the output in input order.
std::string compact_p4_changes_for_ai(std::string_view text) {
  std::vector<std::string> output;
  std::optional<std::string> current;
  constexpr std::string_view kChange = "Change ";
  for (std::string_view line : trimmed_content_lines(text)) {
    if (line.starts_with("p4 ") || is_p4_narrative_noise(line)) continue;
    if (line.starts_with(kChange)) {
      // The moved-from string is replaced on the next line, so it is not read again.
      if (current) output.push_back(std::move(*current));
      current = change_record(line.substr(kChange.size()));
    } else if (current) {
      // Indented description lines of a long listing belong to their change.
      if (!current->ends_with(':')) *current += ' ';
      *current += line;
    } else {
      output.emplace_back(line);
    }
  }
  // The last change has no row after it to push it out.
  if (current) output.push_back(std::move(*current));
  return anchor_guard(text, output.empty() ? std::string(text) : join_lines(output));
}

// Walks a description in two states. Outside a diff, a "Change " row opens a record, loose lines
// are appended to it as its description, and file rows become letter and path. A file heading then
// switches to the diff state, where text lines are kept one by one, until a section heading or a
// new change ends it. `close` writes the open record and has to run before other output is pushed,
// or the change would appear below its own files.
std::string compact_p4_describe_for_ai(std::string_view text) {
  std::vector<std::string> output;
  std::optional<std::string> current;
  bool in_diff = false;
  const auto close = [&] {
    if (current) output.push_back(std::move(*current));
    current.reset();
  };
  const auto is_file_head = [](std::string_view t) { return t.starts_with("==== ") && t.ends_with(" ===="); };
  for (const vcs_kit::ToolLine& line : vcs_kit::diff_tool_lines(text)) {
    // A hunk's header and code lines are kept exactly as printed.
    if (line.where != vcs_kit::HunkTracker::Line::kOther) {
      close();
      output.emplace_back(line.raw);
      continue;
    }
    const std::string_view t = line.t;
    if (t.starts_with("p4 ")) continue;
    const std::string lower = text::to_ascii_lower(t);
    // Section headings are dropped but still do work: they end the description, so that later text
    // is not joined to it, and they end the diff state.
    if (text::starts_with_any(lower, {"affected files", "differences", "shelved files", "updated files"})) {
      close();
      in_diff = false;
    } else if (t.starts_with("Change ")) {
      close();
      current = describe_record(t.substr(7));
      in_diff = false;
    } else if (in_diff) {
      if (t.size() < 4) {
        output.emplace_back(t);
      } else if (t.starts_with("--- ") || t.starts_with("+++ ")) {
        // The DIFF line already names the file. Lines of a hunk were taken by the branch at the
        // top of the loop and do not get here.
        continue;
      } else if (is_file_head(t)) {
        if (auto head = compact_p4_diff_head(t)) output.push_back(std::move(*head));
      } else {
        output.emplace_back(t);
      }
    } else if (is_file_head(t)) {
      // The state changes only when the heading could be read, and the record is closed first so
      // that the change stays above its diff.
      if (auto head = compact_p4_diff_head(t)) {
        close();
        output.push_back(std::move(*head));
        in_diff = true;
      }
    } else if (t.starts_with("//") || t.starts_with("... //")) {
      close();
      std::string_view path = t;
      while (path.starts_with("...")) path.remove_prefix(3);
      path = text::trim(path);
      const std::size_t hash = path.find('#');
      // The path ends at the revision, or at the first space when there is none: "//depot/a.c#3
      // edit" gives "//depot/a.c". Without either, the whole text is the path.
      path = text::trim(path.substr(0, hash != std::string_view::npos ? hash : path.find(' ')));
      // The letter is worked out from the whole row, since the action stands behind the path that
      // was just cut off.
      output.push_back(letter_line(detect_p4_opened_action_from_line(t), path));
    } else if (current) {
      *current += ' ';
      *current += t;
    } else {
      output.emplace_back(t);
    }
  }
  close();
  return anchor_guard(text, output.empty() ? std::string(text) : join_lines(output));
}

// Drops the rows of stars between hunks and keeps the other lines. Narration is not skipped, so
// headings such as "Differences ..." stay.
std::string compact_p4_context_diff_for_ai(std::string_view text) {
  const std::string result = walk_lines(text, Skip{true, false}, [](std::string_view line) -> std::optional<std::string> {
    if (is_star_rule(line)) return std::nullopt;
    return std::string(line);
  });
  return anchor_guard(text, result);
}

// Rewrites a revision row of the form "... #3 change 1234 edit 2024/01/15 by alice" to
// "#3|CH:1234|M|2024-01-15|@alice". Each check below keeps the row as printed when a part is
// missing, so the short form appears only with its fields filled. Words after the user are left
// out of it.
std::string compact_p4_filelog_for_ai(std::string_view text) {
  struct Code {
    std::string_view word;
    std::string_view code;
  };
  constexpr std::array<Code, 5> kCodes = {
      {{"delete", "D"}, {"branch", "B"}, {"integrate", "I"}, {"add", "A"}, {"edit", "M"}}};
  const std::string result = walk_lines(text, Skip{}, [&](std::string_view line) -> std::optional<std::string> {
    if (!line.starts_with("... ")) return std::string(line);
    const std::string_view rest = text::trim(line.substr(4));
    if (!rest.starts_with('#')) return std::string(line);
    const auto [revision, after_revision] = split_at_space(rest.substr(1));
    // The "#" was cut off before the split, hence the + 1 in the comparison of lengths.
    if (revision.size() + 1 == rest.size()) return std::string(line);  // no white space after the revision
    const std::string_view after = text::trim(after_revision);
    if (!after.starts_with("change ")) return std::string(line);
    const std::vector<std::string_view> words = text::split_whitespace(after.substr(7));
    // Five words are needed, as words[4] is read below, and "by" in fourth place confirms that the
    // others stand where expected.
    if (words.size() < 5 || words[3] != "by") return std::string(line);
    const std::string action = text::to_ascii_lower(words[1]);
    const auto known = std::find_if(kCodes.begin(), kCodes.end(), [&](const Code& c) { return c.word == action; });
    std::string date(words[2]);
    std::replace(date.begin(), date.end(), '/', '-');
    // An action without a code, such as "move/add", is printed as it was written.
    return fmt::format("#{}|CH:{}|{}|{}|@{}", revision, words[0], known != kCodes.end() ? known->code : words[1], date,
                       words[4]);
  });
  return anchor_guard(text, result);
}

// "Change 1234 submitted." becomes "SUB:1234"; narration and command lines go, and the rest stays.
// It has no fallback to the input as walk_lines has: when nothing is left it returns an empty
// string, which anchor_guard passes on.
std::string compact_p4_submit_cmd(std::string_view text) {
  std::vector<std::string> out;
  for (std::string_view line : trimmed_content_lines(text)) {
    if (line.starts_with("p4 ")) continue;
    const std::string lower = text::to_ascii_lower(line);
    if (lower.starts_with("change ") && lower.ends_with(" submitted.")) {
      const std::vector<std::string_view> words = text::split_whitespace(line.substr(7));
      if (!words.empty()) {
        out.push_back(fmt::format("SUB:{}", words.front()));
        continue;
      }
    }
    if (!is_p4_narrative_noise(line)) out.emplace_back(line);
  }
  return join_lines(out);
}

// Uses the submit digest: a shelve block loses its narration in the same way, and the SUB form
// appears just where a line reports a submitted change.
std::string compact_p4_shelve_for_ai(std::string_view text) { return anchor_guard(text, compact_p4_submit_cmd(text)); }
std::string compact_p4_submit_for_ai(std::string_view text) { return anchor_guard(text, compact_p4_submit_cmd(text)); }

std::string compact_p4_unshelve_for_ai(std::string_view text) {
  return anchor_guard(text, process_parser(P4UnshelveParser{}, text));
}

// Runs the labels parser, then cuts the seconds from clock times: "rel-1 2024/01/15 10:20:30
// alice" becomes "rel-1 2024/01/15 10:20 alice". The rebuilt text is used only when it is shorter
// than the input.
std::string compact_p4_labels_for_ai(std::string_view text) {
  // Held in a named string because the lines and words below are views into it.
  const std::string parsed = process_parser(P4LabelsParser{}, text);
  std::string rebuilt;
  rebuilt.reserve(parsed.size() + 1);
  constexpr std::size_t kClockBytes = 8;  // "hh:mm:ss"
  for (std::string_view line : text::lines(parsed, text::LineBreaks::kLf)) {
    const std::vector<std::string_view> words = text::split_whitespace(line);
    // Four words, a slash in the second and two colons in an eight-byte third mark a row with a
    // date and a time. Other lines are copied with their spacing.
    if (words.size() >= 4 && words[1].contains("/") && words[2].size() == kClockBytes &&
        std::count(words[2].begin(), words[2].end(), ':') == 2) {
      for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0) rebuilt += ' ';
        // The first five bytes of "hh:mm:ss" are "hh:mm".
        rebuilt += i == 2 ? words[i].substr(0, 5) : words[i];
      }
    } else {
      rebuilt += line;
    }
    rebuilt += '\n';
  }
  // The loop ends each line with a newline; the last one goes again when the input had none.
  if (!text.ends_with('\n') && rebuilt.ends_with('\n')) rebuilt.pop_back();
  return anchor_guard(text, rebuilt.size() < text.size() ? std::move(rebuilt) : std::string(text));
}

std::string compact_p4_info_for_ai(std::string_view text) {
  return anchor_guard(text, process_parser(P4InfoParser{}, text));
}

// The labelled columns read more easily but never shorten a mapping line:
// the lines come back as written unless the labelled form is no longer.
std::string compact_p4_where_for_ai(std::string_view text) {
  return prefer_non_expanding(text, anchor_guard(text, process_parser(P4WhereParser{}, text)));
}

// Cuts each word at its first "@", so "alice@ws" becomes "alice", and joins the words with single
// spaces, which removes column padding as well.
std::string compact_p4_users_for_ai(std::string_view text) {
  const std::string result = walk_lines(text, Skip{true, false}, [](std::string_view line) -> std::optional<std::string> {
    std::string out;
    bool first = true;
    for (std::string_view word : text::split_whitespace(line)) {
      if (!first) out += ' ';
      first = false;
      out += word.substr(0, word.find('@'));
    }
    return out;
  });
  return anchor_guard(text, result);
}

std::string compact_p4_workspaces_for_ai(std::string_view text) {
  return anchor_guard(text, walk_lines(text, Skip{true, false}, [](std::string_view line) -> std::optional<std::string> {
                        return collapse_inline_whitespace(line);
                      }));
}

std::string compact_p4_depot_for_ai(std::string_view text) {
  return anchor_guard(text, walk_lines(text, Skip{true, false}, [](std::string_view line) -> std::optional<std::string> {
                        std::string collapsed = collapse_inline_whitespace(line);
                        // The heading row is compared after collapsing, as its column padding
                        // would defeat an exact match. It names the columns and carries no data,
                        // so it is left out.
                        if (collapsed == "Depot depottype description") return std::nullopt;
                        return collapsed;
                      }));
}

// Moves the directory shared by the depot paths into a heading: "//depot/main/src" and
// "//depot/main/doc" become "root: //depot/main/", "src" and "doc". Other lines stay in place,
// trimmed. The input comes back when there are fewer than two paths, no common directory, or no
// gain in size.
std::string maybe_factor_p4_dirs_root(std::string_view text) {
  const std::vector<std::string_view> lines = text::lines(text, text::LineBreaks::kLf);
  const auto is_candidate = [](std::string_view t) { return t.starts_with("//") && !t.contains(" "); };
  std::vector<std::string_view> candidates;
  for (std::string_view line : lines) {
    if (is_candidate(text::trim(line))) candidates.push_back(text::trim(line));
  }
  if (lines.size() < 2 || candidates.size() < 2) return std::string(text);
  std::string_view prefix = candidates.front();
  for (std::string_view c : candidates) {
    // The form with both ends given stops at the shorter path, so the prefix can only shrink and
    // never reads past a candidate.
    const auto mismatch = std::mismatch(prefix.begin(), prefix.end(), c.begin(), c.end());
    prefix = prefix.substr(0, static_cast<std::size_t>(mismatch.first - prefix.begin()));
  }
  const std::size_t slash = prefix.rfind('/');
  // A last slash at index 0 or 1 means that the paths share no more than the leading "//", which
  // is no directory.
  if (prefix.empty() || slash == std::string_view::npos || slash <= 1) return std::string(text);
  // Cuts back to a whole directory: "//depot/main" and "//depot/maint" share "//depot/main", but
  // the root is "//depot/", so both names stay complete.
  const std::string_view root = prefix.substr(0, slash + 1);
  std::string out = fmt::format("root: {}\n", root);
  for (std::string_view line : lines) {
    std::string_view t = text::trim(line);
    if (is_candidate(t)) {
      // In range because the prefix was computed over these same candidates, so each of them
      // begins with the root.
      t.remove_prefix(root.size());
      while (t.starts_with('/')) t.remove_prefix(1);
      // A path equal to the root would leave an empty line; "." stands for the root itself.
      if (t.empty()) t = ".";
    }
    out += t;
    out += '\n';
  }
  // The heading costs bytes too. In the example above 33 bytes become 28, while short roots or few
  // paths can make the text longer.
  return out.size() < text.size() ? out : std::string(text);
}

std::string compact_p4_dirs_for_ai(std::string_view text) {
  // The root is factored out before anchor_guard runs, so the command line is put above the
  // "root:" heading.
  return anchor_guard(text, maybe_factor_p4_dirs_root(process_parser(P4DirsParser{}, text)));
}

namespace {

struct SubcommandRow {
  std::string_view sub;
  std::string (*compact)(std::string_view);
};

// The compactor of the block's subcommand, or nullptr. Looked up before the
// content tests: a revert or a resolve lists "//depot/...#N - ..." lines that
// the listing tests would otherwise claim.
std::string (*by_subcommand(std::string_view text))(std::string_view) {
  // Commands with output alike share a digest: "integrate" uses the one of copy, and "edit", "add"
  // and "delete" use another. The first equal name wins, so a name should occur once.
  static constexpr SubcommandRow kRows[] = {
      {"opened", compact_p4_opened_for_ai},   {"sync", compact_p4_sync_for_ai},
      {"move", compact_p4_move_for_ai},       {"copy", compact_p4_copy_for_ai},
      {"integrate", compact_p4_copy_for_ai},  {"edit", compact_p4_add_for_ai},
      {"add", compact_p4_add_for_ai},         {"delete", compact_p4_add_for_ai},
      {"fstat", compact_p4_fstat_for_ai},     {"where", compact_p4_where_for_ai},
      {"info", compact_p4_info_for_ai},       {"dirs", compact_p4_dirs_for_ai},
      {"users", compact_p4_users_for_ai},     {"workspaces", compact_p4_workspaces_for_ai},
      {"depot", compact_p4_depot_for_ai},     {"files", compact_p4_files_for_ai},
      {"resolve", compact_p4_resolve_for_ai}, {"revert", compact_p4_revert_for_ai},
      {"branch", compact_p4_branch_label_for_ai}, {"label", compact_p4_branch_label_for_ai},
      {"tag", compact_p4_tag_for_ai},         {"labels", compact_p4_labels_for_ai},
      {"shelve", compact_p4_shelve_for_ai},   {"unshelve", compact_p4_unshelve_for_ai},
      {"filelog", compact_p4_filelog_for_ai}, {"submit", compact_p4_submit_for_ai},
      {"changes", compact_p4_changes_for_ai},
  };
  const auto sub = vcs::subcommand_for_tool(text, "p4");
  // Without a p4 command line, or with a subcommand that has no row, the result is nullptr and the
  // content tests decide.
  if (!sub) return nullptr;
  for (const SubcommandRow& row : kRows) {
    if (row.sub == *sub) return row.compact;
  }
  return nullptr;
}

// A content test and the compactor of the blocks it claims.
struct ContentRow {
  // Plain function pointers, so the tables below can be constexpr and need no setup at run time.
  bool (*holds)(std::string_view);
  std::string (*compact)(std::string_view);
};

// p4 edit, add and delete acknowledge alike.
bool is_p4_open_for_change_block(std::string_view text) {
  return is_p4_edit_block(text) || is_p4_add_block(text) || is_p4_delete_block(text);
}

// The subcommand's own compactor first; else the first row whose test holds, else `fallback`.
// The subcommand rows hold every subcommand with a compactor, so the rows
// below need only the content tests.
std::string compact_by_rows(std::string_view text, std::span<const ContentRow> rows,
                            std::string (*fallback)(std::string_view)) {
  if (const auto own = by_subcommand(text)) return own(text);
  // Rows are tried from top to bottom and the first that holds ends the search, so their order is
  // part of the result where two tests accept the same block.
  for (const ContentRow& row : rows) {
    if (row.holds(text)) return row.compact(text);
  }
  return fallback(text);
}

// The opened test stands first. It needs an action word with spaces around it, so a block of "-
// opened for edit" lines passes it by and reaches the last row.
constexpr ContentRow kStatusRows[] = {
    {is_p4_opened_block, compact_p4_opened_for_ai},
    {is_p4_sync_block, compact_p4_sync_for_ai},
    {is_p4_move_block, compact_p4_move_for_ai},
    {is_p4_copy_block, compact_p4_copy_for_ai},
    {is_p4_open_for_change_block, compact_p4_add_for_ai},
};

// The files test accepts a depot row with "#" and " - ", so the rows under it see just blocks
// without such a row. A new test for rows of that shape has to go above it.
constexpr ContentRow kOtherRows[] = {
    {is_p4_fstat_block, compact_p4_fstat_for_ai},
    {is_p4_info_block, compact_p4_info_for_ai},
    {is_p4_context_diff_block, compact_p4_context_diff_for_ai},
    {is_p4_files_block, compact_p4_files_for_ai},
    {is_p4_move_block, compact_p4_move_for_ai},
    {is_p4_copy_block, compact_p4_copy_for_ai},
    {is_p4_sync_block, compact_p4_sync_for_ai},
    {is_p4_resolve_block, compact_p4_resolve_for_ai},
    {is_p4_revert_block, compact_p4_revert_for_ai},
    {is_p4_open_for_change_block, compact_p4_add_for_ai},
    {is_p4_tag_block, compact_p4_tag_for_ai},
};

// Has no row for changes: a block that none of these tests claims goes to the changes digest as
// the fallback.
constexpr ContentRow kLogRows[] = {
    {is_p4_labels_block, compact_p4_labels_for_ai},
    {is_p4_shelve_block, compact_p4_shelve_for_ai},
    {is_p4_unshelve_block, compact_p4_unshelve_for_ai},
    {is_p4_filelog_block, compact_p4_filelog_for_ai},
};

}  // namespace

std::string compact_p4_status_for_ai(std::string_view text) {
  return compact_by_rows(text, kStatusRows, compact_p4_generic);
}

std::string compact_p4_other_for_ai(std::string_view text) {
  return compact_by_rows(text, kOtherRows, compact_p4_generic);
}

// The fallback differs from the other two entry points: unclaimed text is read as a list of
// changes, and lines outside a change are kept.
std::string compact_p4_log_family_for_ai(std::string_view text) {
  return compact_by_rows(text, kLogRows, compact_p4_changes_for_ai);
}

}  // namespace brevitron::vcs_p4

/*
 * Shortens the output of darcs commands, mostly line by line. The status and diff entry points run
 * a record parser under guarded; the log one runs the dispatcher under it, or goes straight to
 * log_branch when the text opens with a patch. The dispatcher picks a rewriter by the subcommand
 * on the command line and falls back to generic_filter. Change listings take a longer path:
 * log_branch echoes the command line, compact_darcs_log_structured gathers lines into Patch values
 * and renders them, and cost_gate weighs the result against the input. The rewriters share no
 * mutable state.
 */
#include "plugins/vcs_darcs_plugin/darcs_compact.hpp"

#include "core/common/log.hpp"
#include "core/common/regex.hpp"
#include "core/text/ascii.hpp"
#include "core/text/unicode.hpp"
#include "core/text/utf8.hpp"
#include "core/text/whitespace.hpp"
#include "plugins/vcs_base/command.hpp"
#include "plugins/vcs_parser_kit/line_tools.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <vector>

namespace brevitron::vcs_darcs {

namespace {

using vcs_kit::append_line;
using vcs_kit::ToolLine;
using vcs_kit::tool_lines;

// Texts this short are already as terse as any digest.
constexpr std::size_t kMinDispatchBytes = 50;
// The date at the head of a "patch 2024..." identifier: YYYYMMDDhhmmss and five more bytes.
constexpr std::size_t kPatchDateBytes = 19;
// One patch by an author saves nothing from a line that names the author.
constexpr std::size_t kMinPatchesOfOneAuthor = 2;

// The step is a plain function pointer, so a lambda passed here must capture nothing; whatever it
// needs has to come from the text itself.
std::string guarded(std::string_view text, std::string (*step)(std::string_view)) {
  return vcs_kit::anchor_guard(text, step, vcs_kit::AnchorRule::kKeepUnchanged);
}

// Fallback of the dispatcher for a darcs subcommand it has no rewriter for, and for text with no
// darcs command line at all.
std::string generic_filter(std::string_view text) {
  return vcs_kit::echo_filter(text, "darcs ", false, is_darcs_noise, vcs_kit::signal_line);
}

// One status letter and a blank, as in "M ./src/a.c". The size test comes first so that both bytes
// can be read, and it lets callers take substr(2) without a check of their own.
bool is_file_entry(std::string_view t) {
  return t.size() >= 2 && t[1] == ' ' && (t[0] == 'M' || t[0] == 'A' || t[0] == 'R' || t[0] == 'D');
}

// The blank or tab after the word is part of the match, so "patches" is no patch line, and callers
// may cut the five letters off with substr(5).
bool is_patch_line(std::string_view t) { return t.size() >= 6 && (t.starts_with("patch ") || t.starts_with("patch\t")); }

// Only the first colon separates, so "Date: Tue 10:00:00" gives "Tue 10:00:00". Without a colon,
// find gives npos, npos + 1 wraps to 0 and the whole trimmed line comes back.
std::string_view after_first_colon(std::string_view t) { return text::trim(t.substr(t.find(':') + 1)); }

// One patch while its lines are being gathered. The file entries are views of the lines read, so a
// Patch must not outlive them; the other fields own their text. An unset optional means the
// listing did not give that field, and render_patch then leaves it out.
struct Patch {
  std::string name;
  std::vector<std::string_view> files;
  std::optional<std::string> hash;
  std::optional<std::string> author;
  std::optional<std::string> date;
};

void append_name(std::string& name, std::string_view piece) {
  if (!name.empty()) name += ' ';
  name += piece;
}

// The date from a "patch 2024..." identifier, cut at a character boundary.
std::string patch_date(std::string_view rest) {
  // For "20240305100000-1a2b3-..." the first 19 bytes are "20240305100000-1a2b". A byte of the
  // form 10xxxxxx continues a UTF-8 character, so the cut moves back until it stands in front of a
  // whole one.
  std::size_t cut = kPatchDateBytes;
  while (cut > 0 && cut < rest.size() && (static_cast<unsigned char>(rest[cut]) & 0xC0) == 0x80) --cut;
  return std::string(rest.substr(0, cut));
}

// Whether a patch line names its patch by the time it was recorded
// ("20240305100000-1a2b3-<hash>") rather than by its hash alone: a hash may
// start with "20" as well.
bool opens_with_date(std::string_view rest) {
  // The fifteenth byte, index 14, has to be the dash after fourteen digits. The length test runs
  // first and keeps that index in range; it also means patch_date has its full 19 bytes to cut
  // from.
  constexpr std::size_t kStampDigits = 14;
  if (rest.size() < kPatchDateBytes || rest[kStampDigits] != '-') return false;
  return std::all_of(rest.begin(), rest.begin() + kStampDigits, [](char c) { return text::is_ascii_digit(c); });
}

// Reads one patch body starting at `i`; returns the index of the line that ends it.
std::size_t read_patch_body(const std::vector<ToolLine>& lines, std::size_t i, bool from_patch_line, Patch& patch) {
  // The line that ends a body is not consumed: its index goes back to the caller, which reads it
  // as the head of the next patch. Callers pass the index after the head line, so the scan moves
  // on even when a body is empty.
  for (; i < lines.size(); ++i) {
    const std::string_view t = lines[i].t;
    if (from_patch_line ? is_patch_line(t) && !lines[i].raw.starts_with(' ')
                        : (t.starts_with("Author:") || t.starts_with("patch "))) {
      break;
    }
    // Under a patch line the fields stand at the margin and the patch's name
    // and message are indented: an indented "Author: x" or "* y" is the
    // author's text, and only the name's own line opens with the "* " mark.
    if (from_patch_line && lines[i].raw.starts_with(' ') && !is_file_entry(t)) {
      // The lines "  * Fix crash" and "  * y" give the name "Fix crash * y": the mark is cut only
      // while the name is still empty. An indented file entry such as "  M ./a.c" does not come
      // here and is filed below as a file.
      const bool name_line = patch.name.empty() && t.starts_with("* ");
      append_name(patch.name, name_line ? text::trim(t.substr(2)) : t);
      continue;
    }
    // The lower-case copy serves to recognise field names only. Values are cut from the line as
    // printed, so the case of names and dates is kept.
    const std::string lower = text::to_ascii_lower(t);
    // The author field is read only under a patch line. In the other layout the "Author:" line is
    // the head of the patch, and the caller has already stored it.
    if (from_patch_line && lower.starts_with("author:")) {
      patch.author = std::string(after_first_colon(t));
    } else if (lower.starts_with("date:") || (from_patch_line && lower.starts_with("timestamp:"))) {
      patch.date = std::string(after_first_colon(t));
    } else if (from_patch_line && t.starts_with("* ")) {
      append_name(patch.name, text::trim(t.substr(t.find_first_not_of('*'))));
    } else if (is_file_entry(t)) {
      patch.files.push_back(t);
    } else {
      // A line that fits no field joins the name, so the text of a long message stays in the
      // summary.
      append_name(patch.name, t);
    }
  }
  return i;
}

// The order of parts is fixed: date, author, hash, name, then the files on indented lines of their
// own. Hash "ab12", author "ann", name "Fix crash" and one file give "OW:@ann @ab12 CM:Fix crash"
// with "  M ./a.c" below it. With author_above set the caller has already written the author, and
// the row starts at "@ab12".
std::string render_patch(const Patch& patch, bool author_above) {
  std::string line;
  const auto part = [&](std::string_view piece) {
    if (!line.empty()) line += ' ';
    line += piece;
  };
  if (patch.date) part(fmt::format("CR:{}", *patch.date));
  if (patch.author && !author_above) part(fmt::format("OW:@{}", *patch.author));
  if (patch.hash) part(fmt::format("@{}", *patch.hash));
  if (!patch.name.empty()) part(fmt::format("CM:{}", patch.name));
  for (std::string_view file : patch.files) fmt::format_to(std::back_inserter(line), "\n  {}", file);
  return line;
}

// Rewrites a change listing, with or without its command line. The command lines are collected
// first so that they stand on top.
std::string log_branch(std::string_view text) {
  std::string joined;
  for (const ToolLine& line : tool_lines(text)) {
    if (line.t.starts_with("darcs log") || line.t.starts_with("darcs changes")) append_line(joined, line.t);
  }
  if (std::optional<std::string> structured = compact_darcs_log_structured(text)) {
    // The structured text opens with the first input line. That is either the command line, echoed
    // above already, or the first patch line, which is rendered again in its own row; keeping it
    // would print it twice. Hence everything up to the first line break is cut.
    const std::size_t first_break = structured->find('\n');
    if (first_break != std::string::npos) append_line(joined, std::string_view(*structured).substr(first_break + 1));
  }
  return cost_gate(text, std::move(joined));
}

}  // namespace

bool begins_as_darcs_log(std::string_view text) {
  if (!vcs::may_open_with(text, "patch ")) return false;  // spares the pattern's compilation and search
  // Built on the first call that gets this far and kept for later ones. It asks for forty hex
  // digits, a line end and "Author: " directly below, so a patch named by its date does not match.
  // The possessive blank run gives nothing back when the rest fails.
  static const Regex head(R"(\A\s*+patch [0-9a-f]{40}\r?\nAuthor: )");
  return head.is_match(text);
}

bool is_darcs_log_block(std::string_view text) {
  log::Span span("is_darcs_log_block");
  return vcs::subcommand_in(text, "darcs", {"log", "record", "amend", "obliterate", "changes"});
}

bool is_darcs_status_block(std::string_view text) {
  log::Span span("is_darcs_status_block");
  return vcs::subcommand_in(text, "darcs", {"status", "whatsnew"});
}

// Tells prompts and progress notes from content by three tables: phrases found anywhere, whole
// lines, and line openings. "yes" is noise as a whole line, while "yes, later" is not.
bool is_darcs_noise(std::string_view line) {
  static constexpr std::array<std::string_view, 6> kContains{
      "about to delete", "really delete", "(yes/no)", "patch applied", "rebase in progress", "rebasing in progress"};
  static constexpr std::array<std::string_view, 3> kEquals{"yes", "no changes!", "no patches selected."};
  static constexpr std::array<std::string_view, 4> kPrefixes{"recording patch", "recording changes", "amending patch",
                                                             "deleted "};
  // The tables are compared with a lower-cased line, so a new entry has to be written in lower
  // case or it will not match.
  const std::string lower = text::to_ascii_lower(line);
  return std::any_of(kContains.begin(), kContains.end(),
                     [&](std::string_view w) { return lower.find(w) != std::string::npos; }) ||
         std::find(kEquals.begin(), kEquals.end(), lower) != kEquals.end() ||
         std::any_of(kPrefixes.begin(), kPrefixes.end(), [&](std::string_view p) { return lower.starts_with(p); });
}

std::string compact_darcs_record_cmd(std::string_view text) {
  std::string out;
  for (const ToolLine& line : tool_lines(text)) {
    // The command line is let through before the noise test. A message given on it, as in darcs
    // record -m "patch applied", would otherwise drop the line that says what was run.
    if (line.t.starts_with("darcs record") || !is_darcs_noise(line.t)) append_line(out, line.t);
  }
  return out;
}

// Gathers the two messages from their own lines and joins them into one line at the end; prompts
// are dropped and other lines pass through.
std::string compact_darcs_amend_cmd(std::string_view text) {
  std::string out;
  std::optional<std::string> old_message;
  std::optional<std::string> new_message;
  for (const ToolLine& line : tool_lines(text)) {
    const std::string_view t = line.t;
    if (t.starts_with("darcs amend")) {
      append_line(out, t);
    } else if (is_darcs_noise(t)) {
      continue;
    } else if (t.starts_with("Old message:")) {
      old_message = std::string(text::trim(t.substr(12)));
    } else if (t.starts_with("New message:")) {
      new_message = std::string(text::trim(t.substr(12)));
    } else {
      append_line(out, t);
    }
  }
  // Written after the loop, so the two messages may come in either order. "Old message: fix" and
  // "New message: fix crash" become "AMEND:fix->fix crash".
  if (old_message && new_message) append_line(out, fmt::format("AMEND:{}->{}", *old_message, *new_message));
  return out;
}

std::string compact_darcs_rebase_cmd(std::string_view text) {
  std::string out;
  std::optional<std::string> source;
  std::optional<std::string> target;
  for (const ToolLine& line : tool_lines(text)) {
    const std::string_view t = line.t;
    // The command line and the two "Rebasing" lines are tested ahead of the noise phrases, so a
    // name that happens to contain such a phrase does not remove them.
    if (t.starts_with("darcs rebase")) {
      append_line(out, t);
    } else if (t.starts_with("Rebasing from:")) {
      source = std::string(text::trim(t.substr(14)));
    } else if (t.starts_with("Rebasing to:")) {
      target = std::string(text::trim(t.substr(12)));
    } else if (!is_darcs_noise(t)) {
      append_line(out, t);
    }
  }
  if (source && target) append_line(out, fmt::format("REBASE:{}->{}", *source, *target));
  return out;
}

// The noise test is not used here: "No changes!" is the answer to a status command and has to
// stay.
std::string compact_darcs_status_cmd(std::string_view text) {
  std::string out;
  bool header_kept = false;
  for (const ToolLine& line : tool_lines(text)) {
    const std::string_view t = line.t;
    // Only the first command line is kept. This test must come before the one for "darcs " below,
    // which would drop that line too.
    if (!header_kept && (t.starts_with("darcs status") || t.starts_with("darcs whatsnew"))) {
      header_kept = true;
      append_line(out, t);
    } else if (t.starts_with("darcs ")) {
      continue;
    } else if (is_file_entry(t)) {
      // "M ./src/a.c" becomes "M:./src/a.c".
      append_line(out, fmt::format("{}:{}", t[0], text::trim(t.substr(2))));
    } else {
      append_line(out, t);
    }
  }
  return out;
}

std::string compact_darcs_obliterate_cmd(std::string_view text) {
  static constexpr std::size_t kMaxKeyBytes = 12;
  std::string out;
  for (const ToolLine& line : tool_lines(text)) {
    const std::string_view t = line.t;
    if (t.starts_with("darcs obliterate")) {
      append_line(out, t);
      continue;
    }
    if (is_darcs_noise(t)) continue;
    const std::string_view key = t.substr(0, t.find(':'));
    // A line is marked "D:" when it reads as a field: it holds a colon with a blank after it, and
    // the text before its first colon is one short alphanumeric word. "Author: ann" becomes
    // "D:Author: ann", while "patch ab12: x" stays as it is, for its key contains a blank.
    bool word_key = t.find(": ") != std::string_view::npos && key.size() <= kMaxKeyBytes;
    // decode_at moves pos past the character it reads, so the loop has no step of its own; it ends
    // at the first character that is neither letter nor digit.
    for (std::size_t pos = 0; word_key && pos < key.size();) {
      word_key = text::is_alphanumeric(text::decode_at(key, pos));
    }
    append_line(out, word_key ? fmt::format("D:{}", t) : std::string(t));
  }
  return out;
}

// Reads two layouts: patches headed by a patch line, and patches headed by an "Author:" line.
// Lines ahead of the first head are skipped, apart from the very first line, which heads the
// result.
std::optional<std::string> compact_darcs_log_structured(std::string_view text) {
  const std::vector<ToolLine> lines = tool_lines(text);
  if (lines.empty()) return std::nullopt;
  std::vector<Patch> patches;
  std::size_t i = 0;
  while (i < lines.size()) {
    const std::string_view t = lines[i].t;
    if (is_patch_line(t)) {
      Patch patch;
      const std::string_view rest = text::trim(t.substr(5));
      if (opens_with_date(rest)) {
        patch.date = patch_date(rest);
      } else {
        // The hash is the first word after "patch"; whatever follows it on that line is not used.
        // A bare patch line leaves the hash unset.
        const std::vector<std::string_view> words = text::split_whitespace(rest);
        if (!words.empty()) patch.hash = std::string(words.front());
      }
      i = read_patch_body(lines, i + 1, true, patch);
      patches.push_back(std::move(patch));
    } else if (text::to_ascii_lower(t).starts_with("author:")) {
      Patch patch;
      patch.author = std::string(after_first_colon(t));
      i = read_patch_body(lines, i + 1, false, patch);
      patches.push_back(std::move(patch));
    } else {
      ++i;
    }
  }
  if (patches.empty()) return std::nullopt;
  std::string out(lines.front().t);
  // A run of patches by one author names the author once, on a line of its
  // own above them. Only when every patch has an author and a row keeps some
  // other field: a row without "OW:" then always takes the author above it.
  const bool group = std::all_of(patches.begin(), patches.end(), [](const Patch& p) {
    return p.author && (p.date || p.hash || !p.name.empty());
  });
  for (std::size_t i = 0; i < patches.size();) {
    // Finds the end of the run that starts at i. The group test stands first because it vouches
    // for the authors being set before they are read. Authors ann, ann, bob give runs of two and
    // one: "OW:@ann" above two rows, then one row with its own "OW:@bob".
    std::size_t end = i + 1;
    while (group && end < patches.size() && *patches[end].author == *patches[i].author) ++end;
    // Without grouping a run is one patch long, below the minimum of two, so the author read on
    // the next line is known to be set.
    const bool author_above = end - i >= kMinPatchesOfOneAuthor;
    if (author_above) append_line(out, fmt::format("OW:@{}", *patches[i].author));
    for (; i < end; ++i) append_line(out, render_patch(patches[i], author_above));
  }
  return out;
}

// Routes by the subcommand alone; the rewriters get the whole text, command line included, and
// decide themselves how to keep it.
std::string compact_darcs_dispatch(std::string_view text) {
  if (text.size() < kMinDispatchBytes) return std::string(text);
  if (const std::optional<std::string> sub = vcs::subcommand_for_tool(text, "darcs")) {
    if (*sub == "log" || *sub == "changes") return log_branch(text);
    if (*sub == "amend") return compact_darcs_amend_cmd(text);
    if (*sub == "status" || *sub == "whatsnew") return compact_darcs_status_cmd(text);
    if (*sub == "rebase") return compact_darcs_rebase_cmd(text);
    if (*sub == "record") return compact_darcs_record_cmd(text);
    if (*sub == "obliterate") return compact_darcs_obliterate_cmd(text);
  }
  return generic_filter(text);
}

std::string process_parser(const VcsParser& parser, std::string_view text) {
  return vcs_kit::process_parser(parser, text, {vcs_kit::HeaderRule::kNone, true});
}

std::string compact_darcs_status_for_ai(std::string_view text) {
  const log::Span span("compact_darcs_status_for_ai");
  return guarded(text, [](std::string_view t) { return process_parser(DarcsStatusParser{}, t); });
}

std::string compact_darcs_diff_for_ai(std::string_view text) {
  const log::Span span("compact_darcs_diff_for_ai");
  return guarded(text, [](std::string_view t) { return process_parser(DarcsDiffParser{}, t); });
}

// Two ways in: a listing that opens with its patch goes straight to log_branch, which has
// cost_gate as its own check, and anything else takes the guarded dispatcher.
std::string compact_darcs_log_for_ai(std::string_view text) {
  const log::Span span("compact_darcs_log_for_ai");
  // A log read without its command line is known by its patch lines; its
  // first line is a patch, no command line to keep on top.
  if (text.size() >= kMinDispatchBytes && begins_as_darcs_log(text)) return log_branch(text);
  return guarded(text, compact_darcs_dispatch);
}

std::string compact_darcs_log_family_for_ai(std::string_view text) {
  const log::Span span("compact_darcs_log_family_for_ai");
  return compact_darcs_log_for_ai(text);
}

// Calls the dispatcher without guarded, so the rewritten text is returned as it comes.
std::string compact_darcs_other_for_ai(std::string_view text) {
  const log::Span span("compact_darcs_other_for_ai");
  return compact_darcs_dispatch(text);
}

}  // namespace brevitron::vcs_darcs

// Parsers of the commands that change or inspect the working copy: status,
// update, switch, relocate and the short acknowledgements of lock, unlock,
// revert, cleanup, resolve and export.

#include "plugins/vcs_svn_plugin/parser.hpp"

#include "core/text/ascii.hpp"
#include "core/text/whitespace.hpp"
#include "plugins/vcs_svn_plugin/parser_lines.hpp"

#include <algorithm>

namespace brevitron::vcs_svn {

using detail::iequals;

namespace {

// Longer "path-like" status lines are more likely prose than a path.
constexpr std::size_t kMaxBarePathBytes = 200;

// Compares a lower-cased copy, so case does not matter. Phrases that may sit inside a longer line
// are matched with contains, while closing notices such as "export complete." must be the whole
// line, so a longer sentence around one is kept.
bool is_status_noise(std::string_view line) {
  const std::string lowered = text::to_ascii_lower(line);
  return lowered.contains("svn status:") || lowered.contains("checked out revision") ||
         lowered.starts_with("updating '.':") || lowered.contains("transmitting file data") ||
         lowered == "cleanup completed." || lowered == "export complete." || lowered == "cleaned up." ||
         lowered.starts_with("merged") || lowered.starts_with("switched to ") || lowered.starts_with("relocated ");
}

// Adds one record and returns true, or leaves `records` alone and returns false. Callers rely on
// this when they chain it with the update helpers through ||: the first helper that takes a line
// ends the chain, so a line gives one record at most.
bool push_simple_status(std::string_view line, std::vector<VcsRecord>& records) {
  auto status = parse_simple_status_path(line);
  if (!status) return false;
  records.push_back(VcsRecord::status(status->first, std::move(status->second)));
  return true;
}

// A directory announced by the tool is shown as modified: "Updating 'src/lib':" gives status M
// with the path src/lib, provided looks_like_vcs_path accepts it.
bool push_update_path(std::string_view line, std::vector<VcsRecord>& records) {
  auto path = parse_svn_update_path(line);
  if (!path) return false;
  records.push_back(VcsRecord::status('M', std::move(*path)));
  return true;
}

void push_collapsed(std::string_view line, std::vector<VcsRecord>& records) {
  records.push_back(VcsRecord::line(collapse_inline_whitespace(line)));
}

// An update row: its letter mapped to the status shown, when the rest is a plain path.
bool push_update_letter(std::string_view line, std::vector<VcsRecord>& records) {
  char status = 0;
  // The first byte is read without a size check, so the line must not be empty. No blank is
  // required after the letter either, which leaves it to the test on the rest to turn prose away.
  switch (line[0]) {
    case 'A': case 'a': status = 'A'; break;
    case 'C': case 'c': status = '!'; break;
    case 'D': case 'd': status = 'D'; break;
    // Merged and updated files share one status, so the difference between G and U is not carried
    // into the record.
    case 'G': case 'g': case 'U': case 'u': status = 'M'; break;
    default: return false;
  }
  const std::string_view rest = text::trim_start(line.substr(1));
  // A dot without a slash marks a sentence rather than a path. "At revision 5." begins with A and
  // leaves "t revision 5.", which is refused here and so reaches push_revision; "U    src/a.cpp"
  // leaves "src/a.cpp" and is taken. A bare "U    a.cpp" is refused as well and is left to
  // push_simple_status, the next helper in the chain.
  const bool accepted = !rest.empty() && (rest.contains("/") || !rest.contains(".")) && !rest.contains("  ") &&
                        rest.find_first_of("\"(:") == std::string_view::npos;
  if (!accepted) return false;
  records.push_back(VcsRecord::status(status, std::string(rest)));
  return true;
}

// "Updated 3 files." -> "3 files".
bool push_file_count(std::string_view line, std::vector<VcsRecord>& records) {
  if (!line.starts_with("Updated ")) return false;
  std::string_view rest = text::trim(line.substr(8));
  while (rest.ends_with('.')) rest.remove_suffix(1);
  const std::vector<std::string_view> words = text::split_whitespace(text::trim(rest));
  // Exactly two words are needed, the first all digits. "Updated to revision 7." yields three
  // words and fails, so a revision line cannot be mistaken for a file count.
  if (words.size() != 2 || !text::is_ascii_digits(words[0]) || (words[1] != "file" && words[1] != "files")) {
    return false;
  }
  records.push_back(VcsRecord::line(std::string(words[0]) + " " + std::string(words[1])));
  return true;
}

bool push_revision(std::string_view line, std::string_view prefix, std::vector<VcsRecord>& records) {
  auto revision = parse_svn_revision_line(line, prefix);
  if (!revision) return false;
  records.push_back(VcsRecord::line(std::move(*revision)));
  return true;
}

// Matches the command alone or followed by a blank and arguments: "svn switch" and "svn switch
// ^/trunk" pass, "svn switches" does not. The size comparison comes first so that
// line[command.size()] stays in range.
bool is_command_line(std::string_view line, std::string_view command) {
  if (iequals(line, command)) return true;
  return line.size() > command.size() && text::starts_with_lower_ascii(line, command) && line[command.size()] == ' ';
}

// The shared shape of the acknowledgement parsers: the bare command is dropped,
// `recognise` may take a line, and any other line stays with its spacing collapsed.
template <typename Recognise>
std::optional<VcsDocument> parse_acknowledgements(std::string_view text, std::string_view command, VcsDocKind kind,
                                                  Recognise&& recognise) {
  return detail::walk(text, kind, [&](std::string_view line, std::vector<VcsRecord>& records) {
    // Only the bare command is dropped. One with arguments is not equal to `command`, so it goes
    // to `recognise` and, if refused there, is kept as a plain line.
    if (iequals(line, command)) return;
    if (!recognise(line, records)) push_collapsed(line, records);
  });
}

// A closing marker written once however often the tool repeats it.
bool push_marker_once(std::string_view line, std::string_view phrase, std::string_view marker, bool& written,
                      std::vector<VcsRecord>& records) {
  // A repeat also returns true although it adds nothing; with false the caller would write the
  // repeated phrase as an ordinary line. The flag belongs to the caller, which starts each parse
  // with false.
  if (!iequals(line, phrase)) return false;
  if (!written) records.push_back(VcsRecord::line(std::string(marker)));
  written = true;
  return true;
}

// "lock(owner)" of "'a.txt' locked by user 'ann'.", else "lock".
std::string lock_label(std::string_view line) {
  constexpr std::string_view kLockedBy = " locked by user '";
  // Searching from the right finds the tool's own wording even when the path before it holds the
  // same phrase.
  const std::size_t at = line.rfind(kLockedBy);
  if (at == std::string_view::npos) return "lock";
  const std::size_t start = at + kLockedBy.size();
  // The size test keeps the subtraction in the next step from wrapping below zero. For an owner
  // "ann" the text from `start` is "ann'." with 5 bytes, and taking off the closing quote and dot
  // leaves 3.
  if (line.size() - start < 2 || !line.ends_with("'.")) return "lock";
  const std::string_view owner = text::trim(line.substr(start, line.size() - 2 - start));
  return owner.empty() ? "lock" : "lock(" + std::string(owner) + ")";
}

// Lines naming a quoted path become "[label] path".
template <typename Label>
std::optional<VcsDocument> parse_quoted_path_acknowledgements(std::string_view text, std::string_view command,
                                                              Label&& label_of) {
  return parse_acknowledgements(text, command, VcsDocKind::kLog, [&](std::string_view line, auto& records) {
    auto path = parse_svn_first_quoted_path(line);
    if (!path) return false;
    // The label function gets the whole line, not just the path, because the lock owner stands
    // after the quoted path.
    records.push_back(VcsRecord::labeled(label_of(line), std::move(*path)));
    return true;
  });
}

}  // namespace

// Strips what the tool puts around a path, from the outside in: closing dots, then colons, then
// quotes. "Updating 'src/lib':" with the prefix "Updating " goes from "'src/lib':" to "'src/lib'"
// to "src/lib". Dots inside the quotes survive because they are no longer last when dots are
// removed. The prefix is matched with its case, and a rest that is empty or unlike a path gives
// nullopt.
std::optional<std::string> parse_svn_path_after_prefix(std::string_view line, std::string_view prefix) {
  if (!line.starts_with(prefix)) return std::nullopt;
  std::string_view rest = text::trim(line.substr(prefix.size()));
  while (rest.ends_with('.')) rest.remove_suffix(1);
  while (rest.ends_with(':')) rest.remove_suffix(1);
  // A blank between the quote and the removed colon would otherwise hide the quote from the loops
  // below.
  rest = text::trim(rest);
  while (rest.starts_with('\'')) rest.remove_prefix(1);
  while (rest.ends_with('\'')) rest.remove_suffix(1);
  while (rest.starts_with('"')) rest.remove_prefix(1);
  while (rest.ends_with('"')) rest.remove_suffix(1);
  rest = text::trim(rest);
  if (rest.empty() || !looks_like_vcs_path(rest)) return std::nullopt;
  return std::string(rest);
}

std::optional<std::string> parse_svn_update_path(std::string_view line) {
  return parse_svn_path_after_prefix(line, "Updating ");
}

// Takes the text between the first two single quotes and ignores what follows, so a second quoted
// part such as the lock owner plays no role. A missing second quote, or nothing but blanks between
// the two, gives nullopt.
std::optional<std::string> parse_svn_first_quoted_path(std::string_view line) {
  const std::size_t open = line.find('\'');
  if (open == std::string_view::npos) return std::nullopt;
  const std::size_t close = line.find('\'', open + 1);
  if (close == std::string_view::npos) return std::nullopt;
  const std::string_view path = text::trim(line.substr(open + 1, close - open - 1));
  if (path.empty() || !looks_like_vcs_path(path)) return std::nullopt;
  return std::string(path);
}

std::optional<VcsDocument> SvnStatusParser::parse(std::string_view text) const {
  return detail::walk(text, VcsDocKind::kStatus, [](std::string_view line, std::vector<VcsRecord>& records) {
    if (iequals(line, "svn status")) return;
    // Must run before the noise test, so that a real row whose path contains one of the noise
    // phrases is still recorded.
    if (push_simple_status(line, records)) return;
    if (is_status_noise(line)) return;
    // A path without a status letter is recorded with no status. A colon, or a length of 200 bytes
    // or more, makes the line plain text instead, which is kept with its spacing as it stands.
    if (looks_like_vcs_path(line) && !line.contains(":") && line.size() < kMaxBarePathBytes) {
      records.push_back(VcsRecord::status(std::nullopt, std::string(line)));
    } else {
      records.push_back(VcsRecord::line(std::string(line)));
    }
  });
}

std::optional<VcsDocument> SvnUpdateParser::parse(std::string_view text) const {
  return detail::walk(text, VcsDocKind::kStatus, [](std::string_view line, std::vector<VcsRecord>& records) {
    // The working copy root carries no news, so its line is dropped before push_update_path can
    // turn it into a record.
    if (line == "Updating '.':" || line == "Updating \".\":" || iequals(line, "svn update")) return;
    // The order matters. push_update_path comes before the letter reader, which would take
    // "Updating src/lib" as the letter U with the path "pdating src/lib". The letter reader comes
    // before push_simple_status, so its own mapping, such as C to "!", is used wherever it accepts
    // the row.
    if (push_update_path(line, records) || push_update_letter(line, records) || push_simple_status(line, records) ||
        push_revision(line, "Updated to revision ", records) || push_revision(line, "At revision ", records) ||
        push_file_count(line, records)) {
      return;
    }
    push_collapsed(line, records);
  });
}

std::optional<VcsDocument> SvnSwitchParser::parse(std::string_view text) const {
  // Read from the whole text before the walk, because the step below sees one line at a time and
  // drops the command line.
  const std::optional<std::string> target = extract_svn_cmd_target(text, "svn switch");
  return detail::walk(text, VcsDocKind::kStatus, [&](std::string_view line, std::vector<VcsRecord>& records) {
    if (is_command_line(line, "svn switch")) return;
    if (push_update_path(line, records) || push_simple_status(line, records) ||
        push_revision(line, "Updated to revision ", records)) {
      return;
    }
    constexpr std::string_view kSwitched = "Switched to new URL: ";
    if (line.size() > 20 && line.starts_with(kSwitched)) {
      const std::string_view url = text::trim(line.substr(kSwitched.size()));
      // The URL is left out when it equals the one given in the command. When the two differ, or
      // no target was found, it is written in full.
      records.push_back(VcsRecord::line(target && *target == url ? std::string("switched")
                                                                  : "switch-url: " + std::string(url)));
      return;
    }
    push_collapsed(line, records);
  });
}

std::optional<VcsDocument> SvnRelocateParser::parse(std::string_view text) const {
  const std::optional<std::string> target = extract_svn_cmd_target(text, "svn relocate");
  return detail::walk(text, VcsDocKind::kLog, [&](std::string_view line, std::vector<VcsRecord>& records) {
    if (is_command_line(line, "svn relocate")) return;
    constexpr std::string_view kRelocated = "Relocated '";
    constexpr std::string_view kToNew = "' to new URL ";
    if (line.size() > 10 && line.starts_with(kRelocated)) {
      const std::string_view rest = line.substr(kRelocated.size());
      // Without the middle phrase the line cannot be split into two URLs, so it falls through and
      // is kept as plain text.
      if (const std::size_t at = rest.find(kToNew); at != std::string_view::npos) {
        const std::string_view old_url = text::trim(rest.substr(0, at));
        const std::string_view new_url = text::trim(rest.substr(at + kToNew.size()));
        // "Relocated 'A' to new URL B" becomes "relocated: A" when B is the command's target, and
        // "relocate: A -> B" otherwise, so the new URL is left out only when the command names it.
        if (target && *target == new_url) {
          records.push_back(VcsRecord::line("relocated: " + std::string(old_url)));
        } else {
          records.push_back(VcsRecord::line("relocate: " + std::string(old_url) + " -> " + std::string(new_url)));
        }
        return;
      }
    }
    push_collapsed(line, records);
  });
}

std::optional<VcsDocument> SvnLockParser::parse(std::string_view text) const {
  return parse_quoted_path_acknowledgements(text, "svn lock", lock_label);
}

std::optional<VcsDocument> SvnUnlockParser::parse(std::string_view text) const {
  return parse_quoted_path_acknowledgements(text, "svn unlock", [](std::string_view) { return std::string("unlock"); });
}

std::optional<VcsDocument> SvnRevertParser::parse(std::string_view text) const {
  return parse_acknowledgements(text, "svn revert", VcsDocKind::kStatus, [](std::string_view line, auto& records) {
    if (auto path = parse_svn_path_after_prefix(line, "Reverted ")) {
      records.push_back(VcsRecord::status('R', std::move(*path)));
      return true;
    }
    // A path printed without "Reverted " is recorded with no status; returning false instead sends
    // other text to the shared fallback.
    if (!looks_like_vcs_path(line)) return false;
    records.push_back(VcsRecord::status(std::nullopt, std::string(line)));
    return true;
  });
}

std::optional<VcsDocument> SvnCleanupParser::parse(std::string_view text) const {
  bool written = false;
  return parse_acknowledgements(text, "svn cleanup", VcsDocKind::kLog, [&](std::string_view line, auto& records) {
    // Both wordings share one flag, so "Cleaned up." followed by "Cleanup completed." still gives
    // a single marker.
    return push_marker_once(line, "cleaned up.", "ST:[CLEANED]", written, records) ||
           push_marker_once(line, "cleanup completed.", "ST:[CLEANED]", written, records);
  });
}

std::optional<VcsDocument> SvnResolveParser::parse(std::string_view text) const {
  return parse_acknowledgements(text, "svn resolve", VcsDocKind::kStatus, [](std::string_view line, auto& records) {
    // No prefix here is the start of another, so their order does not change the result. A prefix
    // that fits but is followed by something unlike a path counts as no match, and the line ends
    // up as plain text.
    for (std::string_view prefix : {"Resolved conflict at ", "Resolved: ", "Resolved conflicted state of "}) {
      if (auto path = parse_svn_path_after_prefix(line, prefix)) {
        records.push_back(VcsRecord::labeled("resolved", std::move(*path)));
        return true;
      }
    }
    return false;
  });
}

std::optional<VcsDocument> SvnExportParser::parse(std::string_view text) const {
  bool written = false;
  return parse_acknowledgements(text, "svn export", VcsDocKind::kLog, [&](std::string_view line, auto& records) {
    if (push_marker_once(line, "export complete.", "ST:[EXPORTED]", written, records)) return true;
    if (push_revision(line, "Exported revision ", records)) return true;
    auto path = parse_svn_path_after_prefix(line, "Exporting ");
    if (!path) return false;
    // Exported files carry no status, since the tool's line gives only the path.
    records.push_back(VcsRecord::status(std::nullopt, std::move(*path)));
    return true;
  });
}

}  // namespace brevitron::vcs_svn

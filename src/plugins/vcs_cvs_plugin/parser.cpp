/*
 * Turns the output of cvs update, commit, tag and edit into records, reading the trimmed lines
 * from top to bottom. Each parser skips progress or command lines it knows, takes the shapes it
 * expects, and keeps other lines as raw text, messages or bare paths. Update decides line by line,
 * while the others carry a path or tag name from one line to later ones, so line order matters to
 * them. That state is local to a parse call, so nothing passes between blocks.
 */
#include "plugins/vcs_cvs_plugin/parser.hpp"

#include "core/text/ascii.hpp"
#include "core/text/unicode.hpp"
#include "core/text/utf8.hpp"
#include "core/text/whitespace.hpp"

#include <algorithm>
#include <array>
#include <vector>

namespace brevitron::vcs_cvs {
namespace {

using vcs_kit::collapse_inline_whitespace;
using vcs_kit::looks_like_vcs_path;

// Longer path-like lines are more likely wrapped prose than a file name.
constexpr std::size_t kMaxBarePathBytes = 219;

// Only the line is lowered, so `prefix` must already be in lower case.
bool lower_starts_with(std::string_view line, std::string_view prefix) {
  return line.size() >= prefix.size() && text::to_ascii_lower(line.substr(0, prefix.size())) == prefix;
}

// A colon rules out a bare path, which keeps tool messages such as "cvs update: ..." as raw text
// even when they contain a file name.
void push_path_or_raw(std::vector<VcsRecord>& records, std::string_view line) {
  if (looks_like_vcs_path(line) && line.find(':') == std::string_view::npos && line.size() <= kMaxBarePathBytes) {
    records.push_back(VcsRecord::path_entry(std::nullopt, std::string(line)));
  } else {
    records.push_back(VcsRecord::raw_line(collapse_inline_whitespace(line)));
  }
}

// The dot is required so that a plain number is not taken for a revision: "1.4" passes, "14" does
// not.
bool is_revision_text(std::string_view line) {
  return line.find('.') != std::string_view::npos &&
         std::all_of(line.begin(), line.end(), [](char c) { return text::is_ascii_digit(c) || c == '.' || c == '_'; });
}

}  // namespace

std::optional<std::pair<char, std::string>> parse_single_char_status_path(std::string_view line,
                                                                          std::string_view allowed) {
  if (line.empty() || allowed.find(line.front()) == std::string_view::npos) return std::nullopt;
  // The letter must stand alone: "M src/a.c" gives M and "src/a.c", while "Merging" stops here. A
  // lone "M" passes this test and is refused below for its empty rest.
  std::size_t pos = 1;
  if (pos < line.size() && !text::is_unicode_whitespace(text::decode_at(line, pos))) return std::nullopt;
  const std::string_view rest = text::trim_start(line.substr(1));
  if (rest.empty()) return std::nullopt;
  return std::pair{line.front(), std::string(rest)};
}

std::optional<std::string> parse_cvs_quoted_path(std::string_view line) {
  constexpr std::array<std::pair<char, char>, 3> kQuotes = {{{'`', '\''}, {'\'', '\''}, {'"', '"'}}};
  // The order matters: in "don't lock `src/a.c'" the backquote pair finds the path, whereas the
  // apostrophe pair would start inside "don't". Only the first opening mark of each style is
  // tried.
  for (const auto& [open, close] : kQuotes) {
    const std::size_t start = line.find(open);
    if (start == std::string_view::npos) continue;
    // Searching from start + 1 keeps an opening mark from closing itself where both marks are the
    // same character.
    const std::size_t end = line.find(close, start + 1);
    if (end == std::string_view::npos) continue;
    const std::string_view inner = text::trim(line.substr(start + 1, end - start - 1));
    if (!inner.empty() && looks_like_vcs_path(inner)) return std::string(inner);
  }
  return std::nullopt;
}

std::optional<VcsDocument> CvsUpdateParser::parse(std::string_view text) const {
  std::vector<VcsRecord> records;
  for (std::string_view line : vcs_kit::trimmed_content_lines(text)) {
    // Only the bare command is dropped here; an echo with arguments goes on to the tests below.
    if (text::to_ascii_lower(line) == "cvs update" || lower_starts_with(line, "cvs update: updating ")) continue;
    if (auto status = parse_single_char_status_path(line, "UARMDC?!")) {
      records.push_back(VcsRecord::path_entry(status->first, std::move(status->second)));
    } else {
      push_path_or_raw(records, line);
    }
  }
  return vcs_kit::to_doc_if_any(VcsDocKind::kStatus, std::move(records));
}

std::optional<VcsDocument> CvsCommitParser::parse(std::string_view text) const {
  std::vector<VcsRecord> records;
  // The check-in whose detail lines are awaited: its path and, once read, its revision.
  std::optional<std::string> path;
  std::optional<std::string> revision;
  // Writes out a check-in that got no message line, with "checkin" standing in for an unread
  // revision. It does nothing when no path is held, so calling it again is harmless.
  const auto flush = [&] {
    if (path) records.push_back(VcsRecord::status_entry(revision.value_or("checkin"), std::move(*path)));
    path.reset();
    revision.reset();
  };
  constexpr std::string_view kCheckingIn = "Checking in ";
  for (std::string_view line : vcs_kit::trimmed_content_lines(text)) {
    if (line.starts_with(kCheckingIn)) {
      std::string_view named = line.substr(kCheckingIn.size());
      while (named.ends_with(';')) named.remove_suffix(1);
      named = text::trim(named);
      if (!named.empty() && looks_like_vcs_path(named)) {
        // The previous check-in must be written before its path is overwritten. A name that fails
        // the path test skips this, and the line is then handled like any other.
        flush();
        path = std::string(named);
        continue;
      }
    }
    if (path && !revision && is_revision_text(line)) {
      revision = std::string(line);
      continue;
    }
    // The first line that is not taken as the revision closes the check-in. "Checking in
    // src/a.c;", "1.4", "fix leak" give an entry of 1.4 with src/a.c, then the message "fix leak";
    // lines after that are read on their own.
    if (path) {
      records.push_back(VcsRecord::status_entry(revision.value_or("checkin"), std::move(*path)));
      records.push_back(VcsRecord::message(std::string(line)));
      path.reset();
      revision.reset();
      continue;
    }
    push_path_or_raw(records, line);
  }
  // A check-in still open at the end of the text would otherwise be lost.
  flush();
  return vcs_kit::to_doc_if_any(VcsDocKind::kLog, std::move(records));
}

std::optional<VcsDocument> CvsTagParser::parse(std::string_view text) const {
  std::vector<VcsRecord> records;
  std::optional<std::string> tag;
  for (std::string_view line : vcs_kit::trimmed_content_lines(text)) {
    const std::vector<std::string_view> words = text::split_whitespace(line);
    if (words.size() >= 2 && text::to_ascii_lower(words[0]) == "cvs" && text::to_ascii_lower(words[1]) == "tag") {
      // Options are stepped over, so "cvs tag -F REL_1 src" yields REL_1. The size test above
      // makes begin() + 2 valid, and with no name left the line falls through to the tests below.
      const auto name = std::find_if(words.begin() + 2, words.end(), [](std::string_view w) { return !w.starts_with('-'); });
      if (name != words.end()) {
        tag = std::string(*name);
        continue;
      }
    }
    if (lower_starts_with(line, "cvs tag: tagging ")) continue;
    // The name applies to the lines after its command, giving "tag(REL_1)"; lines before it get
    // plain "tag".
    const std::string word = tag ? "tag(" + *tag + ")" : std::string("tag");
    if (auto status = parse_single_char_status_path(line, "T")) {
      records.push_back(VcsRecord::status_entry(word, std::move(status->second)));
    } else if (auto quoted = parse_cvs_quoted_path(line)) {
      records.push_back(VcsRecord::status_entry(word, std::move(*quoted)));
    } else {
      records.push_back(VcsRecord::raw_line(collapse_inline_whitespace(line)));
    }
  }
  return vcs_kit::to_doc_if_any(VcsDocKind::kLog, std::move(records));
}

std::optional<VcsDocument> CvsEditParser::parse(std::string_view text) const {
  std::vector<VcsRecord> records;
  std::optional<std::string> pending;
  constexpr std::string_view kEditCommand = "cvs edit ";
  constexpr std::string_view kEditedBy = "edited by ";
  for (std::string_view line : vcs_kit::trimmed_content_lines(text)) {
    if (line.starts_with(kEditCommand)) {
      const std::string_view named = text::trim(line.substr(kEditCommand.size()));
      // Held back rather than recorded at once, since a later quoted line may report the edit
      // itself. A further edit command with a path replaces it.
      if (!named.empty() && looks_like_vcs_path(named)) pending = std::string(named);
      continue;
    }
    if (auto quoted = parse_cvs_quoted_path(line)) {
      std::string word = "edited";
      // The offset found in the lowered copy is used on the original line, which works because
      // ASCII lowering keeps byte positions. The last match is taken, so the same words earlier in
      // the line do not count.
      const std::size_t at = text::to_ascii_lower(line).rfind(kEditedBy);
      if (at != std::string::npos) {
        const std::string_view who = text::trim(line.substr(at + kEditedBy.size()));
        if (!who.empty()) word = "edited(" + std::string(who) + ")";
      }
      records.push_back(VcsRecord::status_entry(std::move(word), std::move(*quoted)));
      pending.reset();
    } else {
      records.push_back(VcsRecord::raw_line(collapse_inline_whitespace(line)));
    }
  }
  // The command's path is used only when no other line left a record: "cvs edit src/a.c" alone
  // becomes an "edit" entry for src/a.c.
  if (records.empty() && pending) records.push_back(VcsRecord::status_entry("edit", std::move(*pending)));
  return vcs_kit::to_doc_if_any(VcsDocKind::kStatus, std::move(records));
}

std::string process_parser(const VcsParser& parser, std::string_view text) {
  return vcs_kit::process_parser(parser, text, vcs_kit::DriverRule{vcs_kit::HeaderRule::kNone, true});
}

}  // namespace brevitron::vcs_cvs

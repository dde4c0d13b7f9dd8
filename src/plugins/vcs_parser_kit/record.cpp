/*
 * Renders one record's kind, optional status letter and two strings as text appended to a caller's
 * buffer, and holds small helpers for reading lines. The flavour changes the wording of branches,
 * status entries, authors and commits only; the other kinds come out alike in both. The path test
 * is a chain of early returns with the rejections first, so the order of its checks decides texts
 * that show mixed signs.
 */
#include "plugins/vcs_parser_kit/record.hpp"

#include "core/common/log.hpp"
#include "core/utils/mod.hpp"

#include <algorithm>

namespace brevitron::vcs_kit {
namespace {

constexpr std::string_view kAuthorPrefix = "Author:";

// The author text without its repeated "Author:" labels, trimmed.
std::string_view clean_author(std::string_view text) {
  while (text.starts_with(kAuthorPrefix)) text.remove_prefix(kAuthorPrefix.size());
  return text::trim(text);
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool contains(std::string_view text, std::string_view needle) { return text.find(needle) != std::string_view::npos; }

}  // namespace

void render_record(std::string& out, RecordFlavour flavour, RecordKind kind, std::optional<char> status,
                   std::string_view first, std::string_view second) {
  const bool compact = flavour == RecordFlavour::kCompact;
  switch (kind) {
    case RecordKind::kSection:
      out += '[';
      out += first;
      out += ']';
      return;
    case RecordKind::kBranch:
      out += compact ? "BR:" : "branch: ";
      out += first;
      return;
    case RecordKind::kPathEntry:
      if (status) {
        out += *status;
        out += ' ';
      }
      out += first;
      return;
    case RecordKind::kStatusEntry:
      if (compact) out += "ST:";
      // With "modified" and "src/a.c" the compact form is "ST:modified src/a.c" and the plain one
      // "modified: src/a.c".
      out += first;
      out += compact ? " " : ": ";
      out += second;
      return;
    case RecordKind::kDiffHeader:
      out += "--- ";
      out += first;
      out += "\n+++ ";
      out += second;
      return;
    case RecordKind::kAuthor:
      out += compact ? "OW:@" : "au:";
      out += clean_author(first);
      return;
    case RecordKind::kDate:
      out += "Date: ";
      out += first;
      return;
    case RecordKind::kCommit:
      out += compact ? "CH:" : "commit ";
      out += first;
      return;
    case RecordKind::kMessage:
    case RecordKind::kOther:
    case RecordKind::kDiffLine:
    case RecordKind::kHunkHeader:
    case RecordKind::kRawLine:
      out += first;
      return;
  }
}

bool looks_like_vcs_path(std::string_view text) {
  const log::Span span("looks_like_vcs_path");
  std::string_view t = text;
  while (t.starts_with('"')) t.remove_prefix(1);
  while (t.ends_with('"')) t.remove_suffix(1);
  if (contains(t, "@")) return false;
  if (t.starts_with("http://") || t.starts_with("https://")) return false;
  // Tested before the separator check, so "f(a/b)" is refused although it holds a slash.
  if (t.find_first_of("();=<>") != std::string_view::npos) return false;
  const bool has_separator = t.find_first_of("/\\") != std::string_view::npos;
  // The leading dot guarantees one character, so begin() + 1 stays in range. A lone "." leaves
  // nothing to test and is refused too, while ".github/x" passes on because of its slash.
  if (t.starts_with('.') && !has_separator &&
      std::all_of(t.begin() + 1, t.end(), [](char c) { return is_ascii_letter(c) || is_ascii_digit(c) || c == '_'; })) {
    return false;  // a bare suffix (".com") or a dot file name
  }
  if (has_separator) return true;
  if (t.ends_with(".rs") || t.ends_with(".md") || t.ends_with(".txt") || t.ends_with(".lock")) return true;
  // From here on the text has no separator. "Makefile" has no dot and is refused, "main.c" goes on
  // and is accepted for its letters, and "1.2.3" fails for want of one.
  if (contains(t, " ") || !contains(t, ".")) return t.starts_with('.');
  if (std::any_of(t.begin(), t.end(), is_ascii_letter)) return true;
  return t.starts_with('.');
}

std::string collapse_inline_whitespace(std::string_view text) {
  const log::Span span("collapse_inline_whitespace");
  return text::collapse_whitespace(text);
}

std::string replace_every(std::string text, std::string_view from, std::string_view to) {
  // The search resumes behind the inserted text, so a `to` that contains `from` is not replaced
  // again. `from` must not be empty, as an empty needle matches at every position.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

std::vector<std::string_view> trimmed_content_lines(std::string_view text) {
  std::vector<std::string_view> out;
  for (std::string_view line : text::lines(text)) {
    line = text::trim(line);
    // Emptiness is tested after trimming, so lines of blanks are dropped as well.
    if (!line.empty()) out.push_back(line);
  }
  return out;
}

}  // namespace brevitron::vcs_kit

/*
 * Classifies the lines of a diff as hunk header, hunk body or other, and cuts a text into runs
 * along those verdicts. The tracker carries state from line to line, so lines must reach it in
 * order and without gaps. While a hunk is open, a line is first tried as its continuation; when it
 * does not fit, the hunk closes and the same line is tried as a new header. Unified hunks end by
 * counting down the lengths in their header, the other styles at the first line whose prefix does
 * not fit.
 */
#include "plugins/vcs_parser_kit/hunks.hpp"
#include "core/text/ascii.hpp"

#include <charconv>
#include <optional>

namespace brevitron::vcs_kit {
namespace {

// A decimal number at the front of `s`, consumed.
std::optional<std::uint64_t> take_number(std::string_view& s) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
  // A value too large for 64 bits fails here like missing digits do, and `s` is then left as it
  // was.
  if (error != std::errc{} || end == s.data()) return std::nullopt;
  s.remove_prefix(static_cast<std::size_t>(end - s.data()));
  return value;
}

// "a" or "a,b" after a sign: the line count of the range (b, or 1 without it).
std::optional<std::uint64_t> take_range(std::string_view& s, char sign) {
  if (s.empty() || s.front() != sign) return std::nullopt;
  s.remove_prefix(1);
  // The start line is parsed only to step past it: "-10,3 +12,4" gives 3 and leaves " +12,4" in
  // `s`.
  if (!take_number(s)) return std::nullopt;
  if (s.empty() || s.front() != ',') return 1;
  s.remove_prefix(1);
  return take_number(s);
}

struct Counts {
  std::uint64_t old_lines;
  std::uint64_t new_lines;
};

// "@@ -a,b +c,d @@ ..." of a unified diff.
std::optional<Counts> unified_header(std::string_view line) {
  if (!line.starts_with("@@ ")) return std::nullopt;
  line.remove_prefix(3);
  const auto old_lines = take_range(line, '-');
  if (!old_lines || !line.starts_with(' ')) return std::nullopt;
  line.remove_prefix(1);
  const auto new_lines = take_range(line, '+');
  // Text after the closing "@@" is ignored, so "@@ -10,3 +12,4 @@ main()" gives 3 and 4.
  if (!new_lines || !line.starts_with(" @@")) return std::nullopt;
  return Counts{*old_lines, *new_lines};
}

// "12c12", "3,5d2", "7a8,9" of a normal diff, alone on its line.
bool is_normal_command(std::string_view line) {
  std::size_t i = 0;
  const auto digits = [&] {
    const std::size_t start = i;
    while (i < line.size() && text::is_ascii_digit(line[i])) ++i;
    return i > start;
  };
  if (!digits()) return false;
  if (i < line.size() && line[i] == ',') {
    ++i;
    if (!digits()) return false;
  }
  if (i >= line.size() || (line[i] != 'a' && line[i] != 'c' && line[i] != 'd')) return false;
  ++i;
  if (!digits()) return false;
  if (i < line.size() && line[i] == ',') {
    ++i;
    if (!digits()) return false;
  }
  // The whole line must be used up, so "12c12 x" is no command.
  return i == line.size();
}

// "*** 1,3 ****" and "--- 1,4 ----" of a context diff.
bool is_context_range(std::string_view line, std::string_view mark, std::string_view end) {
  // The length test keeps mark and end from sharing a space: "*** ****" passes both prefix and
  // suffix tests, but its 8 bytes are fewer than 4 + 5, and the subtraction below would wrap
  // around.
  if (!line.starts_with(mark) || !line.ends_with(end) || line.size() <= mark.size() + end.size()) return false;
  const std::string_view range = line.substr(mark.size(), line.size() - mark.size() - end.size());
  return !range.empty() && range.find_first_not_of("0123456789,") == std::string_view::npos;
}

// "@@@ -a,b -c,d +e,f @@@" of a combined diff: the number of parents (one
// less than the "@" that open it), or 0 for any other line.
std::size_t combined_parents(std::string_view line) {
  std::size_t ats = 0;
  while (ats < line.size() && line[ats] == '@') ++ats;
  // Two "@" are left to the unified form; "@@@ " gives 2 parents.
  if (ats < 3 || ats >= line.size() || line[ats] != ' ') return 0;
  const std::string closing = " " + std::string(ats, '@');
  if (line.find(closing, ats) == std::string_view::npos || line.find(" -", ats) == std::string_view::npos) return 0;
  return ats - 1;
}

bool is_darcs_hunk(std::string_view line) { return line.starts_with("hunk ./") || line.starts_with("hunk \"./"); }

}  // namespace

HunkTracker::Line HunkTracker::next(std::string_view line) {
  if (mode_ != Mode::kNone) {
    if (const std::optional<Line> inside = continue_hunk(line)) return *inside;
    // The mode is cleared before the line is tried as a header, so a header directly after a
    // hunk's last line is still found.
    mode_ = Mode::kNone;
  }
  // A \ line after a hunk that used up its counts still belongs to it.
  if (line.starts_with("\\ ")) return Line::kBody;
  return open_hunk(line);
}

std::optional<HunkTracker::Line> HunkTracker::continue_hunk(std::string_view line) {
  switch (mode_) {
    case Mode::kUnified: return continue_unified(line);
    case Mode::kCombined:
      // Each parent has its column; a line of code has a space, "+" or "-" in every one.
      if (line.size() >= columns_ && line.substr(0, columns_).find_first_not_of(" +-") == std::string_view::npos) {
        return Line::kBody;
      }
      return std::nullopt;
    case Mode::kNormal:
      if (line.starts_with('<') || line.starts_with('>') || line == "---") return Line::kBody;
      return std::nullopt;
    case Mode::kContext:
      if (line.starts_with("  ") || line.starts_with("! ") || line.starts_with("+ ") || line.starts_with("- ")) {
        return Line::kBody;
      }
      // The new side's range comes in the middle of a context hunk, so it is reported as a header
      // while the mode stays.
      if (is_context_range(line, "--- ", " ----")) return Line::kHeader;
      return std::nullopt;
    case Mode::kDarcs:
      if (line.starts_with('+') || line.starts_with('-')) return Line::kBody;
      return std::nullopt;
    case Mode::kNone: return std::nullopt;
  }
  return std::nullopt;
}

// Counts decide before looks do: with old lines still due, a removed "-- x", shown as "--- x", is
// body and not a file header. After "@@ -1,2 +1,2 @@" the lines " a", "-b", "+c" take the counts
// from 2/2 to 1/1, 0/1 and 0/0, which closes the hunk. A line whose side is used up returns
// nullopt, and `next` then closes the hunk.
std::optional<HunkTracker::Line> HunkTracker::continue_unified(std::string_view line) {
  const char c = line.empty() ? ' ' : line.front();
  // An empty line inside a hunk is a context line whose single space was lost.
  if (c == '\\') return Line::kBody;
  if (c == ' ' && old_left_ > 0 && new_left_ > 0) {
    --old_left_;
    --new_left_;
  } else if (c == '-' && old_left_ > 0) {
    --old_left_;
  } else if (c == '+' && new_left_ > 0) {
    --new_left_;
  } else {
    return std::nullopt;
  }
  if (old_left_ == 0 && new_left_ == 0) mode_ = Mode::kNone;
  return Line::kBody;
}

HunkTracker::Line HunkTracker::open_hunk(std::string_view line) {
  if (const auto counts = unified_header(line)) {
    old_left_ = counts->old_lines;
    new_left_ = counts->new_lines;
    // A header with both counts zero has no body to wait for, so no hunk is opened.
    mode_ = old_left_ > 0 || new_left_ > 0 ? Mode::kUnified : Mode::kNone;
    return Line::kHeader;
  }
  if (const std::size_t parents = combined_parents(line); parents > 0) {
    mode_ = Mode::kCombined;
    // The columns equal the parents, so after "@@@" the first two bytes of a line are checked.
    columns_ = parents;
    return Line::kHeader;
  }
  if (is_normal_command(line)) {
    mode_ = Mode::kNormal;
    return Line::kHeader;
  }
  if (is_context_range(line, "*** ", " ****")) {
    mode_ = Mode::kContext;
    return Line::kHeader;
  }
  if (is_darcs_hunk(line)) {
    mode_ = Mode::kDarcs;
    return Line::kHeader;
  }
  return Line::kOther;
}

// The runs are views into `text`, which must outlive them. Joined in order they give back the
// whole text, line feeds included, and neighbours differ in their protected flag. Lines judged
// false, true, true, false give three runs; an empty text gives none.
std::vector<TextRun> split_at_hunks(std::string_view text) {
  std::vector<TextRun> runs;
  HunkTracker tracker;
  std::size_t run_start = 0;
  bool run_protected = false;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (end == std::string_view::npos) end = text.size();
    const bool protect = tracker.protects(text.substr(start, end - start));
    // On the first line `start` equals `run_start`, so a text that begins protected gets no empty
    // run in front.
    if (protect != run_protected && start > run_start) {
      runs.push_back({text.substr(run_start, start - run_start), run_protected});
      run_start = start;
    }
    run_protected = protect;
    start = next;
  }
  // The loop stores a run only when the flag changes, so the last one is added here.
  if (run_start < text.size()) runs.push_back({text.substr(run_start), run_protected});
  return runs;
}

}  // namespace brevitron::vcs_kit

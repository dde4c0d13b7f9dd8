#include "plugins/git_diff_plugin/git_diff_plugin.hpp"

#include "core/common/log.hpp"
#include "core/common/regex.hpp"
#include "core/common/thread_switches.hpp"
#include "core/compression/slice_profile.hpp"
#include "core/text/decimal.hpp"
#include "core/text/line_search.hpp"
#include "core/text/lines.hpp"
#include "core/text_slicer/slice.hpp"
#include "core/utils/roi.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <limits>
#include <optional>
#include <system_error>
#include <vector>

namespace brevitron {
namespace {

// Evidence weights: a "diff --git" line or a leading hunk header decides alone;
// the two file lines alone are no diff (any "---"/"+++" pair of notes has them).
constexpr float kGitHeaderWeight = 0.6F;
constexpr float kOldFileWeight = 0.2F;
constexpr float kNewFileWeight = 0.2F;
constexpr float kLeadingHunkWeight = 0.5F;
constexpr float kPlainUnifiedWeight = 0.5F;
constexpr float kThreshold = 0.4F;

// A count of a hunk header; one too large to be real reads as a count no body can meet.
std::uint64_t parse_count(std::string_view digits) {
  return text::take_decimal(digits).value_or(std::numeric_limits<std::uint64_t>::max());
}

void write_suppressed(std::string& out, std::uint64_t count) {
  fmt::format_to(std::back_inserter(out), "  ... {} context lines suppressed ...\n", count);
}

enum class BodyLine : std::uint8_t { kContext, kRemoved, kAdded, kNote };

struct HunkRange {
  std::uint64_t old_start = 0;
  std::uint64_t old_count = 0;
  std::uint64_t new_start = 0;
  std::uint64_t new_count = 0;
};

// The body of the hunk that starts at `lines[i]`, read by the header's counts:
// the kind of each line, or nothing when the lines do not add up to the counts
// (a cut or hand-edited diff), which is then copied as it is.
std::optional<std::vector<BodyLine>> read_body(const std::vector<std::string_view>& lines, std::size_t i,
                                               const HunkRange& range) {
  std::vector<BodyLine> kinds;
  std::uint64_t old_left = range.old_count;
  std::uint64_t new_left = range.new_count;
  for (; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    const char first = line.empty() ? ' ' : line.front();
    if (first == '\\' && !kinds.empty()) {
      kinds.push_back(BodyLine::kNote);
      continue;
    }
    if (old_left == 0 && new_left == 0) break;
    // Some tools strip the lone space of a blank context line: an empty line
    // inside the counts is context.
    if (first == ' ' && old_left > 0 && new_left > 0) {
      --old_left;
      --new_left;
      kinds.push_back(BodyLine::kContext);
    } else if (first == '-' && old_left > 0) {
      --old_left;
      kinds.push_back(BodyLine::kRemoved);
    } else if (first == '+' && new_left > 0) {
      --new_left;
      kinds.push_back(BodyLine::kAdded);
    } else {
      return std::nullopt;
    }
  }
  if (old_left != 0 || new_left != 0) return std::nullopt;
  return kinds;
}

bool is_change(BodyLine kind) { return kind == BodyLine::kRemoved || kind == BodyLine::kAdded; }
bool counts_old(BodyLine kind) { return kind == BodyLine::kContext || kind == BodyLine::kRemoved; }
bool counts_new(BodyLine kind) { return kind == BodyLine::kContext || kind == BodyLine::kAdded; }

// `context` is what the input wrote after the closing "@@" (the enclosing
// function, its leading blank included): it tells a reader where the change is.
void write_hunk_header(std::string& out, const HunkRange& range, std::string_view context) {
  fmt::format_to(std::back_inserter(out), "@@ -{},{} +{},{} @@{}\n", range.old_start, range.old_count,
                 range.new_start, range.new_count, context);
}

// A context line is kept when a change lies within `context_lines` context
// lines of it; a note goes with the line it describes.
std::vector<bool> mark_kept_lines(const std::vector<BodyLine>& kinds, std::uint64_t context_lines) {
  const std::size_t n = kinds.size();
  std::vector<bool> keep(n, false);
  const auto mark_around = [&](auto first, auto last, auto step) {
    std::uint64_t budget = 0;
    for (auto k = first; k != last; k += step) {
      const BodyLine kind = kinds[static_cast<std::size_t>(k)];
      if (is_change(kind)) {
        keep[static_cast<std::size_t>(k)] = true;
        budget = context_lines;
      } else if (kind == BodyLine::kContext && budget > 0) {
        keep[static_cast<std::size_t>(k)] = true;
        --budget;
      }
    }
  };
  mark_around(std::ptrdiff_t{0}, static_cast<std::ptrdiff_t>(n), std::ptrdiff_t{1});
  mark_around(static_cast<std::ptrdiff_t>(n) - 1, std::ptrdiff_t{-1}, std::ptrdiff_t{-1});
  for (std::size_t k = 1; k < n; ++k) {
    if (kinds[k] == BodyLine::kNote) keep[k] = keep[k - 1];
  }
  return keep;
}

// Writes the kept lines of a hunk body as pieces, each under a header its
// lines match, with a suppression marker for every dropped run between them.
class HunkPieceWriter {
 public:
  HunkPieceWriter(const std::vector<std::string_view>& lines, std::size_t body, const HunkRange& range,
                  std::string_view context, const std::vector<BodyLine>& kinds, const std::vector<bool>& keep,
                  bool mark_dropped, std::string& out)
      : lines_(lines), body_(body), kinds_(kinds), keep_(keep), out_(out), context_(context),
        old_line_(range.old_start), new_line_(range.new_start), mark_dropped_(mark_dropped) {}

  void write() {
    std::size_t k = 0;
    while (k < kinds_.size()) k = keep_[k] ? write_piece(k) : skip_dropped(k);
  }

 private:
  std::size_t skip_dropped(std::size_t k) {
    const std::size_t n = kinds_.size();
    std::uint64_t dropped = 0;
    for (; k < n && !keep_[k]; ++k) {
      if (kinds_[k] != BodyLine::kContext) continue;
      ++dropped;
      ++old_line_;
      ++new_line_;
    }
    if (mark_dropped_) write_suppressed(out_, dropped);
    return k;
  }

  std::size_t write_piece(std::size_t k) {
    const std::size_t n = kinds_.size();
    HunkRange piece{old_line_, 0, new_line_, 0};
    std::size_t end = k;
    for (; end < n && keep_[end]; ++end) {
      if (counts_old(kinds_[end])) ++piece.old_count;
      if (counts_new(kinds_[end])) ++piece.new_count;
    }
    // A side with no lines names the line before the hunk, as diff prints it.
    if (piece.old_count == 0 && piece.old_start > 0 && k > 0) --piece.old_start;
    if (piece.new_count == 0 && piece.new_start > 0 && k > 0) --piece.new_start;
    // The enclosing function is the one the input named for the hunk; a later
    // piece may lie in another, so only the first piece written says it.
    write_hunk_header(out_, piece, context_);
    context_ = {};
    for (; k < end; ++k) {
      out_.append(lines_[body_ + k]);
      out_.push_back('\n');
      if (counts_old(kinds_[k])) ++old_line_;
      if (counts_new(kinds_[k])) ++new_line_;
    }
    return end;
  }

  const std::vector<std::string_view>& lines_;
  std::size_t body_;
  const std::vector<BodyLine>& kinds_;
  const std::vector<bool>& keep_;
  std::string& out_;
  std::string_view context_;
  std::uint64_t old_line_;
  std::uint64_t new_line_;
  bool mark_dropped_;
};

// Writes the hunk whose header is `range` and whose body starts at
// `lines[i]`; returns the index of the line after it. Every kept line is the
// input's line byte for byte. A run of context longer than the kept lines
// around the changes is replaced by the suppression marker, and the hunk is
// split there: each piece gets a header of its own that its lines match.
std::size_t write_hunk(const std::vector<std::string_view>& lines, std::size_t i, const HunkRange& range,
                       std::string_view context, std::uint64_t context_lines, bool mark_dropped, std::string& out) {
  const auto kinds = read_body(lines, i, range);
  const bool has_change = kinds && std::any_of(kinds->begin(), kinds->end(), is_change);
  if (!has_change) {
    write_hunk_header(out, range, context);
    const std::size_t end = kinds ? i + kinds->size() : i;
    for (; i < end; ++i) {
      out.append(lines[i]);
      out.push_back('\n');
    }
    return i;
  }
  const std::vector<bool> keep = mark_kept_lines(*kinds, context_lines);
  HunkPieceWriter(lines, i, range, context, *kinds, keep, mark_dropped, out).write();
  return i + kinds->size();
}

bool is_extended_header_line(std::string_view line) {
  static constexpr std::string_view kOpenings[] = {
      "index ",       "old mode ",  "new mode ",          "deleted file mode ", "new file mode ",
      "copy from ",   "copy to ",   "rename from ",       "rename to ",         "similarity index ",
      "dissimilarity index "};
  return std::any_of(std::begin(kOpenings), std::end(kOpenings),
                     [&](std::string_view opening) { return line.starts_with(opening); });
}

// A "--- a/<old>" or "+++ b/<new>" line that names the path its "diff --git"
// header names; "/dev/null" or any other name is a fact of its own.
bool repeats_header_path(std::string_view line, std::string_view old_path, std::string_view new_path) {
  std::string_view rest = line.substr(4);
  if (rest.ends_with('\r')) rest.remove_suffix(1);
  if (line.starts_with("--- ")) return rest.starts_with("a/") && rest.substr(2) == old_path;
  return rest.starts_with("b/") && rest.substr(2) == new_path;
}

}  // namespace

const Regex& diff_header_re() {
  static const Regex& re = *new Regex(R"(^diff --git a/(?P<old>.*?) b/(?P<new>.*))");
  return re;
}

const Regex& hunk_header_re() {
  static const Regex& re = *new Regex(R"(^@@ -(?P<os>\d+),(?P<ol>\d+) \+(?P<ns>\d+),(?P<nl>\d+) @@)");
  return re;
}

namespace {

// A plain unified diff (diff -u, svn, hg without git headers): a "--- " line,
// a "+++ " line and a hunk header, in a row. Notes with a "---"/"+++" pair have
// no hunk header under them, so the three together are a diff and nothing else.
bool has_unified_file_header(std::string_view text) {
  static const Regex& re =
      *new Regex(R"((?m)^--- [^\n]*\n\+\+\+ [^\n]*\n@@ -\d+(?:,\d+)? \+\d+(?:,\d+)? @@)");
  return re.is_match(text);
}

}  // namespace

Detection GitDiffPlugin::detect(const Slice& slice) const {
  const std::string_view text = slice.text();
  float score = 0.0F;
  // The header counts at a line's head only (after a graph's rails under
  // "git log -p --graph"): code that quotes it ('"diff --git "' in a blame or
  // a printed file) is no diff.
  if (text::any_line_containing(text, "diff --git ", [](std::string_view line) {
        const std::size_t head = line.find_first_not_of("|*/\\ ");
        return head != std::string_view::npos && line.substr(head).starts_with("diff --git ");
      })) {
    score += kGitHeaderWeight;
  }
  if (text.contains("--- a/")) score += kOldFileWeight;
  if (text.contains("+++ b/")) score += kNewFileWeight;
  if (hunk_header_re().is_match(text)) score += kLeadingHunkWeight;
  // A plain unified diff weighs what a leading hunk does: enough to be read as
  // a diff, and less than a version-control module that knows its tool's diff.
  if (has_unified_file_header(text)) score = std::max(score, kPlainUnifiedWeight);
  return Detection{score > kThreshold, std::min(score, 1.0F)};
}

bool GitDiffPlugin::may_detect(const Slice& /*slice*/, const SliceProfile& profile) const {
  // Only a "diff --git" line or a hunk header (leading, or under a file pair) passes the threshold:
  // the two file lines together weigh exactly the threshold, which is no match.
  return profile.may_contain_any({"diff --git", "@@ -"});
}

std::string GitDiffPlugin::compact_diff(std::string_view text) const {
  // With the version-control AI-compact mode on, a reader is a model: what the
  // "diff --git" line already says is not written again (the blob ids of
  // "index", file lines that repeat its paths), and the split hunk headers
  // alone tell where context was left out.
  const bool fold_headers = current_thread_switches().ai_compact_mode;
  const std::vector<std::string_view> lines = text::lines(text, text::LineBreaks::kLf);
  std::string out;
  out.reserve(text.size() + 16);
  std::size_t i = 0;
  while (i < lines.size()) {
    const std::string_view line = lines[i];
    if (auto header = diff_header_re().captures(line)) {
      const std::string_view old_path = header->str("old");
      const std::string_view new_path = header->str("new");
      fmt::format_to(std::back_inserter(out), "diff --git a/{} b/{}\n", old_path, new_path);
      ++i;
      // The extended header lines come before the file lines: a file's mode,
      // its rename or copy and its blob ids; the ids alone tell a reader nothing.
      while (i < lines.size() && is_extended_header_line(lines[i])) {
        if (!fold_headers || !lines[i].starts_with("index ")) out.append(lines[i]).push_back('\n');
        ++i;
      }
      while (i < lines.size() && (lines[i].starts_with("--- ") || lines[i].starts_with("+++ "))) {
        if (!fold_headers || !repeats_header_path(lines[i], old_path, new_path)) out.append(lines[i]).push_back('\n');
        ++i;
      }
    } else if (auto hunk = hunk_header_re().captures(line)) {
      const HunkRange range{parse_count(hunk->str("os")), parse_count(hunk->str("ol")), parse_count(hunk->str("ns")),
                            parse_count(hunk->str("nl"))};
      i = write_hunk(lines, i + 1, range, line.substr(hunk->end()), context_lines_, !fold_headers, out);
    } else {
      out.append(line);
      out.push_back('\n');
      ++i;
    }
  }
  return out;
}

PluginResult GitDiffPlugin::compress(const Slice& slice, const DictionaryEngine& /*dict*/, DedupEngine& /*dedup*/,
                                     Arena& /*arena*/) const {
  const log::Span span("compress");
  return CompressResult::single_text(prefer_non_expanding(slice.text(), compact_diff(slice.text())), name());
}

}  // namespace brevitron

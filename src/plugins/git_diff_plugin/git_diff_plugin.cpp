#include "plugins/git_diff_plugin/git_diff_plugin.hpp"

#include "core/common/log.hpp"
#include "core/common/regex.hpp"
#include "core/compression/slice_profile.hpp"
#include "core/text/decimal.hpp"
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

bool contains(std::string_view text, std::string_view needle) { return text.find(needle) != std::string_view::npos; }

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

// Writes the hunk whose header is `range` and whose body starts at
// `lines[i]`; returns the index of the line after it. Every kept line is the
// input's line byte for byte. A run of context longer than the kept lines
// around the changes is replaced by the suppression marker, and the hunk is
// split there: each piece gets a header of its own that its lines match.
std::size_t write_hunk(const std::vector<std::string_view>& lines, std::size_t i, const HunkRange& range,
                       std::uint64_t context_lines, std::string& out) {
  const auto kinds = read_body(lines, i, range);
  const bool has_change = kinds && std::any_of(kinds->begin(), kinds->end(), [](BodyLine kind) {
                            return kind == BodyLine::kRemoved || kind == BodyLine::kAdded;
                          });
  if (!has_change) {
    fmt::format_to(std::back_inserter(out), "@@ -{},{} +{},{} @@\n", range.old_start, range.old_count,
                   range.new_start, range.new_count);
    const std::size_t end = kinds ? i + kinds->size() : i;
    for (; i < end; ++i) {
      out.append(lines[i]);
      out.push_back('\n');
    }
    return i;
  }
  const std::size_t n = kinds->size();
  // A context line is kept when a change lies within `context_lines` context
  // lines of it; a note goes with the line it describes.
  std::vector<bool> keep(n, false);
  const auto mark_around = [&](auto first, auto last, auto step) {
    std::uint64_t budget = 0;
    for (auto k = first; k != last; k += step) {
      const BodyLine kind = (*kinds)[static_cast<std::size_t>(k)];
      if (kind == BodyLine::kRemoved || kind == BodyLine::kAdded) {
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
    if ((*kinds)[k] == BodyLine::kNote) keep[k] = keep[k - 1];
  }

  std::uint64_t old_line = range.old_start;
  std::uint64_t new_line = range.new_start;
  std::size_t k = 0;
  while (k < n) {
    if (!keep[k]) {
      std::uint64_t dropped = 0;
      for (; k < n && !keep[k]; ++k) {
        if ((*kinds)[k] != BodyLine::kContext) continue;
        ++dropped;
        ++old_line;
        ++new_line;
      }
      write_suppressed(out, dropped);
      continue;
    }
    HunkRange piece{old_line, 0, new_line, 0};
    std::size_t end = k;
    for (; end < n && keep[end]; ++end) {
      const BodyLine kind = (*kinds)[end];
      if (kind == BodyLine::kContext || kind == BodyLine::kRemoved) ++piece.old_count;
      if (kind == BodyLine::kContext || kind == BodyLine::kAdded) ++piece.new_count;
    }
    // A side with no lines names the line before the hunk, as diff prints it.
    if (piece.old_count == 0 && piece.old_start > 0 && k > 0) --piece.old_start;
    if (piece.new_count == 0 && piece.new_start > 0 && k > 0) --piece.new_start;
    fmt::format_to(std::back_inserter(out), "@@ -{},{} +{},{} @@\n", piece.old_start, piece.old_count,
                   piece.new_start, piece.new_count);
    for (; k < end; ++k) {
      out.append(lines[i + k]);
      out.push_back('\n');
      const BodyLine kind = (*kinds)[k];
      if (kind == BodyLine::kContext || kind == BodyLine::kRemoved) ++old_line;
      if (kind == BodyLine::kContext || kind == BodyLine::kAdded) ++new_line;
    }
  }
  return i + n;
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
  if (contains(text, "diff --git")) score += kGitHeaderWeight;
  if (contains(text, "--- a/")) score += kOldFileWeight;
  if (contains(text, "+++ b/")) score += kNewFileWeight;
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
  const std::vector<std::string_view> lines = text::lines(text, text::LineBreaks::kLf);
  std::string out;
  out.reserve(text.size() + 16);
  std::size_t i = 0;
  while (i < lines.size()) {
    const std::string_view line = lines[i];
    if (auto header = diff_header_re().captures(line)) {
      fmt::format_to(std::back_inserter(out), "diff --git a/{} b/{}\n", header->str("old"), header->str("new"));
      ++i;
      while (i < lines.size() && lines[i].starts_with("index ")) {
        out.append(lines[i++]);
        out.push_back('\n');
      }
      while (i < lines.size() && (lines[i].starts_with("--- ") || lines[i].starts_with("+++ "))) {
        out.append(lines[i++]);
        out.push_back('\n');
      }
    } else if (auto hunk = hunk_header_re().captures(line)) {
      // What follows the closing "@@" (the enclosing function) is dropped.
      const HunkRange range{parse_count(hunk->str("os")), parse_count(hunk->str("ol")), parse_count(hunk->str("ns")),
                            parse_count(hunk->str("nl"))};
      i = write_hunk(lines, i + 1, range, context_lines_, out);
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

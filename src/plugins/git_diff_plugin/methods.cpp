#include "plugins/git_diff_plugin/types.hpp"

#include "core/common/log.hpp"
#include "core/common/regex.hpp"
#include "core/compression/slice_profile.hpp"
#include "core/text_slicer/slice.hpp"
#include "core/utils/mod.hpp"
#include "core/utils/roi.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <deque>
#include <iterator>
#include <vector>

namespace brevitron {
namespace {

// Evidence weights: a "diff --git" line or a leading hunk header decides alone;
// the two file lines alone are no diff (any "---"/"+++" pair of notes has them).
constexpr float kGitHeaderWeight = 0.6F;
constexpr float kOldFileWeight = 0.2F;
constexpr float kNewFileWeight = 0.2F;
constexpr float kLeadingHunkWeight = 0.5F;
constexpr float kThreshold = 0.4F;

bool contains(std::string_view text, std::string_view needle) { return text.find(needle) != std::string_view::npos; }

bool is_changed(std::string_view line) { return !line.empty() && (line.front() == '+' || line.front() == '-'); }
bool is_context(std::string_view line) { return !line.empty() && line.front() == ' '; }

// A context line keeps its text behind two spaces, so it stays apart from the changes.
void write_context(std::string& out, std::string_view line) {
  out += "  ";
  out.append(line.substr(1));
  out.push_back('\n');
}

void write_suppressed(std::string& out, std::uint64_t count) {
  fmt::format_to(std::back_inserter(out), "  ... {} context lines suppressed ...\n", count);
}

// Writes the body of the hunk that starts at `lines[i]`; returns the index of the line that ended it.
std::size_t write_hunk_body(const std::vector<std::string_view>& lines, std::size_t i, std::uint64_t context_lines,
                            std::string& out) {
  std::deque<std::string_view> held;
  std::uint64_t suppressed = 0;
  std::uint64_t after_budget = 0;
  for (; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    if (line.starts_with("diff --git") || hunk_header_re().is_match(line)) break;
    if (is_context(line)) {
      if (after_budget > 0) {
        write_context(out, line);
        --after_budget;
        continue;
      }
      held.push_back(line);
      if (held.size() > context_lines) {
        held.pop_front();
        ++suppressed;
      }
    } else if (is_changed(line)) {
      if (suppressed > 0) write_suppressed(out, suppressed);
      suppressed = 0;
      for (std::string_view kept : held) write_context(out, kept);
      held.clear();
      out.append(line);
      out.push_back('\n');
      after_budget = context_lines;
    } else {
      // Notes such as "\ No newline at end of file" and empty lines pass as they are.
      out.append(line);
      out.push_back('\n');
    }
  }
  if (suppressed > 0) write_suppressed(out, suppressed);
  for (std::string_view kept : held) write_context(out, kept);
  return i;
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

Detection GitDiffPlugin::detect(const Slice& slice) const {
  const std::string_view text = slice.text();
  float score = 0.0F;
  if (contains(text, "diff --git")) score += kGitHeaderWeight;
  if (contains(text, "--- a/")) score += kOldFileWeight;
  if (contains(text, "+++ b/")) score += kNewFileWeight;
  if (hunk_header_re().is_match(text)) score += kLeadingHunkWeight;
  return Detection{score > kThreshold, std::min(score, 1.0F)};
}

bool GitDiffPlugin::may_detect(const Slice& /*slice*/, const SliceProfile& profile) const {
  // Only a "diff --git" line or a leading hunk header passes the threshold:
  // the two file lines together weigh exactly the threshold, which is no match.
  return profile.may_contain_any({"diff --git", "@@ -"});
}

std::string GitDiffPlugin::compact_diff(std::string_view text) const {
  const std::vector<std::string_view> lines = text::lines(text);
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
      fmt::format_to(std::back_inserter(out), "@@ -{},{} +{},{} @@\n", hunk->str("os"), hunk->str("ol"),
                     hunk->str("ns"), hunk->str("nl"));
      i = write_hunk_body(lines, i + 1, context_lines_, out);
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

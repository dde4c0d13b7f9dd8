#include "plugins/cloudformation_plugin/cloudformation_plugin.hpp"

#include "core/common/aho_corasick.hpp"
#include "core/common/log.hpp"
#include "core/common/regex.hpp"
#include "core/compression/slice_profile.hpp"
#include "core/content_analyzer/run_ends.hpp"
#include "core/text/ascii.hpp"
#include "core/text/lines.hpp"
#include "core/text/whitespace.hpp"
#include "core/text_slicer/slice.hpp"
#include "plugins/infra_tools_common/line_compaction.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <optional>
#include <vector>

namespace brevitron {
namespace cloudformation {
namespace {

using infra_tools_common::compact_spaces;

// A long stack keeps its first events in full; later failures still come
// through the alert lines.
constexpr std::size_t kMaxBodyLines = 80;
constexpr std::size_t kMaxAlertLines = 8;
constexpr std::size_t kMaxListingLines = 80;

// Not anchored: the status may follow a timestamp or a table column.
// A start inside a status word never matches where the word's first letter
// did not (both reach the same end), so the search skips to the word's end
// instead of trying every letter of a long run; the tail after the blanks
// cannot fail in part, so it is not backtracked into.
const Regex& status_re() {
  static const Regex& re = *new Regex(R"((?i)(?:\G|(?<![A-Z0-9]))([A-Z0-9]+_[A-Z0-9_]+)(*SKIP)(?>\s+([A-Za-z0-9-]+)?\s*)(.*)$)");
  return re;
}

bool is_table_border(std::string_view line) {
  return std::all_of(line.begin(), line.end(), [](char c) { return c == '|' || c == '-'; });
}

}  // namespace

std::string compact_cloudformation(std::string_view text) {
  const log::Span span("compact_cloudformation");
  std::vector<std::string> out;
  infra_tools_common::push_anchor(out, text);
  const std::vector<std::string_view> lines = text::lines(text, text::LineBreaks::kLf);
  std::optional<std::string_view> skip;
  for (std::string_view line : lines) {
    if (!text::trim(line).empty()) {
      skip = line;
      break;
    }
  }

  std::map<std::string, std::uint64_t> status_counts;
  std::vector<std::string> body;
  std::vector<std::string> alerts;
  for (std::string_view raw : lines) {
    const std::string_view line = text::trim(raw);
    if (line.empty() || line == skip || is_table_border(line)) continue;
    const std::optional<Captures> caps = status_re().captures(line);
    if (!caps) {
      if (infra_tools_common::is_error_line(line)) {
        alerts.emplace_back(line);
      } else {
        body.push_back(compact_spaces(line));
      }
      continue;
    }
    const std::string status = text::to_ascii_upper(caps->str(1));
    ++status_counts[status];
    body.push_back(compact_spaces(line));
    if (status.find("FAILED") != std::string::npos || status.find("ROLLBACK") != std::string::npos) {
      alerts.push_back(compact_spaces(line));
    }
  }

  if (!status_counts.empty()) {
    std::string events = "EVENTS:";
    for (const auto& [status, count] : status_counts) fmt::format_to(std::back_inserter(events), " {}={}", status, count);
    out.push_back(std::move(events));
  }
  for (std::size_t i = 0; i < body.size() && i < kMaxBodyLines; ++i) out.push_back(std::move(body[i]));
  for (std::size_t i = 0; i < alerts.size() && i < kMaxAlertLines; ++i) {
    if (std::find(out.begin(), out.end(), alerts[i]) == out.end()) out.push_back(std::move(alerts[i]));
  }
  if (out.size() < 2) {
    std::size_t listed = 0;
    for (std::string_view line : lines) {
      if (listed == kMaxListingLines) break;
      if (text::trim(line).empty()) continue;
      out.push_back(compact_spaces(line));
      ++listed;
    }
  }
  return infra_tools_common::fallback_if_anchor_only(std::move(out), text);
}

// A match line of `grep -n` over files, "./modules/stack.py:42:text": a
// file name without blanks, its line number, then the matched line.
bool is_grep_match_line(std::string_view line) {
  const std::size_t colon = line.find(':');
  if (colon == 0 || colon == std::string_view::npos) return false;
  if (line.substr(0, colon).find_first_of(" \t") != std::string_view::npos) return false;
  std::size_t at = colon + 1;
  while (at < line.size() && text::is_ascii_digit(line[at])) ++at;
  return at > colon + 1 && at < line.size() && line[at] == ':';
}

// Whether most of the first lines of a text are grep matches: a search over
// a source tree names CloudFormation in file names and code, and is no stack's events.
bool is_grep_listing(std::string_view text) {
  constexpr std::size_t kSampleLines = 20;
  std::size_t lines = 0;
  std::size_t matches = 0;
  text::for_each_head_line(text, text::LineBreaks::kLf, kSampleLines, [&](std::string_view line) {
    if (text::trim(line).empty()) return;
    ++lines;
    if (is_grep_match_line(line)) ++matches;
  });
  return lines > 0 && matches * 2 > lines;
}

}  // namespace cloudformation

Detection CloudFormationPlugin::detect(const Slice& slice) const {
  // ASCII case ignored, as on a lower-cased copy of the text.
  // The service's name alone is in any text about it (a changelog, a
  // template, a document listing AWS modules), which this plugin would reduce
  // to event counts: the command, the stack's own resource type or a stack
  // status is needed.
  static const AhoCorasick& markers =
      *new AhoCorasick({"aws cloudformation", "aws::cloudformation::stack", "create_in_progress", "update_rollback"},
                       /*ascii_case_insensitive=*/true);
  // The same confidence whether or not the text matched; only the flag tells.
  constexpr float kConfidence = 0.9F;
  // A template, or any YAML document that names a stack's resource type, is
  // its reader's: reduced to event counts, its values would be lost.
  // The command is typed in lower case ("aws cloudformation describe-stack-events"):
  // "AWS CloudFormation" is the service's name, as a package list or a
  // document writes it.
  const std::string_view text = slice.text();
  bool marked = false;
  for (std::size_t from = 0; !marked && from < text.size();) {
    const std::optional<PatternMatch> match = markers.find(text, from);
    if (!match) break;
    const std::string_view found = text.substr(match->start, match->end - match->start);
    constexpr std::string_view kCommand = "aws cloudformation";
    marked = text::to_ascii_lower(found) != kCommand ||
             (found == kCommand && (match->end == text.size() || text[match->end] == ' '));
    from = match->start + 1;
  }
  return Detection{marked && !cloudformation::is_grep_listing(slice.text()) &&
                       !has_yaml_document_shape(slice.text()),
                   kConfidence};
}

bool CloudFormationPlugin::may_detect(const Slice& /*slice*/, const SliceProfile& profile) const {
  // The detector's markers, which it finds in any ASCII case, looked up only
  // where a byte they hold occurs.
  return ((profile.has_byte('f') || profile.has_byte('F')) &&
          profile.may_contain_any({"aws cloudformation", "aws::cloudformation::stack"})) ||
         (profile.has_byte('_') && profile.may_contain_any({"create_in_progress", "update_rollback"}));
}

PluginResult CloudFormationPlugin::compress(const Slice& slice, const DictionaryEngine& /*dict*/,
                                            DedupEngine& /*dedup*/, Arena& /*arena*/) const {
  return CompressResult::single_text(
      infra_tools_common::compact_tool_output(slice.text(), cloudformation::compact_cloudformation), name());
}

}  // namespace brevitron

#include "plugins/bazel_plugin/bazel_plugin.hpp"

#include "core/common/aho_corasick.hpp"
#include "core/compression/slice_profile.hpp"
#include "core/text/ascii.hpp"
#include "core/text/lines.hpp"
#include "core/text/unicode.hpp"
#include "core/text/utf8.hpp"
#include "core/text/whitespace.hpp"
#include "core/text_slicer/slice.hpp"
#include "plugins/infra_tools_common/line_compaction.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <vector>

namespace brevitron {
namespace {

namespace common = infra_tools_common;

bool contains(std::string_view text, std::string_view needle) { return text.find(needle) != std::string_view::npos; }

// The phrases that mark a Bazel run, in any ASCII letter case: one pass over
// the slice, with no lower-cased copy of it.
const AhoCorasick& detect_phrases() {
  static const AhoCorasick& matcher =
      *new AhoCorasick({"bazel build", "bazel test", "info: analyzed", "build completed"}, /*ascii_case_insensitive=*/true);
  return matcher;
}

// The rest of the first trimmed line that starts with `prefix`.
std::optional<std::string_view> value_after(const std::vector<std::string_view>& lines, std::string_view prefix) {
  for (const std::string_view line : lines) {
    const std::string_view trimmed = text::trim(line);
    if (trimmed.starts_with(prefix)) return trimmed.substr(prefix.size());
  }
  return std::nullopt;
}

bool starts_with_space(std::string_view line) {
  if (line.empty()) return false;
  std::size_t pos = 0;
  return text::is_unicode_whitespace(text::decode_at(line, pos));
}

bool is_target_line(std::string_view trimmed) {
  return trimmed.starts_with("Target ") && (contains(trimmed, " up-to-date") || trimmed.ends_with(" built"));
}

// The banner Bazel prints above a test's log, and the rule of "=" under it.
constexpr std::string_view kTestOutputHead = "==================== Test output for ";
constexpr std::size_t kMinRuleBytes = 20;

bool is_rule_line(std::string_view trimmed) {
  return trimmed.size() >= kMinRuleBytes && trimmed.find_first_not_of('=') == std::string_view::npos;
}

bool is_verdict_line(std::string_view trimmed) {
  return trimmed.starts_with("//") && (contains(trimmed, " PASSED ") || contains(trimmed, " FAILED ") ||
                                       trimmed.ends_with(" PASSED") || trimmed.ends_with(" FAILED"));
}

// "executed 4 out of 6 tests: ..." (lower-cased).
bool is_test_count_line(std::string_view lower) {
  if (!lower.starts_with("executed ")) return false;
  const std::size_t out_of = lower.find(" out of ");
  return out_of != std::string_view::npos && lower.find(" test", out_of) != std::string_view::npos;
}

// The notices and verdicts worth keeping; `after_target` carries whether the
// previous kept line announced a target, whose indented output paths follow it.
void keep_signal_lines(const std::vector<std::string_view>& lines, std::vector<std::string>& out) {
  bool after_target = false;
  bool in_test_output = false;
  for (const std::string_view line : lines) {
    const std::string_view trimmed = text::trim(line);
    // A failing test's own output (--test_output=errors) holds its place and reason: kept whole, as printed.
    if (in_test_output) {
      out.emplace_back(text::trim_end(line));
      in_test_output = !is_rule_line(trimmed);
      continue;
    }
    if (trimmed.starts_with(kTestOutputHead)) {
      out.emplace_back(trimmed);
      in_test_output = true;
      continue;
    }
    if (trimmed.starts_with("FAIL: //")) {
      out.push_back(common::compact_spaces(trimmed));
      continue;
    }
    if (trimmed.empty()) {
      after_target = false;
      continue;
    }
    const std::string lower = text::to_ascii_lower(trimmed);
    if (is_target_line(trimmed)) {
      out.push_back(common::compact_spaces(trimmed));
      after_target = true;
      continue;
    }
    if (after_target && !lower.starts_with("info:")) {
      if (starts_with_space(line)) out.push_back(common::compact_spaces(trimmed));
      continue;
    }
    after_target = false;
    if (text::starts_with_any(lower, {"info: analyzed", "info: found", "info: elapsed time", "info: build completed",
                                "info: build did not complete"})) {
      out.push_back(common::compact_spaces(trimmed));
      continue;
    }
    // The run's test count ("Executed 4 out of 6 tests: ...") and its
    // failed verdict ("FAILED: Build did NOT complete successfully").
    if (is_test_count_line(lower) || lower.starts_with("failed: build did not complete")) {
      out.push_back(common::compact_spaces(trimmed));
      continue;
    }
    if (contains(lower, "processes:") || contains(lower, "undefined:") ||
        text::starts_with_any(lower, {"build label:", "build target:"}) || is_verdict_line(trimmed) ||
        common::is_error_line(trimmed)) {
      out.push_back(common::compact_spaces(trimmed));
    }
  }
}

}  // namespace

Detection BazelPlugin::detect(const Slice& slice) const {
  return Detection{detect_phrases().contains_any(slice.text()), 0.9F};
}

bool BazelPlugin::may_detect(const Slice& /*slice*/, const SliceProfile& profile) const {
  // The detector's phrases, which it finds in any ASCII case, looked up only
  // where a byte they hold occurs ("bazel " stands for both commands).
  return ((profile.has_byte('z') || profile.has_byte('Z')) && profile.may_contain_any({"bazel ", "info: analyzed"})) ||
         profile.may_contain("build completed");
}

std::string BazelPlugin::compact_bazel(std::string_view text) {
  std::vector<std::string> out;
  common::push_anchor(out, text);
  const std::string lower = text::to_ascii_lower(text);
  const std::vector<std::string_view> lines = text::lines(text, text::LineBreaks::kLf);

  if (contains(lower, "bazel version")) {
    if (const std::optional<std::string_view> label = value_after(lines, "Build label: ")) {
      if (const std::optional<std::string_view> target = value_after(lines, "Build target: ")) {
        out.push_back(fmt::format("VER {} target={}", *label, *target));
      } else {
        out.push_back(fmt::format("VER {}", *label));
      }
      return common::fallback_if_anchor_only(std::move(out), text);
    }
  }
  if (contains(lower, "bazel query")) {
    std::vector<std::string_view> targets;
    for (const std::string_view line : lines) {
      const std::string_view trimmed = text::trim(line);
      if (trimmed.size() >= 2 && trimmed.starts_with("//")) targets.push_back(trimmed);
    }
    if (!targets.empty()) {
      out.push_back(fmt::format("TARGETS[{}]: {}", targets.size(), fmt::join(targets, ", ")));
      return common::fallback_if_anchor_only(std::move(out), text);
    }
  }

  keep_signal_lines(lines, out);

  if (out.size() < 2) {
    if (contains(lower, "bazel query")) {
      const auto count = std::count_if(lines.begin(), lines.end(), [](std::string_view l) {
        return l.size() >= 2 && l.starts_with("//");
      });
      out.push_back(fmt::format("TARGETS: {}", count));
    } else {
      // A sync or clean run that printed nothing worth keeping comes back as it is: what it did is not read from
      // the command alone.
      const auto label = std::find_if(lines.begin(), lines.end(), [](std::string_view l) {
        return l.size() >= 12 && l.starts_with("Build label:");
      });
      if (label != lines.end()) out.emplace_back(*label);
    }
  }
  return common::fallback_if_anchor_only(std::move(out), text);
}

PluginResult BazelPlugin::compress(const Slice& slice, const DictionaryEngine& /*dict*/, DedupEngine& /*dedup*/,
                                   Arena& /*arena*/) const {
  // Another command's output after a prompt is not Bazel's and comes back as written.
  static const AhoCorasick& own_words =
      *new AhoCorasick({"bazel", "info: analyzed", "build completed"}, /*ascii_case_insensitive=*/true);
  const auto is_bazel_part = [](std::string_view part) { return own_words.contains_any(part); };
  return CompressResult::single_text(common::compact_tool_output(slice.text(),
                                                                 [&](std::string_view text) {
                                                                   return common::compact_own_parts(
                                                                       text, is_bazel_part, compact_bazel);
                                                                 }),
                                     name());
}

}  // namespace brevitron

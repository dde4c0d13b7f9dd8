#include "plugins/pulumi_plugin/pulumi_plugin.hpp"

#include "core/common/aho_corasick.hpp"
#include "core/common/log.hpp"
#include "core/common/regex.hpp"
#include "core/compression/slice_profile.hpp"
#include "core/content_analyzer/run_ends.hpp"
#include "core/dictionary/dictionary_engine.hpp"
#include "core/text/ascii.hpp"
#include "core/text/lines.hpp"
#include "core/text/whitespace.hpp"
#include "core/text_slicer/slice.hpp"
#include "plugins/infra_tools_common/line_compaction.hpp"

#include <fmt/format.h>

#include <map>
#include <optional>
#include <vector>

namespace brevitron {
namespace pulumi {
namespace {

using infra_tools_common::compact_spaces;

const Regex& resource_step_re() {
  static const Regex& re = *new Regex(R"(^\s*([+\-~])\s+([\w./-]+:[\w:./-]+)\s+([\w./-]+))");
  return re;
}

// A count under "Resources:": an optional sign, a number and a word.
const Regex& summary_count_re() {
  static const Regex& re = *new Regex(R"(^[+~-]?\s*\d+ [a-z])");
  return re;
}

bool contains(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }

// The one-liner of output without steps or "Resources:" lines.
std::optional<std::string> one_liner(std::string_view text) {
  const std::string lower = text::to_ascii_lower(text);
  const std::vector<std::string_view> lines = text::lines(text, text::LineBreaks::kLf);
  if (contains(lower, "unchanged")) {
    for (std::string_view line : lines) {
      if (contains(text::trim(line), "unchanged")) return compact_spaces(line);
    }
    return std::nullopt;
  }
  if (contains(lower, "current stack outputs")) {
    std::size_t outputs = 0;
    for (std::string_view line : lines) outputs += contains(text::trim_start(line), " : ") ? 1 : 0;
    return fmt::format("OUTPUTS: {}", outputs);
  }
  if (contains(lower, "successfully installed plugin")) {
    for (std::string_view line : lines) {
      if (contains(line, "Successfully installed")) return compact_spaces(line);
    }
    return std::nullopt;
  }
  for (std::string_view line : lines) {
    if (line.starts_with('v')) return std::string(line);
  }
  return std::nullopt;
}

}  // namespace

std::string compact_pulumi(std::string_view text, DictionaryManager* manager) {
  const log::Span span("compact_pulumi");
  std::vector<std::string> out;
  infra_tools_common::push_anchor(out, text);
  std::vector<std::string> steps;
  std::map<char, std::uint64_t> counts;
  // Set by a "Resources:" line: the indented counts under it are the run's
  // outcome ("+ 8 created", "15 changes. 14 unchanged") and stay.
  bool in_summary = false;
  for (std::string_view raw : text::lines(text, text::LineBreaks::kLf)) {
    const std::string_view line = text::trim(raw);
    if (in_summary && raw.size() > line.size() && summary_count_re().is_match(line)) {
      out.push_back(compact_spaces(line));
      continue;
    }
    in_summary = line.starts_with("Resources:");
    if (std::optional<Captures> caps = resource_step_re().captures(line)) {
      const std::string_view sign = caps->str(1);
      const char code = sign == "+" ? 'A' : sign == "~" ? 'M' : 'D';
      ++counts[code];
      std::string resource = fmt::format("{} {}", caps->str(2), caps->str(3));
      if (manager != nullptr) resource = to_readable_path_token(*manager, resource);
      steps.push_back(fmt::format("{} {}", code, resource));
    } else if (line.starts_with("Resources:")) {
      out.push_back(compact_spaces(line));
    } else if (infra_tools_common::is_error_line(line)) {
      out.emplace_back(line);
    }
  }
  if (!counts.empty()) out.push_back(fmt::format("OPS: +{} ~{} -{}", counts['A'], counts['M'], counts['D']));
  for (std::string& step : steps) out.push_back(std::move(step));
  if (out.size() < 2) {
    if (std::optional<std::string> line = one_liner(text)) out.push_back(std::move(*line));
  }
  return infra_tools_common::fallback_if_anchor_only(std::move(out), text);
}

}  // namespace pulumi

namespace {

// The change summary, a paragraph of its own after the resource table:
// "Resources:" and under it "+ 9 to create", "~ 7 to update" ...
const Regex& resource_summary_re() {
  static const Regex& re = *new Regex(
      R"((?m)^Resources:[ \t]*\r?\n(?:[ \t]+\S.*\n)*?[ \t]+[+~-]?[ \t]*\d+ (?:to create|to update|to delete|to replace|unchanged)\b)");
  return re;
}

}  // namespace

Detection PulumiPlugin::detect(const Slice& slice) const {
  // ASCII case ignored, as on a lower-cased copy of the text. The link to the
  // run in the service's console is a paragraph of its own after the head.
  static const AhoCorasick& markers =
      *new AhoCorasick({"previewing update", "pulumi:pulumi:stack", "pulumi up", "https://app.pulumi.com/"},
                       /*ascii_case_insensitive=*/true);
  // The head line "Updating (dev)" counts only where a line starts with it:
  // prose says "before updating (see #857)" anywhere.
  static const AhoCorasick& head_line = *new AhoCorasick({"\nupdating ("}, /*ascii_case_insensitive=*/true);
  // The same confidence whether or not the text matched; only the flag tells.
  constexpr float kConfidence = 0.9F;
  const std::string_view text = slice.text();
  constexpr std::string_view kHead = "updating (";
  const bool opens_update =
      text::ascii_iequals(text.substr(0, kHead.size()), kHead) || head_line.contains_any(text);
  const bool summary = text.find("Resources:") != std::string_view::npos && resource_summary_re().is_match(text);
  // A YAML document that names Pulumi (a project file, a workflow that runs
  // it) is its reader's, not an update's output.
  return Detection{(markers.contains_any(text) || opens_update || summary) && !has_yaml_document_shape(text),
                   kConfidence};
}

bool PulumiPlugin::may_detect(const Slice& /*slice*/, const SliceProfile& profile) const {
  // The markers detection looks for, in any ASCII letter case, and the
  // summary's heading.
  return profile.may_contain_any(
      {"previewing update", "updating (", "pulumi:pulumi:stack", "pulumi up", "https://app.pulumi.com/", "Resources:"});
}

PluginResult PulumiPlugin::compress(const Slice& slice, const DictionaryEngine& dict, DedupEngine& /*dedup*/,
                                    Arena& /*arena*/) const {
  DictionaryManager* manager = dict.manager();
  return CompressResult::single_text(
      infra_tools_common::compact_tool_output(
          slice.text(), [manager](std::string_view text) { return pulumi::compact_pulumi(text, manager); }),
      name());
}

}  // namespace brevitron

#include "plugins/helm_plugin/helm_plugin.hpp"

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
#include <fmt/ranges.h>

#include <array>
#include <optional>
#include <set>
#include <span>
#include <vector>

namespace brevitron {
namespace helm {
namespace {

using infra_tools_common::compact_spaces;

constexpr std::array<std::string_view, 9> kReleaseFacts = {
    "NAME:", "LAST DEPLOYED:", "NAMESPACE:", "STATUS:", "REVISION:",
    "TEST SUITE:", "Last Started:", "Last Completed:", "Phase:",
};
constexpr std::array<std::string_view, 4> kResourceKinds = {"deployment/", "service/", "configmap/", "secret/"};

bool contains(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }

std::size_t count_occurrences(std::string_view text, std::string_view word) {
  std::size_t count = 0;
  for (std::size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + word.size())) {
    ++count;
  }
  return count;
}

std::optional<std::string> first_line_containing(std::string_view text, std::string_view word) {
  for (std::string_view line : text::lines(text, text::LineBreaks::kLf)) {
    if (contains(line, word)) return compact_spaces(line);
  }
  return std::nullopt;
}

// Helm's warnings ("coalesce.go:286: warning: cannot overwrite table ...",
// "WARNING: Kubernetes configuration file is group-readable") tell the reader
// why the release may not hold what the values said: kept like errors.
bool is_warning_line(std::string_view line) {
  static const AhoCorasick& words = *new AhoCorasick({"warning:"}, /*ascii_case_insensitive=*/true);
  return words.contains_any(line);
}

// The one line that tells what output without release facts or resources did.
std::optional<std::string> one_liner(std::string_view text) {
  const std::string lower = text::to_ascii_lower(text);
  if (contains(lower, "rollback was a success")) return "ROLLBACK: success";
  if (contains(lower, "update complete")) {
    return fmt::format("REPO_UPDATE: repos={}", count_occurrences(text, "Successfully got an update"));
  }
  if (contains(lower, "saving ") && contains(lower, "charts")) {
    return fmt::format("DEPS: downloads={}", count_occurrences(text, "Downloading "));
  }
  if (contains(lower, "uninstalled")) return first_line_containing(text, "uninstalled");
  return first_line_containing(text, "Version:");
}

}  // namespace

bool opens_line(std::string_view text, std::size_t at) {
  std::size_t begin = at;
  while (begin > 0 && text[begin - 1] != '\n') --begin;
  std::string_view before = text::trim(text.substr(begin, at - begin));
  // A shell's prompt ("$", "#", "+" of a traced script, "user@host:~$").
  if (!before.empty() && (before.back() == '$' || before.back() == '#' || before.back() == '+' || before.back() == '>')) {
    before.remove_suffix(1);
    return before.empty() || before.find(' ') == std::string_view::npos;
  }
  return before.empty();
}

std::string compact_helm(std::string_view text) {
  const log::Span span("compact_helm");
  std::vector<std::string> out;
  infra_tools_common::push_anchor(out, text);
  std::vector<std::string> facts;
  std::set<std::string, std::less<>> resources;
  for (std::string_view raw : text::lines(text, text::LineBreaks::kLf)) {
    const std::string_view line = text::trim(raw);
    if (text::starts_with_any(line, kReleaseFacts)) {
      facts.push_back(compact_spaces(line));
    } else if (text::starts_with_any(line, kResourceKinds)) {
      resources.emplace(text::split_whitespace(line).front());
    } else if (infra_tools_common::is_error_line(line) || is_warning_line(line)) {
      facts.emplace_back(line);
    }
  }
  if (!facts.empty()) out.push_back(fmt::format("{}", fmt::join(facts, " | ")));
  if (!resources.empty()) out.push_back(fmt::format("RES: {}", fmt::join(resources, ",")));
  if (out.size() <= 1) {
    if (std::optional<std::string> line = one_liner(text)) out.push_back(std::move(*line));
  }
  return infra_tools_common::fallback_if_anchor_only(std::move(out), text);
}

}  // namespace helm

Detection HelmPlugin::detect(const Slice& slice) const {
  // ASCII case ignored, as on a lower-cased copy of the text.
  static const AhoCorasick& markers =
      *new AhoCorasick({"helm install", "helm upgrade", "last deployed:", "release \"", "helm history", "helm rollback",
                        "helm status"},
                       /*ascii_case_insensitive=*/true);
  // A release's history is a table of its own, its header Helm's.
  static const Regex& history_header =
      *new Regex(R"((?m)^REVISION\s+UPDATED\s+STATUS\s+CHART\s+APP VERSION\s+DESCRIPTION\s*$)");
  // The same confidence whether or not the text matched; only the flag tells.
  constexpr float kConfidence = 0.9F;
  const std::string_view text = slice.text();
  const bool history = text.find("APP VERSION") != std::string_view::npos && history_header.is_match(text);
  // A marker counts where it opens a line (after a prompt or a blank), as
  // Helm's commands and its own lines do: prose that mentions "helm install"
  // (a changelog, a README) is no output of Helm's.
  bool marked = false;
  for (std::optional<PatternMatch> hit = markers.find(text); hit && !marked; hit = markers.find(text, hit->end)) {
    marked = helm::opens_line(text, hit->start);
  }
  // A YAML document whose scripts run Helm (a workflow, a chart's values) is its reader's.
  return Detection{(marked || history) && !has_yaml_document_shape(text), kConfidence};
}

bool HelmPlugin::may_detect(const Slice& /*slice*/, const SliceProfile& profile) const {
  // The detector's markers, which it finds in any ASCII case, looked up only
  // where a byte they hold occurs ("helm " stands for both commands).
  return profile.may_contain("helm ") || (profile.has_byte(':') && profile.may_contain("last deployed:")) ||
         (profile.has_byte('"') && profile.may_contain("release \"")) || profile.may_contain("APP VERSION");
}

PluginResult HelmPlugin::compress(const Slice& slice, const DictionaryEngine& /*dict*/, DedupEngine& /*dedup*/,
                                  Arena& /*arena*/) const {
  return CompressResult::single_text(infra_tools_common::compact_tool_output(slice.text(), helm::compact_helm),
                                     name());
}

}  // namespace brevitron

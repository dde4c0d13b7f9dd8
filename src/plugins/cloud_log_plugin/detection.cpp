#include "plugins/cloud_log_plugin/detection.hpp"

#include "core/common/aho_corasick.hpp"
#include "core/text_slicer/slice.hpp"
#include "core/utils/mod.hpp"
#include "plugins/cloud_log_plugin/records.hpp"
#include "plugins/cloud_log_plugin/tabular.hpp"
#include "plugins/cloud_log_plugin/types.hpp"

#include <algorithm>
#include <optional>
#include <string>

namespace brevitron::cloud_log {
namespace {

constexpr float kCommandScore = 0.45F;
constexpr float kStructuredScore = 0.45F;
constexpr float kTableScore = 0.35F;
constexpr float kCsvScore = 0.35F;
constexpr float kParseRatioWeight = 0.5F;

// Whole-text marker scans run in one pass each, however many markers a list holds.
const AhoCorasick& command_markers() {
  static const AhoCorasick& m = *new AhoCorasick({"aws logs tail", "gcloud logging", "az monitor", "aliyun",
                                                  "oci logging", "tccli cls", "hcloud lts", "wrangler tail"});
  return m;
}

const AhoCorasick& structured_markers() {
  static const AhoCorasick& m = *new AhoCorasick(
      {"\"textPayload\"", "\"jsonPayload\"", "\"httpRequest\"", "\"logGroup\"", "\"logStream\"", "\"logStreamName\"",
       "\"TimeGenerated\"", "\"@message\"", "__time__", "\"timeLocal\"", "\"logContent\"", "\"rayID\"", "\"RayID\""});
  return m;
}

const AhoCorasick& pipe_table_markers() {
  static const AhoCorasick& m = *new AhoCorasick({"| timestamp", "| TimeGenerated", "| @timestamp", "| datetime"});
  return m;
}

const AhoCorasick& csv_markers() {
  static const AhoCorasick& m = *new AhoCorasick({"timestamp,", "TimeGenerated,", "@timestamp,", "datetime,"});
  return m;
}

// Field names of the providers' envelopes in any letter case.
const AhoCorasick& field_name_markers() {
  static const AhoCorasick& m =
      *new AhoCorasick({"timegenerated", "logmessage", "__time__", "__source__", "logsetname", "loggroupname",
                        "log_content", "logstream", "ocid1.", "oraclecloud"},
                       /*ascii_case_insensitive=*/true);
  return m;
}

const AhoCorasick& timestamp_marker() {
  static const AhoCorasick& m = *new AhoCorasick({"timestamp"}, /*ascii_case_insensitive=*/true);
  return m;
}

const AhoCorasick& message_marker() {
  static const AhoCorasick& m = *new AhoCorasick({"message"}, /*ascii_case_insensitive=*/true);
  return m;
}

// A JSON line among the first lines whose keys name a provider.
bool has_provider_json_line(std::string_view text) {
  for (std::string_view line : head_lines(text, kHeadLines)) {
    if (!text::trim(line).starts_with("{")) continue;
    const auto record = parse_json_record(line);
    if (record && !record->provider.empty() && record->provider != "cloud") return true;
  }
  return false;
}

// The gate's tests after the three marker scores.
bool has_other_cloud_signal(std::string_view text) {
  if (text.find("logs tail") != std::string_view::npos) return true;
  if (field_name_markers().contains_any(text)) return true;
  if (timestamp_marker().contains_any(text) && message_marker().contains_any(text)) return true;
  return has_provider_json_line(text);
}

}  // namespace

std::vector<std::string_view> head_lines(std::string_view text, std::size_t count) {
  std::size_t end = 0;
  for (std::size_t i = 0; i < count && end < text.size(); ++i) {
    const std::size_t lf = text.find('\n', end);
    end = lf == std::string_view::npos ? text.size() : lf + 1;
  }
  std::vector<std::string_view> lines = text::lines(text.substr(0, end));
  if (lines.size() > count) lines.resize(count);
  return lines;
}

float detect_command_hint_score(std::string_view text) {
  return command_markers().contains_any(text) ? kCommandScore : 0.0F;
}

float detect_structured_field_hint_score(std::string_view text) {
  return structured_markers().contains_any(text) ? kStructuredScore : 0.0F;
}

float detect_table_or_csv_hint_score(std::string_view text) {
  float score = 0.0F;
  if (pipe_table_markers().contains_any(text)) score += kTableScore;
  if (csv_markers().contains_any(text)) score += kCsvScore;
  return score;
}

float detect_parse_ratio_score(std::string_view text) {
  std::optional<std::vector<std::string>> header;
  std::size_t parsed = 0;
  std::size_t total = 0;
  for (std::string_view line : head_lines(text, kHeadLines)) {
    const std::string_view trimmed = text::trim(line);
    if (trimmed.empty()) continue;
    ++total;
    if (auto cells = parse_csv_header(trimmed)) {
      header = std::move(cells);
      ++parsed;
    } else if (parse_cloud_record(trimmed, header ? &*header : nullptr)) {
      ++parsed;
    }
  }
  if (total == 0) return 0.0F;
  return static_cast<float>(parsed) / static_cast<float>(total) * kParseRatioWeight;
}

bool has_cloud_shell_signal(std::string_view text) {
  if (detect_command_hint_score(text) > 0.0F) return true;
  if (detect_structured_field_hint_score(text) > 0.0F) return true;
  if (detect_table_or_csv_hint_score(text) > 0.0F) return true;
  return has_other_cloud_signal(text);
}

}  // namespace brevitron::cloud_log

namespace brevitron {

Detection CloudLogPlugin::detect(const Slice& slice) const {
  const std::string_view text = slice.text();
  // The gate's first three tests are these scores: each whole-text scan runs once.
  const float command = cloud_log::detect_command_hint_score(text);
  const float structured = cloud_log::detect_structured_field_hint_score(text);
  const float table = cloud_log::detect_table_or_csv_hint_score(text);
  const bool gate = command > 0.0F || structured > 0.0F || table > 0.0F || cloud_log::has_other_cloud_signal(text);
  if (!gate) return {};
  float score = 0.0F;
  score += command;
  score += structured;
  score += table;
  score += cloud_log::detect_parse_ratio_score(text);
  if (score < cloud_log::kMatchThreshold) return {};
  return Detection{true, std::min(score, 1.0F)};
}

}  // namespace brevitron

#include "plugins/cloud_log_plugin/detection.hpp"

#include "core/common/aho_corasick.hpp"
#include "core/compression/slice_profile.hpp"
#include "core/text/ascii.hpp"
#include "core/text/lines.hpp"
#include "core/text/whitespace.hpp"
#include "core/text_slicer/slice.hpp"
#include "plugins/cloud_log_plugin/cloud_log_plugin.hpp"
#include "plugins/cloud_log_plugin/records.hpp"
#include "plugins/cloud_log_plugin/tabular.hpp"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace brevitron::cloud_log {
namespace {

constexpr float kCommandScore = 0.45F;
constexpr float kStructuredScore = 0.45F;
constexpr float kTableScore = 0.35F;
constexpr float kCsvScore = 0.35F;
constexpr float kParseRatioWeight = 0.5F;

constexpr std::string_view kCommandMarkers[] = {"aws logs tail", "gcloud logging", "az monitor", "aliyun",
                                                "oci logging",   "tccli cls",      "hcloud lts", "wrangler tail"};
// JSON keys with their quotes; the aliyun time field also bare.
constexpr std::string_view kStructuredMarkers[] = {
    "\"textPayload\"", "\"jsonPayload\"", "\"httpRequest\"", "\"logGroup\"", "\"logStream\"",
    "\"logStreamName\"", "\"TimeGenerated\"", "\"@message\"", "__time__", "\"timeLocal\"",
    "\"logContent\"", "\"rayID\"", "\"RayID\""};
constexpr std::string_view kPipeTableMarkers[] = {"| timestamp", "| TimeGenerated", "| @timestamp", "| datetime"};
constexpr std::string_view kCsvMarkers[] = {"timestamp,", "TimeGenerated,", "@timestamp,", "datetime,"};
constexpr std::string_view kTailMarker[] = {"logs tail"};

// A matcher over the markers of several lists: a whole-text scan runs once, however many markers there are.
AhoCorasick* matcher(std::initializer_list<std::span<const std::string_view>> lists, bool ignore_case = false) {
  std::vector<std::string> patterns;
  for (std::span<const std::string_view> list : lists) patterns.insert(patterns.end(), list.begin(), list.end());
  return new AhoCorasick(patterns, ignore_case);
}

const AhoCorasick& command_markers() {
  static const AhoCorasick& m = *matcher({kCommandMarkers});
  return m;
}

const AhoCorasick& structured_markers() {
  static const AhoCorasick& m = *matcher({kStructuredMarkers});
  return m;
}

const AhoCorasick& pipe_table_markers() {
  static const AhoCorasick& m = *matcher({kPipeTableMarkers});
  return m;
}

const AhoCorasick& csv_markers() {
  static const AhoCorasick& m = *matcher({kCsvMarkers});
  return m;
}

// Every case-sensitive marker of the gate.
const AhoCorasick& gate_markers() {
  static const AhoCorasick& m =
      *matcher({kCommandMarkers, kStructuredMarkers, kPipeTableMarkers, kCsvMarkers, kTailMarker});
  return m;
}

// Field names of the providers' envelopes in any letter case, then the two
// words that open the gate together. A field name that hides one of the two
// words by overlapping it opens the gate itself, and neither word can hide a
// field name, so one leftmost scan decides.
constexpr std::string_view kSignalWords[] = {"timegenerated", "logmessage",   "__time__",    "__source__",
                                             "logsetname",    "loggroupname", "log_content", "logstream",
                                             "ocid1.",        "oraclecloud",  "timestamp",   "message"};
constexpr std::size_t kTimestampWord = 10;
constexpr std::size_t kMessageWord = 11;
const AhoCorasick& signal_words() {
  static const AhoCorasick& m = *matcher({kSignalWords}, /*ignore_case=*/true);
  return m;
}

// Whether the word that ends at `end` is a field name: a quoted JSON key
// ("timestamp"), a key=value key or a CSV column. Prose that holds the two
// words ("the message was sent at the timestamp ...") is no cloud log.
bool is_field_name_end(std::string_view text, std::size_t end) {
  if (end >= text.size()) return false;
  const char next = text[end];
  return next == '"' || next == '=' || next == ',' || next == '\t';
}

bool has_signal_words(std::string_view text) {
  bool timestamp = false;
  bool message = false;
  for (auto m = signal_words().find(text); m; m = signal_words().find(text, m->end)) {
    if (m->pattern == kTimestampWord) {
      timestamp = timestamp || is_field_name_end(text, m->end);
    } else if (m->pattern == kMessageWord) {
      message = message || is_field_name_end(text, m->end);
    } else {
      return true;
    }
    if (timestamp && message) return true;
  }
  return false;
}

// Where the first `count` lines of `text` end, their last line feed included.
std::size_t head_end(std::string_view text, std::size_t count) {
  std::size_t end = 0;
  for (std::size_t i = 0; i < count && end < text.size(); ++i) {
    const std::size_t lf = text.find('\n', end);
    end = lf == std::string_view::npos ? text.size() : lf + 1;
  }
  return end;
}

// The markers and signal words, "message" left out as it counts only beside
// "timestamp": a necessary condition for the gate's marker and signal-word
// tests is that one of them occurs in any case (a case-sensitive marker found
// in another case only lets more texts through).
const std::vector<std::string>& cloud_words() {
  static const std::vector<std::string>& words = *[] {
    auto* patterns = new std::vector<std::string>;
    for (std::span<const std::string_view> list :
         {std::span<const std::string_view>(kCommandMarkers), std::span<const std::string_view>(kStructuredMarkers),
          std::span<const std::string_view>(kPipeTableMarkers), std::span<const std::string_view>(kCsvMarkers),
          std::span<const std::string_view>(kTailMarker), std::span<const std::string_view>(kSignalWords)}) {
      for (std::string_view p : list) {
        if (p != kSignalWords[kMessageWord]) patterns->emplace_back(p);
      }
    }
    return patterns;
  }();
  return words;
}

constexpr bool contains_folded(std::string_view text, std::string_view word) {
  for (std::size_t at = 0; at + word.size() <= text.size(); ++at) {
    if (text::ascii_iequals(text.substr(at, word.size()), word)) return true;
  }
  return false;
}

// The words of cloud_words() to look up in a slice's byte pairs: each
// without its quotes, and none that holds another in any case (where a
// word's pairs occur, so do those of every part of it). Fewer lookups, the
// same answer; chosen when the library is compiled.
struct GateProbes {
  static constexpr std::size_t kMaxWords = std::size(kCommandMarkers) + std::size(kStructuredMarkers) +
                                           std::size(kPipeTableMarkers) + std::size(kCsvMarkers) +
                                           std::size(kTailMarker) + std::size(kSignalWords);
  std::array<std::string_view, kMaxWords> words{};
  std::size_t count = 0;
};

constexpr GateProbes kGateProbes = [] {
  std::array<std::string_view, GateProbes::kMaxWords> cores{};
  std::size_t total = 0;
  for (std::span<const std::string_view> list :
       {std::span<const std::string_view>(kCommandMarkers), std::span<const std::string_view>(kStructuredMarkers),
        std::span<const std::string_view>(kPipeTableMarkers), std::span<const std::string_view>(kCsvMarkers),
        std::span<const std::string_view>(kTailMarker), std::span<const std::string_view>(kSignalWords)}) {
    for (std::string_view word : list) {
      if (word == kSignalWords[kMessageWord]) continue;
      while (word.starts_with('"')) word.remove_prefix(1);
      while (word.ends_with('"')) word.remove_suffix(1);
      cores[total++] = word;
    }
  }
  GateProbes probes;
  for (std::size_t i = 0; i < total; ++i) {
    bool redundant = false;
    for (std::size_t j = 0; j < total && !redundant; ++j) {
      // Of two equal words the first is kept.
      redundant = j != i && contains_folded(cores[i], cores[j]) && (!text::ascii_iequals(cores[j], cores[i]) || j < i);
    }
    if (!redundant) probes.words[probes.count++] = cores[i];
  }
  return probes;
}();

// The condition above, in one scan of the text.
bool may_hold_cloud_words(std::string_view text) {
  static const AhoCorasick& words = *new AhoCorasick(cloud_words(), /*ascii_case_insensitive=*/true);
  return words.contains_any(text);
}

// A JSON line among the first lines whose keys name a provider.
bool has_provider_json_line(std::string_view text) {
  // Most texts have no brace near the top: no line list to build then.
  if (text.substr(0, head_end(text, kHeadLines)).find('{') == std::string_view::npos) return false;
  for (std::string_view line : head_lines(text, kHeadLines)) {
    if (!text::trim(line).starts_with("{")) continue;
    const auto record = parse_json_record(line);
    if (record && !record->provider.empty() && record->provider != "cloud") return true;
  }
  return false;
}

// The gate's tests after the three marker scores.
bool has_other_cloud_signal(std::string_view text) {
  return text.find("logs tail") != std::string_view::npos || has_signal_words(text) || has_provider_json_line(text);
}

// Whether a line holding one of the markers is the header row of a log
// table (a time column and a message column). A marker alone is no
// evidence: a database client's table holds "| timestamp" as a column's
// type, a CSV row "timestamp," as a value.
template <typename IsHeader>
bool has_marked_header_row(std::string_view text, const AhoCorasick& markers, IsHeader is_header) {
  std::size_t from = 0;
  while (const std::optional<PatternMatch> m = markers.find(text, from)) {
    const std::size_t lf = m->start == 0 ? std::string_view::npos : text.rfind('\n', m->start - 1);
    const std::size_t start = lf == std::string_view::npos ? 0 : lf + 1;
    std::size_t end = text.find('\n', m->end);
    if (end == std::string_view::npos) end = text.size();
    if (is_header(text::trim(text.substr(start, end - start)))) return true;
    // One look at each line.
    from = end;
  }
  return false;
}

}  // namespace

std::vector<std::string_view> head_lines(std::string_view text, std::size_t count) {
  std::vector<std::string_view> lines = text::lines(text.substr(0, head_end(text, count)), text::LineBreaks::kLf);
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
  if (has_marked_header_row(text, pipe_table_markers(), is_pipe_header_row)) score += kTableScore;
  if (has_marked_header_row(text, csv_markers(),
                            [](std::string_view line) { return parse_csv_header(line).has_value(); })) {
    score += kCsvScore;
  }
  return score;
}

float detect_parse_ratio_score(std::string_view text, std::string_view context) {
  std::optional<std::vector<std::string>> header;
  text::for_each_line(context, text::LineBreaks::kLf, [&](std::string_view line) {
    if (auto cells = parse_csv_header(text::trim(line))) header = std::move(cells);
  });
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

bool may_open_gate(const SliceProfile& profile) {
  // A provider JSON line starts with a brace; everything else needs a word.
  if (profile.has_byte('{')) return true;
  return std::any_of(kGateProbes.words.begin(), kGateProbes.words.begin() + kGateProbes.count,
                     [&](std::string_view word) { return profile.may_contain(word); });
}

bool has_cloud_shell_signal(std::string_view text) {
  // Runs on every input and slice: mostly one scan of the text, then at most twelve short JSON lines.
  if (!may_hold_cloud_words(text)) return has_provider_json_line(text);
  return gate_markers().contains_any(text) || has_signal_words(text) || has_provider_json_line(text);
}

}  // namespace brevitron::cloud_log

namespace brevitron {

Detection CloudLogPlugin::detect(const Slice& slice) const {
  const std::string_view text = slice.text();
  float command = 0.0F;
  float structured = 0.0F;
  float table = 0.0F;
  bool gate = false;
  if (cloud_log::may_hold_cloud_words(text)) {
    // The gate's first three tests are these scores: each whole-text scan runs once.
    command = cloud_log::detect_command_hint_score(text);
    structured = cloud_log::detect_structured_field_hint_score(text);
    table = cloud_log::detect_table_or_csv_hint_score(text);
    gate = command > 0.0F || structured > 0.0F || table > 0.0F || cloud_log::has_other_cloud_signal(text);
  } else {
    // No marker and no signal word: the scores are zero and only the JSON lines can open the gate.
    gate = cloud_log::has_provider_json_line(text);
  }
  // Rows after a cut of a table or export: its header, in the slice's context, is the table's evidence.
  const float context_table =
      slice.context.empty() ? 0.0F : cloud_log::detect_table_or_csv_hint_score(slice.context);
  if (!gate && context_table == 0.0F) return {};
  float score = 0.0F;
  score += command;
  score += structured;
  score += std::max(table, context_table);
  score += cloud_log::detect_parse_ratio_score(text, slice.context);
  if (score < cloud_log::kMatchThreshold) return {};
  return Detection{true, std::min(score, 1.0F)};
}

bool CloudLogPlugin::may_detect(const Slice& slice, const SliceProfile& profile) const {
  // Detect matches only through the gate, or through the header of the table the slice continues.
  if (!slice.context.empty() && cloud_log::detect_table_or_csv_hint_score(slice.context) > 0.0F) return true;
  return cloud_log::may_open_gate(profile);
}

}  // namespace brevitron

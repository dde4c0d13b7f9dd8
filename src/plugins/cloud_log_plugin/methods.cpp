#include "plugins/cloud_log_plugin/types.hpp"

#include "core/text_slicer/slice.hpp"
#include "core/utils/mod.hpp"
#include "core/utils/roi.hpp"
#include "plugins/cloud_log_plugin/access.hpp"
#include "plugins/cloud_log_plugin/compaction.hpp"
#include "plugins/cloud_log_plugin/detection.hpp"
#include "plugins/cloud_log_plugin/tabular.hpp"

#include <utility>

namespace brevitron {
namespace cloud_log {

void append_lines_with_newline(std::string& out, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    out += line;
    out.push_back('\n');
  }
}

std::optional<std::string> compress_cloud_records(std::string_view text) {
  if (auto multiline = render_multiline_csv_records(text)) return multiline;
  const CloudCollectOutput collected = collect_cloud_records(text);
  if (collected.records.empty()) return std::nullopt;
  std::string out;
  append_lines_with_newline(out, collected.passthrough_lines);
  if (auto summary = try_render_access_summary(collected.records)) {
    out += *summary;
    // Lines that are no access record would otherwise vanish behind the summary.
    append_lines_with_newline(out, collected.trailing_lines);
    return out;
  }
  append_cloud_meta_line(out, collected.records);
  append_cloud_record_messages(out, collected.records);
  append_lines_with_newline(out, collected.trailing_lines);
  return out;
}

}  // namespace cloud_log

namespace {

// The records that peel and unwrap hand on. A CSV export whose rows span lines
// is read row by row, as compress reads it: the line walk would cut a quoted
// traceback into fragments and lose its frames.
CloudCollectOutput collect_document_records(std::string_view text) {
  if (auto rows = cloud_log::collect_multiline_csv_records(text)) {
    CloudCollectOutput out;
    out.records = std::move(*rows);
    return out;
  }
  return cloud_log::collect_cloud_records(text);
}

}  // namespace

PluginResult CloudLogPlugin::compress(const Slice& slice, const DictionaryEngine& /*dict*/, DedupEngine& /*dedup*/,
                                      Arena& /*arena*/) const {
  const std::string_view input = slice.text();
  std::optional<std::string> compact = cloud_log::compress_cloud_records(input);
  std::string output = compact ? prefer_non_expanding(input, std::move(*compact)) : std::string(input);
  return CompressResult::single_text(std::move(output), name());
}

std::optional<std::pair<std::string, std::string>> CloudLogPlugin::peel_document(std::string_view text) const {
  if (!cloud_log::has_cloud_shell_signal(text)) return std::nullopt;
  const CloudCollectOutput collected = collect_document_records(text);
  if (collected.records.empty()) return std::nullopt;
  std::string envelope;
  cloud_log::append_lines_with_newline(envelope, collected.passthrough_lines);
  cloud_log::append_cloud_meta_line(envelope, collected.records);
  // The body is the application's own log, raw, for the pipeline to compress like any input.
  std::string body;
  bool first = true;
  auto add = [&](std::string_view line) {
    if (!first) body.push_back('\n');
    body += line;
    first = false;
  };
  // Each message keeps its record's time, level, source and error mark.
  for (const CloudRecord& record : collected.records) add(cloud_log::cloud_record_log_line(record));
  for (const std::string& line : collected.trailing_lines) add(line);
  return std::pair{std::move(envelope), std::move(body)};
}

std::optional<std::string> CloudLogPlugin::unwrap(std::string_view text) const {
  if (!cloud_log::has_cloud_shell_signal(text)) return std::nullopt;
  const CloudCollectOutput collected = collect_document_records(text);
  if (collected.records.empty()) return std::nullopt;
  std::string inner;
  cloud_log::append_lines_with_newline(inner, collected.passthrough_lines);
  // Each message keeps its record's time, level, source and error mark.
  for (const CloudRecord& record : collected.records) {
    inner += cloud_log::cloud_record_log_line(record);
    inner.push_back('\n');
  }
  cloud_log::append_lines_with_newline(inner, collected.trailing_lines);
  return inner;
}

}  // namespace brevitron

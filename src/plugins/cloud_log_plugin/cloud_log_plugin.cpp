#include "plugins/cloud_log_plugin/cloud_log_plugin.hpp"

#include "core/text/ascii.hpp"
#include "core/text/lines.hpp"
#include "core/text/whitespace.hpp"
#include "core/text_slicer/slice.hpp"
#include "core/utils/roi.hpp"
#include "plugins/cloud_log_plugin/access.hpp"
#include "plugins/cloud_log_plugin/compaction.hpp"
#include "plugins/cloud_log_plugin/detection.hpp"
#include "plugins/cloud_log_plugin/records.hpp"
#include "plugins/cloud_log_plugin/tabular.hpp"

#include <utility>
#include <variant>
#include <vector>

namespace brevitron {
namespace cloud_log {

void append_lines_with_newline(std::string& out, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    out += line;
    out.push_back('\n');
  }
}

std::optional<std::string> compress_cloud_records(std::string_view text, std::string_view context) {
  if (auto multiline = render_multiline_csv_records(text)) return multiline;
  const CloudCollectOutput collected = collect_cloud_records(text, context);
  if (collected.records.empty() || collected.foreign_table) return std::nullopt;
  std::string out;
  if (auto summary = try_render_access_summary(collected.records)) {
    append_lines_with_newline(out, collected.passthrough_lines);
    out += *summary;
    // Lines that are no access record would otherwise vanish behind the summary.
    append_lines_with_newline(out, collected.trailing_lines);
    return out;
  }
  // Every line that is no record stands where it stood among the records: a
  // command above the records it printed, another tool's line after them.
  // Lines before the first record stand above the summary's meta line too.
  auto placed = collected.placed_lines.begin();
  for (; placed != collected.placed_lines.end() && placed->first == 0; ++placed) {
    out.append(placed->second).push_back('\n');
  }
  append_cloud_meta_line(out, collected.records);
  const std::span<const CloudRecord> records = collected.records;
  std::size_t from = 0;
  for (; placed != collected.placed_lines.end(); ++placed) {
    append_cloud_record_messages(out, records.subspan(from, placed->first - from));
    from = placed->first;
    out.append(placed->second).push_back('\n');
  }
  append_cloud_record_messages(out, records.subspan(from));
  return out;
}

}  // namespace cloud_log

namespace {

// Whether `message` holds a clock time ("10:00:01").
bool has_clock(std::string_view message) {
  for (std::size_t colon = message.find(':'); colon != std::string_view::npos; colon = message.find(':', colon + 1)) {
    const auto digit = [&](std::size_t at) { return at < message.size() && text::is_ascii_digit(message[at]); };
    if (colon >= 2 && digit(colon - 2) && digit(colon - 1) && digit(colon + 1) && digit(colon + 2) &&
        message.size() > colon + 3 && message[colon + 3] == ':') {
      return true;
    }
  }
  return false;
}

// Whether the envelope's message is the application's whole log line: it
// states the record's level and a time itself, so nothing a reader needs
// goes with the envelope.
bool message_carries_record(const CloudRecord& record) {
  if (record.level && !record.level->empty() &&
      text::to_ascii_lower(record.message).find(text::to_ascii_lower(*record.level)) == std::string::npos) {
    return false;
  }
  return record.time.empty() || has_clock(record.message);
}

// The text read as the providers' JSON envelopes around application log
// lines: every line that is not blank is a cloud command line or such an
// envelope, in input order. None for any other text: its records are this
// plugin's to compress, with their levels and times, and no line moves.
struct Envelopes {
  std::vector<std::string_view> commands;
  std::vector<CloudRecord> records;
  // The lines in input order: a command line as it stands, or the index of a record.
  std::vector<std::variant<std::string_view, std::size_t>> order;
};

// Whether the first line that is not blank may open envelopes: a cloud
// command line, or a line that opens with a brace as every envelope does.
// Most texts fail here, and this one line costs less than the scan for the
// providers' words.
bool may_open_envelopes(std::string_view text) {
  bool may = false;
  text::for_each_line(text, text::LineBreaks::kLf, [&](std::string_view line) {
    const std::string_view trimmed = text::trim(line);
    if (trimmed.empty()) return true;
    may = trimmed.front() == '{' || cloud_log::is_cloud_command_line(line);
    return false;
  });
  return may;
}

std::optional<Envelopes> read_envelopes(std::string_view text) {
  if (!may_open_envelopes(text) || !cloud_log::has_cloud_shell_signal(text)) return std::nullopt;
  Envelopes out;
  bool ok = true;
  text::for_each_line(text, text::LineBreaks::kLf, [&](std::string_view line) {
    if (text::trim(line).empty()) return true;
    if (cloud_log::is_cloud_command_line(line)) {
      out.commands.push_back(line);
      out.order.emplace_back(line);
      return true;
    }
    std::optional<CloudRecord> record = cloud_log::parse_envelope_record(line);
    if (!record || !message_carries_record(*record)) {
      ok = false;
      return false;
    }
    out.order.emplace_back(out.records.size());
    out.records.push_back(std::move(*record));
    return true;
  });
  if (!ok || out.records.empty()) return std::nullopt;
  return out;
}

}  // namespace

PluginResult CloudLogPlugin::compress(const Slice& slice, const DictionaryEngine& /*dict*/, DedupEngine& /*dedup*/,
                                      Arena& /*arena*/) const {
  const std::string_view input = slice.text();
  std::optional<std::string> compact = cloud_log::compress_cloud_records(input, slice.context);
  std::string output = compact ? prefer_non_expanding(input, std::move(*compact)) : std::string(input);
  return CompressResult::single_text(std::move(output), name());
}

std::optional<std::pair<std::string, std::string>> CloudLogPlugin::peel_document(std::string_view text) const {
  const std::optional<Envelopes> envelopes = read_envelopes(text);
  if (!envelopes) return std::nullopt;
  std::string envelope;
  for (std::string_view command : envelopes->commands) {
    envelope += command;
    envelope.push_back('\n');
  }
  cloud_log::append_cloud_meta_line(envelope, envelopes->records);
  // The body is the application's own log, raw, for the pipeline to compress like any input.
  std::string body;
  // Each message keeps its record's time, level, source and error mark.
  for (std::size_t i = 0; i < envelopes->records.size(); ++i) {
    if (i > 0) body.push_back('\n');
    body += cloud_log::cloud_record_log_line(envelopes->records[i]);
  }
  return std::pair{std::move(envelope), std::move(body)};
}

std::optional<std::string> CloudLogPlugin::unwrap(std::string_view text) const {
  const std::optional<Envelopes> envelopes = read_envelopes(text);
  if (!envelopes) return std::nullopt;
  std::string inner;
  // Each message keeps its record's time, level, source and error mark.
  for (const auto& item : envelopes->order) {
    if (const auto* command = std::get_if<std::string_view>(&item)) {
      inner += *command;
    } else {
      inner += cloud_log::cloud_record_log_line(envelopes->records[std::get<std::size_t>(item)]);
    }
    inner.push_back('\n');
  }
  return inner;
}

}  // namespace brevitron

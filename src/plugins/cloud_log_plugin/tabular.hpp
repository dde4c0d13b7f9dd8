#pragma once
// Tabular cloud exports (CSV files and the pipe tables of log query tools) and
// the line walk that sorts a text into command lines, records and left-over
// lines. Header rows and table rulers are read or dropped, never written.

#include "plugins/cloud_log_plugin/cloud_log_plugin.hpp"

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brevitron::cloud_log {

// Column names that map a row onto record fields, each list in search order.
// Names compare with ASCII case ignored, so some entries repeat an earlier one.
inline constexpr std::array<std::string_view, 10> kMessageNames = {
    "message", "@message", "msg", "log", "content", "textPayload", "LogMessage", "logContent", "log_content", "Content"};
inline constexpr std::array<std::string_view, 6> kTimeNames = {"timestamp",  "time",     "TimeGenerated",
                                                               "__time__",   "@timestamp", "datetime"};
inline constexpr std::array<std::string_view, 17> kSourceNames = {
    "logStream",  "@logStream",   "logStreamName", "resourceId",  "resource",       "Category",
    "source",     "__source__",   "resourceName",  "topic",       "logsetName",     "logGroupName",
    "containerName", "cloud_RoleName", "scriptName", "rayID",     "RayID"};
inline constexpr std::array<std::string_view, 7> kLevelNames = {"level", "severity", "SeverityLevel", "LogLevel",
                                                                "type",  "status",   "levelName"};

// The cells of one CSV line: quotes group and are removed (a doubled quote
// inside quotes is one quote), cells are trimmed; always at least one cell.
std::vector<std::string> split_csv_line(std::string_view line);
// The cells of a CSV header row of a cloud log export (a time and a message column).
std::optional<std::vector<std::string>> parse_csv_header(std::string_view line);
// Whether a trimmed line is the header row of a pipe table of log records (a time and a message column).
bool is_pipe_header_row(std::string_view trimmed);
// One CSV data row under a header; the text may span lines inside quotes.
std::optional<CloudRecord> parse_csv_record(const std::vector<std::string>& header, std::string_view line);
// The trimmed cells of a line that starts and ends with "|", empty ones in
// their places; nullopt when every cell is empty.
std::optional<std::vector<std::string>> split_pipe_cells(std::string_view line);
// A pipe-table row read without a header.
std::optional<CloudRecord> parse_pipe_table_record(std::string_view line);
// The trimmed, non-empty cell under the first listed name that yields one.
std::optional<std::string> pick_field_by_header_names(const std::vector<std::string>& header,
                                                      const std::vector<std::string>& cells,
                                                      std::span<const std::string_view> names);
std::optional<std::string> infer_provider_from_headers(const std::vector<std::string>& header);
// Replaces the generic provider "cloud" by the hint, when there is one.
void apply_provider_hint(CloudRecord& record, const std::optional<std::string>& hint);
// Blank lines, rulers, separator rows and header-like pipe rows; `line` is trimmed.
bool is_table_noise(std::string_view line);
// The message with the row's other, non-envelope columns appended as "header=value" parts.
std::string merge_structured_message_fields(const std::vector<std::string>& header,
                                            const std::vector<std::string>& cells, std::string_view message);

// Reads header rows, provider markers and command lines; true when the line is consumed.
bool update_collect_state_from_line(std::string_view line, std::string_view trimmed, CloudCollectState& state,
                                    CloudCollectOutput& output);
// Reads a CSV or pipe-table header row (and the provider its names give);
// true when the trimmed line is one.
bool read_header_row(std::string_view trimmed, CloudCollectState& state);
// The record of one line under the state's headers.
std::optional<CloudRecord> try_collect_record_from_line(const CloudCollectState& state, std::string_view line,
                                                        std::string_view trimmed);
// The line walk over a whole text. `context`, the header lines of the
// document the text continues (Slice::context), puts its header rows in
// force before the first line; it is read, never written.
CloudCollectOutput collect_cloud_records(std::string_view text, std::string_view context = {});

}  // namespace brevitron::cloud_log

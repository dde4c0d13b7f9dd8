#include "plugins/cloud_log_plugin/tabular.hpp"

#include "core/text/ascii.hpp"
#include "core/text/lines.hpp"
#include "core/text/whitespace.hpp"
#include "plugins/cloud_log_plugin/compaction.hpp"
#include "plugins/cloud_log_plugin/records.hpp"
#include "plugins/cloud_log_plugin/word_lists.hpp"

#include <algorithm>
#include <utility>

namespace brevitron::cloud_log {
namespace {

// Header names that decide the provider of a whole table, in order of precedence.
struct HeaderProvider {
  std::string_view provider;
  std::span<const std::string_view> names;
};
constexpr std::string_view kAliyunHeaders[] = {"__source__", "__time__"};
constexpr std::string_view kTencentHeaders[] = {"logsetName", "logContent"};
constexpr std::string_view kHuaweiHeaders[] = {"log_content", "logGroupName"};
constexpr std::string_view kAzureHeaders[] = {"resourceId", "TimeGenerated", "SeverityLevel", "cloud_RoleName"};
constexpr std::string_view kAwsHeaders[] = {"@message", "logStreamName", "@timestamp"};
constexpr std::string_view kCloudflareHeaders[] = {"ClientRequestURI", "rayID"};
constexpr HeaderProvider kHeaderProviders[] = {
    {"aliyun", kAliyunHeaders}, {"tencent", kTencentHeaders}, {"huawei", kHuaweiHeaders},
    {"azure", kAzureHeaders},   {"aws", kAwsHeaders},         {"cloudflare", kCloudflareHeaders},
};

constexpr std::string_view kPipeLevels[] = {"INFO", "WARN", "ERROR", "DEBUG", "TRACE", "WARNING", "CRITICAL"};

bool matches_name(std::string_view cell, std::span<const std::string_view> names) {
  return std::any_of(names.begin(), names.end(),
                     [cell](std::string_view name) { return text::ascii_iequals(cell, name); });
}

// A time column and a message column make a header row.
bool is_header_row(const std::vector<std::string>& cells) {
  const bool has_time = std::any_of(cells.begin(), cells.end(),
                                    [](const std::string& c) { return matches_name(c, kTimeNames); });
  const bool has_message = std::any_of(cells.begin(), cells.end(),
                                       [](const std::string& c) { return matches_name(c, kMessageNames); });
  return has_time && has_message;
}

// A column name of the record envelope: its value is a record field already.
bool is_cloud_envelope_header(std::string_view header) {
  return matches_name(header, kMessageNames) || matches_name(header, kTimeNames) ||
         matches_name(header, kSourceNames) || matches_name(header, kLevelNames);
}

// The pieces of a line between its "|" characters, without the bars at either end.
std::vector<std::string_view> pipe_pieces(std::string_view line) {
  while (!line.empty() && line.front() == '|') line.remove_prefix(1);
  while (!line.empty() && line.back() == '|') line.remove_suffix(1);
  std::vector<std::string_view> pieces;
  std::size_t pos = 0;
  while (true) {
    const std::size_t bar = line.find('|', pos);
    pieces.push_back(line.substr(pos, bar == std::string_view::npos ? std::string_view::npos : bar - pos));
    if (bar == std::string_view::npos) break;
    pos = bar + 1;
  }
  return pieces;
}

// A table row with a cell that is a warning or error level reports what a
// reader needs, whatever words its other cells hold: such a row is never
// thrown away as a header.
bool has_error_level_cell(std::string_view line) {
  for (std::string_view piece : pipe_pieces(line)) {
    if (is_warning_or_worse_level(text::trim(piece))) return true;
  }
  return false;
}

// The mapping shared by CSV rows and pipe rows under a header.
std::optional<CloudRecord> record_from_row(const std::vector<std::string>& header,
                                           const std::vector<std::string>& cells, std::string_view line) {
  std::optional<std::string> message = pick_field_by_header_names(header, cells, kMessageNames);
  if (!message) return std::nullopt;
  CloudRecord record;
  record.provider = infer_provider_from_headers(header).value_or("");
  if (record.provider.empty()) record.provider = infer_provider(line);
  record.time = pick_field_by_header_names(header, cells, kTimeNames).value_or("");
  record.source = pick_field_by_header_names(header, cells, kSourceNames);
  record.level = pick_field_by_header_names(header, cells, kLevelNames);
  record.message = merge_structured_message_fields(header, cells, *message);
  return record;
}

bool looks_like_pipe_table_time(std::string_view cell) {
  if (cell.empty()) return false;
  if (cell.size() >= 10 && std::all_of(cell.begin(), cell.end(), [](char c) { return text::is_ascii_digit(c); })) {
    return true;
  }
  return contains(cell, "T") && contains(cell, ":");
}

bool is_pipe_table_level(std::string_view cell) {
  const std::string upper = text::to_ascii_upper(cell);
  return std::find(std::begin(kPipeLevels), std::end(kPipeLevels), upper) != std::end(kPipeLevels);
}

std::optional<std::string> infer_provider_hint_from_pipe_line(std::string_view trimmed) {
  const std::string lower = text::to_ascii_lower(trimmed);
  if (contains(lower, "timegenerated") || contains(lower, "logmessage")) return "azure";
  if (contains(lower, "__time__") || contains(lower, "__source__")) return "aliyun";
  if (contains(lower, "logsetname") || contains(lower, "tencent")) return "tencent";
  if (contains(lower, "loggroupname") || contains(lower, "log_content")) return "huawei";
  if (contains(lower, "timestamp") && contains(lower, "message")) return "cloud";
  return std::nullopt;
}

std::optional<std::vector<std::string>> parse_pipe_header(std::string_view trimmed) {
  auto cells = split_pipe_cells(trimmed);
  if (!cells || !is_header_row(*cells)) return std::nullopt;
  return cells;
}

std::optional<CloudRecord> parse_pipe_record_with_headers(const std::vector<std::string>& header,
                                                          std::string_view trimmed) {
  const auto cells = split_pipe_cells(trimmed);
  if (!cells || cells->size() < std::min<std::size_t>(header.size(), 2)) return std::nullopt;
  return record_from_row(header, *cells, trimmed);
}

}  // namespace

std::vector<std::string> split_csv_line(std::string_view line) {
  std::vector<std::string> cells;
  std::string cell;
  bool in_quotes = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '"') {
      if (in_quotes && i + 1 < line.size() && line[i + 1] == '"') {
        cell.push_back('"');
        ++i;
      } else {
        in_quotes = !in_quotes;
      }
    } else if (c == ',' && !in_quotes) {
      cells.emplace_back(text::trim(cell));
      cell.clear();
    } else {
      cell.push_back(c);
    }
  }
  cells.emplace_back(text::trim(cell));
  return cells;
}

bool is_pipe_header_row(std::string_view trimmed) { return parse_pipe_header(trimmed).has_value(); }

std::optional<std::vector<std::string>> parse_csv_header(std::string_view line) {
  if (!contains(line, ",")) return std::nullopt;
  std::vector<std::string> cells = split_csv_line(line);
  if (!is_header_row(cells)) return std::nullopt;
  return cells;
}

std::optional<CloudRecord> parse_csv_record(const std::vector<std::string>& header, std::string_view line) {
  if (!contains(line, ",")) return std::nullopt;
  const std::vector<std::string> cells = split_csv_line(line);
  if (cells.size() < std::min<std::size_t>(header.size(), 2)) return std::nullopt;
  return record_from_row(header, cells, line);
}

std::optional<std::vector<std::string>> split_pipe_cells(std::string_view line) {
  if (line.empty() || line.front() != '|' || line.back() != '|') return std::nullopt;
  // An empty cell keeps its place: the cells after it stand under their own
  // columns, not under the one before.
  std::vector<std::string> cells;
  bool any_value = false;
  for (std::string_view piece : pipe_pieces(line)) {
    const std::string_view cell = text::trim(piece);
    any_value = any_value || !cell.empty();
    cells.emplace_back(cell);
  }
  if (!any_value) return std::nullopt;
  return cells;
}

std::optional<CloudRecord> parse_pipe_table_record(std::string_view line) {
  // Without a header no cell has a column to keep: the values are read in order.
  std::optional<std::vector<std::string>> cells = split_pipe_cells(line);
  if (cells) std::erase_if(*cells, [](const std::string& cell) { return cell.empty(); });
  if (!cells || cells->size() < 2) return std::nullopt;
  CloudRecord record;
  record.provider = infer_provider(line);
  if (auto it = std::find_if(cells->begin(), cells->end(), [](const std::string& c) { return looks_like_pipe_table_time(c); });
      it != cells->end()) {
    record.time = *it;
  }
  if (auto it = std::find_if(cells->begin(), cells->end(), [](const std::string& c) { return is_pipe_table_level(c); });
      it != cells->end()) {
    record.level = *it;
  }
  record.message = cells->back();
  return record;
}

std::optional<std::string> pick_field_by_header_names(const std::vector<std::string>& header,
                                                      const std::vector<std::string>& cells,
                                                      std::span<const std::string_view> names) {
  for (std::string_view name : names) {
    const auto it = std::find_if(header.begin(), header.end(),
                                 [name](const std::string& h) { return text::ascii_iequals(h, name); });
    if (it == header.end()) continue;
    const auto index = static_cast<std::size_t>(it - header.begin());
    if (index >= cells.size()) continue;
    const std::string_view value = text::trim(cells[index]);
    if (!value.empty()) return std::string(value);
  }
  return std::nullopt;
}

std::optional<std::string> infer_provider_from_headers(const std::vector<std::string>& header) {
  for (const HeaderProvider& rule : kHeaderProviders) {
    for (const std::string& cell : header) {
      if (matches_name(cell, rule.names)) return std::string(rule.provider);
    }
  }
  return std::nullopt;
}

void apply_provider_hint(CloudRecord& record, const std::optional<std::string>& hint) {
  if (hint && record.provider == "cloud") record.provider = *hint;
}

bool is_table_noise(std::string_view line) {
  const std::string_view trimmed = text::trim(line);
  if (trimmed.empty()) return true;
  if (std::all_of(trimmed.begin(), trimmed.end(), [](char c) { return c == '-' || c == '+'; })) return true;
  if (trimmed.starts_with("|---") || trimmed.starts_with("|===")) return true;
  if (!contains(trimmed, "|")) return false;
  // Header-like rows go: a cell that is a time or message column's name
  // ("| Timestamp | Count |"). A row whose text only mentions such a word
  // ("| 10:00:02 | INFO | message queue drained |") is a record and stays,
  // as does a row that reports an error by a level cell.
  const auto cells = split_pipe_cells(trimmed);
  if (!cells || has_error_level_cell(trimmed)) return false;
  return std::any_of(cells->begin(), cells->end(), [](const std::string& cell) {
    return matches_name(cell, kTimeNames) || matches_name(cell, kMessageNames);
  });
}

std::string merge_structured_message_fields(const std::vector<std::string>& header,
                                            const std::vector<std::string>& cells, std::string_view message) {
  const std::string_view head = text::trim(message);
  std::vector<std::string> extras;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const std::string_view value = text::trim(cells[i]);
    const std::string_view name = i < header.size() ? std::string_view(header[i]) : std::string_view{};
    if (value.empty() || value == head || is_cloud_envelope_header(name)) continue;
    if (!name.empty()) {
      extras.push_back(std::string(name) + "=" + std::string(value));
    } else if (!contains(value, "=") && !extras.empty()) {
      extras.back().append(" / ").append(value);
    } else {
      extras.emplace_back(value);
    }
  }
  std::string out(head);
  for (const std::string& extra : extras) out.append(" | ").append(extra);
  return out;
}

bool read_header_row(std::string_view trimmed, CloudCollectState& state) {
  if (auto cells = parse_csv_header(trimmed)) {
    state.provider_hint = infer_provider_from_headers(*cells);
    state.csv_header = std::move(cells);
    return true;
  }
  if (auto cells = parse_pipe_header(trimmed)) {
    state.provider_hint = infer_provider_from_headers(*cells);
    state.pipe_header = std::move(cells);
    return true;
  }
  return false;
}

bool update_collect_state_from_line(std::string_view line, std::string_view trimmed, CloudCollectState& state,
                                    CloudCollectOutput& output) {
  if (is_cloud_command_line(trimmed)) {
    output.passthrough_lines.emplace_back(line);
    output.placed_lines.emplace_back(output.records.size(), line);
    return true;
  }
  if (read_header_row(trimmed, state)) return true;
  if (contains(trimmed, "|")) {
    if (auto hint = infer_provider_hint_from_pipe_line(trimmed)) state.provider_hint = std::move(hint);
  }
  return false;
}

std::optional<CloudRecord> try_collect_record_from_line(const CloudCollectState& state, std::string_view line,
                                                        std::string_view trimmed) {
  if (state.pipe_header) {
    if (auto record = parse_pipe_record_with_headers(*state.pipe_header, trimmed)) return record;
    // A row of the header's columns that is no record (its message cell is
    // empty) stays as written: read without the header, its cells would
    // stand under other names and its time would be lost.
    const auto cells = split_pipe_cells(trimmed);
    if (cells && cells->size() == state.pipe_header->size()) return std::nullopt;
  }
  return parse_cloud_record(line, state.csv_header ? &*state.csv_header : nullptr);
}

// Whether a cell holds a time as log tables print it: an ISO time, epoch
// digits, or a date and a clock ("2024-05-01 10:00:00").
bool holds_table_time(std::string_view cell) {
  return looks_like_pipe_table_time(cell) ||
         (!cell.empty() && text::is_ascii_digit(cell.front()) && contains(cell, "-") && contains(cell, ":"));
}

// A row of cells framed in bars that no log table's header accounts for:
// without a header, a row with no time in it (a schema's "| id | int(11) | NO | PRI |");
// under a header, a row of another number of columns (the next table).
bool is_foreign_table_row(const CloudCollectState& state, std::string_view trimmed) {
  const std::optional<std::vector<std::string>> cells = split_pipe_cells(trimmed);
  // A lone cell is a table's title ("| FilterLogEvents |"), no row.
  if (!cells || cells->size() < 2) return false;
  if (state.pipe_header) return cells->size() != state.pipe_header->size();
  if (state.csv_header) return false;
  return std::none_of(cells->begin(), cells->end(), [](const std::string& cell) { return holds_table_time(cell); });
}

// The top ruler of a database client's result table ("+----+-----+"): a
// ruler of two columns or more that no framed line stands above. The cloud
// CLIs that draw such rulers put their table's title row above the first one.
bool is_client_table_top(std::string_view trimmed, std::string_view previous) {
  if (!trimmed.starts_with("+-") || !trimmed.ends_with('+') || previous.starts_with('|')) return false;
  if (!std::all_of(trimmed.begin(), trimmed.end(), [](char c) { return c == '-' || c == '+'; })) return false;
  return std::count(trimmed.begin(), trimmed.end(), '+') >= 3;
}

CloudCollectOutput collect_cloud_records(std::string_view text, std::string_view context) {
  CloudCollectState state;
  CloudCollectOutput output;
  text::for_each_line(context, text::LineBreaks::kLf, [&](std::string_view line) { read_header_row(text::trim(line), state); });
  std::string_view previous;
  for (std::string_view line : text::lines(text, text::LineBreaks::kLf)) {
    const std::string_view trimmed = text::trim(line);
    if (!output.foreign_table && is_client_table_top(trimmed, previous)) output.foreign_table = true;
    if (!trimmed.empty()) previous = trimmed;
    if (update_collect_state_from_line(line, trimmed, state, output)) continue;
    if (!output.foreign_table && is_foreign_table_row(state, trimmed)) output.foreign_table = true;
    if (is_table_noise(trimmed)) continue;
    if (auto record = try_collect_record_from_line(state, line, trimmed)) {
      apply_provider_hint(*record, state.provider_hint);
      output.records.push_back(std::move(*record));
    } else if (!trimmed.empty()) {
      output.trailing_lines.emplace_back(line);
      output.placed_lines.emplace_back(output.records.size(), line);
    }
  }
  return output;
}

}  // namespace brevitron::cloud_log

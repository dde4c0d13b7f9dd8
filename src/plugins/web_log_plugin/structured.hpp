#pragma once
// Structured access-log shapes: W3C extended rows under "#Fields:", CSV exports
// under a header row, three-cell wrapper rows, CloudWatch stream lines and
// Insights table rows, JSON lines (flat or grouped access objects, Cloud
// Logging entries with "httpRequest", envelopes carrying a text access line)
// and lines of key=value fields. Whatever
// is no structured row is read as a text access line.

#include "plugins/web_log_plugin/records.hpp"
#include "plugins/web_log_plugin/web_log_plugin.hpp"

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevitron::web_log {

// One input line (without its break, untrimmed) as a record, under the CSV
// header and W3C field list in force (either may be null). `seen`, when given,
// receives the combined match when the line is read as a text access line,
// and gives it when it holds the match of the same bytes already.
std::optional<WebAccessRecord> parse_access_record(std::string_view line, const CsvState* csv, const CsvState* w3c,
                                                   CombinedMatch* seen = nullptr);

// parse_access_record's record, when there is one, added to `into`; false
// when there is none. The caller has trimmed the line to `t`
// and ruled out what no reader takes (a blank or "#" line, table decoration).
bool read_trimmed_access_record(std::string_view line, std::string_view t, const CsvState* csv, const CsvState* w3c,
                                CombinedMatch* seen, RecordList& into);

// Whether parse_access_record gives a record for the line, without building
// it where the line is read as a text access line. `seen` as there.
bool is_access_record(std::string_view line, const CsvState* csv, const CsvState* w3c,
                      CombinedMatch* seen = nullptr);

// The forms tried by parse_access_record, each given the trimmed line.
std::optional<WebAccessRecord> parse_w3c_record(std::string_view line, const CsvState& fields);
std::optional<WebAccessRecord> parse_csv_record(std::string_view line, const CsvState& header);
std::optional<WebAccessRecord> parse_wrapped_record(std::string_view line);
std::optional<WebAccessRecord> parse_json_record(std::string_view line);
// A line of key=value fields only (a web server's log format of that kind,
// "time=... client=... method=GET uri="/a b" status=200 rt=0.004"), read by
// the field names JSON lines use.
std::optional<WebAccessRecord> parse_key_value_record(std::string_view line);

// Header recognition; callers pass the trimmed line.
std::optional<CsvState> csv_header(std::string_view line);
std::optional<CsvState> w3c_header(std::string_view line);
// The header states put in force by `context`, the header lines of the
// document a slice continues (Slice::context), read by the rule that holds
// for the lines of a text: each header replaces the one of its kind.
void read_context_headers(std::string_view context, std::optional<CsvState>& csv, std::optional<CsvState>& w3c);

// The cells of one CSV line: double quotes toggle quoting (two in a row inside
// quotes give one), unquoted commas split, each cell trimmed. Never empty.
std::vector<std::string> split_csv_line(std::string_view line);
// The values of one W3C row: pieces between runs of white space.
std::vector<std::string_view> split_w3c_line(std::string_view line);

// The cell under the first of `names` that some column equals, else that some column contains.
std::optional<std::string> csv_value(const std::vector<std::string>& columns, const std::vector<std::string>& cells,
                                     std::initializer_list<std::string_view> names);
// The value under the first of `names` that some field equals.
std::optional<std::string> w3c_value(const std::vector<std::string>& fields,
                                     const std::vector<std::string_view>& values,
                                     std::initializer_list<std::string_view> names);

// Decodes the upper-case escapes %20 %2F %3A %3F %3D and "+" of W3C referrer and user-agent values.
std::string compact_w3c_text(std::string_view text);
// Border, separator and header lines of a printed Insights result table.
bool is_cloudwatch_table_noise(std::string_view line);
// "2024/01/15/[$LATEST]0123456789abcdef" -> "2024/01/[$LATEST".
std::string compact_stream(std::string_view stream);

}  // namespace brevitron::web_log

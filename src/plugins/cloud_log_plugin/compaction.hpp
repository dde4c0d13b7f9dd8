#pragma once
// The record lines of the cloud log plugin ("$CL|REC|" with time, level,
// source and a compacted message; repeats of one second, level, source and
// message are written once with "n=<count>|" before the message), the
// meta line that sums the records up, and the small compactions the other
// readers share (time stamps, source paths, long values).

#include "plugins/cloud_log_plugin/cloud_log_plugin.hpp"

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brevitron::cloud_log {

// Values of ordinary fields are cut after this many characters.
inline constexpr std::size_t kFieldValueLimit = 360;
// Example lists that are no offer list are cut sooner: they rarely carry the point of a message.
inline constexpr std::size_t kExampleValueLimit = 240;
// Offer lists are reduced to their first few offers.
inline constexpr std::size_t kMaxOfferRows = 3;
// Prefixes stripped from a message before repeats are compared.
inline constexpr int kMaxDedupeStrips = 3;

// One line per record whose compacted time, level, source and message were not
// written before, with "n=<count>|" when it stands for more than one record.
void append_cloud_record_messages(std::string& out, std::span<const CloudRecord> records);
// A record as a plain log line, for the forms that hand the records' messages
// on to other plugins, which take only records whose message states their own
// time and level: a record that reports an error gets "!" and its source
// before the message ("!/aws/payment-: 10:00:00 ERROR card declined"), any
// other is its message; the message is trimmed at its end.
std::string cloud_record_log_line(const CloudRecord& record);
// "$CL|META|providers=...|sources=...|records=N" for two or more records; nothing for fewer.
// The first three sources are named; " (+K more)" counts the others.
void append_cloud_meta_line(std::string& out, std::span<const CloudRecord> records);

// key=value fields separated by " | ", with long values cut and offer lists shortened.
std::string compact_cloud_record_message(std::string_view message);
std::string compact_structured_field_value(std::string_view key, std::string_view value);
// "[pos1:shop:priceCUR eta=... rating=...;...]" for a list of offer objects; none for any other value.
std::optional<std::string> compact_offer_examples(std::string_view value);
// The value of the top-level member `field` of a dict- or JSON-like object
// text, read as read_json_fields reads a Python repr; strings unquoted.
std::optional<std::string> extract_object_field(std::string_view text, std::string_view field);
bool is_error_level(std::string_view level);
// is_error_level, or a warning ("WARNING", "WARN").
bool is_warning_or_worse_level(std::string_view level);
bool contains_error_signal(std::string_view text);

// Date and time of day of an ISO time stamp, "2024-05-01 10:01:00"; other texts trimmed.
std::string compact_cloud_time(std::string_view time);
// "first/second/<8 bytes of the last piece>" for sources with three or more "/"-pieces.
std::string compact_cloud_source(std::string_view source);

// The records of a CSV export whose quoted fields hold multi-line tracebacks,
// one per complete row; none for any other text.
std::optional<std::vector<CloudRecord>> collect_multiline_csv_records(std::string_view text);
// The meta and record lines of such an export; none for any other text.
std::optional<std::string> render_multiline_csv_records(std::string_view text);
bool csv_quotes_balanced(std::string_view text);

}  // namespace brevitron::cloud_log

#pragma once
// One line of cloud log output as a record: JSON envelopes of the providers'
// log services, CSV and pipe-table rows, and the text shapes of stream tails,
// function logs and bracketed application logs. Also the provider inference
// and the tests that tell command lines and application log text apart.

#include "plugins/cloud_log_plugin/cloud_log_plugin.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevitron {
class Regex;
}

namespace brevitron::cloud_log {

// The line shapes, built once per process and shared read-only.
const Regex& time_source_message_re();
const Regex& time_level_source_message_re();
// An HTTP access line of a Python application server; read by the access summary.
const Regex& uvicorn_access_re();
const Regex& lambda_line_re();
const Regex& bracket_time_level_re();

// `line` is one line without its line break; `csv_header` the CSV header row in
// force, or nullptr. None for blank lines, table noise, command lines and lines
// of no known shape.
std::optional<CloudRecord> parse_cloud_record(std::string_view line, const std::vector<std::string>* csv_header);
// A line that is one JSON object with a message (or an HTTP request) in it.
std::optional<CloudRecord> parse_json_record(std::string_view line);
// A JSON record whose own top-level keys name a provider's log service
// ("logStream", "textPayload", "TimeGenerated", ...): an envelope that the
// service wrapped around an application's log line. None for any other line.
std::optional<CloudRecord> parse_envelope_record(std::string_view line);
// A provider label from keywords in the text; "cloud" when none is found.
std::string infer_provider(std::string_view text);
// A command line of a provider's log tool ("aws logs tail ...", "gcloud logging read ...").
bool is_cloud_command_line(std::string_view line);
// The message of a stream line looks like application log text.
bool looks_like_inner_log(std::string_view text);
// The source of a stream line looks like a cloud log stream or resource.
bool looks_like_cloud_source(std::string_view text);

}  // namespace brevitron::cloud_log

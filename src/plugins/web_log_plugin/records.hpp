#pragma once
// Text access lines (combined, common, uvicorn, Envoy, ALB) and the small
// field helpers that every reader of the plugin shares.

#include "plugins/web_log_plugin/types.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevitron {
class Regex;
}

namespace brevitron::web_log {

// The plugin's constant patterns, compiled once per process and shared by all threads.
const Regex& combined_re();
const Regex& common_re();
const Regex& nginx_error_re();
const Regex& uvicorn_re();
const Regex& envoy_re();
const Regex& alb_re();
const Regex& cloudwatch_stream_re();
const Regex& cloudwatch_table_re();

// Reads `message` (trimmed first) as one text access line: ALB, Envoy, uvicorn,
// combined, then common. `time_override`, when given, replaces the line's own
// time; `source` labels the formats that do not set their own; `raw_line` is
// stored as given.
std::optional<WebAccessRecord> parse_access_message(std::string_view message, std::string_view source,
                                                    std::optional<std::string_view> time_override,
                                                    std::string_view raw_line);

// "2024-01-15T10:30:45.123Z" -> "2024-01-15 10:30:45"; "15/Jan/2024:10:30:45 +0000" -> "15/Jan/2024:10:30:45".
std::string compact_time(std::string_view text);
// The path (with query) of an absolute http(s) URL; any other text trimmed but unchanged.
std::string path_from_url(std::string_view text);
// The reason phrase of a few common status codes; empty for the others.
std::string_view status_reason(std::string_view status);
// A duration in seconds ("0.123", "0.123s") as whole milliseconds, saturating.
std::optional<std::uint64_t> parse_duration_ms(std::string_view text);

// Text trimmed of every occurrence of `c` at both ends.
std::string_view trim_char(std::string_view text, char c);
// An unsigned decimal with an optional single leading "+", ASCII digits only, that fits 64 bits.
std::optional<std::uint64_t> parse_u64(std::string_view text);

}  // namespace brevitron::web_log

#pragma once
// The traffic summary of a slice of access log: lines no reader understands
// first, then either one compact line for uniform healthy traffic or the full
// form (SUMMARY, top lists, the access block, ANOMALY and SLOW lines).

#include "plugins/web_log_plugin/records.hpp"

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brevitron::web_log {

// None when the slice is unsuited to a summary: fewer than two records, or a
// 1xx status or a redirect other than 304 that a summary would hide.
// `record_count`, when given, receives the number of records the summary covers;
// `seen`, when given, receives per line of `text` (text::lines) the combined
// match made while reading it, if any; matches it holds of a line's bytes
// already (views into `text`) are taken instead of matching again.
// `context`, the header lines of the document the text continues, puts its
// headers in force before the first line; it is read, never written.
std::optional<std::string> compress_access_records(std::string_view text, std::size_t* record_count = nullptr,
                                                   std::vector<CombinedMatch>* seen = nullptr,
                                                   std::string_view context = {});
// The same for a slice already cut into its lines (text::lines).
std::optional<std::string> compress_access_records(std::span<const std::string_view> lines,
                                                   std::size_t* record_count = nullptr,
                                                   std::vector<CombinedMatch>* seen = nullptr,
                                                   std::string_view context = {});

}  // namespace brevitron::web_log

#pragma once
// The traffic summary of a slice of access log: lines no reader understands
// first, then either one compact line for uniform healthy traffic or the full
// form (SUMMARY, top lists, the access block, ANOMALY and SLOW lines).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brevitron::web_log {

// None when the slice is unsuited to a summary: fewer than two records, or a
// 1xx status or a redirect other than 304 that a summary would hide.
std::optional<std::string> compress_access_records(std::string_view text);

// The count after the first "records=" of a summary; 0 when absent or out of range.
std::uint64_t summary_record_count(std::string_view summary);

}  // namespace brevitron::web_log

#pragma once
// The access block of a full summary for larger or suspicious logs: the
// address and user-agent dictionaries that decompress reads back, the error
// rate and noise shares, the busiest kinds of routine traffic, scanning
// clients and bursts of server errors.

#include "plugins/web_log_plugin/collection.hpp"
#include "plugins/web_log_plugin/counters.hpp"
#include "plugins/web_log_plugin/web_log_plugin.hpp"

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brevitron::web_log {

// A block is written from this many records on, or whenever there is a scan group.
bool should_emit_access_v3(std::size_t record_count, bool has_scans);

// Appends the block to `summary` (nothing when should_emit_access_v3 says no).
void append_access_v3_ir(std::string& summary, std::span<const WebAccessRecord> records, std::size_t record_count,
                         const AccessV3Collection& collection, const TokenTable& ip_tokens,
                         const TokenTable& ua_tokens);

// "$W|{name}|{entries joined by ,}\n", or nothing for no entries.
std::optional<std::string> render_access_dict_line(std::string_view name, const std::vector<std::string>& entries);

}  // namespace brevitron::web_log

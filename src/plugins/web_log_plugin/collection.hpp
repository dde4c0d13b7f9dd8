#pragma once
// The material of the access block of a full summary, gathered in one pass
// over the records: address, user-agent and status-bucket counts, the noise
// class of every request, routine buckets of healthy traffic, scan groups of
// clients walking missing or forbidden paths, bursts of repeated server errors
// and the scanner addresses.

#include "plugins/web_log_plugin/counters.hpp"
#include "plugins/web_log_plugin/web_log_plugin.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brevitron::web_log {

// One kind of healthy traffic: records of one noise class, status, method and route.
struct RoutineBucket {
  std::string status;
  std::string method;
  std::string route;
  std::string_view kind;  // "health", "static", "bot" or "routine" (static text)
  std::size_t count = 0;
  // Distinct addresses and agents, viewing the records' texts. Only their
  // number and, for one, the text itself are ever shown.
  ViewSet ips;
  ViewSet uas;
  std::uint64_t duration_sum_ms = 0;
  std::uint64_t duration_count = 0;
};

// Records (input order) of one client probing missing or forbidden paths, and their routes.
struct ScanGroup {
  std::vector<const WebAccessRecord*> records;
  TextSet targets;
};

// Record pointers point into the caller's record list, which must outlive the collection.
struct AccessV3Collection {
  std::vector<RoutineBucket> routines;  // routine order
  std::vector<ScanGroup> scans;
  std::vector<std::vector<const WebAccessRecord*>> bursts;
  Counter ip_counts;
  Counter ua_counts;
  Counter bucket_counts;
  std::size_t health_count = 0;
  std::size_t static_count = 0;
  std::size_t bot_count = 0;
  TextSet scanner_ips;
};

// Counts of every record's address, user agent and status bucket (status_bucket).
// Addresses and agents are read only through their ranking (sorted_counts, top
// entries): counts holding just their first kRankedEntries entries in counter
// order give the same collection output.
struct RecordCounts {
  Counter ip_counts;
  Counter ua_counts;
  Counter bucket_counts;
};

// `routes[i]` is the route of `records[i]`.
AccessV3Collection collect_access_v3_collection(std::span<const WebAccessRecord> records,
                                                std::span<const std::string> routes);
// The same, taking the counts of the same records that the caller has made already.
AccessV3Collection collect_access_v3_collection(std::span<const WebAccessRecord> records,
                                                std::span<const std::string> routes, RecordCounts counts);
AccessV3Collection collect_access_v3_collection(std::span<const WebAccessRecord> records);

// False when the records cannot hold a scan group: every group, of one
// client or of probes spread over several, needs more records answered 404
// or 403 than these have.
bool may_hold_scans(std::span<const WebAccessRecord> records);

// "health", "static", "bot" or "routine".
std::string_view routine_kind(std::string_view route, std::string_view ua);
bool is_health_route(std::string_view route, std::string_view ua);
bool is_static_route(std::string_view route);

// Routine order: higher count first, then kind, then route in byte order.
bool routine_before(const RoutineBucket& a, const RoutineBucket& b);

}  // namespace brevitron::web_log

#pragma once
// HTTP access lines carried in cloud records. When every record of a text is
// one, equal requests are grouped and each group becomes one summary line
// with its hit count and client addresses; not reversible.

#include "plugins/cloud_log_plugin/cloud_log_plugin.hpp"

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace brevitron::cloud_log {

// One access line read from a cloud record. Fields own their text.
struct AccessRecord {
  std::string provider;
  std::string time;                   // compacted, may be empty
  std::string level;
  std::string ip;
  std::string method;
  std::string path;
  std::string status;                 // three decimal digits
  std::string reason;                 // white space compacted
  std::optional<std::string> source;  // compacted

  friend bool operator==(const AccessRecord&, const AccessRecord&) = default;
};

// Equal requests in input order; never empty. Points into the records that were grouped.
using AccessGroup = std::vector<const AccessRecord*>;

std::optional<AccessRecord> parse_access_record(const CloudRecord& record);
// Every record as an access record, or none as soon as one is not an access line.
std::optional<std::vector<AccessRecord>> collect_strict_access_records(std::span<const CloudRecord> records);
// Groups by provider, source, method, path, status and reason; ordered by first time, then by key.
// The groups point into `records`; keep them alive while using the groups.
std::vector<AccessGroup> group_access_records(std::span<const AccessRecord> records);
// One summary line with its line feed; none for an empty group.
std::optional<std::string> format_access_summary_line(const AccessGroup& group);
// The summary lines, when there are two or more records and all are access lines.
std::optional<std::string> try_render_access_summary(std::span<const CloudRecord> records);

}  // namespace brevitron::cloud_log

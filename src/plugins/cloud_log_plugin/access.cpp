/*
 * Turns cloud records that hold HTTP access lines into one summary line per group of equal
 * requests. try_render_access_summary drives the work: it parses the records, gives up on the
 * whole set at the first message that does not match, then groups and formats what it parsed. The
 * groups hold pointers into the parsed vector, so that vector has to outlive them. Time, level and
 * client address are left out of the grouping key and are taken from the first or last record, or
 * tallied.
 */
#include "plugins/cloud_log_plugin/access.hpp"

#include "core/common/regex.hpp"
#include "core/text/ascii.hpp"
#include "core/text/decimal.hpp"
#include "core/text/whitespace.hpp"
#include "plugins/cloud_log_plugin/compaction.hpp"
#include "plugins/cloud_log_plugin/records.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <map>
#include <utility>

namespace brevitron::cloud_log {
namespace {

// Client errors and server errors mark the summary line.
constexpr unsigned kFirstErrorStatus = 400;

// An absent source enters the key as "-", the same text the summary line prints for it.
std::string group_key(const AccessRecord& r) {
  return fmt::format("{}|{}|{}|{}|{}|{}", r.provider, r.source.value_or("-"), r.method, r.path, r.status, r.reason);
}

// The status as an unsigned number of ASCII digits; none for anything else.
std::optional<unsigned> read_status(std::string_view status) { return text::parse_decimal<unsigned>(status); }

// Only the reason ignores case, so "OK" passes; a path such as "/health/" counts as an ordinary
// access.
bool is_health_probe(const AccessRecord& r) {
  return r.method == "GET" && r.path == "/health" && r.status == "200" && text::to_ascii_lower(r.reason) == "ok";
}

}  // namespace

// Time and source are compacted before grouping, so two long sources that shorten to the same text
// share a group.
std::optional<AccessRecord> parse_access_record(const CloudRecord& record) {
  const auto c = uvicorn_access_re().captures(text::trim(record.message));
  if (!c) return std::nullopt;
  AccessRecord access;
  access.provider = record.provider;
  access.time = compact_cloud_time(record.time);
  access.level = c->str("level");
  access.ip = c->str("ip");
  access.method = c->str("method");
  access.path = c->str("path");
  access.status = c->str("status");
  access.reason = text::collapse_whitespace(c->str("reason"));
  if (record.source) access.source = compact_cloud_source(*record.source);
  return access;
}

// Empty input gives an empty vector, not none; the size test in try_render_access_summary turns it
// away.
std::optional<std::vector<AccessRecord>> collect_strict_access_records(std::span<const CloudRecord> records) {
  std::vector<AccessRecord> out;
  out.reserve(records.size());
  for (const CloudRecord& record : records) {
    auto access = parse_access_record(record);
    if (!access) return std::nullopt;
    out.push_back(std::move(*access));
  }
  return out;
}

std::vector<AccessGroup> group_access_records(std::span<const AccessRecord> records) {
  // Keys in byte order first, so groups with equal first times keep that order under the stable sort.
  std::map<std::string, AccessGroup> by_key;
  for (const AccessRecord& record : records) by_key[group_key(record)].push_back(&record);
  std::vector<AccessGroup> groups;
  groups.reserve(by_key.size());
  for (auto& [key, group] : by_key) groups.push_back(std::move(group));
  // front() is valid because a key enters the map together with its first record. Times compare as
  // text.
  std::stable_sort(groups.begin(), groups.end(),
                   [](const AccessGroup& a, const AccessGroup& b) { return a.front()->time < b.front()->time; });
  return groups;
}

std::optional<std::string> format_access_summary_line(const AccessGroup& group) {
  if (group.empty()) return std::nullopt;
  const AccessRecord& first = *group.front();
  const AccessRecord& last = *group.back();
  const auto status = read_status(first.status);
  const std::string_view tag = status && *status >= kFirstErrorStatus ? "!$CL" : "$CL";
  const std::string_view kind = is_health_probe(first) ? "WEB_HEALTH" : "WEB_ACCESS";
  std::map<std::string_view, std::size_t> clients;
  for (const AccessRecord* r : group) ++clients[r->ip];
  std::vector<std::string> ips;
  ips.reserve(clients.size());
  for (const auto& [ip, count] : clients) ips.push_back(fmt::format("{}:{}", ip, count));
  // The range runs from the first to the last record in input order, which need not be the
  // smallest and largest time.
  return fmt::format("{}|{}|provider={}|{}..{}|source={}|{} {}|{} {}|hits={}|ips={}|level={}\n", tag, kind,
                     first.provider, first.time, last.time, first.source.value_or("-"), first.method, first.path,
                     first.status, first.reason, group.size(), fmt::join(ips, ","), first.level);
}

std::optional<std::string> try_render_access_summary(std::span<const CloudRecord> records) {
  const auto access = collect_strict_access_records(records);
  if (!access || access->size() < 2) return std::nullopt;
  std::string out;
  for (const AccessGroup& group : group_access_records(*access)) {
    if (auto line = format_access_summary_line(group)) out += *line;
  }
  return out;
}

}  // namespace brevitron::cloud_log

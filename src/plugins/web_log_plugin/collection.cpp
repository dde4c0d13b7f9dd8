#include "plugins/web_log_plugin/collection.hpp"

#include "core/common/aho_corasick.hpp"
#include "core/common/log.hpp"
#include "core/text/ascii.hpp"
#include "plugins/web_log_plugin/classifiers.hpp"

#include <algorithm>
#include <functional>
#include <map>
#include <unordered_map>
#include <initializer_list>
#include <utility>

namespace brevitron::web_log {
namespace {

// A client becomes a scanner from this many 404/403 answers on ...
constexpr std::size_t kScanMinHits = 5;
// ... for at least this many routes, or this many probe requests.
constexpr std::size_t kScanMinTargets = 4;
constexpr std::size_t kScanMinProbes = 2;
// Probes spread over several clients count together from this many hits and clients on.
constexpr std::size_t kProbeRuleHits = 6;
constexpr std::size_t kProbeRuleClients = 2;
// Repeats of one server error that make a burst.
constexpr std::size_t kBurstMinRecords = 3;


bool is_scan_status(std::string_view status) { return status == "404" || status == "403"; }

template <typename Map>
auto& entry(Map& map, std::string_view key) {
  auto it = map.find(key);
  if (it == map.end()) it = map.emplace(std::string(key), typename Map::mapped_type{}).first;
  return it->second;
}

// `parts` joined by "|", written over `buffer`, which callers keep from
// record to record so that building a lookup key allocates nothing.
std::string_view key_of(std::string& buffer, std::initializer_list<std::string_view> parts) {
  buffer.clear();
  bool first = true;
  for (std::string_view part : parts) {
    if (!first) buffer.push_back('|');
    first = false;
    buffer += part;
  }
  return buffer;
}

// A route and a user agent, viewing texts that outlive the map keyed by them.
struct RouteAgent {
  std::string_view route;
  std::string_view ua;
  friend bool operator==(const RouteAgent&, const RouteAgent&) = default;
};

struct RouteAgentHash {
  std::size_t operator()(const RouteAgent& k) const {
    const std::hash<std::string_view> hash;
    return hash(k.route) * 31 + hash(k.ua);
  }
};

}  // namespace

std::string_view routine_kind(std::string_view route, std::string_view ua) {
  if (is_health_route(route, ua)) return "health";
  if (is_static_route(route)) return "static";
  if (ua_class(ua).starts_with("Bot/")) return "bot";
  return "routine";
}

// ASCII letters compared in either case, as on lower-cased copies: a record's
// route and agent are classified without copying them.
bool is_health_route(std::string_view route, std::string_view ua) {
  static const AhoCorasick& route_words = *new AhoCorasick({"/health", "/ready", "/live"}, true);
  static const AhoCorasick& agent_words = *new AhoCorasick({"kube-probe", "elb-healthchecker"}, true);
  return route_words.contains_any(route) || text::ascii_iequals(route, "/ping") || agent_words.contains_any(ua);
}

bool is_static_route(std::string_view route) {
  static constexpr std::string_view kExtensions[] = {".js",  ".css", ".png", ".jpg",  ".jpeg", ".gif",
                                                     ".svg", ".ico", ".map", ".woff", ".woff2"};
  return std::any_of(std::begin(kExtensions), std::end(kExtensions), [&](std::string_view ext) {
    return route.size() >= ext.size() && text::ascii_iequals(route.substr(route.size() - ext.size()), ext);
  });
}

bool may_hold_scans(std::span<const WebAccessRecord> records) {
  static_assert(kProbeRuleHits >= kScanMinHits, "a probe group needs at least as many hits as a client's");
  const auto hits = std::count_if(records.begin(), records.end(),
                                  [](const WebAccessRecord& r) { return is_scan_status(r.status); });
  return static_cast<std::size_t>(hits) >= kScanMinHits;
}

bool routine_before(const RoutineBucket& a, const RoutineBucket& b) {
  if (a.count != b.count) return a.count > b.count;
  if (a.kind != b.kind) return a.kind < b.kind;
  return a.route < b.route;
}

AccessV3Collection collect_access_v3_collection(std::span<const WebAccessRecord> records) {
  std::vector<std::string> routes;
  routes.reserve(records.size());
  for (const WebAccessRecord& r : records) routes.push_back(normalize_route(r.path));
  return collect_access_v3_collection(records, routes);
}

AccessV3Collection collect_access_v3_collection(std::span<const WebAccessRecord> records,
                                                std::span<const std::string> routes) {
  Tally ip_counts;
  Tally ua_counts;
  Tally bucket_counts;
  for (const WebAccessRecord& r : records) {
    ip_counts.inc(r.ip);
    ua_counts.inc(r.ua);
    bucket_counts.inc(status_bucket(r.status));
  }
  return collect_access_v3_collection(records, routes,
                                      RecordCounts{ip_counts.counter(), ua_counts.counter(), bucket_counts.counter()});
}

AccessV3Collection collect_access_v3_collection(std::span<const WebAccessRecord> records,
                                                std::span<const std::string> routes, RecordCounts counts) {
  const log::Span span("collect_access_v3_collection");
  AccessV3Collection out;
  std::map<std::string, std::vector<std::size_t>, std::less<>> scan_candidates;   // "ip|ua"
  std::map<std::string, std::vector<std::size_t>, std::less<>> burst_candidates;  // "status|method|route"
  // Routine buckets by "kind|status|method|route": found by hashing while
  // counting, put in key order once at the end (the order a tree by key gives).
  std::unordered_map<std::string, std::size_t, StringViewHash, std::equal_to<>> bucket_index;
  std::vector<RoutineBucket> buckets;
  std::vector<std::string_view> bucket_keys;  // views of bucket_index's keys, which stay put
  // Records repeat a few routes and agents: each pair is classified once.
  std::unordered_map<RouteAgent, std::string_view, RouteAgentHash> kinds;
  std::string key;

  for (std::size_t i = 0; i < records.size(); ++i) {
    const WebAccessRecord& r = records[i];
    const std::string& route = routes[i];
    const auto [known, fresh] = kinds.try_emplace(RouteAgent{route, r.ua});
    if (fresh) known->second = routine_kind(route, r.ua);
    const std::string_view kind = known->second;
    if (kind == "health") ++out.health_count;
    if (kind == "static") ++out.static_count;
    if (kind == "bot") ++out.bot_count;

    const char first = r.status.empty() ? '\0' : r.status.front();
    if (is_scan_status(r.status)) entry(scan_candidates, key_of(key, {r.ip, r.ua})).push_back(i);
    if (first == '5') entry(burst_candidates, key_of(key, {r.status, r.method, route})).push_back(i);
    if (first != '4' && first != '5') {
      key_of(key, {kind, r.status, r.method, route});
      auto found = bucket_index.find(key);
      if (found == bucket_index.end()) {
        found = bucket_index.emplace(key, buckets.size()).first;
        bucket_keys.push_back(found->first);
        RoutineBucket& fresh_bucket = buckets.emplace_back();
        fresh_bucket.status = r.status;
        fresh_bucket.method = r.method;
        fresh_bucket.route = route;
        fresh_bucket.kind = kind;
      }
      const std::size_t b = found->second;
      RoutineBucket& bucket = buckets[b];
      ++bucket.count;
      bucket.ips.insert(r.ip);
      bucket.uas.insert(r.ua);
      if (r.duration_ms) {
        bucket.duration_sum_ms += *r.duration_ms;
        ++bucket.duration_count;
      }
    }
  }

  out.ip_counts = std::move(counts.ip_counts);
  out.ua_counts = std::move(counts.ua_counts);
  out.bucket_counts = std::move(counts.bucket_counts);

  for (const auto& [key, indices] : scan_candidates) {
    ScanGroup group;
    std::size_t probes = 0;
    for (std::size_t i : indices) {
      group.records.push_back(&records[i]);
      group.targets.insert(routes[i]);
      if (is_sensitive_probe(routes[i])) ++probes;
    }
    if (group.records.size() >= kScanMinHits && (group.targets.size() >= kScanMinTargets || probes >= kScanMinProbes)) {
      out.scans.push_back(std::move(group));
    }
  }

  for (const auto& [key, indices] : burst_candidates) {
    if (indices.size() < kBurstMinRecords) continue;
    std::vector<const WebAccessRecord*> burst;
    burst.reserve(indices.size());
    for (std::size_t i : indices) burst.push_back(&records[i]);
    out.bursts.push_back(std::move(burst));
  }

  // Probes spread over several clients, each below the per-client thresholds, still form one scan.
  ScanGroup probe_hits;
  TextSet probing_ips;
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (!is_scan_status(records[i].status) || !is_sensitive_probe(routes[i])) continue;
    probe_hits.records.push_back(&records[i]);
    probe_hits.targets.insert(routes[i]);
    probing_ips.insert(records[i].ip);
  }
  if (probing_ips.size() >= kProbeRuleClients && probe_hits.records.size() >= kProbeRuleHits) {
    out.scans.clear();
    out.scans.push_back(std::move(probe_hits));
    out.scanner_ips = std::move(probing_ips);
  } else {
    for (const ScanGroup& group : out.scans) out.scanner_ips.insert(group.records.front()->ip);
  }

  std::vector<std::size_t> by_key(buckets.size());
  for (std::size_t b = 0; b < by_key.size(); ++b) by_key[b] = b;
  std::sort(by_key.begin(), by_key.end(), [&](std::size_t a, std::size_t b) { return bucket_keys[a] < bucket_keys[b]; });
  out.routines.reserve(buckets.size());
  for (std::size_t b : by_key) out.routines.push_back(std::move(buckets[b]));
  std::stable_sort(out.routines.begin(), out.routines.end(), routine_before);
  return out;
}

}  // namespace brevitron::web_log

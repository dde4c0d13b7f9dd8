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

namespace {

// Record indices grouped by a "|"-joined key, in key order.
using IndexGroups = std::map<std::string, std::vector<std::size_t>, std::less<>>;

// Routine buckets by "kind|status|method|route": found by hashing while
// counting, put in key order once at the end (the order a tree by key gives).
class RoutineBuckets {
 public:
  void add(std::string_view key, std::string_view kind, const WebAccessRecord& r, const std::string& route) {
    auto found = index_.find(key);
    if (found == index_.end()) {
      found = index_.emplace(key, buckets_.size()).first;
      keys_.push_back(found->first);
      RoutineBucket& fresh_bucket = buckets_.emplace_back();
      fresh_bucket.status = r.status;
      fresh_bucket.method = r.method;
      fresh_bucket.route = route;
      fresh_bucket.kind = kind;
    }
    RoutineBucket& bucket = buckets_[found->second];
    ++bucket.count;
    bucket.ips.insert(r.ip);
    bucket.uas.insert(r.ua);
    if (r.duration_ms) {
      bucket.duration_sum_ms += *r.duration_ms;
      ++bucket.duration_count;
    }
  }

  // The buckets, most counted first; ties in key order.
  std::vector<RoutineBucket> take_ranked() {
    std::vector<std::size_t> by_key(buckets_.size());
    for (std::size_t b = 0; b < by_key.size(); ++b) by_key[b] = b;
    std::sort(by_key.begin(), by_key.end(), [&](std::size_t a, std::size_t b) { return keys_[a] < keys_[b]; });
    std::vector<RoutineBucket> ranked;
    ranked.reserve(buckets_.size());
    for (std::size_t b : by_key) ranked.push_back(std::move(buckets_[b]));
    std::stable_sort(ranked.begin(), ranked.end(), routine_before);
    return ranked;
  }

 private:
  std::unordered_map<std::string, std::size_t, StringViewHash, std::equal_to<>> index_;
  std::vector<RoutineBucket> buckets_;
  std::vector<std::string_view> keys_;  // views of index_'s keys, which stay put
};

// The clients (grouped by "ip|ua") whose 404/403 answers make them scanners.
void add_client_scans(const IndexGroups& scan_candidates, std::span<const WebAccessRecord> records,
                      std::span<const std::string> routes, AccessV3Collection& out) {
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
}

void add_bursts(const IndexGroups& burst_candidates, std::span<const WebAccessRecord> records,
                AccessV3Collection& out) {
  for (const auto& [key, indices] : burst_candidates) {
    if (indices.size() < kBurstMinRecords) continue;
    std::vector<const WebAccessRecord*> burst;
    burst.reserve(indices.size());
    for (std::size_t i : indices) burst.push_back(&records[i]);
    out.bursts.push_back(std::move(burst));
  }
}

// Probes spread over several clients, each below the per-client thresholds,
// still form one scan, which then stands for all; otherwise the scanners are
// the clients of the scans found.
void settle_scanners(std::span<const WebAccessRecord> records, std::span<const std::string> routes,
                     AccessV3Collection& out) {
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
}

void count_kind(std::string_view kind, AccessV3Collection& out) {
  if (kind == "health") ++out.health_count;
  if (kind == "static") ++out.static_count;
  if (kind == "bot") ++out.bot_count;
}

}  // namespace

AccessV3Collection collect_access_v3_collection(std::span<const WebAccessRecord> records,
                                                std::span<const std::string> routes, RecordCounts counts) {
  const log::Span span("collect_access_v3_collection");
  AccessV3Collection out;
  IndexGroups scan_candidates;   // "ip|ua"
  IndexGroups burst_candidates;  // "status|method|route"
  RoutineBuckets buckets;
  // Records repeat a few routes and agents: each pair is classified once.
  std::unordered_map<RouteAgent, std::string_view, RouteAgentHash> kinds;
  std::string key;

  for (std::size_t i = 0; i < records.size(); ++i) {
    const WebAccessRecord& r = records[i];
    const std::string& route = routes[i];
    const auto [known, fresh] = kinds.try_emplace(RouteAgent{route, r.ua});
    if (fresh) known->second = routine_kind(route, r.ua);
    const std::string_view kind = known->second;
    count_kind(kind, out);

    const char first = r.status.empty() ? '\0' : r.status.front();
    if (is_scan_status(r.status)) entry(scan_candidates, key_of(key, {r.ip, r.ua})).push_back(i);
    if (first == '5') entry(burst_candidates, key_of(key, {r.status, r.method, route})).push_back(i);
    if (first != '4' && first != '5') buckets.add(key_of(key, {kind, r.status, r.method, route}), kind, r, route);
  }

  out.ip_counts = std::move(counts.ip_counts);
  out.ua_counts = std::move(counts.ua_counts);
  out.bucket_counts = std::move(counts.bucket_counts);
  add_client_scans(scan_candidates, records, routes, out);
  add_bursts(burst_candidates, records, out);
  settle_scanners(records, routes, out);
  out.routines = buckets.take_ranked();
  return out;
}

}  // namespace brevitron::web_log

/*
 * Turns an already gathered collection of web access records into a block of pipe-separated lines
 * appended to a summary string. Control enters at append_access_v3_ir, which asks
 * should_emit_access_v3 first and then writes dictionaries, error rate, routines, scans and bursts
 * in that order. The emitters share no state but the output string; the collection and the two
 * token tables are only read. Addresses and user agents appear in the later lines through those
 * tables, so the same tables must go to the dictionaries and to the emitters. Lists are capped,
 * and a closing line sums up what a cap left out.
 */
#include "plugins/web_log_plugin/access_block.hpp"

#include "core/common/log.hpp"
#include "plugins/web_log_plugin/classifiers.hpp"
#include "plugins/web_log_plugin/records.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>

namespace brevitron::web_log {
namespace {

// Enough records for rates and routine shares to mean something.
constexpr std::size_t kMinRecordsForBlock = 24;
// Counts lines written, not buckets looked at: single plain requests are skipped before the cap is
// tested.
constexpr std::size_t kMaxRoutineLines = 8;
constexpr std::size_t kMaxScanLines = 5;
constexpr std::size_t kMaxBurstLines = 5;
// Caps only the sample; the targets= field of the same line still gives the full number.
constexpr std::size_t kScanSampleTargets = 8;
constexpr std::size_t kDictUaBytes = 42;

// The groups of one kind that a capped list of lines leaves out, and the
// requests in them, so that the reader knows what is missing: "!$W|SCAN_MORE|groups=2|hits=40".
void append_more_line(std::string& out, std::string_view tag, std::size_t groups, std::size_t requests) {
  if (groups == 0) return;
  fmt::format_to(std::back_inserter(out), "{}|groups={}|hits={}\n", tag, groups, requests);
}

// A key that was never counted reads as 0, so a log without server errors needs no entry for
// "5xx".
std::size_t count_of(const Counter& counter, std::string_view key) {
  auto it = counter.find(key);
  return it == counter.end() ? 0 : it->second;
}

// Works in two passes: first the counted keys that have a token, in the order sorted_counts gives,
// then the tokens which that pass did not write. The `written` set keeps a key from being defined
// twice. `render` receives the token first and the full key second.
template <typename Render>
void append_dict_line(std::string& out, std::string_view name, const Counter& counts, const TokenTable& tokens,
                      Render render) {
  if (tokens.empty()) return;
  std::vector<std::string> entries;
  TextSet written;
  for (const auto& [key, count] : sorted_counts(counts)) {
    auto it = tokens.find(key);
    // Counted keys without a token are left out, so the line defines tokens and is no full list of
    // clients.
    if (it == tokens.end()) continue;
    entries.push_back(render(it->second, key));
    written.insert(key);
  }
  // A token given outside the ranked list (the scanner's, when busier clients
  // fill it) is still used by the lines below, so it must be defined here too.
  for (const auto& [key, token] : tokens) {
    if (!written.contains(key)) entries.push_back(render(token, key));
  }
  if (auto line = render_access_dict_line(name, entries)) out += *line;
}

// `n` is the divisor of the rate and must not be zero; the caller ensures this by calling only
// from kMinRecordsForBlock records on. With n = 40, three 4xx and one 5xx, the rate is 4 * 100 /
// 40, written as 10.0%.
void emit_access_diag(std::string& out, std::span<const WebAccessRecord> records, std::size_t n,
                      const AccessV3Collection& c) {
  const log::Span span("emit_access_diag");
  const std::size_t e4 = count_of(c.bucket_counts, "4xx");
  const std::size_t e5 = count_of(c.bucket_counts, "5xx");
  const double rate = static_cast<double>(e4 + e5) * 100.0 / static_cast<double>(n);
  // Only these sources say anything about health checks, static assets and bots.
  const bool noisy_source = std::any_of(records.begin(), records.end(), [](const WebAccessRecord& r) {
    return r.source == "Envoy" || r.source == "IIS_W3C" || r.source == "CloudFront";
  });
  if (noisy_source) {
    fmt::format_to(std::back_inserter(out), "$W|DIAG|err_rate={:.1f}%|4xx={}|5xx={}|noise=health:{},static:{},bot:{}\n",
                   rate, e4, e5, c.health_count, c.static_count, c.bot_count);
  } else {
    fmt::format_to(std::back_inserter(out), "$W|DIAG|err_rate={:.1f}%|4xx={}|5xx={}\n", rate, e4, e5);
  }
}

std::string render_routine_avg_ms(const RoutineBucket& b) { return mean_ms_text(b.duration_sum_ms, b.duration_count); }

// Buckets are taken in the order the collection holds them, so that order decides which ones get a
// line. With 11 buckets that qualify, the first 8 are written and the other 3 go into ROUTINE_MORE
// with their requests summed.
void emit_access_routines(std::string& out, const AccessV3Collection& c, const TokenTable& ip_tokens,
                          const TokenTable& ua_tokens) {
  const log::Span span("emit_access_routines");
  std::size_t lines = 0;
  std::size_t left_groups = 0;
  std::size_t left_requests = 0;
  for (const RoutineBucket& b : c.routines) {
    // A single plain request is no routine.
    if (b.kind == "routine" && b.count < 2) continue;
    // Goes on through the rest instead of breaking out, because the closing line needs the totals
    // of everything past the cap.
    if (lines == kMaxRoutineLines) {
      ++left_groups;
      left_requests += b.count;
      continue;
    }
    fmt::format_to(std::back_inserter(out), "$W|ROUTINE|kind={}|{} {}|{} {}|count={}|ips={}|ua={}|avg_ms={}\n",
                   b.kind, b.status, status_reason(b.status), b.method, b.route, b.count,
                   token_set_ref(b.ips, ip_tokens), token_set_ref(b.uas, ua_tokens), render_routine_avg_ms(b));
    ++lines;
  }
  append_more_line(out, "$W|ROUTINE_MORE", left_groups, left_requests);
}

// Needs at least one record, as front() and back() are read unchecked. The window is the times of
// the first and last element as stored; nothing here sorts them or looks for the earliest.
template <typename Records>
std::string render_window(const Records& records) {
  return fmt::format("{}..{}", records.front()->time, records.back()->time);
}

std::string render_scan_target_sample(const TextSet& targets) {
  std::string out;
  std::size_t taken = 0;
  for (const std::string& target : targets) {
    if (taken == kScanSampleTargets) break;
    if (taken++ > 0) out.push_back(',');
    out += target;
  }
  return out;
}

void emit_access_scans(std::string& out, const AccessV3Collection& c, const TokenTable& ip_tokens,
                       const TokenTable& ua_tokens) {
  const log::Span span("emit_access_scans");
  for (std::size_t i = 0; i < c.scans.size() && i < kMaxScanLines; ++i) {
    const ScanGroup& g = c.scans[i];
    // Sets reduce a group's many requests to its distinct addresses and agents before they are
    // turned into tokens.
    TextSet ips;
    TextSet uas;
    for (const WebAccessRecord* r : g.records) {
      ips.insert(r->ip);
      uas.insert(r->ua);
    }
    fmt::format_to(std::back_inserter(out), "!$W|SCAN|source={}|ua={}|window={}|hits={}|targets={}|sample={}\n",
                   token_set_ref(ips, ip_tokens), token_set_ref(uas, ua_tokens), render_window(g.records),
                   g.records.size(), g.targets.size(), render_scan_target_sample(g.targets));
  }
  // The ANOMALY lines leave scanners' groups to these lines: those past the cap are counted here.
  std::size_t left_requests = 0;
  for (std::size_t i = kMaxScanLines; i < c.scans.size(); ++i) left_requests += c.scans[i].records.size();
  // The std::min keeps the unsigned subtraction from wrapping: 3 scans give 3 - 3 = 0 and no line,
  // 7 scans give 7 - 5 = 2 groups.
  append_more_line(out, "!$W|SCAN_MORE", c.scans.size() - std::min(c.scans.size(), kMaxScanLines), left_requests);
}

TextSet collect_burst_ips(const std::vector<const WebAccessRecord*>& burst) {
  TextSet ips;
  for (const WebAccessRecord* r : burst) ips.insert(r->ip);
  return ips;
}

// The first record supplies status, method and route for the whole burst, so a burst must not be
// empty and its records are taken to agree on these.
void emit_access_bursts(std::string& out, const AccessV3Collection& c, const TokenTable& ip_tokens) {
  const log::Span span("emit_access_bursts");
  for (std::size_t i = 0; i < c.bursts.size() && i < kMaxBurstLines; ++i) {
    const auto& burst = c.bursts[i];
    const WebAccessRecord& first = *burst.front();
    const TextSet ips = collect_burst_ips(burst);
    fmt::format_to(std::back_inserter(out), "!$W|BURST|{} {}|{} {}|window={}|count={}|ips={}|sample_ip={}\n",
                   first.status, status_reason(first.status), first.method, normalize_route(first.path),
                   render_window(burst), burst.size(), ips.size(), token_set_ref(ips, ip_tokens));
  }
  std::size_t left_requests = 0;
  for (std::size_t i = kMaxBurstLines; i < c.bursts.size(); ++i) left_requests += c.bursts[i].size();
  append_more_line(out, "!$W|BURST_MORE", c.bursts.size() - std::min(c.bursts.size(), kMaxBurstLines), left_requests);
}

}  // namespace

// A scan group alone is enough: 10 records with one scan get a block, 10 without get none, and 24
// get one either way.
bool should_emit_access_v3(std::size_t record_count, bool has_scans) {
  return record_count >= kMinRecordsForBlock || has_scans;
}

std::optional<std::string> render_access_dict_line(std::string_view name, const std::vector<std::string>& entries) {
  if (entries.empty()) return std::nullopt;
  std::string line = fmt::format("$W|{}|", name);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) line.push_back(',');
    line += entries[i];
  }
  line.push_back('\n');
  return line;
}

// The dictionaries go first so that a reader meets each token's meaning before the lines that use
// it. Text already in `summary` is kept, since everything is appended.
void append_access_v3_ir(std::string& summary, std::span<const WebAccessRecord> records, std::size_t record_count,
                         const AccessV3Collection& collection, const TokenTable& ip_tokens,
                         const TokenTable& ua_tokens) {
  const log::Span span("append_access_v3_ir");
  if (!should_emit_access_v3(record_count, !collection.scans.empty())) return;
  {
    const log::Span dict_span("render_access_ip_dict_line");
    append_dict_line(summary, "DICT_IP", collection.ip_counts, ip_tokens, [](const std::string& token, const std::string& ip) {
      return fmt::format("{}={}({})", token, ip, ip_class(ip));
    });
  }
  {
    const log::Span dict_span("render_access_ua_dict_line");
    append_dict_line(summary, "DICT_UA", collection.ua_counts, ua_tokens, [](const std::string& token, const std::string& ua) {
      // Only the printed agent is shortened; the class is worked out from the full string, so a
      // telling word past the cut can still count.
      return fmt::format("{}={}({})", token, trim_to(ua, kDictUaBytes), ua_class(ua));
    });
  }
  // A block written only because of a scan has too few records for a meaningful rate and goes
  // without this line. The test also keeps a zero count away from the division.
  if (record_count >= kMinRecordsForBlock) emit_access_diag(summary, records, record_count, collection);
  emit_access_routines(summary, collection, ip_tokens, ua_tokens);
  emit_access_scans(summary, collection, ip_tokens, ua_tokens);
  emit_access_bursts(summary, collection, ip_tokens);
}

}  // namespace brevitron::web_log

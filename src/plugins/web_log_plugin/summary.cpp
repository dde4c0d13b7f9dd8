#include "plugins/web_log_plugin/summary.hpp"

#include "core/common/log.hpp"
#include "core/common/pool.hpp"
#include "core/text/lines.hpp"
#include "core/text/whitespace.hpp"
#include "plugins/web_log_plugin/access_block.hpp"
#include "plugins/web_log_plugin/classifiers.hpp"
#include "plugins/web_log_plugin/collection.hpp"
#include "plugins/web_log_plugin/counters.hpp"
#include "plugins/web_log_plugin/records.hpp"
#include "plugins/web_log_plugin/structured.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <iterator>
#include <unordered_map>

namespace brevitron::web_log {
namespace {

// A request of at least this many milliseconds is slow.
constexpr std::uint64_t kSlowMs = 1000;
constexpr std::size_t kMaxAnomalyGroups = 8;
constexpr std::size_t kMaxSlowLines = 5;
constexpr std::size_t kMaxStatusEntries = 32;
constexpr std::size_t kSampleBytes = 36;
constexpr std::size_t kSlowUaBytes = 60;
// Room for the summary of a short slice (most are a few hundred bytes), so
// that writing it does not regrow the text over and over; longer ones grow.
constexpr std::size_t kSummaryReserveBytes = 1024;

// Slices of at most this many lines are read into lists the thread keeps
// (of_thread): the records, routes and key texts in them keep their storage
// from slice to slice. A whole slice of access lines as the slicer cuts them
// (128 KiB) fits: growing fresh lists for each one cost a third of reading it.
// Longer ones use lists of their own, so that no thread holds on to large
// lists for good.
constexpr std::size_t kMaxPooledLines = 2048;

struct SliceLists {
  RecordList records;
  std::vector<std::string> routes;  // the first records.size() are those of the records, in order
  // Storage of AccessSummaryStats, which see.
  std::vector<const WebAccessRecord*> slow_records;
  std::string method_route_text;
  std::vector<std::string_view> error_keys;
  std::string error_key_text;

  static SliceLists& of_thread() {
    thread_local SliceLists lists;
    return lists;
  }
};

// Tallies are read for their top lists, sizes and single counts alone; only
// the full summary's collection takes addresses, agents and status buckets
// as counters. They view the records' fields, and the "method route" keys
// in `method_route_text`. The lists and texts are those of a SliceLists,
// emptied as the stats are made.
struct AccessSummaryStats {
  explicit AccessSummaryStats(SliceLists& lists)
      : slow_records(lists.slow_records),
        method_route_text(lists.method_route_text),
        error_keys(lists.error_keys),
        error_key_text(lists.error_key_text) {
    slow_records.clear();
    method_route_text.clear();
    error_keys.clear();
    error_key_text.clear();
  }

  std::vector<const WebAccessRecord*>& slow_records;
  std::string& method_route_text;
  Tally status_buckets;
  Tally methods;
  Tally method_routes;
  Tally client_ips;
  Tally user_agents;
  Tally referers;
  Tally sources;
  Tally statuses;
  std::size_t route_count = 0;  // distinct routes
  std::size_t ip_count = 0;     // distinct client addresses
  std::size_t ua_count = 0;     // distinct user agents
  // Records answered 4xx or 5xx, grouped by "status method route": the group
  // of each record (empty for the others, and no list at all while none is
  // seen), the keys end to end, and the members per group.
  std::vector<std::string_view>& error_keys;
  std::string& error_key_text;
  Tally error_groups;
  std::uint64_t total_bytes = 0;
  // Whether any record logged its size: a log whose format leaves it out
  // states none, never a total of 0.
  bool bytes_logged = false;
};

bool is_error_status(std::string_view status) {
  return !status.empty() && (status.front() == '4' || status.front() == '5');
}

// Reads the records of `lines` into `records` (emptied first) and returns the
// lines no reader takes, viewing the slice text. `seen`, when given, holds one
// match per line. `header_read`, when given, is set when a line puts a CSV
// header or a W3C field list in force.
std::vector<std::string_view> parse_access_records_and_passthrough(std::span<const std::string_view> lines,
                                                                   CombinedMatch* seen, RecordList& records,
                                                                   std::string_view context,
                                                                   bool* header_read = nullptr) {
  const log::Span span("parse_access_records_and_passthrough");
  std::vector<std::string_view> passthrough;
  std::optional<CsvState> csv;
  std::optional<CsvState> w3c;
  read_context_headers(context, csv, w3c);
  records.clear();
  records.reserve(lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    const std::string_view t = text::trim(line);
    if (auto fields = w3c_header(t)) {
      w3c = std::move(fields);
      if (header_read != nullptr) *header_read = true;
      continue;
    }
    // A "#" line that is no field list (a W3C version or date line) leaves no trace.
    if (!t.empty() && t.front() == '#') continue;
    if (auto header = csv_header(t)) {
      csv = std::move(header);
      if (header_read != nullptr) *header_read = true;
      continue;
    }
    if (t.empty() || is_cloudwatch_table_noise(t)) continue;
    // The line is trimmed and sifted already, as reading it would do first.
    const bool read = read_trimmed_access_record(line, t, csv ? &*csv : nullptr, w3c ? &*w3c : nullptr,
                                                 seen != nullptr ? &seen[i] : nullptr, records);
    if (!read) passthrough.push_back(line);
  }
  return passthrough;
}

// A log of at least this many lines (one read whole) is read in parts of
// kPartLines at once on the pool: building its records is most of the work of
// summarising it. The parts' records and lines are then joined in order, so
// that the one summary of the log counts them all, as one reading would.
constexpr std::size_t kPartLines = 8192;
constexpr std::size_t kMinPartedLines = 2 * kPartLines;

// parse_access_records_and_passthrough of all of `lines`, in parts when there are many.
std::vector<std::string_view> read_access_records(std::span<const std::string_view> lines,
                                                  std::vector<CombinedMatch>* seen, RecordList& records,
                                                  std::string_view context) {
  if (seen != nullptr) seen->resize(lines.size());
  CombinedMatch* const matches = seen != nullptr ? seen->data() : nullptr;
  if (lines.size() < kMinPartedLines) return parse_access_records_and_passthrough(lines, matches, records, context);
  const std::size_t parts = (lines.size() + kPartLines - 1) / kPartLines;
  std::vector<RecordList> part_records(parts);
  std::vector<std::size_t> part_lines(parts, kPartLines);
  part_lines.back() = lines.size() - (parts - 1) * kPartLines;
  records.open_parts(part_records, part_lines);
  std::vector<std::vector<std::string_view>> part_passthrough(parts);
  std::vector<char> header_read(parts, 0);
  for_each_index(parts, [&](std::size_t p) {
    const std::size_t begin = p * kPartLines;
    bool header = false;
    part_passthrough[p] = parse_access_records_and_passthrough(lines.subspan(begin, part_lines[p]),
                                                               matches != nullptr ? matches + begin : nullptr,
                                                               part_records[p], context, &header);
    header_read[p] = header ? 1 : 0;
  });
  // A header row puts its columns in force for every line after it, which
  // the parts after its own did not know: such a log is read in one go.
  if (std::find(header_read.begin(), header_read.end() - 1, 1) != header_read.end() - 1) {
    return parse_access_records_and_passthrough(lines, matches, records, context);
  }
  records.join_parts(part_records);
  std::vector<std::string_view> passthrough;
  for (std::vector<std::string_view>& part : part_passthrough) {
    passthrough.insert(passthrough.end(), part.begin(), part.end());
  }
  return passthrough;
}

// How many of `passthrough` (lines of `lines`, in their order) stand ahead of
// the last line read as part of the log: the others, with only blank lines
// among them, come after every record.
std::size_t passthrough_ahead_of_tail(std::span<const std::string_view> lines,
                                      std::span<const std::string_view> passthrough) {
  std::size_t ahead = passthrough.size();
  for (std::size_t i = lines.size(); i-- > 0;) {
    if (ahead > 0 && passthrough[ahead - 1].data() == lines[i].data()) {
      --ahead;
    } else if (!text::trim(lines[i]).empty()) {
      break;
    }
  }
  return ahead;
}

void append_lines(std::string& out, std::span<const std::string_view> lines) {
  for (std::string_view line : lines) {
    out += line;
    out.push_back('\n');
  }
}

bool passes_gate(std::span<const WebAccessRecord> records) { return records.size() >= 2; }

// Informational answers and redirects other than 304 change what a request
// did, which no count says: each such request's line is kept as written,
// in input order, after the summary that counts it. Whether any was.
bool append_redirected_lines(std::string& out, std::span<const WebAccessRecord> records) {
  bool any = false;
  for (const WebAccessRecord& r : records) {
    if (r.status.empty() || !(r.status.front() == '1' || (r.status.front() == '3' && r.status != "304"))) continue;
    out += r.raw_line;
    out.push_back('\n');
    any = true;
  }
  return any;
}

// Fills `s`, which starts empty.
void collect_access_summary_stats(std::span<const WebAccessRecord> records, std::span<const std::string> routes,
                                  AccessSummaryStats& s) {
  const log::Span span("collect_access_summary_stats");
  Tally route_counts;  // views of `routes`; read only for the number of distinct routes
  // The "method route" and error keys, each kind end to end in one text
  // sized up front: neither moves, so the tallies may view them.
  std::size_t key_bytes = 0;
  std::size_t error_key_bytes = 0;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const WebAccessRecord& r = records[i];
    key_bytes += r.method.size() + 1 + routes[i].size();
    if (is_error_status(r.status)) error_key_bytes += r.status.size() + 1 + r.method.size() + 1 + routes[i].size();
  }
  s.method_route_text.reserve(key_bytes);
  if (error_key_bytes != 0) {
    s.error_key_text.reserve(error_key_bytes);
    s.error_keys.assign(records.size(), std::string_view{});
  }
  // `parts` joined by " " at the end of `text`, and a view of them there.
  const auto add_key = [](std::string& text, std::initializer_list<std::string_view> parts) {
    const std::size_t start = text.size();
    bool first = true;
    for (std::string_view part : parts) {
      if (!first) text.push_back(' ');
      first = false;
      text += part;
    }
    return std::string_view(text).substr(start);
  };
  for (std::size_t i = 0; i < records.size(); ++i) {
    const WebAccessRecord& r = records[i];
    const std::string& route = routes[i];
    if (r.duration_ms && *r.duration_ms >= kSlowMs) s.slow_records.push_back(&r);
    s.status_buckets.inc(status_bucket(r.status));
    s.methods.inc(r.method);
    s.method_routes.inc(add_key(s.method_route_text, {r.method, route}));
    s.client_ips.inc(r.ip);
    s.user_agents.inc(r.ua);
    if (!r.referer.empty() && r.referer != "-") s.referers.inc(r.referer);
    s.sources.inc(r.source);
    s.statuses.inc(r.status);
    route_counts.inc(route);
    if (is_error_status(r.status)) {
      s.error_keys[i] = add_key(s.error_key_text, {r.status, r.method, route});
      s.error_groups.inc(s.error_keys[i]);
    }
    if (auto bytes = parse_u64(r.bytes)) {
      s.total_bytes += *bytes;
      s.bytes_logged = true;
    }
  }
  s.route_count = route_counts.distinct();
  s.ip_count = s.client_ips.distinct();
  s.ua_count = s.user_agents.distinct();
}

bool try_emit_compact_health_summary(std::string& out, const AccessSummaryStats& s, std::size_t n) {
  const log::Span span("try_emit_compact_health_summary");
  if (s.error_groups.distinct() != 0 || !s.slow_records.empty() || s.route_count != 1) return false;
  fmt::format_to(std::back_inserter(out),
                 "$W|SUMMARY|records={}|2xx={}|3xx={}|4xx=0|5xx=0|TOP_URL={}|TOP_IP={}|TOP_UA={}\n", n,
                 s.status_buckets.count("2xx"), s.status_buckets.count("3xx"), top_entries(s.method_routes, 3),
                 top_entries(s.client_ips, 5), top_entries(s.user_agents, 3));
  return true;
}

void emit_access_summary_block(std::string& out, const AccessSummaryStats& s,
                               std::span<const WebAccessRecord> records) {
  const log::Span span("emit_access_summary_block");
  // Plain appends: this block is written once per slice, and most slices are short.
  const auto field = [&](std::string_view label, std::uint64_t n) {
    out += label;
    append_number(out, n);
  };
  field("$W|SUMMARY|records=", records.size());
  out += "|window=";
  out += records.front().time;
  out += "..";
  out += records.back().time;
  field("|2xx=", s.status_buckets.count("2xx"));
  field("|3xx=", s.status_buckets.count("3xx"));
  field("|4xx=", s.status_buckets.count("4xx"));
  field("|5xx=", s.status_buckets.count("5xx"));
  field("|other=", s.status_buckets.count("other"));
  field("|ips=", s.ip_count);
  field("|urls=", s.route_count);
  field("|ua=", s.ua_count);
  if (s.bytes_logged) {
    field("|bytes=", s.total_bytes);
  } else {
    out += "|bytes=-";
  }
  out += "|st=";
  // Every status a log holds, however rare (one 499 of a client that gave
  // up): a handful in a real log; a cap only for text that is no status.
  append_top_entries(out, s.statuses, kMaxStatusEntries);
  out += "|m=";
  append_top_entries(out, s.methods, 6);
  out += "|src=";
  append_top_entries(out, s.sources, 4);
  out += "\n$W|TOP_URL|";
  append_top_entries(out, s.method_routes, 8);
  out.push_back('\n');
}

// The TOP_IP / TOP_UA (/ TOP_REF) line; `append_ips(out)` and
// `append_uas(out)` write the two top lists.
template <typename AppendIps, typename AppendUas>
void append_top_lines(std::string& out, const Tally& referers, AppendIps append_ips, AppendUas append_uas) {
  out += "$W|TOP_IP|";
  append_ips(out);
  out += "|$W|TOP_UA|";
  append_uas(out);
  if (referers.distinct() != 0) {
    out += "|$W|TOP_REF|";
    append_top_entries(out, referers, 6);
  }
  out.push_back('\n');
}

// A server error group: its key opens with a 5xx status ("502 GET /api/pay").
bool is_server_error_group(std::string_view key) {
  return key.size() > 3 && key[0] == '5' && key[3] == ' ';
}

// A group the SCAN lines report when its requests are a scanner's: their
// 404 and 403 answers. A scanner's 401s (a password tried again and again)
// or 400s are in no SCAN line and stay anomalies.
bool is_scan_status_group(std::string_view key) { return key.starts_with("404 ") || key.starts_with("403 "); }

void emit_access_anomaly_lines(std::string& out, const AccessSummaryStats& s,
                               std::span<const WebAccessRecord> records, bool suppress_scanners,
                               const TextSet& scanner_ips) {
  const log::Span span("emit_access_anomaly_lines");
  // Groups made only of scanner requests whose answers a SCAN line counts are reported there instead.
  std::unordered_map<std::string_view, bool> scanner_only;
  if (suppress_scanners) {
    for (std::size_t i = 0; i < records.size(); ++i) {
      if (s.error_keys[i].empty()) continue;
      const auto [it, added] = scanner_only.try_emplace(s.error_keys[i], true);
      it->second = it->second && scanner_ips.contains(records[i].ip);
    }
  }
  // Larger groups first, then key order: the first groups, passing over the
  // scanners' without counting them, and after them every server error
  // group, which a reader must never miss however small it is.
  // Groups past the cap that no SCAN line reports are counted, so that a
  // reader knows errors were left out and how many.
  std::vector<std::pair<std::string_view, std::size_t>> chosen;
  std::vector<std::pair<std::string_view, std::size_t>> server_errors;
  std::size_t left_groups = 0;
  std::size_t left_hits = 0;
  for_each_top(s.error_groups, s.error_groups.distinct(), [&](std::string_view key, std::size_t hits) {
    const bool server_error = is_server_error_group(key);
    const bool in_scan_lines = suppress_scanners && scanner_only[key] && is_scan_status_group(key);
    if (in_scan_lines && !server_error) return;
    if (chosen.size() < kMaxAnomalyGroups) {
      chosen.emplace_back(key, hits);
    } else if (server_error) {
      server_errors.emplace_back(key, hits);
    } else {
      ++left_groups;
      left_hits += hits;
    }
  });
  chosen.insert(chosen.end(), server_errors.begin(), server_errors.end());
  if (chosen.empty()) return;

  // Each chosen group's first record (input order) and the addresses of its records, in one pass.
  std::unordered_map<std::string_view, std::size_t> slot;
  for (std::size_t i = 0; i < chosen.size(); ++i) slot.emplace(chosen[i].first, i);
  std::vector<const WebAccessRecord*> first(chosen.size(), nullptr);
  std::deque<Tally> ips(chosen.size());
  // The upstreams a proxy sent the failed requests to, with their answers,
  // and the request and upstream times logged: where and how slowly it failed.
  std::deque<Tally> upstreams(chosen.size());
  std::deque<Tally> upstream_statuses(chosen.size());
  std::vector<MeanMs> request_ms(chosen.size());
  std::vector<MeanMs> upstream_ms(chosen.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    const auto found = slot.find(s.error_keys[i]);
    if (found == slot.end()) continue;
    const std::size_t g = found->second;
    const WebAccessRecord& r = records[i];
    if (first[g] == nullptr) first[g] = &r;
    ips[g].inc(r.ip);
    if (!r.upstream.empty()) upstreams[g].inc(r.upstream);
    if (!r.upstream_status.empty()) upstream_statuses[g].inc(r.upstream_status);
    if (r.duration_ms) request_ms[g].add(*r.duration_ms);
    if (r.upstream_ms) upstream_ms[g].add(*r.upstream_ms);
  }
  for (std::size_t g = 0; g < chosen.size(); ++g) {
    out += "!$W|ANOMALY|";
    out += chosen[g].first;
    out += "|hits=";
    append_number(out, chosen[g].second);
    out += "|ips=";
    append_top_entries(out, ips[g], 5);
    out += "|r=";
    out += first[g]->reason;
    if (request_ms[g].count != 0) {
      out += "|avg_ms=";
      out += request_ms[g].text();
    }
    if (upstreams[g].distinct() != 0) {
      out += "|up=";
      append_top_entries(out, upstreams[g], 3);
    }
    if (upstream_statuses[g].distinct() != 0) {
      out += "|up_st=";
      append_top_entries(out, upstream_statuses[g], 3);
    }
    if (upstream_ms[g].count != 0) {
      out += "|up_ms=";
      out += upstream_ms[g].text();
    }
    out += "|sample=\"";
    const std::size_t sample = out.size();
    append_trim_collapsed(out, first[g]->raw_line, kSampleBytes);
    std::replace(out.begin() + static_cast<std::ptrdiff_t>(sample), out.end(), '"', '\'');
    out += "\"\n";
  }
  if (left_groups != 0) {
    out += "!$W|ANOMALY_MORE|groups=";
    append_number(out, left_groups);
    out += "|hits=";
    append_number(out, left_hits);
    out.push_back('\n');
  }
}

std::vector<const WebAccessRecord*> sort_slow_access_records(const std::vector<const WebAccessRecord*>& slow) {
  const log::Span span("sort_slow_access_records");
  std::vector<const WebAccessRecord*> sorted = slow;
  std::stable_sort(sorted.begin(), sorted.end(), slow_record_before);
  return sorted;
}

std::string render_slow_identity(const WebAccessRecord& r) {
  return fmt::format("{} {}", r.method, normalize_route(r.path));
}

void render_access_slow_line(std::string& out, const WebAccessRecord& r) {
  fmt::format_to(std::back_inserter(out), "!$W|SLOW|{}|status={}|ms={}|ip={}|ua={}\n", render_slow_identity(r),
                 r.status, r.duration_ms.value_or(0), r.ip, trim_to(r.ua, kSlowUaBytes));
}

void emit_access_slow_lines(std::string& out, const AccessSummaryStats& s) {
  const log::Span span("emit_access_slow_lines");
  const auto sorted = sort_slow_access_records(s.slow_records);
  for (std::size_t i = 0; i < sorted.size() && i < kMaxSlowLines; ++i) render_access_slow_line(out, *sorted[i]);
  // The slow requests not shown, each faster than the last one shown.
  if (sorted.size() > kMaxSlowLines) {
    fmt::format_to(std::back_inserter(out), "!$W|SLOW_MORE|records={}|max_ms={}\n", sorted.size() - kMaxSlowLines,
                   sorted[kMaxSlowLines]->duration_ms.value_or(0));
  }
}

}  // namespace

std::optional<std::string> compress_access_records(std::string_view text, std::size_t* record_count,
                                                   std::vector<CombinedMatch>* seen, std::string_view context) {
  return compress_access_records(text::lines(text, text::LineBreaks::kLf), record_count, seen, context);
}

std::optional<std::string> compress_access_records(std::span<const std::string_view> lines,
                                                   std::size_t* record_count, std::vector<CombinedMatch>* seen,
                                                   std::string_view context) {
  SliceLists own_lists;
  SliceLists& lists = lines.size() <= kMaxPooledLines ? SliceLists::of_thread() : own_lists;
  const std::vector<std::string_view> passthrough = read_access_records(lines, seen, lists.records, context);
  const std::span<const WebAccessRecord> records = lists.records.records();
  if (!passes_gate(records)) return std::nullopt;
  if (record_count != nullptr) *record_count = records.size();

  if (lists.routes.size() < records.size()) lists.routes.resize(records.size());
  const std::span<const std::string> routes(lists.routes.data(), records.size());
  // Routes of a long log are found in parts on the pool, as its records were read.
  for_each_index((records.size() + kPartLines - 1) / kPartLines, [&](std::size_t part) {
    const std::size_t end = std::min(records.size(), (part + 1) * kPartLines);
    for (std::size_t i = part * kPartLines; i < end; ++i) assign_route(lists.routes[i], records[i].path);
  });
  AccessSummaryStats stats(lists);
  collect_access_summary_stats(records, routes, stats);

  std::string out;
  // The summary stands where the log stood: lines no reader takes that come
  // after the last record (the next command of a session, say) follow it.
  const std::size_t ahead = passthrough_ahead_of_tail(lines, passthrough);
  {
    const log::Span span("emit_passthrough_lines");
    std::size_t passthrough_bytes = 0;
    for (std::string_view line : passthrough) passthrough_bytes += line.size() + 1;
    out.reserve(passthrough_bytes + kSummaryReserveBytes);
    append_lines(out, std::span(passthrough).first(ahead));
  }
  // A summary that keeps redirected lines as written and saves less than a
  // quarter of the log's bytes costs a model more tokens than the log (its
  // fields are denser in tokens than a log line): the log is then read line
  // by line, as one without a summary.
  const auto with_tail = [&]() -> std::optional<std::string> {
    const bool redirects_kept = append_redirected_lines(out, records);
    append_lines(out, std::span(passthrough).subspan(ahead));
    std::size_t log_bytes = 0;
    for (std::string_view line : lines) log_bytes += line.size() + 1;
    if (redirects_kept && out.size() * 4 > log_bytes * 3) return std::nullopt;
    return std::move(out);
  };
  if (try_emit_compact_health_summary(out, stats, records.size())) return with_tail();

  // Only the access block reads the collection, and only a scan group brings
  // the block to a short slice: when none can form, the collection is skipped.
  if (!should_emit_access_v3(records.size(), may_hold_scans(records))) {
    emit_access_summary_block(out, stats, records);
    append_top_lines(
        out, stats.referers, [&](std::string& to) { append_top_entries(to, stats.client_ips, 8); },
        [&](std::string& to) { append_top_entries(to, stats.user_agents, 6); });
    emit_access_anomaly_lines(out, stats, records, false, TextSet{});
  } else {
    // The collection counts addresses, agents and status buckets as the stats
    // did: it takes theirs (the top lists below read them from it). Addresses
    // and agents are only ever ranked, so their ranked heads are all it takes.
    const AccessV3Collection collection = collect_access_v3_collection(
        records, routes,
        RecordCounts{stats.client_ips.head(kRankedEntries), stats.user_agents.head(kRankedEntries),
                     stats.status_buckets.counter()});
    const Counter& client_ips = collection.ip_counts;
    const Counter& user_agents = collection.ua_counts;
    TokenTable ip_tokens;
    TokenTable ua_tokens;
    {
      const log::Span span("build_ip_tokens");
      ip_tokens = build_ip_tokens(collection.ip_counts, collection.scanner_ips);
    }
    {
      const log::Span span("build_ua_tokens");
      ua_tokens = build_ua_tokens(collection.ua_counts);
    }
    emit_access_summary_block(out, stats, records);
    const bool v3 = should_emit_access_v3(records.size(), !collection.scans.empty());
    append_top_lines(
        out, stats.referers,
        [&](std::string& to) { to += v3 ? top_entries_tok(client_ips, 8, ip_tokens) : top_entries(client_ips, 8); },
        [&](std::string& to) { to += v3 ? top_entries_tok(user_agents, 6, ua_tokens) : top_entries(user_agents, 6); });
    append_access_v3_ir(out, records, records.size(), collection, ip_tokens, ua_tokens);
    emit_access_anomaly_lines(out, stats, records, v3 && !collection.scanner_ips.empty(), collection.scanner_ips);
  }
  emit_access_slow_lines(out, stats);
  return with_tail();
}

}  // namespace brevitron::web_log

#include "core/observability.hpp"

#include "core/common/log.hpp"
#include "core/text/ascii.hpp"
#include "core/text/lines.hpp"
#include "core/utils/config_file.hpp"

#include <fmt/format.h>

#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace brevitron {
namespace {

constexpr std::string_view kMonitorTag = "[KQ_MON]";

struct ProfileEntry {
  std::uint64_t count = 0;
  unsigned __int128 total = 0;
};

// The slicer's paragraph loop records one of these names per input line; they
// get lock-free slots so that parallel chunks never contend on the table lock,
// and each thread adds to a stripe of its own (a total is the sum of the
// stripes), so that the workers do not pass one cache line back and forth
// on every line.
constexpr std::array<std::string_view, 4> kHotProfileNames = {
    "slice_paragraph_push_time", "slice_paragraph_flush_time", "slice_paragraph_empty_time",
    "slice_paragraph_flush_empty_time"};
constexpr std::size_t kHotStripes = 64;

struct HotEntry {
  std::atomic<std::uint64_t> count{0};
  std::atomic<std::uint64_t> total{0};
};

struct alignas(64) HotStripe {
  std::array<HotEntry, kHotProfileNames.size()> entries;
};

std::size_t hot_stripe_of_this_thread() {
  static std::atomic<std::size_t> next{0};
  thread_local const std::size_t stripe = next.fetch_add(1, std::memory_order_relaxed) % kHotStripes;
  return stripe;
}

struct Profiler {
  std::array<HotStripe, kHotStripes> hot;
  std::mutex mutex;
  std::unordered_map<std::string, ProfileEntry> entries;
};

Profiler& global_profiler() {
  // Created on first use and never freed: totals accumulate for the life of the process.
  static Profiler& profiler = *new Profiler();
  return profiler;
}

// One fwrite per line: stderr is unbuffered and the call holds the stream's
// lock, so lines of concurrent probes never interleave.
void write_stderr_line(std::string_view line) {
  std::string out;
  out.reserve(line.size() + 1);
  out.append(line);
  out.push_back('\n');
  std::fwrite(out.data(), 1, out.size(), stderr);
}

std::optional<unsigned __int128> parse_unsigned_128(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  constexpr unsigned __int128 kMax = ~static_cast<unsigned __int128>(0);
  unsigned __int128 value = 0;
  for (char c : s) {
    if (!text::is_ascii_digit(c)) return std::nullopt;
    const auto digit = static_cast<unsigned>(c - '0');
    if (value > (kMax - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::optional<std::uint64_t> meminfo_available() {
  const auto content = config_file::read_bytes("/proc/meminfo", config_file::kSystemFileMaxBytes);
  if (!content) return std::nullopt;
  constexpr std::string_view kKey = "MemAvailable:";
  std::optional<std::uint64_t> available;
  // Walked without a list of lines: every call of compress opens probes that read it.
  text::for_each_line(*content, text::LineBreaks::kLf, [&](std::string_view line) {
    if (!line.starts_with(kKey)) return true;
    std::uint64_t kib = 0;
    bool any = false;
    for (char c : line.substr(kKey.size())) {
      if (text::is_ascii_digit(c)) {
        kib = kib * 10 + static_cast<std::uint64_t>(c - '0');
        any = true;
      } else if (any) {
        break;
      }
    }
    if (any) available = kib * 1024;
    return !any;
  });
  return available;
}

}  // namespace

bool monitor_verbose() {
  const char* v = std::getenv("KQ_MON_VERBOSE");
  if (v == nullptr) return false;
  const std::string_view value(v);
  return value == "1" || text::to_ascii_lower(value) == "true";
}

unsigned __int128 monitor_min_ms() {
  const char* v = std::getenv("KQ_MON_MIN_MS");
  if (v == nullptr) return kMonitorDefaultMinMs;
  return parse_unsigned_128(v).value_or(kMonitorDefaultMinMs);
}

std::uint64_t available_memory_bytes() {
  // MemAvailable counts reclaimable caches too, which is what "available" means here.
  if (auto from_meminfo = meminfo_available()) return *from_meminfo;
  const long pages = ::sysconf(_SC_AVPHYS_PAGES);
  const long page_size = ::sysconf(_SC_PAGESIZE);
  if (pages < 0 || page_size < 0) return 0;
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
}

namespace {

// Reading the kernel's memory figures costs several microseconds, and every
// call of compress opens probes. A probe that may print soon after it starts
// reads them itself; one that prints only after the minimum duration (200 ms
// unless set otherwise) takes a reading at most a few milliseconds old.
constexpr std::int64_t kReadingMaxAgeNs = 5'000'000;
constexpr unsigned __int128 kFreshReadingBelowMs = 50;

std::uint64_t recent_available_memory_bytes() {
  static std::atomic<std::uint64_t> value{0};
  static std::atomic<std::int64_t> taken_ns{INT64_MIN};
  const std::int64_t now = std::chrono::steady_clock::now().time_since_epoch().count();
  const std::int64_t taken = taken_ns.load(std::memory_order_acquire);
  if (taken != INT64_MIN && now - taken < kReadingMaxAgeNs) return value.load(std::memory_order_relaxed);
  const std::uint64_t fresh = available_memory_bytes();
  value.store(fresh, std::memory_order_relaxed);
  taken_ns.store(now, std::memory_order_release);
  return fresh;
}

std::uint64_t memory_at_probe_start() {
  if (monitor_verbose() || monitor_min_ms() < kFreshReadingBelowMs) return available_memory_bytes();
  return recent_available_memory_bytes();
}

}  // namespace

void record_profile(std::string_view name, std::uint64_t value) {
  Profiler& profiler = global_profiler();
  for (std::size_t i = 0; i < kHotProfileNames.size(); ++i) {
    if (kHotProfileNames[i] == name) {
      HotEntry& entry = profiler.hot[hot_stripe_of_this_thread()].entries[i];
      entry.count.fetch_add(1, std::memory_order_relaxed);
      entry.total.fetch_add(value, std::memory_order_relaxed);
      return;
    }
  }
  std::lock_guard lock(profiler.mutex);
  auto it = profiler.entries.find(std::string(name));
  if (it == profiler.entries.end()) it = profiler.entries.emplace(std::string(name), ProfileEntry{}).first;
  it->second.count += 1;
  it->second.total += value;
}

ScopeProbe::ScopeProbe(std::string_view scope, std::string_view action)
    : scope_(scope), action_(action), memory_at_start_(memory_at_probe_start()) {
  // Most probes write no start line: it is formatted only for a reader.
  const bool debug = log::enabled(log::Level::kDebug);
  const bool verbose = monitor_verbose();
  if (debug || verbose) {
    const std::string line = fmt::format("{} event=start scope={} action={}", kMonitorTag, scope_, action_);
    if (debug) log::emit(log::Level::kDebug, line);
    if (verbose) write_stderr_line(line);
  }
  start_ = std::chrono::steady_clock::now();
}

ScopeProbe& ScopeProbe::add_field(std::string_view name, std::uint64_t value) {
  fields_.emplace_back(std::string(name), fmt::to_string(value));
  return *this;
}

ScopeProbe::~ScopeProbe() {
  const auto elapsed = std::chrono::steady_clock::now() - start_;
  const auto elapsed_ms =
      static_cast<unsigned __int128>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
  const bool report = monitor_verbose() || elapsed_ms >= monitor_min_ms();
  if (!report) return;
  const auto memory_delta = static_cast<__int128>(available_memory_bytes()) - static_cast<__int128>(memory_at_start_);

  std::string joined;
  for (const auto& [name, value] : fields_) {
    if (!joined.empty()) joined.push_back(' ');
    fmt::format_to(std::back_inserter(joined), "{}={}", name, value);
  }
  const std::string line = fmt::format("{} event=end scope={} action={} elapsed_ms={} mem_avail_delta_bytes={} {}",
                                       kMonitorTag, scope_, action_, elapsed_ms, memory_delta, joined);
  if (log::enabled(log::Level::kInfo)) log::emit(log::Level::kInfo, line);
  write_stderr_line(line);
}

}  // namespace brevitron

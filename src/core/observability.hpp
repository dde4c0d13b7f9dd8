#pragma once
// The resource monitor: named timing scopes that report slow steps on standard
// error as "[KQ_MON]" lines, and a process-wide table that sums the durations
// of hot spots. KQ_MON_VERBOSE ("1" or "true" in any case) writes every start
// and end line; otherwise only end lines of steps that took at least
// KQ_MON_MIN_MS milliseconds (default 200) are written. Both are read afresh
// at every probe, so a change of the environment applies to the next probe.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brevitron {

// The threshold used when KQ_MON_MIN_MS is unset or unreadable.
inline constexpr std::uint64_t kMonitorDefaultMinMs = 200;

// One watched step: created at its start, reports once when destroyed. A probe
// belongs to the thread that created it. `scope` and `action` must outlive the
// probe (literals).
class ScopeProbe {
 public:
  ScopeProbe(std::string_view scope, std::string_view action);
  ~ScopeProbe();
  ScopeProbe(const ScopeProbe&) = delete;
  ScopeProbe& operator=(const ScopeProbe&) = delete;

  // Appends "name=value" to the end line, in the order added.
  ScopeProbe& add_field(std::string_view name, std::uint64_t value);

 private:
  std::string_view scope_;
  std::string_view action_;
  std::uint64_t memory_at_start_ = 0;
  std::chrono::steady_clock::time_point start_;
  std::vector<std::pair<std::string, std::string>> fields_;
};

// Adds one occurrence of `value` to the process-wide entry `name`. Thread-safe.
void record_profile(std::string_view name, std::uint64_t value);

// True when KQ_MON_VERBOSE is exactly "1" or "true" in any ASCII case.
bool monitor_verbose();
// KQ_MON_MIN_MS as unsigned decimal milliseconds with an optional leading "+";
// anything else (unset, empty, signed, blanks, units, too large) gives 200.
unsigned __int128 monitor_min_ms();
// The operating system's currently available memory, in bytes; 0 when unknown.
std::uint64_t available_memory_bytes();

}  // namespace brevitron

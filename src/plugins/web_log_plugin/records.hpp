#pragma once
// Text access lines (combined, common, uvicorn, Envoy, ALB) and the small
// field helpers that every reader of the plugin shares.

#include "core/common/regex.hpp"
#include "plugins/web_log_plugin/combined_line.hpp"
#include "plugins/web_log_plugin/web_log_plugin.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brevitron::web_log {

// The plugin's constant patterns, compiled once per process and shared by all threads.
const Regex& combined_re();
const Regex& common_re();
const Regex& nginx_error_re();
const Regex& uvicorn_re();
const Regex& envoy_re();
const Regex& alb_re();
const Regex& cloudwatch_stream_re();
const Regex& cloudwatch_table_re();

// Group numbers of the patterns above, read by number because a lookup by
// name scans the pattern's name table on every match (a test checks them).
struct CombinedGroup {
  static constexpr std::size_t kIp = 1, kTime = 4, kMethod = 5, kPath = 6, kStatus = 8, kBytes = 9, kReferer = 10,
                               kUa = 11, kTail = 12;
};
struct CommonGroup {
  static constexpr std::size_t kIp = 1, kTime = 4, kMethod = 5, kPath = 6, kStatus = 8, kBytes = 9, kTail = 10;
};
struct NginxErrorGroup {
  static constexpr std::size_t kTime = 1, kLevel = 2, kMsg = 4;
};
struct UvicornGroup {
  static constexpr std::size_t kIp = 2, kMethod = 3, kPath = 4, kStatus = 5, kReason = 6;
};
struct EnvoyGroup {
  static constexpr std::size_t kTime = 1, kMethod = 2, kPath = 3, kStatus = 4, kFlags = 5, kBytesOut = 7,
                               kDuration = 8, kXff = 9, kUa = 10;
};
struct AlbGroup {
  static constexpr std::size_t kKind = 1, kTime = 2, kIp = 3, kRequestTime = 4, kTargetTime = 5, kElbStatus = 7,
                               kTargetStatus = 8, kSent = 10, kMethod = 11, kPath = 12, kUa = 13;
};
struct CloudwatchStreamGroup {
  static constexpr std::size_t kTime = 1, kStream = 2, kMessage = 3;
};
struct CloudwatchTableGroup {
  static constexpr std::size_t kTime = 1, kMessage = 2;
};

// Whether `text` can begin a match of an anchored pattern, judged by its first
// byte, so that a pattern that cannot match is not run. A byte of 0x80 or more
// may begin a Unicode digit ("\d" is Unicode-aware) and always passes.
bool may_start_address(std::string_view text);  // combined_re, common_re
// may_start_address and the quote every text access line holds around its request.
bool may_be_access_line(std::string_view text);  // combined_re, common_re
// Whether the run of address bytes that opens `text` is followed by white
// space, as combined_re and common_re need. A byte of 0x80 or more after the
// ASCII run may continue it (a Unicode digit) or be a Unicode blank, and passes.
bool address_then_space(std::string_view text);
// nginx_error_re: four digits and "/" open the line.
bool may_be_nginx_error(std::string_view text);
// cloudwatch_stream_re: four digits and "-" open the line.
bool may_start_dashed_date(std::string_view text);

// What combined_re gave on `subject`, kept so that a later reader of the same
// text takes it instead of matching again. `subject` stays empty until the
// pattern has run.
struct CombinedMatch {
  std::string_view subject;
  std::optional<CombinedFields> fields;

  // Whether this is the match of exactly the bytes `text` views.
  bool is_of(std::string_view text) const { return subject.data() == text.data() && subject.size() == text.size(); }
};

// Reads `message` (trimmed first) as one text access line: ALB, Envoy, uvicorn,
// combined, then common. `time_override`, when given, replaces the line's own
// time; `source` labels the formats that do not set their own; `raw_line` is
// stored as given. `seen`, when given, receives the combined match whenever
// that pattern runs; a match it holds of the same bytes already is taken
// instead of matching again.
std::optional<WebAccessRecord> parse_access_message(std::string_view message, std::string_view source,
                                                    std::optional<std::string_view> time_override,
                                                    std::string_view raw_line, CombinedMatch* seen = nullptr);

// Storage of `bytes`, mapped on its own in huge pages when it is large, and
// its release. A long log's records take tens of megabytes: taken a small
// page at a time, the first write to each page costs more than filling it.
void* allocate_large(std::size_t bytes);
void free_large(void* data, std::size_t bytes);

template <typename T>
struct LargeAllocator {
  using value_type = T;
  LargeAllocator() = default;
  template <typename U>
  LargeAllocator(const LargeAllocator<U>& /*other*/) {}
  T* allocate(std::size_t n) { return static_cast<T*>(allocate_large(n * sizeof(T))); }
  void deallocate(T* data, std::size_t n) { free_large(data, n * sizeof(T)); }
  template <typename U>
  bool operator==(const LargeAllocator<U>& /*other*/) const {
    return true;
  }
};

// The records of one slice, in reading order. A list may be used again for
// the next slice: the records it held keep the storage their fields grew,
// and reading a record into one of them assigns where building a new record
// would allocate for every long field.
class RecordList {
 public:
  std::span<const WebAccessRecord> records() const { return {store().data() + base_, size_}; }
  // Forgets the records, keeping their storage.
  void clear() { size_ = 0; }
  // A record added at the end, holding the values of whichever record had its
  // place before: the caller sets every field.
  WebAccessRecord& add() {
    Storage& s = store();
    if (base_ + size_ == s.size()) s.emplace_back();
    return s[base_ + size_++];
  }
  void add(WebAccessRecord&& record) { add() = std::move(record); }
  // Room for `n` more records, so that adding them moves none of those held:
  // a long log's records would otherwise be moved at every growth. A part
  // has its room from open_parts.
  void reserve(std::size_t n) {
    if (shared_ == nullptr) records_.reserve(base_ + size_ + n);
  }

  // A long log is read in parts at once: `open_parts` makes each of `parts` a
  // list of at most `capacities[i]` records held in this one's storage (this
  // one emptied first), and `join_parts` then closes the gaps the parts left,
  // so that this list holds their records end to end, in their order. Neither
  // the records nor their storage move between threads or lists but for the
  // gaps, and nothing of a part's is copied.
  void open_parts(std::span<RecordList> parts, std::span<const std::size_t> capacities);
  void join_parts(std::span<const RecordList> parts);

 private:
  using Storage = std::vector<WebAccessRecord, LargeAllocator<WebAccessRecord>>;
  Storage& store() { return shared_ != nullptr ? *shared_ : records_; }
  const Storage& store() const { return shared_ != nullptr ? *shared_ : records_; }

  Storage records_;              // the list's own storage
  Storage* shared_ = nullptr;    // that of the list this one is a part of, when it is one
  std::size_t base_ = 0;         // where this list's records begin in its storage
  std::size_t size_ = 0;         // the records after base_ that are the list's
};

// parse_access_message's record, when there is one, added to `into`; false when there is none.
bool read_access_message(std::string_view message, std::string_view source,
                         std::optional<std::string_view> time_override, std::string_view raw_line, CombinedMatch* seen,
                         RecordList& into);

// Whether parse_access_message reads `message` as a record, without building
// it. `seen` as there.
bool is_access_message(std::string_view message, CombinedMatch* seen = nullptr);

// "2024-01-15T10:30:45.123Z" -> "2024-01-15 10:30:45"; "15/Jan/2024:10:30:45 +0000" -> "15/Jan/2024:10:30:45".
std::string compact_time(std::string_view text);
// The path (with query) of an absolute http(s) URL; any other text trimmed but
// unchanged. A view into `text`, or "/" for a URL without a path.
std::string_view path_from_url(std::string_view text);
// The reason phrase of a few common status codes; empty for the others.
std::string_view status_reason(std::string_view status);
// A duration in seconds ("0.123", "0.123s") as whole milliseconds, saturating.
std::optional<std::uint64_t> parse_duration_ms(std::string_view text);
// A duration in seconds, or the sum of a list of them as nginx writes the
// times of a request sent to several upstreams ("0.004, 0.391", "0.002 :
// 0.010"); nullopt when no part is one.
std::optional<std::uint64_t> summed_seconds_ms(std::string_view written);
// A number of units of `seconds_per_unit` seconds ("12", "0.5") as whole
// milliseconds, saturating: a time logged in milliseconds or microseconds.
std::optional<std::uint64_t> parse_scaled_ms(std::string_view text, double seconds_per_unit);

// Text trimmed of every occurrence of `c` at both ends.
std::string_view trim_char(std::string_view text, char c);
// An unsigned decimal with an optional single leading "+", ASCII digits only, that fits 64 bits.
std::optional<std::uint64_t> parse_u64(std::string_view text);
}  // namespace brevitron::web_log

#pragma once
// Regroups interleaved build and CI output (parallel make, Xcode targets, shell
// traces, Android log processes): every line gets a context key, the lines of
// one key are held together and handed on group by group, so that one job's
// lines reach the slicer next to each other. Off in the built-in settings.

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace brevitron {

struct ReorderConfig {
  // When more lines than this are held, the oldest groups are handed on.
  std::uint64_t max_buffered_lines = 100000;
  // When false every line passes straight through.
  bool enabled = false;
  // A line that yields no key stays with the current key; when false it goes to "default".
  bool sticky_context = true;
  // Groups are handed on in ascending key order instead of first-seen order.
  bool sort_groups = true;

  static ReorderConfig built_in() { return ReorderConfig{}; }
};

// One reorderer serves one compression call on one thread.
class LogReorderer {
 public:
  explicit LogReorderer(ReorderConfig config);

  // Takes one line (without its line break); returns the lines to pass on now,
  // in order. With reordering off that is exactly `line`; with it on usually
  // nothing, or the groups an overflow of the buffer hands on.
  std::vector<std::string> process_line(std::string line);
  // Returns every line still held, group by group, and starts afresh.
  std::vector<std::string> flush();

 private:
  // Lets a test read which key a line was given.
  friend struct LogReordererProbe;

  std::vector<std::string> hand_on_overflow();

  ReorderConfig config_;
  std::deque<std::string> key_order_;
  std::string current_key_;
  std::unordered_map<std::string, std::vector<std::string>> groups_;
  std::uint64_t buffered_ = 0;
};

}  // namespace brevitron

#pragma once
// Per-thread switches that a caller sets for the calls it makes on its own
// thread (the version-control AI-compact mode and its profile). They start
// off and 0 on every thread. Work that the pipeline hands to pool workers
// must see the caller's values, so it captures them once per call and sets
// them on each worker for the length of its task.

#include <cstdint>

namespace brevitron {

struct ThreadSwitches {
  bool ai_compact_mode = false;
  std::uint8_t ai_profile = 0;  // stored as set; readers decide what a value means

  friend bool operator==(const ThreadSwitches&, const ThreadSwitches&) = default;
};

// This thread's values.
[[nodiscard]] ThreadSwitches current_thread_switches();

// Sets this thread's values for the scope's lifetime, then restores the previous ones.
class ScopedThreadSwitches {
 public:
  explicit ScopedThreadSwitches(ThreadSwitches values);
  ~ScopedThreadSwitches();
  ScopedThreadSwitches(const ScopedThreadSwitches&) = delete;
  ScopedThreadSwitches& operator=(const ScopedThreadSwitches&) = delete;

 private:
  ThreadSwitches previous_;
};

}  // namespace brevitron

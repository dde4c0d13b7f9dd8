#pragma once
// Collects the messages of the log events raised while it lives (those of
// `max_level` and more severe), for tests that check what a call reports.
// Only one capture may live at a time.

#include "core/common/log.hpp"

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace brevitron::testing {

class LogCapture {
 public:
  explicit LogCapture(log::Level max_level = log::Level::kWarn) {
    log::set_receiver(
        [this](const log::Event& e) {
          std::lock_guard lock(mutex_);
          events_.emplace_back(e.level, std::string(e.message));
        },
        max_level);
  }
  ~LogCapture() { log::set_receiver({}); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> messages() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& [level, message] : events_) out.push_back(message);
    return out;
  }

  // The messages of the events of exactly `level`.
  std::vector<std::string> messages(log::Level level) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& [l, message] : events_) {
      if (l == level) out.push_back(message);
    }
    return out;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<log::Level, std::string>> events_;
};

}  // namespace brevitron::testing

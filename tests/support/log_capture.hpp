#pragma once
// Collects the messages of the log events raised while it lives, for tests
// that check what a call reports. Only one capture may live at a time.

#include "core/common/log.hpp"

#include <mutex>
#include <string>
#include <vector>

namespace brevitron::testing {

class LogCapture {
 public:
  explicit LogCapture(log::Level max_level = log::Level::kWarn) {
    log::set_receiver(
        [this](const log::Event& e) {
          std::lock_guard lock(mutex_);
          messages_.emplace_back(e.message);
        },
        max_level);
  }
  ~LogCapture() { log::set_receiver({}); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> messages_;
};

}  // namespace brevitron::testing

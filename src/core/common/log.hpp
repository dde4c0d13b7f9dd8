#pragma once
// The structured-logging facade: events at four levels and named spans. Nothing
// is emitted unless the host (or a test) installs a receiver, so a disabled
// event costs one relaxed atomic load.

#include <fmt/format.h>

#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace brevitron::log {

enum class Level { kError = 0, kWarn = 1, kInfo = 2, kDebug = 3 };

struct Event {
  Level level;
  std::string_view span;     // innermost open span of this thread, empty when none
  std::string_view message;
};

using Receiver = std::function<void(const Event&)>;

// Installs `receiver` (or removes it when empty) for events at `max_level` and
// more severe. Thread-safe; the receiver may be called from worker threads.
void set_receiver(Receiver receiver, Level max_level = Level::kDebug);

bool enabled(Level level);
void emit(Level level, std::string_view message);

template <typename... Args>
void event(Level level, fmt::format_string<Args...> format, Args&&... args) {
  if (!enabled(level)) return;
  emit(level, fmt::format(format, std::forward<Args>(args)...));
}
template <typename... Args>
void error(fmt::format_string<Args...> f, Args&&... a) { event(Level::kError, f, std::forward<Args>(a)...); }
template <typename... Args>
void warn(fmt::format_string<Args...> f, Args&&... a) { event(Level::kWarn, f, std::forward<Args>(a)...); }
template <typename... Args>
void info(fmt::format_string<Args...> f, Args&&... a) { event(Level::kInfo, f, std::forward<Args>(a)...); }
template <typename... Args>
void debug(fmt::format_string<Args...> f, Args&&... a) { event(Level::kDebug, f, std::forward<Args>(a)...); }

// Writes `text` (whole lines) on standard error the first time this process
// meets `key` (the text itself when `key` is empty): a configuration file read
// on every call is reported once, not on every call, and again only when what
// there is to report changes. Thread-safe.
void write_stderr_once(std::string_view text, std::string_view key = {});

// A named span (usually the function it wraps) for the events raised inside it
// on this thread. `name` must outlive the span (a literal).
class Span {
 public:
  explicit Span(std::string_view name);
  ~Span();
  Span(const Span&) = delete;
  Span& operator=(const Span&) = delete;

 private:
  std::string_view previous_;
};

}  // namespace brevitron::log

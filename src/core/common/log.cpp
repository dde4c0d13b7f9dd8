/*
 * Passes log events to one process-wide receiver and prints keyed messages to standard error once.
 * A level held in an atomic answers enabled() without a lock, while the receiver itself sits
 * behind a mutex. Spans form a per-thread stack through the previous name each Span keeps, so they
 * must end in reverse order of opening.
 */
#include "core/common/log.hpp"

#include <cstdio>
#include <memory>
#include <mutex>
#include <set>

namespace brevitron::log {
namespace {

// -1: no receiver installed.
std::atomic<int> g_max_level{-1};

std::mutex& receiver_mutex() {
  // Never deleted, so code that logs while static objects are destroyed still finds a live mutex.
  static auto* m = new std::mutex;
  return *m;
}
std::shared_ptr<Receiver>& receiver_slot() {
  static auto* slot = new std::shared_ptr<Receiver>;
  return *slot;
}

thread_local std::string_view t_span;

}  // namespace

void set_receiver(Receiver receiver, Level max_level) {
  std::lock_guard lock(receiver_mutex());
  if (receiver) {
    receiver_slot() = std::make_shared<Receiver>(std::move(receiver));
    g_max_level.store(static_cast<int>(max_level), std::memory_order_release);
  } else {
    g_max_level.store(-1, std::memory_order_release);
    receiver_slot().reset();
  }
}

bool enabled(Level level) { return static_cast<int>(level) <= g_max_level.load(std::memory_order_relaxed); }

// Copies the pointer under the lock but calls outside it: a receiver may log or call set_receiver
// without deadlock, and a replaced one lives until its call returns.
void emit(Level level, std::string_view message) {
  std::shared_ptr<Receiver> receiver;
  {
    std::lock_guard lock(receiver_mutex());
    receiver = receiver_slot();
  }
  if (receiver) (*receiver)(Event{level, t_span, message});
}

Span::Span(std::string_view name) : previous_(t_span) { t_span = name; }
Span::~Span() { t_span = previous_; }

void write_stderr_once(std::string_view text, std::string_view key) {
  if (text.empty()) return;
  static std::mutex& mutex = *new std::mutex;
  static std::set<std::string, std::less<>>& written = *new std::set<std::string, std::less<>>();
  const std::lock_guard lock(mutex);
  if (!written.emplace(key.empty() ? text : key).second) return;
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace brevitron::log

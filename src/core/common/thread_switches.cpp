/*
 * Holds each thread's switches, which scopes save, replace and put back.
 */
#include "core/common/thread_switches.hpp"

namespace brevitron {
namespace {

thread_local ThreadSwitches tls_switches;

}  // namespace

ThreadSwitches current_thread_switches() { return tls_switches; }

ScopedThreadSwitches::ScopedThreadSwitches(ThreadSwitches values) : previous_(tls_switches) { tls_switches = values; }

// Scopes must end on the thread that opened them, innermost first.
ScopedThreadSwitches::~ScopedThreadSwitches() { tls_switches = previous_; }

}  // namespace brevitron

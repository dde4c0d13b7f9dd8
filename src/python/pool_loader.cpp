// The worker pool's library, loaded when the module first uses the pool rather
// than when it is imported. A small call runs on the caller's thread and never
// reaches the pool, so a process that compresses one short output, as a hook
// does once per command, neither maps nor relocates the library (nor the C++
// runtime it brings along).
//
// The pool's headers call these entry points; each one here resolves the
// library's own function on first use and calls it. An entry point the
// headers call that is missing here is left undefined in the module, and
// importing the module then fails at once, naming it.

#include <oneapi/tbb/detail/_assert.h>
#include <oneapi/tbb/detail/_exception.h>
#include <oneapi/tbb/detail/_small_object_pool.h>
#include <oneapi/tbb/detail/_task.h>
#include <oneapi/tbb/task_arena.h>
#include <oneapi/tbb/task_group.h>
#include <oneapi/tbb/task_scheduler_observer.h>

#include <dlfcn.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace {

// The library's entry points, in the order of kSymbols.
enum Entry : std::size_t {
  kAllocatePooled,
  kAllocate,
  kDeallocatePooled,
  kDeallocate,
  kInitializeArena,
  kTerminateArena,
  kExecute,
  kWaitArena,
  kMaxConcurrency,
  kIsolate,
  kInitializeContext,
  kDestroyContext,
  kResetContext,
  kCancel,
  kIsCancelled,
  kSpawn,
  kSpawnAt,
  kExecuteAndWait,
  kWait,
  kExecutionSlot,
  kNotifyWaiters,
  kThrowException,
  kAssertionFailure,
  kObserve,
  kEntryCount,
};

constexpr std::array<const char*, kEntryCount> kSymbols = {
    "_ZN3tbb6detail2r18allocateERPNS0_2d117small_object_poolEmRKNS2_14execution_dataE",
    "_ZN3tbb6detail2r18allocateERPNS0_2d117small_object_poolEm",
    "_ZN3tbb6detail2r110deallocateERNS0_2d117small_object_poolEPvmRKNS2_14execution_dataE",
    "_ZN3tbb6detail2r110deallocateERNS0_2d117small_object_poolEPvm",
    "_ZN3tbb6detail2r110initializeERNS0_2d115task_arena_baseE",
    "_ZN3tbb6detail2r19terminateERNS0_2d115task_arena_baseE",
    "_ZN3tbb6detail2r17executeERNS0_2d115task_arena_baseERNS2_13delegate_baseE",
    "_ZN3tbb6detail2r14waitERNS0_2d115task_arena_baseE",
    "_ZN3tbb6detail2r115max_concurrencyEPKNS0_2d115task_arena_baseE",
    "_ZN3tbb6detail2r120isolate_within_arenaERNS0_2d113delegate_baseEl",
    "_ZN3tbb6detail2r110initializeERNS0_2d118task_group_contextE",
    "_ZN3tbb6detail2r17destroyERNS0_2d118task_group_contextE",
    "_ZN3tbb6detail2r15resetERNS0_2d118task_group_contextE",
    "_ZN3tbb6detail2r122cancel_group_executionERNS0_2d118task_group_contextE",
    "_ZN3tbb6detail2r128is_group_execution_cancelledERNS0_2d118task_group_contextE",
    "_ZN3tbb6detail2r15spawnERNS0_2d14taskERNS2_18task_group_contextE",
    "_ZN3tbb6detail2r15spawnERNS0_2d14taskERNS2_18task_group_contextEt",
    "_ZN3tbb6detail2r116execute_and_waitERNS0_2d14taskERNS2_18task_group_contextERNS2_12wait_contextES6_",
    "_ZN3tbb6detail2r14waitERNS0_2d112wait_contextERNS2_18task_group_contextE",
    "_ZN3tbb6detail2r114execution_slotEPKNS0_2d114execution_dataE",
    "_ZN3tbb6detail2r114notify_waitersEm",
    "_ZN3tbb6detail2r115throw_exceptionENS0_2d012exception_idE",
    "_ZN3tbb6detail2r117assertion_failureEPKciS3_S3_",
    "_ZN3tbb6detail2r17observeERNS0_2d123task_scheduler_observerEb",
};

// Every entry point, resolved together the first time any is needed (a
// function-local static: one thread loads, the others wait for it). A library
// that cannot be loaded, as when the process is out of memory, fails the call
// that needed it like any failed allocation would; a later call tries again.
const std::array<void*, kEntryCount>& entries() {
  static const std::array<void*, kEntryCount> table = [] {
    std::array<void*, kEntryCount> out{};
    void* library = dlopen(BREVITRON_POOL_LIBRARY, RTLD_LAZY | RTLD_LOCAL);
    if (library == nullptr) {
      const char* reason = dlerror();
      throw std::runtime_error(std::string("cannot load the worker pool library: ") +
                               (reason != nullptr ? reason : BREVITRON_POOL_LIBRARY));
    }
    for (std::size_t i = 0; i < kEntryCount; ++i) {
      out[i] = dlsym(library, kSymbols[i]);
      if (out[i] == nullptr) {
        dlclose(library);
        throw std::runtime_error(std::string("the worker pool library lacks ") + kSymbols[i]);
      }
    }
    return out;
  }();
  return table;
}

// The module's thread-local data: a thread gets its block from the C library
// the first time it reads any of it, and a C library that cannot allocate
// the block then ends the process, with no way to report it as a failed call.
thread_local volatile char t_module_block_mark = 0;

// Every pool thread takes its block of the module's thread-local data as it
// joins the pool, while the first large text is worked on, not later inside a
// call that may run short of memory, where the C library could only abort.
class ModuleBlockToucher final : public tbb::task_scheduler_observer {
 public:
  void on_scheduler_entry(bool /*is_worker*/) override { t_module_block_mark = 1; }
};

// Starts the toucher, once, for the pool of the thread that first needs the
// pool; it is never stopped (the pool lives as long as the process).
void touch_module_block_on_pool_entry() {
  static const bool started = [] {
    // Not freed: stopping it at exit would reach the pool library after it is gone.
    (new ModuleBlockToucher())->observe(true);
    return true;
  }();
  (void)started;
}

template <typename Function>
Function resolved(Entry entry) {
  const auto& table = entries();
  touch_module_block_on_pool_entry();
  return reinterpret_cast<Function>(table[entry]);
}

}  // namespace

namespace tbb::detail::r1 {

void* allocate(d1::small_object_pool*& pool, std::size_t bytes, const d1::execution_data& ed) {
  return resolved<void* (*)(d1::small_object_pool*&, std::size_t, const d1::execution_data&)>(kAllocatePooled)(
      pool, bytes, ed);
}
void* allocate(d1::small_object_pool*& pool, std::size_t bytes) {
  return resolved<void* (*)(d1::small_object_pool*&, std::size_t)>(kAllocate)(pool, bytes);
}
void deallocate(d1::small_object_pool& pool, void* ptr, std::size_t bytes, const d1::execution_data& ed) {
  resolved<void (*)(d1::small_object_pool&, void*, std::size_t, const d1::execution_data&)>(kDeallocatePooled)(
      pool, ptr, bytes, ed);
}
void deallocate(d1::small_object_pool& pool, void* ptr, std::size_t bytes) {
  resolved<void (*)(d1::small_object_pool&, void*, std::size_t)>(kDeallocate)(pool, ptr, bytes);
}

void initialize(d1::task_arena_base& arena) {
  resolved<void (*)(d1::task_arena_base&)>(kInitializeArena)(arena);
}
void terminate(d1::task_arena_base& arena) { resolved<void (*)(d1::task_arena_base&)>(kTerminateArena)(arena); }
void execute(d1::task_arena_base& arena, d1::delegate_base& body) {
  resolved<void (*)(d1::task_arena_base&, d1::delegate_base&)>(kExecute)(arena, body);
}
void wait(d1::task_arena_base& arena) { resolved<void (*)(d1::task_arena_base&)>(kWaitArena)(arena); }
int max_concurrency(const d1::task_arena_base* arena) {
  return resolved<int (*)(const d1::task_arena_base*)>(kMaxConcurrency)(arena);
}
void isolate_within_arena(d1::delegate_base& body, std::intptr_t isolation) {
  resolved<void (*)(d1::delegate_base&, std::intptr_t)>(kIsolate)(body, isolation);
}

void initialize(d1::task_group_context& context) {
  resolved<void (*)(d1::task_group_context&)>(kInitializeContext)(context);
}
void destroy(d1::task_group_context& context) {
  resolved<void (*)(d1::task_group_context&)>(kDestroyContext)(context);
}
void reset(d1::task_group_context& context) { resolved<void (*)(d1::task_group_context&)>(kResetContext)(context); }
bool cancel_group_execution(d1::task_group_context& context) {
  return resolved<bool (*)(d1::task_group_context&)>(kCancel)(context);
}
bool is_group_execution_cancelled(d1::task_group_context& context) {
  return resolved<bool (*)(d1::task_group_context&)>(kIsCancelled)(context);
}

void spawn(d1::task& task, d1::task_group_context& context) {
  resolved<void (*)(d1::task&, d1::task_group_context&)>(kSpawn)(task, context);
}
void spawn(d1::task& task, d1::task_group_context& context, d1::slot_id slot) {
  resolved<void (*)(d1::task&, d1::task_group_context&, d1::slot_id)>(kSpawnAt)(task, context, slot);
}
void execute_and_wait(d1::task& task, d1::task_group_context& task_context, d1::wait_context& waiter,
                      d1::task_group_context& wait_context) {
  resolved<void (*)(d1::task&, d1::task_group_context&, d1::wait_context&, d1::task_group_context&)>(
      kExecuteAndWait)(task, task_context, waiter, wait_context);
}
void wait(d1::wait_context& waiter, d1::task_group_context& context) {
  resolved<void (*)(d1::wait_context&, d1::task_group_context&)>(kWait)(waiter, context);
}
d1::slot_id execution_slot(const d1::execution_data* ed) {
  return resolved<d1::slot_id (*)(const d1::execution_data*)>(kExecutionSlot)(ed);
}
void notify_waiters(std::uintptr_t wait_context_address) {
  resolved<void (*)(std::uintptr_t)>(kNotifyWaiters)(wait_context_address);
}

// Called while the toucher starts (see touch_module_block_on_pool_entry), so
// it reads the table directly rather than through resolved.
void observe(d1::task_scheduler_observer& observer, bool state) {
  reinterpret_cast<void (*)(d1::task_scheduler_observer&, bool)>(entries()[kObserve])(observer, state);
}

void throw_exception(d0::exception_id id) { resolved<void (*)(d0::exception_id)>(kThrowException)(id); }
void assertion_failure(const char* location, int line, const char* expression, const char* comment) {
  resolved<void (*)(const char*, int, const char*, const char*)>(kAssertionFailure)(location, line, expression,
                                                                                     comment);
}

}  // namespace tbb::detail::r1

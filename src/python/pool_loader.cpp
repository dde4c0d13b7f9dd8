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

template <typename Function>
Function resolved(Entry entry) {
  return reinterpret_cast<Function>(entries()[entry]);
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

void throw_exception(d0::exception_id id) { resolved<void (*)(d0::exception_id)>(kThrowException)(id); }
void assertion_failure(const char* location, int line, const char* expression, const char* comment) {
  resolved<void (*)(const char*, int, const char*, const char*)>(kAssertionFailure)(location, line, expression,
                                                                                     comment);
}

}  // namespace tbb::detail::r1

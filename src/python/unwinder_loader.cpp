// The shared unwinder (the GCC runtime library), loaded when an exception is
// first thrown rather than when the module is imported. Loading a library is
// the dearest step of an import (its file is opened and mapped, relocated and
// faulted in), and most processes that import the module never throw: a call
// that works through a short output, as a hook does once per command, raises
// no exception at all.
//
// The unwinder stays the shared library, one copy in the process: once the
// worker pool's library is loaded it brings the same library along, and an
// exception that crosses the pool's frames must be unwound by one unwinder
// throughout (two copies of it abort). The C++ runtime linked into the module
// calls the entry points below; each resolves the library's own function on
// first use and jumps to it, so the unwinder sees the caller's frame as if it
// had been called directly.

#include <dlfcn.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr const char* kUnwinderLibrary = "libgcc_s.so.1";

// The library's entry points, in the order of kSymbols.
enum Entry : std::size_t {
  kRaiseException,
  kResume,
  kResumeOrRethrow,
  kDeleteException,
  kGetLanguageSpecificData,
  kGetRegionStart,
  kGetDataRelBase,
  kGetTextRelBase,
  kGetIpInfo,
  kSetGr,
  kSetIp,
  kEntryCount,
};

constexpr std::array<const char*, kEntryCount> kSymbols = {
    "_Unwind_RaiseException",          "_Unwind_Resume",         "_Unwind_Resume_or_Rethrow",
    "_Unwind_DeleteException",         "_Unwind_GetLanguageSpecificData", "_Unwind_GetRegionStart",
    "_Unwind_GetDataRelBase",          "_Unwind_GetTextRelBase", "_Unwind_GetIPInfo",
    "_Unwind_SetGR",                   "_Unwind_SetIP",
};

// Every entry point, resolved together the first time any is needed (a
// function-local static: one thread loads, the others wait for it). There is
// no way to report a failure here, in the middle of a throw: the process ends
// with the reason, as it would have at import when the library was missing.
[[noreturn]] void unwinder_missing(const char* what) {
  const char* reason = dlerror();
  std::fprintf(stderr, "brevitron: cannot load the unwinder (%s): %s\n", what,
               reason != nullptr ? reason : kUnwinderLibrary);
  std::abort();
}

const std::array<void*, kEntryCount>& entries() {
  static const std::array<void*, kEntryCount> table = [] {
    std::array<void*, kEntryCount> out{};
    // Never closed: exceptions may be thrown until the process ends.
    void* library = dlopen(kUnwinderLibrary, RTLD_LAZY | RTLD_LOCAL);
    if (library == nullptr) unwinder_missing(kUnwinderLibrary);
    for (std::size_t i = 0; i < kEntryCount; ++i) {
      out[i] = dlsym(library, kSymbols[i]);
      if (out[i] == nullptr) unwinder_missing(kSymbols[i]);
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

// The unwinder's types, as far as passing them on needs: the library's header
// would declare the entry points visible, and the module's own C++ runtime is
// their only caller. A reason code is an int, pointers and words are
// address-sized.
struct UnwindException;
struct UnwindContext;
using UnwindReason = int;
using UnwindPtr = std::uintptr_t;

extern "C" {

UnwindReason _Unwind_RaiseException(UnwindException* exception) {
  return resolved<UnwindReason (*)(UnwindException*)>(kRaiseException)(exception);
}
void _Unwind_Resume(UnwindException* exception) {
  resolved<void (*)(UnwindException*)>(kResume)(exception);
}
UnwindReason _Unwind_Resume_or_Rethrow(UnwindException* exception) {
  return resolved<UnwindReason (*)(UnwindException*)>(kResumeOrRethrow)(exception);
}
void _Unwind_DeleteException(UnwindException* exception) {
  resolved<void (*)(UnwindException*)>(kDeleteException)(exception);
}
void* _Unwind_GetLanguageSpecificData(UnwindContext* context) {
  return resolved<void* (*)(UnwindContext*)>(kGetLanguageSpecificData)(context);
}
UnwindPtr _Unwind_GetRegionStart(UnwindContext* context) {
  return resolved<UnwindPtr (*)(UnwindContext*)>(kGetRegionStart)(context);
}
UnwindPtr _Unwind_GetDataRelBase(UnwindContext* context) {
  return resolved<UnwindPtr (*)(UnwindContext*)>(kGetDataRelBase)(context);
}
UnwindPtr _Unwind_GetTextRelBase(UnwindContext* context) {
  return resolved<UnwindPtr (*)(UnwindContext*)>(kGetTextRelBase)(context);
}
UnwindPtr _Unwind_GetIPInfo(UnwindContext* context, int* before_instruction) {
  return resolved<UnwindPtr (*)(UnwindContext*, int*)>(kGetIpInfo)(context, before_instruction);
}
void _Unwind_SetGR(UnwindContext* context, int index, UnwindPtr value) {
  resolved<void (*)(UnwindContext*, int, UnwindPtr)>(kSetGr)(context, index, value);
}
void _Unwind_SetIP(UnwindContext* context, UnwindPtr value) {
  resolved<void (*)(UnwindContext*, UnwindPtr)>(kSetIp)(context, value);
}

}  // extern "C"

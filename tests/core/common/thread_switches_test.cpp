/*
 * Checks that switches set through a scoped object nest, give way to the enclosing values when a
 * scope ends, and stay invisible to other threads.
 */
#include "core/common/thread_switches.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace brevitron {
namespace {

TEST(ThreadSwitchesTest, ScopesNestAndRestore) {
  EXPECT_EQ(current_thread_switches(), ThreadSwitches{});
  {
    const ScopedThreadSwitches outer(ThreadSwitches{true, 3});
    {
      const ScopedThreadSwitches inner(ThreadSwitches{false, 200});
      EXPECT_EQ(current_thread_switches(), (ThreadSwitches{false, 200}));
    }
    EXPECT_EQ(current_thread_switches(), (ThreadSwitches{true, 3}));
    // Starts at a non-default value, so the comparison below passes only if the new thread really
    // stored defaults.
    ThreadSwitches on_other_thread{true, 9};
    std::thread([&] { on_other_thread = current_thread_switches(); }).join();
    EXPECT_EQ(on_other_thread, ThreadSwitches{});
  }
  EXPECT_EQ(current_thread_switches(), ThreadSwitches{});
}

}  // namespace
}  // namespace brevitron

// The structured-exception guard.
#include <gtest/gtest.h>
#include <pthread.h>

#include <stdexcept>
#include <thread>

#include "win/ExceptionGuard.h"

namespace {

volatile int g_quotient;

// Sanitizers are off and inlining is blocked so that the write really faults at run time, for the
// guard to catch, instead of being reported by a sanitizer.
__attribute__((no_sanitize("undefined", "address"), noinline)) void WriteThroughNull(volatile int* target) {
  *target = 1;
}

__attribute__((no_sanitize("undefined"), noinline)) void Divide(int a, int b) {
  // The volatile copies make the division by zero happen at run time.
  volatile int x = a, y = b;
  g_quotient = x / y;
}

TEST(ExceptionGuard, TurnsFaultsIntoCodes) {
  EXPECT_EQ(RunGuarded([] {}), 0u);
  EXPECT_EQ(RunGuarded([] { throw std::runtime_error("x"); }), EXCEPTION_CPP);
  EXPECT_EQ(RunGuarded([] { throw 42; }), EXCEPTION_CPP);
  EXPECT_EQ(RunGuarded([] { WriteThroughNull(nullptr); }), EXCEPTION_ACCESS_VIOLATION);
  EXPECT_EQ(RunGuarded([] { Divide(1, 0); }), EXCEPTION_INT_DIVIDE_BY_ZERO);
  // __builtin_trap is expected to come back as an illegal-instruction code.
  EXPECT_EQ(RunGuarded([] { __builtin_trap(); }), EXCEPTION_ILLEGAL_INSTRUCTION);
  // The process lives on and the guard works again.
  EXPECT_EQ(RunGuarded([] { WriteThroughNull(nullptr); }), EXCEPTION_ACCESS_VIOLATION);
}

TEST(ExceptionGuard, InnermostGuardCatches) {
  DWORD inner = 1;
  // The inner guard catches the fault, so the outer guard sees only the C++ throw that follows.
  DWORD outer = RunGuarded([&] {
    inner = RunGuarded([] { WriteThroughNull(nullptr); });
    throw std::logic_error("after");
  });
  EXPECT_EQ(inner, EXCEPTION_ACCESS_VIOLATION);
  EXPECT_EQ(outer, EXCEPTION_CPP);
}

// Four threads each fault 50 times, and every guard returns the same code.
TEST(ExceptionGuard, GuardsEachThread) {
  DWORD codes[4] = {};
  std::thread threads[4];
  for (int i = 0; i < 4; ++i)
    threads[i] = std::thread([&codes, i] {
      for (int n = 0; n < 50; ++n) codes[i] = RunGuarded([] { WriteThroughNull(nullptr); });
    });
  for (auto& t : threads) t.join();
  for (DWORD code : codes) EXPECT_EQ(code, EXCEPTION_ACCESS_VIOLATION);
}

// pthread_exit ends the thread by unwinding it: the guard lets that pass, destructors run, and the
// code after RunGuarded is never reached.
TEST(ExceptionGuard, LetsAThreadEndThroughIt) {
  // Static, because the pthread routine is a captureless lambda.
  static bool unwound;
  static bool after;
  unwound = after = false;
  struct Mark {
    ~Mark() { unwound = true; }
  };
  pthread_t thread;
  pthread_create(
      &thread, nullptr,
      [](void*) -> void* {
        RunGuarded([] {
          Mark mark;
          pthread_exit(nullptr);
        });
        after = true;
        return nullptr;
      },
      nullptr);
  pthread_join(thread, nullptr);
  EXPECT_TRUE(unwound);
  EXPECT_FALSE(after);
}

TEST(ExceptionGuardDeathTest, FaultOutsideAGuardKeepsItsDefaultAction) {
  // The threadsafe style runs the death statement in a freshly started copy of the test binary.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A first guarded call installs the handlers, so the fault that follows checks they leave a
  // fault outside any guard fatal.
  EXPECT_EQ(RunGuarded([] {}), 0u);  // handlers installed
  EXPECT_DEATH(WriteThroughNull(nullptr), "");
}

}  // namespace

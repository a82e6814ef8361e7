// The threads that run incoming calls: they run every call, at once while
// calls wait on each other, keep to their limit, end when idle, and leave
// no thread bound to one processor.
#include <gtest/gtest.h>

#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "ComCallPool.h"

namespace {

using namespace std::chrono_literals;

// Waits up to five seconds for Done.
template <typename F>
bool Eventually(F Done) {
  // Polls every millisecond against a steady-clock deadline, so a wall-clock change cannot stretch
  // or cut the five seconds; true is returned as soon as Done holds, even on the first check.
  const auto end = std::chrono::steady_clock::now() + 5s;
  while (!Done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// A gate that calls wait on until it opens.
struct Gate {
  std::mutex Lock;
  std::condition_variable Changed;
  // Arrived counts callers that have reached the gate; Open is never cleared, so once released the
  // gate lets every later arrival through as well.
  int Arrived = 0;
  bool Open = false;
  // Notifies before waiting so that a WaitFor caller sees the new count; one condition variable
  // serves both sides, each waiter rechecking its own predicate.
  void Arrive() {
    std::unique_lock locker(Lock);
    ++Arrived;
    Changed.notify_all();
    Changed.wait(locker, [this] { return Open; });
  }
  // False when fewer than Count callers arrive within five seconds, which lets a test fail by
  // ASSERT instead of hanging.
  bool WaitFor(int Count) {
    std::unique_lock locker(Lock);
    return Changed.wait_for(locker, 5s, [&] { return Arrived >= Count; });
  }
  void Release() {
    // Open is set under the lock so an Arrive cannot test Open and then miss the notify.
    std::lock_guard locker(Lock);
    Open = true;
    Changed.notify_all();
  }
};

// Twelve calls each block in the gate until all twelve have arrived, so they can finish only if
// the pool runs all of them at the same time on separate threads; a pool that queued them would
// stall and WaitFor would time out.
TEST(ComCallPool, CallsThatWaitOnEachOtherRunAtOnceOffTheCallersThread) {
  ComCallPool pool;
  constexpr int kCalls = 12;
  Gate gate;
  std::mutex lock;
  std::set<std::thread::id> threads;
  for (int i = 0; i < kCalls; ++i)
    pool.Start([&] {
      {
        std::lock_guard locker(lock);
        threads.insert(std::this_thread::get_id());
      }
      gate.Arrive();  // returns only once every call has come in
    });
  ASSERT_TRUE(gate.WaitFor(kCalls));
  gate.Release();
  // Waiting for twelve idle threads before reading the set makes sure every call has left its
  // callback, and shows finished threads stay in the pool instead of ending at once.
  ASSERT_TRUE(Eventually([&] { return pool.IdleThreads() == kCalls; }));
  std::lock_guard locker(lock);
  EXPECT_EQ(threads.size(), static_cast<size_t>(kCalls));
  EXPECT_FALSE(threads.contains(std::this_thread::get_id()));
}

TEST(ComCallPool, CallsOneAfterAnotherReuseOneThread) {
  ComCallPool pool;
  std::set<std::thread::id> threads;
  for (int i = 0; i < 50; ++i) {
    // A fresh flag each round; the round waits on it before the next iteration replaces it, so the
    // reference the call holds stays valid.
    std::atomic<bool> done{false};
    pool.Start([&] {
      threads.insert(std::this_thread::get_id());
      done = true;
    });
    ASSERT_TRUE(Eventually([&] { return done.load(); }));
    // The thread is idle again before the next call comes.
    ASSERT_TRUE(Eventually([&] { return pool.IdleThreads() == 1; }));
  }
  // Each call is started only after the previous thread is idle again, so the pool reuses that
  // thread and all fifty calls record one id.
  EXPECT_EQ(threads.size(), 1u);
}

TEST(ComCallPool, BeyondItsLimitCallsWaitTheirTurnAndAllRun) {
  ComCallPool pool(2);
  std::atomic<int> running{0}, most{0}, done{0};
  Gate gate;
  for (int i = 0; i < 7; ++i)
    pool.Start([&, i] {
      // The loop raises most only when now is larger; compare_exchange_weak reloads seen on
      // failure, so a change by another call in between is retried.
      const int now = ++running;
      for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
      }
      if (i < 2) gate.Arrive();  // the first two hold both threads
      --running;
      ++done;
    });
  ASSERT_TRUE(gate.WaitFor(2));
  // With both threads held in the gate, none of the other five calls may have run yet.
  EXPECT_EQ(done.load(), 0);
  gate.Release();
  ASSERT_TRUE(Eventually([&] { return done.load() == 7; }));
  // Most equal to two shows the limit of two held even while the queued calls drained after
  // Release.
  EXPECT_EQ(most.load(), 2);
  EXPECT_LE(pool.ThreadCount(), 2);
}

TEST(ComCallPool, IdleThreadsEndAndNewCallsStillRun) {
  // The second argument is the idle span after which threads end, as the test name states; the
  // first, set high, is the thread limit as in the test above.
  ComCallPool pool(4096, 50ms);
  std::atomic<int> done{0};
  for (int i = 0; i < 3; ++i) pool.Start([&] { ++done; });
  ASSERT_TRUE(Eventually([&] { return done.load() == 3; }));
  // With every thread ended, the next Start must create a thread again for the fourth call to run.
  ASSERT_TRUE(Eventually([&] { return pool.ThreadCount() == 0; }));
  pool.Start([&] { ++done; });
  EXPECT_TRUE(Eventually([&] { return done.load() == 4; }));
}

TEST(ComCallPool, EndingWaitsForRunningAndWaitingCalls) {
  std::atomic<int> done{0};
  {
    ComCallPool pool(1);
    for (int i = 0; i < 5; ++i)
      pool.Start([&] {
        std::this_thread::sleep_for(5ms);
        ++done;
      });
  }
  EXPECT_EQ(done.load(), 5);
}

TEST(ComCallPool, RunsAloneOnlyOnItsThreadWithNoOtherCall) {
  ComCallPool pool;
  EXPECT_FALSE(pool.RunsAlone());  // not a thread of the pool
  std::atomic<int> alone{-1};
  pool.Start([&] { alone = pool.RunsAlone() ? 1 : 0; });
  ASSERT_TRUE(Eventually([&] { return alone.load() >= 0; }));
  EXPECT_EQ(alone.load(), 1);

  Gate gate;
  std::atomic<int> aloneBeside{-1};
  pool.Start([&] { gate.Arrive(); });
  ASSERT_TRUE(gate.WaitFor(1));
  pool.Start([&] { aloneBeside = pool.RunsAlone() ? 1 : 0; });
  ASSERT_TRUE(Eventually([&] { return aloneBeside.load() >= 0; }));
  EXPECT_EQ(aloneBeside.load(), 0);
  // The destructor waits for running calls, so the gate must open before the pool leaves scope.
  gate.Release();
}

cpu_set_t AffinityOf(pid_t Tid) {
  cpu_set_t mask;
  CPU_ZERO(&mask);
  // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function returning a
  // value.
  EXPECT_EQ(sched_getaffinity(Tid, sizeof mask, &mask), 0);
  return mask;
}

TEST(ComWakeTarget, MovesToTheWakersProcessorUntilItRuns) {
  cpu_set_t own;
  ASSERT_EQ(sched_getaffinity(0, sizeof own, &own), 0);
  // On one processor the narrowed mask would equal the whole mask, so the move could not be told
  // from the restore.
  if (CPU_COUNT(&own) < 2) GTEST_SKIP() << "one processor";
  ComWakeTarget target;
  std::atomic<pid_t> tid{0};
  std::mutex lock;
  std::condition_variable changed;
  int step = 0;
  std::thread thread([&] {
    target.Bind();
    // The id is stored before step 1 is published under the lock, so the test thread reads a valid
    // id once it sees step 1.
    tid = gettid();
    std::unique_lock locker(lock);
    step = 1;
    changed.notify_all();
    changed.wait(locker, [&] { return step == 2; });
    target.Restore();
    step = 3;
    changed.notify_all();
    // The thread is kept alive until step 4 so its id still names it while the test reads its
    // mask.
    changed.wait(locker, [&] { return step == 4; });  // looked at while it lives
  });
  {
    std::unique_lock locker(lock);
    changed.wait(locker, [&] { return step == 1; });
  }
  target.MoveHere();
  const cpu_set_t moved = AffinityOf(tid);
  // MoveHere, called from the test thread, must leave the bound thread on exactly one processor.
  EXPECT_EQ(CPU_COUNT(&moved), 1);
  {
    std::unique_lock locker(lock);
    step = 2;
    changed.notify_all();
    changed.wait(locker, [&] { return step == 3; });
  }
  const cpu_set_t back = AffinityOf(tid);
  EXPECT_TRUE(CPU_EQUAL(&back, &own));
  {
    std::lock_guard locker(lock);
    step = 4;
    changed.notify_all();
  }
  thread.join();
}

// Each of twenty calls checks from inside its pool thread that its mask equals the process mask;
// ThreadCount staying at one shows the same thread is reused each round, where a leftover binding
// would show.
TEST(ComCallPool, NoThreadStaysOnOneProcessor) {
  cpu_set_t own;
  ASSERT_EQ(sched_getaffinity(0, sizeof own, &own), 0);
  ComCallPool pool;
  for (int i = 0; i < 20; ++i) {
    std::atomic<int> count{-1};
    pool.Start([&] {
      cpu_set_t mask;
      sched_getaffinity(0, sizeof mask, &mask);
      count = CPU_EQUAL(&mask, &own) ? 1 : 0;
    });
    ASSERT_TRUE(Eventually([&] { return count.load() >= 0; }));
    ASSERT_EQ(count.load(), 1) << "call " << i;
    ASSERT_TRUE(Eventually([&] { return pool.IdleThreads() == 1; }));
    ASSERT_EQ(pool.ThreadCount(), 1);
  }
}

}  // namespace

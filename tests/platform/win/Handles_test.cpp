/*
 * Exercises the library's Windows-style threads, processes and synchronisation objects: suspend
 * and resume, exit codes, forced termination, waits on one or many handles, events, recursive and
 * abandoned mutexes, critical sections, per-thread last error, handle duplication, and pooled
 * threads reused between runs. Most threads start by passing a lambda's address as the start
 * parameter, so the lambda has to stay alive while its thread runs it. A terminated thread has its
 * handle signalled at once but keeps running until its next blocking call into the library, where
 * it unwinds. UnwindProbe lets the tests see that moment.
 */
#include "win/Handles.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "Peer.h"
#include "TestFolders.h"
#include "win/PooledThreads.h"
#include "win/Processes.h"
#include "win/ThreadToken.h"
#include "win/WinError.h"

namespace {

// A generous bound for waits that must succeed; never reached when the code works.
constexpr DWORD kLong = 10000;

// The captureless adapter lambda converts to a start routine and casts the void* back to F.
// *function must outlive the call it makes, and its DWORD result becomes the thread's exit code.
template <typename F>
HANDLE StartThread(F* function, DWORD flags = 0) {
  return CreateThread(nullptr, 0, [](void* p) -> DWORD { return (*static_cast<F*>(p))(); }, function, flags,
                      nullptr);
}

TEST(Handles, SuspendedStartRunsOnlyAfterResume) {
  std::atomic<bool> ran{false};
  auto body = [&]() -> DWORD {
    ran = true;
    return 7;
  };
  HANDLE thread = StartThread(&body, CREATE_SUSPENDED);
  ASSERT_NE(thread, nullptr);
  // The handle stays unsignalled for 50 ms, which shows the suspended thread has not run its body.
  EXPECT_EQ(WaitForSingleObject(thread, 50), WAIT_TIMEOUT);
  EXPECT_FALSE(ran);
  // ResumeThread returns the suspend count it found, which is 1 for a thread created suspended.
  EXPECT_EQ(ResumeThread(thread), 1u);
  EXPECT_EQ(WaitForSingleObject(thread, kLong), WAIT_OBJECT_0);
  EXPECT_TRUE(ran);
  // Resuming again finds a count of 0, even though the thread has already ended.
  EXPECT_EQ(ResumeThread(thread), 0u);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, 7u);
  EXPECT_TRUE(CloseHandle(thread));
}

TEST(Handles, ExitCodeIsStillActiveThenTheReturnedCode) {
  HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  auto body = [&]() -> DWORD {
    WaitForSingleObject(go, INFINITE);
    return 0xC0000005u;
  };
  DWORD tid = 0;
  // This test names the lambda's type directly instead of using StartThread, so it can also
  // receive the new thread's id through the last argument.
  HANDLE thread = CreateThread(nullptr, 0, [](void* p) -> DWORD { return (*static_cast<decltype(body)*>(p))(); },
                               &body, 0, &tid);
  EXPECT_EQ(GetThreadId(thread), tid);
  EXPECT_NE(tid, GetCurrentThreadId());
  DWORD code = 0;
  // The go event holds the thread back, so its exit code is checked while it still reads
  // STILL_ACTIVE.
  EXPECT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  SetEvent(go);
  EXPECT_EQ(WaitForSingleObject(thread, kLong), WAIT_OBJECT_0);
  EXPECT_TRUE(GetExitCodeThread(thread, &code));
  // A value with the high bit set is kept unchanged as the exit code.
  EXPECT_EQ(code, 0xC0000005u);
  CloseHandle(thread);
  CloseHandle(go);
}

// Its destructor runs only when the thread's stack unwinds. The flag therefore shows when a
// terminated thread has really left its body, which can be well after its handle was signalled.
struct UnwindProbe {
  std::atomic<bool>* unwound;
  ~UnwindProbe() { *unwound = true; }
};

TEST(Handles, TerminatedThreadBlockedInReadEndsAtItsNextSleep) {
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  std::atomic<bool> reading{false}, afterRead{false}, afterSleep{false}, unwound{false};
  auto body = [&]() -> DWORD {
    UnwindProbe probe{&unwound};
    char c;
    reading = true;
    ssize_t n = read(pipeFds[0], &c, 1);
    afterRead = n == 1;
    Sleep(0);
    afterSleep = true;
    return 1;
  };
  HANDLE thread = StartThread(&body);
  while (!reading) Sleep(1);
  // TerminateThread sets the exit code and signals the handle without waiting for the thread to
  // stop.
  EXPECT_TRUE(TerminateThread(thread, ERROR_OPERATION_ABORTED));
  // The zero-timeout wait succeeds while the thread is still blocked in read().
  EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, ERROR_OPERATION_ABORTED);

  // The byte lets read() return. The thread then reaches Sleep(0), a library call, and unwinds
  // there, so afterRead becomes true and afterSleep never does.
  ASSERT_EQ(write(pipeFds[1], "x", 1), 1);
  while (!unwound) Sleep(1);
  EXPECT_TRUE(afterRead);
  EXPECT_FALSE(afterSleep);
  EXPECT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, ERROR_OPERATION_ABORTED);  // its end keeps the terminate code
  CloseHandle(thread);
  close(pipeFds[0]);
  close(pipeFds[1]);
}

TEST(Handles, TerminateEndsAThreadWaitingInsideTheLibrary) {
  // Each blocking call of the library is a point where a terminated thread ends.
  struct Case {
    const char* name;
    void (*block)(HANDLE never, CRITICAL_SECTION* held);
  };
  // Each case would block forever without termination, because the event is never set and the
  // critical section is held by the test thread.
  const Case cases[] = {
      {"Sleep", [](HANDLE, CRITICAL_SECTION*) { Sleep(INFINITE); }},
      {"WaitForSingleObject", [](HANDLE never, CRITICAL_SECTION*) { WaitForSingleObject(never, INFINITE); }},
      {"EnterCriticalSection", [](HANDLE, CRITICAL_SECTION* held) { EnterCriticalSection(held); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    CRITICAL_SECTION held;
    InitializeCriticalSection(&held);
    EnterCriticalSection(&held);
    std::atomic<bool> started{false}, returned{false}, unwound{false};
    auto body = [&]() -> DWORD {
      UnwindProbe probe{&unwound};
      started = true;
      c.block(never, &held);
      returned = true;
      return 0;
    };
    HANDLE thread = StartThread(&body);
    while (!started) Sleep(1);
    // Gives the thread time to be asleep inside the call, so termination must wake it there
    // instead of catching it on the way in.
    Sleep(20);
    EXPECT_TRUE(TerminateThread(thread, 5));
    while (!unwound) Sleep(1);
    // The blocking call never returned normally, since the thread unwound out of it.
    EXPECT_FALSE(returned);
    // The test thread still owns the section; the terminated waiter never got it.
    LeaveCriticalSection(&held);
    DeleteCriticalSection(&held);
    CloseHandle(thread);
    CloseHandle(never);
  }
}

TEST(Handles, WaitAnyAndWaitAll) {
  test::ScopedMachineRoot root;
  HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  auto body = [&]() -> DWORD {
    WaitForSingleObject(go, INFINITE);
    return 0;
  };
  HANDLE thread = StartThread(&body);
  PROCESS_INFORMATION process;
  STARTUPINFOW startup;
  std::u16string line = u"win_peer sleep 100000";
  // The peer is told to sleep far longer than the test, so only TerminateProcess signals its
  // handle.
  ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                             &process));
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE mutex = CreateMutexW(nullptr, FALSE, nullptr);
  // The mutex is held by another thread until `release` is set.
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE held = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // The mutex is owned by another thread because waits by its owner would simply acquire it again
  // and could not show it as unsignalled.
  auto owner = [&]() -> DWORD {
    WaitForSingleObject(mutex, INFINITE);
    SetEvent(held);
    WaitForSingleObject(release, INFINITE);
    ReleaseMutex(mutex);
    return 0;
  };
  HANDLE ownerThread = StartThread(&owner);
  // The mutex must be owned before any wait on it is made.
  ASSERT_EQ(WaitForSingleObject(held, kLong), WAIT_OBJECT_0);

  HANDLE all[] = {thread, process.hProcess, event, mutex};
  // The thread, the process, the event and the held mutex are all still unsignalled.
  EXPECT_EQ(WaitForMultipleObjects(4, all, FALSE, 20), WAIT_TIMEOUT);
  // Each object alone wakes a wait for any, with its index.
  TerminateProcess(process.hProcess, 3);
  // The process is at index 1 of all, so a wait for any returns WAIT_OBJECT_0 + 1.
  EXPECT_EQ(WaitForMultipleObjects(4, all, FALSE, kLong), WAIT_OBJECT_0 + 1);
  HANDLE others[] = {thread, event, mutex};
  EXPECT_EQ(WaitForMultipleObjects(3, others, FALSE, 0), WAIT_TIMEOUT);
  SetEvent(event);
  // event is at index 1 of others.
  EXPECT_EQ(WaitForMultipleObjects(3, others, FALSE, 0), WAIT_OBJECT_0 + 1);
  // The thread and the mutex are still not ready, so a wait for all times out.
  EXPECT_EQ(WaitForMultipleObjects(4, all, TRUE, 20), WAIT_TIMEOUT);
  SetEvent(go);
  ASSERT_EQ(WaitForSingleObject(thread, kLong), WAIT_OBJECT_0);
  // Thread, process and event are all signalled, and the wait for any reports index 0, the thread.
  EXPECT_EQ(WaitForMultipleObjects(4, all, FALSE, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForMultipleObjects(4, all, TRUE, 20), WAIT_TIMEOUT);  // the mutex is still held
  SetEvent(release);
  // Once the owner releases the mutex, all four are ready together and the wait for all acquires
  // the mutex for this thread.
  EXPECT_EQ(WaitForMultipleObjects(4, all, TRUE, kLong), WAIT_OBJECT_0);
  // Wait-all took the mutex.
  EXPECT_TRUE(ReleaseMutex(mutex));
  // The second release fails, which shows the wait for all acquired the mutex exactly once.
  EXPECT_FALSE(ReleaseMutex(mutex));

  WaitForSingleObject(ownerThread, kLong);
  for (HANDLE h : {thread, process.hProcess, process.hThread, event, mutex, release, held, ownerThread})
    CloseHandle(h);
}

TEST(Handles, WaitRefusesBadCountsAndHandles) {
  HANDLE event = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  HANDLE many[65];
  for (HANDLE& h : many) h = event;
  SetLastError(0);
  // A count of 65 is one past the accepted 64 and is refused with ERROR_INVALID_PARAMETER; 64
  // copies of one handle are accepted.
  EXPECT_EQ(WaitForMultipleObjects(65, many, FALSE, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(WaitForMultipleObjects(64, many, FALSE, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForMultipleObjects(0, many, FALSE, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

  EXPECT_TRUE(CloseHandle(event));
  // After the close, the same handle value fails both a wait and a second close with
  // ERROR_INVALID_HANDLE.
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(CloseHandle(event));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(Handles, EventResetModes) {
  struct Case {
    BOOL manual;
    int woken;
  };
  // An auto-reset event wakes one waiter and clears itself; a manual-reset event wakes both
  // waiters and stays set.
  for (Case c : {Case{FALSE, 1}, Case{TRUE, 2}}) {
    SCOPED_TRACE(c.manual);
    HANDLE event = CreateEventW(nullptr, c.manual, FALSE, nullptr);
    std::atomic<int> woken{0}, waiting{0};
    auto waiter = [&]() -> DWORD {
      ++waiting;
      // The 300 ms timeout lets the waiter that an auto-reset event leaves behind end on its own,
      // so the wait for both threads finishes.
      if (WaitForSingleObject(event, 300) == WAIT_OBJECT_0) ++woken;
      return 0;
    };
    HANDLE a = StartThread(&waiter), b = StartThread(&waiter);
    while (waiting < 2) Sleep(1);
    // waiting is counted just before the wait, so the pause gives both threads time to block
    // before the event is set.
    Sleep(20);
    SetEvent(event);
    HANDLE both[] = {a, b};
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, kLong), WAIT_OBJECT_0);
    EXPECT_EQ(woken, c.woken);
    EXPECT_EQ(WaitForSingleObject(event, 0), c.manual ? WAIT_OBJECT_0 : WAIT_TIMEOUT);
    for (HANDLE h : {event, a, b}) CloseHandle(h);
  }
}

TEST(Handles, MutexIsRecursiveForItsOwner) {
  HANDLE mutex = CreateMutexW(nullptr, FALSE, nullptr);
  // The mutex was created unowned, so the first wait acquires it and the next two recurse, giving
  // a count of 3.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
  std::atomic<DWORD> otherWait{0}, otherRelease{1}, otherError{0};
  auto other = [&]() -> DWORD {
    // A thread that is not the owner can neither release the mutex, which fails with
    // ERROR_NOT_OWNER, nor acquire it while it is held.
    otherRelease = ReleaseMutex(mutex);
    otherError = GetLastError();
    otherWait = WaitForSingleObject(mutex, 0);
    return 0;
  };
  HANDLE thread = StartThread(&other);
  WaitForSingleObject(thread, kLong);
  EXPECT_EQ(otherRelease, FALSE);
  EXPECT_EQ(otherError, ERROR_NOT_OWNER);
  EXPECT_EQ(otherWait, WAIT_TIMEOUT);
  // Three releases balance the three acquisitions, and a fourth fails.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(ReleaseMutex(mutex));
  EXPECT_FALSE(ReleaseMutex(mutex));
  EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
  CloseHandle(thread);
  CloseHandle(mutex);
}

TEST(Handles, MutexOfAnEndedOwnerIsAbandoned) {
  struct Case {
    const char* name;
    bool terminate;
  };
  for (Case c : {Case{"returns", false}, Case{"terminated", true}}) {
    SCOPED_TRACE(c.name);
    HANDLE mutex = CreateMutexW(nullptr, FALSE, nullptr);
    HANDLE owned = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atomic<bool> unwound{false};
    auto owner = [&]() -> DWORD {
      UnwindProbe probe{&unwound};
      WaitForSingleObject(mutex, INFINITE);
      SetEvent(owned);
      if (c.terminate) Sleep(INFINITE);
      return 0;
    };
    HANDLE thread = StartThread(&owner);
    ASSERT_EQ(WaitForSingleObject(owned, kLong), WAIT_OBJECT_0);
    // The owner is sleeping inside a library call, so termination ends it there while it still
    // holds the mutex.
    if (c.terminate) TerminateThread(thread, 1);
    HANDLE pair[] = {owned, mutex};
    // The wait for all covers owned and the mutex. The mutex at index 1 is reported as
    // WAIT_ABANDONED_0 + 1 whether its owner returned or was terminated, and this thread now owns
    // it.
    EXPECT_EQ(WaitForMultipleObjects(2, pair, TRUE, kLong), WAIT_ABANDONED_0 + 1);
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);  // abandoned only once
    ReleaseMutex(mutex);
    while (!unwound) Sleep(1);  // a terminated thread runs on until its next wait
    for (HANDLE h : {mutex, owned, thread}) CloseHandle(h);
  }
}

TEST(Handles, LastErrorIsPerThread) {
  SetLastError(1234);
  std::atomic<DWORD> seen{1};
  auto body = [&]() -> DWORD {
    seen = GetLastError();
    SetLastError(77);
    return 0;
  };
  HANDLE thread = StartThread(&body);
  WaitForSingleObject(thread, kLong);
  // A new thread starts with last error 0, and its SetLastError(77) leaves this thread's 1234
  // unchanged.
  EXPECT_EQ(seen, 0u);
  EXPECT_EQ(GetLastError(), 1234u);
  CloseHandle(thread);
}

TEST(Handles, DuplicatedCurrentThreadHandleWorksForThreadsMadeElsewhere) {
  HANDLE handle = nullptr;
  DWORD id = 0;
  HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::thread other([&] {
    // GetCurrentThread returns a pseudo handle. Duplicating it gives a real handle, even for a
    // thread made by std::thread rather than by the library.
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &handle, 0, FALSE,
                                DUPLICATE_SAME_ACCESS));
    id = GetCurrentThreadId();
    SetEvent(ready);
    WaitForSingleObject(go, INFINITE);
  });
  ASSERT_EQ(WaitForSingleObject(ready, kLong), WAIT_OBJECT_0);
  EXPECT_EQ(GetThreadId(handle), id);
  EXPECT_EQ(WaitForSingleObject(handle, 0), WAIT_TIMEOUT);
  DWORD code = 0;
  GetExitCodeThread(handle, &code);
  EXPECT_EQ(code, STILL_ACTIVE);
  SetEvent(go);
  // The handle is signalled once the std::thread's function returns, before the join.
  EXPECT_EQ(WaitForSingleObject(handle, kLong), WAIT_OBJECT_0);
  other.join();

  // A duplicate is one more reference: the object lives until the last close.
  HANDLE copy = nullptr;
  // DUPLICATE_CLOSE_SOURCE closes handle. Waits on it then fail, while the copy still refers to
  // the ended thread and its id.
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, FALSE,
                              DUPLICATE_SAME_ACCESS | DUPLICATE_CLOSE_SOURCE));
  EXPECT_EQ(WaitForSingleObject(handle, 0), WAIT_FAILED);
  EXPECT_EQ(WaitForSingleObject(copy, 0), WAIT_OBJECT_0);
  EXPECT_EQ(GetThreadId(copy), id);
  for (HANDLE h : {copy, go, ready}) CloseHandle(h);
}

TEST(Handles, CriticalSectionIsRecursiveAndExcludesOthers) {
  CRITICAL_SECTION section;
  InitializeCriticalSection(&section);
  EnterCriticalSection(&section);
  EnterCriticalSection(&section);
  std::atomic<BOOL> tried{TRUE};
  auto other = [&]() -> DWORD {
    // TryEnter from another thread fails while this thread holds the section twice, and succeeds
    // once both entries have been left.
    tried = TryEnterCriticalSection(&section);
    return 0;
  };
  HANDLE thread = StartThread(&other);
  WaitForSingleObject(thread, kLong);
  CloseHandle(thread);
  EXPECT_EQ(tried, FALSE);
  LeaveCriticalSection(&section);
  LeaveCriticalSection(&section);
  thread = StartThread(&other);
  WaitForSingleObject(thread, kLong);
  CloseHandle(thread);
  EXPECT_EQ(tried, TRUE);
  DeleteCriticalSection(&section);
}

// Threads that wait for one mutex alone are woken one at a time; a waiter
// that leaves (terminated) or waits for more than the mutex must not keep
// the others asleep.
TEST(Handles, MutexPassesToEveryWaiterInTurn) {
  HANDLE mutex = CreateMutexW(nullptr, FALSE, nullptr);
  // With 8 threads of 2000 rounds each, a lost wakeup shows as a thread whose wait timed out, an
  // exit code of 1, and a counter below 16000.
  constexpr int kThreads = 8, kRounds = 2000;
  int counter = 0;  // guarded by the mutex
  auto body = [&]() -> DWORD {
    for (int i = 0; i < kRounds; ++i) {
      if (WaitForSingleObject(mutex, kLong) != WAIT_OBJECT_0) return 1;
      ++counter;
      ReleaseMutex(mutex);
    }
    return 0;
  };
  HANDLE threads[kThreads];
  for (HANDLE& thread : threads) thread = StartThread(&body);
  // 60 seconds is the bound for all 16000 acquisitions together.
  ASSERT_EQ(WaitForMultipleObjects(kThreads, threads, TRUE, 60000), WAIT_OBJECT_0);
  EXPECT_EQ(counter, kThreads * kRounds);
  for (HANDLE thread : threads) {
    DWORD code = 1;
    GetExitCodeThread(thread, &code);
    EXPECT_EQ(code, 0u);
    CloseHandle(thread);
  }
  CloseHandle(mutex);
}

TEST(Handles, ReleasedMutexReachesAWaiterBesideLeavingOrWaitAllOnes) {
  // TRUE makes this thread the owner, so every waiter queues until the release.
  HANDLE mutex = CreateMutexW(nullptr, TRUE, nullptr);  // held by this thread
  HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE waiting = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::atomic<int> inWait{0};
  auto alone = [&]() -> DWORD {
    ++inWait;
    DWORD r = WaitForSingleObject(mutex, kLong);
    if (r == WAIT_OBJECT_0) ReleaseMutex(mutex);
    return r;
  };
  auto both = [&]() -> DWORD {
    HANDLE pair[] = {mutex, never};
    ++inWait;
    return WaitForMultipleObjects(2, pair, TRUE, 300);
  };
  HANDLE doomed = StartThread(&alone);
  HANDLE all = StartThread(&both);
  while (inWait < 2) Sleep(1);
  Sleep(50);  // both asleep in their waits
  // doomed is terminated while it is queued on the mutex. Its place in the queue must not absorb
  // the later release.
  TerminateThread(doomed, 9);
  HANDLE last = StartThread(&alone);
  while (inWait < 3) Sleep(1);
  Sleep(50);
  // Three threads have waited on the mutex: the terminated one, the wait-all one whose never event
  // is unset, and last. Only last can take it.
  ASSERT_TRUE(ReleaseMutex(mutex));
  EXPECT_EQ(WaitForSingleObject(last, kLong), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeThread(last, &code);
  EXPECT_EQ(code, WAIT_OBJECT_0);
  // Because never is never set, the wait for both times out after 300 ms, and its thread returns
  // WAIT_TIMEOUT as its exit code.
  EXPECT_EQ(WaitForSingleObject(all, kLong), WAIT_OBJECT_0);
  GetExitCodeThread(all, &code);
  EXPECT_EQ(code, static_cast<DWORD>(WAIT_TIMEOUT));
  GetExitCodeThread(doomed, &code);
  EXPECT_EQ(code, 9u);
  for (HANDLE h : {mutex, never, waiting, doomed, all, last}) CloseHandle(h);
}

TEST(PooledThreads, EachRunHasItsOwnHandleAndLeavesNoCallerIdentity) {
  HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  struct Run {
    HANDLE go;
    DWORD code;
    bool setIdentity;
    std::shared_ptr<const CallerIdentity> seen;
  };
  auto routine = [](void* p) -> DWORD {
    auto* run = static_cast<Run*>(p);
    run->seen = ThreadCallerIdentity();
    // Only the first run sets an identity. The second run finding none shows that identity does
    // not carry over to the next run on the same thread.
    if (run->setIdentity) SetThreadCallerIdentity(std::make_shared<CallerIdentity>());
    WaitForSingleObject(run->go, INFINITE);
    return run->code;
  };
  Run first{go, 3, true, nullptr};
  DWORD firstId = 0;
  // Created suspended, the run waits for ResumeThread. The id it reports is the id of the pool
  // thread that runs it.
  HANDLE one = CreatePooledThread(routine, &first, CREATE_SUSPENDED, &firstId);
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(GetThreadId(one), firstId);
  EXPECT_EQ(WaitForSingleObject(one, 50), WAIT_TIMEOUT);  // suspended
  ResumeThread(one);
  SetEvent(go);
  ASSERT_EQ(WaitForSingleObject(one, kLong), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(one, &code));
  EXPECT_EQ(code, 3u);

  // The idle thread takes the next run: the same thread, a new handle.
  ResetEvent(go);
  Run second{go, 4, false, nullptr};
  DWORD secondId = 0;
  HANDLE two = CreatePooledThread(routine, &second, 0, &secondId);
  // The idle thread took the second run, so the id is the same, but the run has a new handle.
  EXPECT_EQ(secondId, firstId);
  EXPECT_EQ(WaitForSingleObject(two, 50), WAIT_TIMEOUT);
  // The first handle stays signalled even though its thread is now running another routine.
  EXPECT_EQ(WaitForSingleObject(one, 0), WAIT_OBJECT_0);
  SetEvent(go);
  ASSERT_EQ(WaitForSingleObject(two, kLong), WAIT_OBJECT_0);
  EXPECT_TRUE(GetExitCodeThread(two, &code));
  EXPECT_EQ(code, 4u);
  EXPECT_EQ(second.seen, nullptr);
  for (HANDLE h : {go, one, two}) CloseHandle(h);
}

TEST(PooledThreads, TerminatedRunEndsItsThreadForGood) {
  auto endless = [](void*) -> DWORD {
    Sleep(INFINITE);
    return 0;
  };
  DWORD firstId = 0;
  HANDLE one = CreatePooledThread(endless, nullptr, 0, &firstId);
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(WaitForSingleObject(one, 50), WAIT_TIMEOUT);
  // The routine is asleep inside Sleep, a library call, so termination ends it there with code 12.
  EXPECT_TRUE(TerminateThread(one, 12));
  ASSERT_EQ(WaitForSingleObject(one, kLong), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeThread(one, &code);
  EXPECT_EQ(code, 12u);
  // The thread unwinds from its sleep and is gone: the pool makes another.
  std::string task = "/proc/self/task/" + std::to_string(firstId);
  // Polls for up to about 5 seconds (1000 checks at 5 ms) until the thread's /proc task entry
  // disappears.
  for (int i = 0; i < 1000 && access(task.c_str(), F_OK) == 0; ++i) Sleep(5);
  EXPECT_NE(access(task.c_str(), F_OK), 0);
  auto quick = [](void*) -> DWORD { return 5; };
  DWORD secondId = 0;
  HANDLE two = CreatePooledThread(quick, nullptr, 0, &secondId);
  // A different id shows that the terminated thread was not reused for the next run.
  EXPECT_NE(secondId, firstId);
  ASSERT_EQ(WaitForSingleObject(two, kLong), WAIT_OBJECT_0);
  for (HANDLE h : {one, two}) CloseHandle(h);
}

// None of the pool's threads outlives the program: at the exit, those that
// were idle and those that ended on their own (past the most the pool keeps
// idle) are gone before the exit work registered ahead of the pool runs,
// such as a leak checker's, which stops and reads every thread left.
TEST(PooledThreads, NoThreadOfThePoolOutlivesTheProgram) {
  test::Peer peer({"pool-exit", "70"});
  EXPECT_EQ(peer.ReadLine(), "threads 1");
  EXPECT_EQ(peer.Wait(), 0);
}

// A run made to follow its caller's takes the caller's thread once the
// caller's routine has returned; a second one, or one made off the pool,
// runs on a thread of its own at once.
TEST(PooledThreads, ARunThatFollowsItsCallerTakesTheCallersThreadAfterIt) {
  struct Follower {
    HANDLE caller = nullptr;
    DWORD tid = 0;
    bool callerEndedFirst = false;
  };
  auto follow = [](void* p) -> DWORD {
    auto* follower = static_cast<Follower*>(p);
    follower->tid = GetCurrentThreadId();
    follower->callerEndedFirst = WaitForSingleObject(follower->caller, 0) == WAIT_OBJECT_0;
    return 7;
  };
  struct Caller {
    LPTHREAD_START_ROUTINE follow;
    Follower next, second;
    HANDLE nextRun = nullptr, secondRun = nullptr;
    HANDLE self = nullptr;
    HANDLE secondEnded = nullptr;
    DWORD tid = 0;
    DWORD secondWait = 0;
  };
  auto routine = [](void* p) -> DWORD {
    auto* caller = static_cast<Caller*>(p);
    caller->tid = GetCurrentThreadId();
    caller->next.caller = caller->self;
    caller->second.caller = caller->self;
    // Created suspended and then resumed, this run is tied to the current thread and starts on it
    // only after routine has returned.
    caller->nextRun = CreatePooledThread(caller->follow, &caller->next, CREATE_SUSPENDED | POOLED_RUN_FOLLOWS_CALLER, nullptr);
    ResumeThread(caller->nextRun);
    // This thread has its next run: the second runs elsewhere, and now.
    caller->secondRun = CreatePooledThread(caller->follow, &caller->second, POOLED_RUN_FOLLOWS_CALLER, nullptr);
    caller->secondWait = WaitForSingleObject(caller->secondRun, kLong);
    Sleep(50);  // time the follower would need to start, were it woken
    return 0;
  };
  Caller caller{follow, {}, {}};
  HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  caller.self = CreatePooledThread(routine, &caller, CREATE_SUSPENDED, nullptr);
  ASSERT_NE(caller.self, nullptr);
  ResumeThread(caller.self);
  // The caller's handle is signalled when routine returns. The follower then runs on the same
  // thread and sees the signal through a zero-timeout wait.
  ASSERT_EQ(WaitForSingleObject(caller.self, kLong), WAIT_OBJECT_0);
  ASSERT_NE(caller.nextRun, nullptr);
  ASSERT_EQ(WaitForSingleObject(caller.nextRun, kLong), WAIT_OBJECT_0);
  EXPECT_EQ(caller.next.tid, caller.tid);
  EXPECT_TRUE(caller.next.callerEndedFirst);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(caller.nextRun, &code));
  EXPECT_EQ(code, 7u);
  EXPECT_EQ(caller.secondWait, WAIT_OBJECT_0);
  EXPECT_NE(caller.second.tid, caller.tid);
  EXPECT_FALSE(caller.second.callerEndedFirst);

  // Off the pool the flag asks for nothing.
  Follower outside{go};
  // The test thread is not a pool thread, so the flag has no effect and the run starts at once on
  // another thread. Its caller is go, which is never set, so callerEndedFirst stays false.
  HANDLE plain = CreatePooledThread(follow, &outside, POOLED_RUN_FOLLOWS_CALLER, nullptr);
  ASSERT_EQ(WaitForSingleObject(plain, kLong), WAIT_OBJECT_0);
  EXPECT_NE(outside.tid, GetCurrentThreadId());
  EXPECT_FALSE(outside.callerEndedFirst);
  for (HANDLE h : {go, plain, caller.self, caller.nextRun, caller.secondRun}) CloseHandle(h);
}

// A run whose caller is ended by force still runs, on a new thread.
TEST(PooledThreads, ARunThatFollowsACallerEndedByForceRunsOnANewThread) {
  struct Shared {
    HANDLE next = nullptr;
    DWORD callerTid = 0;
    std::atomic<DWORD> nextTid{0};
  } shared;
  auto follow = [](void* p) -> DWORD {
    static_cast<Shared*>(p)->nextTid = GetCurrentThreadId();
    return 8;
  };
  // A captureless lambda is needed to convert to a start routine, so doomed reaches follow through
  // this static variable.
  static LPTHREAD_START_ROUTINE s_follow;
  s_follow = follow;
  auto doomed = [](void* p) -> DWORD {
    auto* shared = static_cast<Shared*>(p);
    shared->callerTid = GetCurrentThreadId();
    shared->next = CreatePooledThread(s_follow, shared, CREATE_SUSPENDED | POOLED_RUN_FOLLOWS_CALLER, nullptr);
    ResumeThread(shared->next);
    // The caller ends itself by force and never returns, yet its follower must still run, on
    // another thread.
    TerminateThread(GetCurrentThread(), 13);
    return 0;
  };
  HANDLE caller = CreatePooledThread(doomed, &shared, 0, nullptr);
  ASSERT_NE(caller, nullptr);
  ASSERT_EQ(WaitForSingleObject(caller, kLong), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeThread(caller, &code);
  EXPECT_EQ(code, 13u);
  ASSERT_NE(shared.next, nullptr);
  ASSERT_EQ(WaitForSingleObject(shared.next, kLong), WAIT_OBJECT_0);
  GetExitCodeThread(shared.next, &code);
  EXPECT_EQ(code, 8u);
  EXPECT_NE(shared.nextTid.load(), 0u);
  // The follower ran with a nonzero id different from the caller's, and GetThreadId of its handle
  // reports that same id.
  EXPECT_NE(shared.nextTid.load(), shared.callerTid);
  EXPECT_EQ(GetThreadId(shared.next), shared.nextTid.load());
  for (HANDLE h : {caller, shared.next}) CloseHandle(h);
}

}  // namespace

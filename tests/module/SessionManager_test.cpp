// The module's session manager linked in, with the test playing the agent.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "AgentEntryPoints.h"
#include "ModuleMessages.h"
#include "ModuleThreads.h"
#include "SessionManager.h"
#include "win/Heap.h"
#include "win/WinError.h"

using namespace corvane;

namespace {

// What the fake agent entry points have seen, shared by every test. The lock guards it against the
// manager's threads, and SetUp clears it. A non-zero getThreadFailure makes MakeThread fail with
// that code.
struct AgentRecord {
  std::mutex lock;
  std::vector<uint64_t> progress;
  std::vector<Status> events;
  std::vector<HANDLE> threads;
  DWORD getThreadFailure = 0;
} g_agent;

// Keeps only the context of each progress report. Tests check how many there were and that each
// one carries the abort's context.
void RecordProgress(const MODULE_WCHAR*, uint64_t context, uint32_t) {
  std::lock_guard lock(g_agent.lock);
  g_agent.progress.push_back(context);
}

// Rebuilds each logged event as a Status, so tests can compare its code, severity, strings and
// system error.
uint32_t RecordEvent(const MODULE_WCHAR*, uint32_t, uint32_t code, uint32_t severity, uint32_t count,
                     const MODULE_WCHAR* const* strings, uint32_t systemError) {
  Status status;
  std::vector<Parameter> parameters;
  for (uint32_t i = 0; i < count; ++i) parameters.emplace_back(strings[i]);
  status.SetMessage(code, severity, parameters, systemError);
  std::lock_guard lock(g_agent.lock);
  g_agent.events.push_back(status);
  return 1;
}

// With a failure set, returns that code and creates no thread. Otherwise the duplicate handle kept
// here lets tests wait on the thread and read its exit code after the caller has closed the handle
// it was given.
uint32_t MakeThread(const MODULE_WCHAR*, void** thread, AGENT_THREAD_START start, void* parameter, uint32_t suspended) {
  if (g_agent.getThreadFailure) return g_agent.getThreadFailure;
  HANDLE handle = CreateThread(nullptr, 0, reinterpret_cast<LPTHREAD_START_ROUTINE>(start), parameter,
                               suspended ? CREATE_SUSPENDED : 0, nullptr);
  HANDLE kept = nullptr;
  DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &kept, 0, FALSE, DUPLICATE_SAME_ACCESS);
  std::lock_guard lock(g_agent.lock);
  g_agent.threads.push_back(kept);
  *thread = handle;
  return 0;
}

// A session whose work is given by the test; a command code of 1 makes it
// start a worker that runs `worker`.
class TestSession : public Session {
 public:
  using Session::Session;
  std::function<Result()> work;
  // A session without work returns a default Result.
  Result Execute(const std::vector<std::u16string>&, const ProgressMonitor&) override { return work ? work() : Result(); }
  Status OnSessionChange(DWORD, DWORD, const ProgressMonitor&) override { return Status(); }

 protected:
  // Setup and teardown of a test session always succeed, so only Execute shapes the outcome.
  DWORD DoInitialize(CommandExecutionContext*) override { return 0; }
  DWORD DoFinalize(CommandExecutionContext*) override { return 0; }
};

class TestManager : public SessionManager {
 public:
  // Sessions are created only when the manager asks for them, so a test must set work before
  // running the command.
  TestManager() : SessionManager(std::make_unique<ExecutionModeConfigurator>()) {}
  std::function<Result()> work;
  ULONGLONG clock = 0;

 protected:
  // Non-sessional commands get no session, which the type-0 cases in
  // ArgumentErrorsAndMissingCommands depend on.
  Command* CreateSession(int32_t, const std::u16string&, uint64_t, Result&) override { return nullptr; }
  Command* CreateSessionalSession(int32_t code, const std::u16string& clientId, uint64_t context,
                                  const std::u16string& sessionId, Result&) override {
    // Each new session copies the manager's current work.
    auto* session = new TestSession(context, code, clientId, this, sessionId);
    session->work = work;
    return session;
  }
  // Time moves only when a test moves clock, so the never-executed limit can be tested without
  // waiting.
  ULONGLONG Now() const override { return clock; }
};

// An export call's arguments and result block.
struct Call {
  // pointers refer into texts, so texts must not change after construction or the pointers would
  // no longer match them.
  std::vector<std::u16string> texts;
  std::vector<const MODULE_WCHAR*> pointers;
  MODULE_RESULT block{};
  explicit Call(std::vector<std::u16string> arguments) : texts(std::move(arguments)) {
    for (const auto& t : texts) pointers.push_back(t.c_str());
    block.Valid = 1;
  }
  // Frees the buffers the manager allocated on the process heap for the result.
  ~Call() {
    HeapFree(GetProcessHeap(), 0, block.InsertionStrings);
    HeapFree(GetProcessHeap(), 0, block.Data);
  }
  SessionManagerExecutionContext Context() {
    return SessionManagerExecutionContext(static_cast<int32_t>(pointers.size()), pointers.data(), &block);
  }
  std::u16string Strings() const {
    // InsertionStringsSize counts bytes, so halving it gives UTF-16 units, terminating nulls
    // included.
    return block.InsertionStrings
               ? std::u16string(static_cast<const char16_t*>(block.InsertionStrings), block.InsertionStringsSize / 2)
               : std::u16string();
  }
};

class ManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Clears records from earlier tests before the manager can report anything new.
    std::lock_guard lock(g_agent.lock);
    g_agent.progress.clear();
    g_agent.events.clear();
    g_agent.threads.clear();
    g_agent.getThreadFailure = 0;
    Agent().UpdateCommandProgress = &RecordProgress;
    Agent().LogModuleEvent = &RecordEvent;
    Agent().GetThread = &MakeThread;
    // The manager is initialized once per test; TearDown finalizes it with a different last
    // argument.
    SessionManagerInitializationContext init(0, nullptr, nullptr, 1);
    ASSERT_EQ(manager.Initialize(&init), 0u);
  }
  void TearDown() override {
    SessionManagerInitializationContext stop(0, nullptr, nullptr, 2);
    manager.Finalize(&stop);
  }

  // Query and execute of a sessional command; the execute's block.
  void Run(Call& call, DWORD code, uint64_t context) {
    // The query uses its own copy of the arguments, as the agent asks for the mode before it
    // executes. The mode must be 0, since the later execute depends on the session this query
    // creates.
    Call query(call.texts);
    auto q = query.Context();
    ASSERT_EQ(manager.GetExecutionMode(code, 1, q, context), 0u);
    auto c = call.Context();
    manager.ExecuteCommand(code, 1, c, context);
  }

  TestManager manager;
};

// A real access to the address given, which the sanitizers leave to the
// fault guard.
__attribute__((no_sanitize("address", "undefined"))) int ReadThrough(volatile int* address) { return *address; }

}  // namespace

TEST_F(ManagerTest, FaultsInACommandsWorkBecomeItsFatalResult) {
  struct Case {
    const char* name;
    std::function<Result()> work;
    std::u16string parameter;
  };
  volatile int* nowhere = nullptr;
  const Case cases[] = {
      {"exception", [] () -> Result { throw std::runtime_error("x"); }, u"0xE06D7363"},
      {"null", [nowhere] { return Result(ReadThrough(nowhere) == 1 ? Result() : Result()); }, u"0xC0000005"},
  };
  // Each case's session id is built from the last digit of context before it is incremented. 100
  // gives S0 with context 101; then 101 gives S1 with 102. The two cases never share a session.
  uint64_t context = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    manager.work = c.work;
    Call call({u"", u"S" + std::u16string(1, u'0' + static_cast<char16_t>(context % 10))});
    Run(call, 128, ++context);
    EXPECT_EQ(call.block.Valid, 1u);
    EXPECT_EQ(call.block.Severity, 3u);
    EXPECT_EQ(call.block.ResultCode, MSG_UNHANDLED_EXCEPTION);
    EXPECT_EQ(call.block.SystemError, 574u);
    // The case's one string followed by the two nulls that end the multi-string.
    EXPECT_EQ(call.Strings(), c.parameter + u'\0' + u'\0');
  }
  // Each failed session closed with its executor: nothing blocks the code.
  EXPECT_TRUE(manager.FindSessions(CommandCodeMatch(128)).empty());
}

TEST_F(ManagerTest, AWorkerThatThrowsLogsAndEndsWith574) {
  std::atomic<bool> ran{false};
  manager.work = [&] {
    // The session W already exists while its own Execute runs, so the work can look it up.
    auto* session = manager.FindSessions(SessionIDMatch(u"W")).front();
    HANDLE thread = nullptr;
    DWORD error = manager.CreateCommandThread(
        session, [](void* flag) -> DWORD {
          static_cast<std::atomic<bool>*>(flag)->store(true);
          throw std::logic_error("worker");
        },
        &ran, &thread);
    EXPECT_EQ(error, 0u);
    CloseHandle(thread);
    return Result();
  };
  Call call({u"", u"W"});
  Run(call, 129, 7);
  EXPECT_EQ(call.block.Severity, 0u);
  HANDLE worker;
  {
    std::lock_guard lock(g_agent.lock);
    // The worker is the only thread created through GetThread, so it is the first entry.
    ASSERT_EQ(g_agent.threads.size(), 1u);
    worker = g_agent.threads[0];
  }
  ASSERT_EQ(WaitForSingleObject(worker, 5000), WAIT_OBJECT_0);
  DWORD exitCode = 0;
  GetExitCodeThread(worker, &exitCode);
  EXPECT_EQ(exitCode, 574u);
  EXPECT_TRUE(ran.load());
  std::lock_guard lock(g_agent.lock);
  ASSERT_EQ(g_agent.events.size(), 1u);
  EXPECT_EQ(g_agent.events[0].Code, MSG_UNHANDLED_EXCEPTION);
  EXPECT_EQ(g_agent.events[0].Severity, 3u);
  EXPECT_EQ(g_agent.events[0].InsertionStrings.at(0).Text(), u"0xE06D7363");
  // The session closed with its last thread.
  EXPECT_TRUE(manager.FindSessions(SessionIDMatch(u"W")).empty());
}

TEST_F(ManagerTest, AFailingGetThreadLeavesNothingRegistered) {
  // Eight is returned unchanged from CreateCommandThread, as the check below shows.
  g_agent.getThreadFailure = 8;
  DWORD error = 0;
  manager.work = [&] {
    HANDLE thread = nullptr;
    error = manager.CreateCommandThread(manager.FindSessions(SessionIDMatch(u"G")).front(),
                                        [](void*) -> DWORD { return 0; }, nullptr, &thread);
    return Result();
  };
  Call call({u"", u"G"});
  Run(call, 130, 8);
  EXPECT_EQ(error, 8u);
  EXPECT_TRUE(manager.FindSessions(SessionIDMatch(u"G")).empty());
  // With no GetThread entry point, CreateCommandThread reports ERROR_PROC_NOT_FOUND. The query for
  // G2 exists only so that there is a session to pass in.
  Agent().GetThread = nullptr;
  HANDLE thread = nullptr;
  Call again({u"", u"G2"});
  Call query(again.texts);
  auto q = query.Context();
  ASSERT_EQ(manager.GetExecutionMode(130, 1, q, 9), 0u);
  EXPECT_EQ(manager.CreateCommandThread(manager.FindSessions(SessionIDMatch(u"G2")).front(),
                                        [](void*) -> DWORD { return 0; }, nullptr, &thread),
            ERROR_PROC_NOT_FOUND);
}

TEST_F(ManagerTest, ANeverExecutedSessionIsClosedAfterTwelveSecondsOrByAnAbort) {
  // Codes refuse a second command (the shutdown policy) here through a
  // session-id match, which answers "wait" (2) by default.
  Call query({u"", u"Q"});
  auto q = query.Context();
  // The first query creates session Q, which is never executed.
  ASSERT_EQ(manager.GetExecutionMode(128, 1, q, 1), 0u);
  Call second({u"", u"Q"});
  auto s = second.Context();
  EXPECT_EQ(manager.GetExecutionMode(128, 1, s, 2), 2u);
  // One tick short of the limit the stale session still blocks; reaching the limit exactly closes
  // it.
  manager.clock += SessionManager::kNeverExecutedLimit - 1;
  EXPECT_EQ(manager.GetExecutionMode(128, 1, s, 3), 2u);
  manager.clock += 1;
  EXPECT_EQ(manager.GetExecutionMode(128, 1, s, 4), 0u);  // the stale one went, a new one came

  // An abort that chooses a never-executed session closes it at once.
  Result result = manager.AbortCommands(5, u"", u"Q", 0);
  EXPECT_EQ(result.Severity, 0u);
  EXPECT_TRUE(manager.FindSessions(SessionIDMatch(u"Q")).empty());
  std::lock_guard lock(g_agent.lock);
  EXPECT_TRUE(g_agent.progress.empty());
}

TEST_F(ManagerTest, AnAbortWaitsForTheWorkerWithProgress) {
  std::atomic<Session*> running{nullptr};
  manager.work = [&] {
    auto* session = static_cast<Session*>(manager.FindSessions(SessionIDMatch(u"A")).front());
    running = session;
    HANDLE thread = nullptr;
    EXPECT_EQ(manager.CreateCommandThread(
                  session,
                  [](void* s) -> DWORD {
                    // Notices the abort only after a while.
                    while (static_cast<Session*>(s)->AbortFlag() == 0) Sleep(50);
                    Sleep(1200);
                    return 0;
                  },
                  session, &thread),
              0u);
    CloseHandle(thread);
    return Result();
  };
  Call call({u"", u"A"});
  Run(call, 131, 11);
  ASSERT_NE(running.load(), nullptr);
  Call abort({u"", u"A", u"131"});
  auto a = abort.Context();
  // The third argument, 131, names the running command's code; ExecuteCommand returns only after
  // the worker has ended.
  manager.ExecuteCommand(ABORT_COMMAND_CODE, 1, a, 12);
  EXPECT_EQ(abort.block.Severity, 0u);
  EXPECT_EQ(abort.block.ResultCode, 0u);
  EXPECT_TRUE(manager.FindSessions(SessionIDMatch(u"A")).empty());
  std::lock_guard lock(g_agent.lock);
  EXPECT_GE(g_agent.progress.size(), 1u);
  // Every progress report is made under the abort's context, 12, not the aborted command's.
  for (uint64_t context : g_agent.progress) EXPECT_EQ(context, 12u);
}

TEST_F(ManagerTest, ArgumentErrorsAndMissingCommands) {
  struct Case {
    DWORD code, type;
    std::vector<std::u16string> arguments;
    bool execute;
    DWORD mode, message;
  };
  // No arguments lack a client id; one argument or an empty second one lacks the session id. Type
  // 0 gets no session from TestManager. An execute never queried finds no session. An abort
  // without the code to stop is short of parameters.
  const Case cases[] = {
      {128, 1, {}, false, 1, MSG_CLIENT_ID_MISSING},
      {128, 1, {u""}, false, 1, MSG_SESSION_ID_MISSING},
      {128, 1, {u"", u""}, false, 1, MSG_SESSION_ID_MISSING},
      {128, 0, {u""}, false, 1, MSG_SESSION_NOT_CREATED},
      {128, 0, {u""}, true, 0, MSG_COMMAND_HANDLER_NOT_CREATED},
      {128, 1, {u"", u"nobody"}, true, 0, MSG_SESSION_NOT_CREATED},
      {ABORT_COMMAND_CODE, 1, {u"", u"S1"}, true, 0, MSG_NOT_ENOUGH_PARAMETERS},
  };
  for (const Case& c : cases) {
    Call call(c.arguments);
    auto context = call.Context();
    // Only query cases check the mode; execute cases report solely through the block.
    if (c.execute) manager.ExecuteCommand(c.code, c.type, context, 3);
    else EXPECT_EQ(manager.GetExecutionMode(c.code, c.type, context, 3), c.mode);
    EXPECT_EQ(call.block.ResultCode, c.message);
    EXPECT_EQ(call.block.Severity, 2u);
    EXPECT_EQ(call.block.InsertionStrings, nullptr);
  }
}

TEST_F(ManagerTest, InsertionStringsAreOneMultiString) {
  MODULE_RESULT block{};
  block.Valid = 1;
  SessionManagerExecutionContext context(0, nullptr, &block);
  Result result;
  result.SetMessage(0xD3003004u, 1, {Parameter(u"a"), Parameter(u"bc")}, 5);
  ASSERT_TRUE(context.WriteResult(result));
  // {"a","bc"} is written as a\0bc\0\0: six units, twelve bytes.
  ASSERT_EQ(block.InsertionStringsSize, 12u);
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(block.InsertionStrings), 6), std::u16string(u"a\0bc\0\0", 6));
  EXPECT_EQ(block.Severity, 1u);
  EXPECT_EQ(block.SystemError, 5u);
  EXPECT_EQ(block.Data, nullptr);
  EXPECT_EQ(block.DataSize, 0u);
  HeapFree(GetProcessHeap(), 0, block.InsertionStrings);
}

// A worker that never ends: the stop waits 21 cycles with 20 progress
// reports, marks the worker 995 and keeps what it uses.
TEST_F(ManagerTest, SlowStopEndsAWorkerThatNeverEnds) {
  std::atomic<bool> release{false};
  manager.work = [&] {
    HANDLE thread = nullptr;
    EXPECT_EQ(manager.CreateCommandThread(
                  manager.FindSessions(SessionIDMatch(u"F")).front(),
                  [](void* flag) -> DWORD {
                    while (!static_cast<std::atomic<bool>*>(flag)->load()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    return 7;
                  },
                  &release, &thread),
              0u);
    CloseHandle(thread);
    return Result();
  };
  Call call({u"", u"F"});
  Run(call, 132, 21);
  SessionManagerInitializationContext stop(0, nullptr, nullptr, 22);
  const ULONGLONG start = GetTickCount64();
  EXPECT_EQ(manager.Finalize(&stop), 0u);
  const ULONGLONG took = GetTickCount64() - start;
  // The stop must take its full series of cycles. Released early or cut short, it would fall below
  // this bound.
  EXPECT_GE(took, 10400u);
  EXPECT_LT(took, 13000u);
  HANDLE worker;
  {
    std::lock_guard lock(g_agent.lock);
    EXPECT_EQ(g_agent.progress.size(), 20u);
    worker = g_agent.threads.at(0);
  }
  DWORD exitCode = 0;
  GetExitCodeThread(worker, &exitCode);
  // Marked aborted, not the 7 the worker would return, because the worker is still running when
  // the stop gives up on it.
  EXPECT_EQ(exitCode, ERROR_OPERATION_ABORTED);
  EXPECT_TRUE(manager.HasAbandonedThreads());
  // Released, the worker unregisters itself and frees what it kept.
  release = true;
  // Polls for up to about two seconds for the worker to unregister.
  for (int i = 0; i < 200 && manager.HasAbandonedThreads(); ++i) Sleep(10);
  EXPECT_FALSE(manager.HasAbandonedThreads());
}

namespace {

// A result value whose copy, made while the closing thread holds the
// callback's lock, calls back into the test.
class HookedData : public NoneData {
 public:
  explicit HookedData(std::function<void()> hook) : hook_(std::move(hook)) {}
  // Runs the hook while the result is being copied, then returns a plain NoneData.
  std::unique_ptr<IRegistryData> Clone() const override {
    if (hook_) hook_();
    return std::make_unique<NoneData>();
  }

 private:
  std::function<void()> hook_;
};

// The state letter of a thread of this process ('S' while it sleeps in a wait).
char ThreadState(pid_t tid) {
  // Field 3 of the thread's stat file. '?' when the file can't be read or is too short.
  std::FILE* file = std::fopen(("/proc/self/task/" + std::to_string(tid) + "/stat").c_str(), "r");
  if (!file) return '?';
  char buffer[512] = {};
  const std::size_t length = std::fread(buffer, 1, sizeof buffer - 1, file);
  std::fclose(file);
  const char* paren = std::strrchr(buffer, ')');
  return paren && paren + 2 < buffer + length ? paren[2] : '?';
}

}  // namespace

// The abort's waiter frees the callback as soon as its wait ends. The waiter
// here runs above the closing thread on the same processor, so it takes
// over the moment the closing thread lets go of the callback's lock: nothing
// the closing thread does after that may touch the callback (the sanitizer
// build reports any access to the freed object).
TEST_F(ManagerTest, TheAbortWaiterMayFreeTheCallbackTheMomentItsWaitEnds) {
  // Picks the lowest processor this process may use and builds a set of only that processor, so
  // both threads share it.
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  int cpu = 0;
  while (!CPU_ISSET(cpu, &allowed)) ++cpu;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(cpu, &one);

  // The session lives on the stack and outlives both threads; only the callback is freed by the
  // waiter.
  TestSession session(1, 128, u"client", &manager, u"S");
  auto* callback = new SessionClosingCallback({&session});
  std::atomic<bool> inLock{false}, waiting{false}, scheduled{false}, ready{false};
  std::atomic<pid_t> waiterId{0};

  std::thread waiter([&] {
    waiterId = static_cast<pid_t>(syscall(SYS_gettid));
    sched_param priority{};
    // SCHED_FIFO priority 1 outranks the closer's normal policy, so on the shared processor the
    // waiter runs the instant it becomes runnable.
    priority.sched_priority = 1;
    scheduled = pthread_setaffinity_np(pthread_self(), sizeof one, &one) == 0 &&
                pthread_setschedparam(pthread_self(), SCHED_FIFO, &priority) == 0;
    ready = true;
    if (!scheduled) return;
    while (!inLock) usleep(200);
    waiting = true;
    // Frees the callback as soon as Wait returns true, with no delay that might hide a later
    // access by the closer.
    if (callback->Wait(INFINITE)) delete callback;
  });
  while (!ready) usleep(200);
  if (!scheduled) {
    waiter.join();
    delete callback;
    GTEST_SKIP() << "needs real-time scheduling (CAP_SYS_NICE) to order the two threads";
  }

  Result closed;
  // A warning whose value is a HookedData, so the copy, and thus the hook, happens while the
  // closer holds the lock.
  closed.Severity = SEVERITY_WARNING;
  closed.Value = std::make_unique<HookedData>([&] {
    inLock = true;
    // Hold the lock until the waiter sleeps on it.
    while (!waiting || ThreadState(waiterId) != 'S') usleep(200);
  });
  std::thread closer([&] {
    ASSERT_EQ(pthread_setaffinity_np(pthread_self(), sizeof one, &one), 0);
    // Pinned to the same processor, so the waiter preempts it as soon as the lock is released.
    callback->OnSessionClosed(&session, closed);
  });
  closer.join();
  waiter.join();
}

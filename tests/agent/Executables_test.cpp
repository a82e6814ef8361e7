// Life cycle, executables, the progress promise and the event-log records
// of finished commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <stdexcept>
#include <thread>

#include "AgentTestSupport.h"
#include "core/AgentStrings.h"
#include "values/Initializable.h"

namespace {

using namespace test;

// A life cycle whose steps answer what the test says and may call back into
// the object while they run.
class Steps : public InitializableExt<void> {
 public:
  DWORD initializeAnswer = 0;
  DWORD finalizeAnswer = 0;
  int initializeCalls = 0;
  int finalizeCalls = 0;
  std::function<void()> duringStep;

 protected:
  // Counts the call and then runs the test's hook, which may re-enter Initialize while this step
  // runs.
  DWORD DoInitialize(void*) override {
    ++initializeCalls;
    if (duringStep) duringStep();
    return initializeAnswer;
  }
  DWORD DoFinalize(void*) override {
    ++finalizeCalls;
    if (duringStep) duringStep();
    return finalizeAnswer;
  }
};

TEST(LifeCycle, FollowsTheStateTable) {
  Steps s;
  // Finalize before any Initialize fails and never calls the step.
  EXPECT_EQ(s.Finalize(nullptr), ERROR_GEN_FAILURE);  // state 0
  EXPECT_EQ(s.finalizeCalls, 0);

  DWORD nested = 0;
  s.duringStep = [&] { nested = s.Initialize(nullptr); };
  EXPECT_EQ(s.Initialize(nullptr), 0u);
  EXPECT_EQ(nested, ERROR_GEN_FAILURE);  // state 1
  EXPECT_EQ(s.State(), STATE_INITIALIZED);
  s.duringStep = nullptr;

  EXPECT_EQ(s.Initialize(nullptr), 0u);  // state 2: the step is not repeated
  EXPECT_EQ(s.initializeCalls, 1);

  s.duringStep = [&] { nested = s.Initialize(nullptr); };
  EXPECT_EQ(s.Finalize(nullptr), 0u);
  EXPECT_EQ(nested, ERROR_GEN_FAILURE);  // state 3
  EXPECT_EQ(s.State(), STATE_FINALIZED);
  s.duringStep = nullptr;

  EXPECT_EQ(s.Finalize(nullptr), 0u);  // state 4
  EXPECT_EQ(s.finalizeCalls, 1);

  // A failed Initialize from the finalized state leaves the state where it was, and a failed
  // Finalize takes it back to initialized.
  s.initializeAnswer = 1627;
  EXPECT_EQ(s.Initialize(nullptr), 1627u);
  EXPECT_EQ(s.State(), STATE_FINALIZED);  // back where it was
  s.initializeAnswer = 0;
  EXPECT_EQ(s.Initialize(nullptr), 0u);
  s.finalizeAnswer = 5;
  EXPECT_EQ(s.Finalize(nullptr), 5u);
  EXPECT_EQ(s.State(), STATE_INITIALIZED);
}

class TestExecutable : public Executable {
 public:
  explicit TestExecutable(DWORD runMode, std::function<void()> work = {}) : Executable(runMode),
                                                                              work_(std::move(work)) {}
  // Atomic, because Run may happen on the worker thread while the test reads these.
  std::atomic<int> runs{0};
  std::atomic<DWORD> runThread{0};

 protected:
  void Run(ULONGLONG) override {
    ++runs;
    runThread = GetCurrentThreadId();
    if (work_) work_();
  }

 private:
  std::function<void()> work_;
};

// A command around one test executable.
struct TestCommand {
  Written written;
  // Ownership of the executable moves into the command; the raw pointer is kept so the test can
  // inspect it.
  Command* command;
  TestExecutable* executable;

  explicit TestCommand(DWORD runMode, std::function<void()> work = {}) {
    auto owned = std::make_unique<TestExecutable>(runMode, std::move(work));
    executable = owned.get();
    command = new Command(std::move(owned), std::make_unique<TestEnvironment>(128, nullptr, written), nullptr);
  }
  ~TestCommand() {
    // Finalized before FreeCommand, so the command is never freed while still initialized.
    command->Finalize(nullptr);
    FreeCommand(command);
  }
};

// RUN_MODE_INLINE creates no worker thread, and Start runs the work on the calling thread and
// returns 0.
TEST(Executable, RunModeZeroRunsInsideStart) {
  TestCommand c(RUN_MODE_INLINE);
  EXPECT_EQ(c.command->Initialize(nullptr), 0u);
  EXPECT_EQ(c.executable->WorkerThread(), nullptr);
  EXPECT_EQ(c.executable->Start(), 0u);
  EXPECT_EQ(c.executable->runs, 1);
  EXPECT_EQ(c.executable->runThread, GetCurrentThreadId());
}

TEST(Executable, RunsOnItsOwnThread) {
  TestCommand c(RUN_MODE_THREAD);
  ASSERT_EQ(c.command->Initialize(nullptr), 0u);
  ASSERT_NE(c.executable->WorkerThread(), nullptr);
  // With a worker thread, Start returns 1 and the work runs on that thread.
  EXPECT_EQ(c.executable->Start(), 1u);
  EXPECT_EQ(WaitForSingleObject(c.executable->WorkerThread(), 5000), WAIT_OBJECT_0);
  EXPECT_EQ(c.executable->runs, 1);
  EXPECT_NE(c.executable->runThread, GetCurrentThreadId());
}

TEST(Executable, ReleasedBeforeStartNeverRuns) {
  auto* c = new TestCommand(RUN_MODE_THREAD);
  ASSERT_EQ(c->command->Initialize(nullptr), 0u);
  TestExecutable* executable = c->executable;
  HANDLE worker;
  // A duplicate handle stays valid to wait on, whatever Finalize does with the executable's own
  // handle.
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), executable->WorkerThread(), GetCurrentProcess(), &worker, 0,
                              FALSE, DUPLICATE_SAME_ACCESS));
  c->command->Finalize(nullptr);
  // Finalize before Start ends the worker thread at once without calling Run.
  EXPECT_EQ(WaitForSingleObject(worker, 0), WAIT_OBJECT_0);  // ended, without running
  EXPECT_EQ(executable->runs, 0);
  EXPECT_EQ(executable->State(), STATE_FINALIZED);
  CloseHandle(worker);
  delete c;
}

__attribute__((no_sanitize("undefined", "address"), noinline)) void WriteThroughNull(volatile int* target) {
  *target = 1;
}

// A C++ throw and an access violation, inline or on the worker thread, each end as
// ERROR_UNHANDLED_EXCEPTION with a fatal MSG_UNHANDLED_EXCEPTION result whose text gives the
// status code.
TEST(Executable, FaultsBecomeResults) {
  struct Case {
    std::function<void()> work;
    const char16_t* text;
  };
  const Case cases[] = {
      {[] { throw std::runtime_error("boom"); },
       u"An unhandled Win32 exception error has occurred. Status code: 0xE06D7363."},
      {[] { WriteThroughNull(nullptr); },
       u"An unhandled Win32 exception error has occurred. Status code: 0xC0000005."},
  };
  for (const Case& test : cases) {
    for (DWORD runMode : {RUN_MODE_INLINE, RUN_MODE_THREAD}) {
      TestCommand c(runMode, test.work);
      ASSERT_EQ(c.command->Initialize(nullptr), 0u);
      if (runMode == RUN_MODE_INLINE) {
        EXPECT_EQ(c.executable->Execute(), ERROR_UNHANDLED_EXCEPTION);
      } else {
        ASSERT_EQ(c.executable->Start(), 1u);
        ASSERT_EQ(WaitForSingleObject(c.executable->WorkerThread(), 5000), WAIT_OBJECT_0);
        DWORD exitCode = 0;
        GetExitCodeThread(c.executable->WorkerThread(), &exitCode);
        EXPECT_EQ(exitCode, ERROR_UNHANDLED_EXCEPTION);
      }
      const ServiceResult& result = c.executable->FinalResult();
      EXPECT_EQ(result.Code, MSG_UNHANDLED_EXCEPTION);
      EXPECT_EQ(result.Severity, SEVERITY_FATAL);
      EXPECT_EQ(result.SystemError, ERROR_UNHANDLED_EXCEPTION);
      EXPECT_EQ(result.FormatText(AgentStrings()), test.text);
    }
  }
}

TEST(Executable, ContextIdsAreUniqueAndConsecutive) {
  // 8 threads making 200 executables each give 1600 ids. The checks below require each thread's
  // ids to be increasing, all 1600 distinct, and max minus min plus 1 to equal 1600, so there are
  // no gaps.
  constexpr int kThreads = 8, kEach = 200;
  std::vector<ULONGLONG> ids[kThreads];
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&ids, t] {
      for (int i = 0; i < kEach; ++i) ids[t].push_back(TestExecutable(RUN_MODE_INLINE).ContextId());
    });
  for (auto& t : threads) t.join();
  std::set<ULONGLONG> all;
  for (const auto& list : ids) {
    EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
    all.insert(list.begin(), list.end());
  }
  ASSERT_EQ(all.size(), static_cast<std::size_t>(kThreads * kEach));
  EXPECT_EQ(*all.rbegin() - *all.begin() + 1, static_cast<ULONGLONG>(kThreads * kEach));
  EXPECT_GE(*all.begin(), 1u);
  // The next executable made gets the id right after the largest.
  EXPECT_EQ(TestExecutable(RUN_MODE_INLINE).ContextId(), *all.rbegin() + 1);
}

// A report is written only when its promise is longer than the last one, and a child's written
// reports are also written to its root with the same checkpoint and hint.
TEST(Progress, WritesOnlyWhenThePromiseGrows) {
  Written rootWritten, childWritten;
  TestEnvironment root(128, nullptr, rootWritten);
  TestEnvironment child(128, nullptr, childWritten, nullptr, &root);
  // Promises are kept on the agent's clock in whole seconds, so starting at the beginning of a
  // second keeps these reports inside one second.
  AtStartOfSecond();
  EXPECT_EQ(child.ReportProgress(2000), 0u);
  EXPECT_EQ(child.ReportProgress(2000), 0u);  // the same promise: nothing
  EXPECT_EQ(child.ReportProgress(1000), 0u);  // a shorter one: nothing
  EXPECT_EQ(childWritten.Progress(), (std::vector<std::pair<DWORD, DWORD>>{{1, 2000}}));
  EXPECT_EQ(rootWritten.Progress(), (std::vector<std::pair<DWORD, DWORD>>{{1, 2000}}));

  // 5000 beats the 2000 promised before, so checkpoint 2 is written to both child and root.
  EXPECT_EQ(child.ReportProgress(5000), 0u);  // a longer one
  EXPECT_EQ(childWritten.Progress(), (std::vector<std::pair<DWORD, DWORD>>{{1, 2000}, {2, 5000}}));
  EXPECT_EQ(rootWritten.Progress(), (std::vector<std::pair<DWORD, DWORD>>{{1, 2000}, {2, 5000}}));

  // The root's own report, within its promise, leaves the child alone.
  EXPECT_EQ(root.ReportProgress(3000), 0u);
  EXPECT_EQ(rootWritten.Progress().size(), 2u);
  EXPECT_EQ(child.Checkpoint(), 2u);
  EXPECT_EQ(child.WaitHint(), 5000u);
  // The last report time is a whole second of the agent's clock, held in milliseconds.
  EXPECT_EQ(child.LastReport() % 1000, 0);
}

TEST(Progress, RootParametersComeFromTheTop) {
  Written w;
  TestEnvironment root(128, nullptr, w);
  root.Parameters = {u"", u"1", u"arg"};
  TestEnvironment child(128, nullptr, w, nullptr, &root);
  child.Parameters = {u"own"};
  TestEnvironment grandChild(128, nullptr, w, nullptr, &child);
  // A grandchild gets the root's parameters, not its parent's own, and the root gets its own.
  EXPECT_EQ(grandChild.RootParameters(), root.Parameters);
  EXPECT_EQ(root.RootParameters(), root.Parameters);
}

// One row of the LogResult table: the command control code, result origin, severity, message code
// and inserts, and the command parameters, then the expected event.
struct EventCase {
  DWORD control;
  DWORD origin;
  DWORD severity;
  DWORD code;
  std::vector<Parameter> inserts;
  std::vector<std::u16string> parameters;
  // Expected; id 0 = no event.
  DWORD eventId;
  WORD type;
  WORD category;
  std::vector<std::u16string> strings;
};

TEST(LogResult, WritesTheEventOfEachResult) {
  Library strings(STRING_TABLE_FIXTURE);
  ASSERT_TRUE(strings.get());
  TestModule module(u"{11111111-2222-3333-4444-555555555555}", u"Test Module", strings.get());
  const std::u16string notResponding = u"The module is not responding.";
  const std::u16string moduleText = u"Test module message with a and b.";
  // Agent severity 0 gives type 4 with only the text, severity 1 type 2 with the code added, and 2
  // and 3 type 1. Controls 247 and 248 are logged under category 2 rather than 3, and 247 at
  // severity 0 writes nothing. A code of 0, an agent code with no text, and a group's result write
  // nothing.
  const EventCase cases[] = {
      // The agent's own results.
      {128, ORIGIN_AGENT, 0, MSG_MODULE_ALREADY_STARTED, {u"M"}, {}, 0x40000101, 4, 3,
       {u"The 'M' module is already started."}},
      {128, ORIGIN_AGENT, 1, MSG_MODULE_ALREADY_STARTED, {u"M"}, {}, 0x80001002, 2, 3,
       {u"The 'M' module is already started.", u"0xD2001003"}},
      {128, ORIGIN_AGENT, 2, MSG_MODULE_NOT_RESPONDING, {}, {}, 0xC0001103, 1, 3, {notResponding, u"0xD2001008"}},
      {128, ORIGIN_AGENT, 3, MSG_MODULE_NOT_RESPONDING, {}, {}, 0xC0001103, 1, 3, {notResponding, u"0xD2001008"}},
      {247, ORIGIN_AGENT, 1, MSG_MODULE_ALREADY_STARTED, {u"M"}, {}, 0x80001002, 2, 2,
       {u"The 'M' module is already started.", u"0xD2001003"}},
      {248, ORIGIN_AGENT, 3, MSG_MODULE_NOT_RESPONDING, {}, {}, 0xC0001103, 1, 2, {notResponding, u"0xD2001008"}},
      {247, ORIGIN_AGENT, 0, MSG_MODULE_ALREADY_STARTED, {u"M"}, {}, 0, 0, 0, {}},
      {128, ORIGIN_AGENT, 0, 0, {}, {}, 0, 0, 0, {}},
      {128, ORIGIN_AGENT, 2, 0xD2001FFF, {}, {}, 0, 0, 0, {}},  // no text
      // A module's results.
      {128, ORIGIN_MODULE, 0, 0xD1002000, {u"a", u"b"}, {}, 0x40000101, 4, 3, {moduleText}},
      {128, ORIGIN_MODULE, 1, 0xD1002000, {u"a", u"b"}, {}, 0x80001001, 2, 3,
       {u"Test Module", moduleText, u"0xD1002000"}},
      {128, ORIGIN_MODULE, 1, 0xD1002FFF, {}, {}, 0x80001003, 2, 3, {u"Test Module", u"0xD1002FFF"}},
      {128, ORIGIN_MODULE, 2, 0xD1002000, {u"a", u"b"}, {}, 0xC0001101, 1, 3,
       {u"Test Module", moduleText, u"0xD1002000", u"128"}},
      {129, ORIGIN_MODULE, 3, 0xD1002000, {u"a", u"b"}, {u"p1", u"p2"}, 0xC0001102, 1, 3,
       {u"Test Module", moduleText, u"0xD1002000", u"129", u"\r\np1\r\np2"}},
      {128, ORIGIN_MODULE, 2, 0xD1002FFF, {}, {}, 0xC0001104, 1, 3, {u"Test Module", u"0xD1002FFF", u"128"}},
      {128, ORIGIN_MODULE, 2, 0xD1002FFF, {}, {u"p1"}, 0xC0001105, 1, 3,
       {u"Test Module", u"0xD1002FFF", u"128", u"\r\np1"}},
      // An agent code in a module's result takes the agent's text.
      {128, ORIGIN_MODULE, 3, MSG_MODULE_NOT_RESPONDING, {}, {}, 0xC0001101, 1, 3,
       {u"Test Module", notResponding, u"0xD2001008", u"128"}},
      {128, ORIGIN_MODULE, 0, 0, {}, {}, 0, 0, 0, {}},
      // A group's result: its children logged their own.
      {128, ORIGIN_GROUP, 3, MSG_MODULE_NOT_RESPONDING, {}, {}, 0, 0, 0, {}},
  };
  // Each case gets a fresh recorder and environment, so each one's events are counted alone.
  for (const EventCase& c : cases) {
    Written w;
    EventRecorder recorder;
    TestEnvironment environment(c.control, &module, w, &recorder);
    environment.Parameters = c.parameters;
    ServiceResult result;
    result.SetMessage(c.code, c.severity, c.inserts);
    result.Origin = c.origin;
    environment.LogResult(result);
    auto events = recorder.Events();
    SCOPED_TRACE(testing::Message() << std::hex << c.code << " severity " << c.severity << " origin " << c.origin);
    if (c.eventId == 0) {
      EXPECT_TRUE(events.empty());
      continue;
    }
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].id, c.eventId);
    EXPECT_EQ(events[0].type, c.type);
    EXPECT_EQ(events[0].category, c.category);
    EXPECT_EQ(events[0].strings, c.strings);
  }
}

}  // namespace

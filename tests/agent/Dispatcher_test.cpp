// The dispatcher with the in-process test module.
#include <gtest/gtest.h>

#include <condition_variable>
#include <thread>

#include "DispatcherHarness.h"

namespace {

using namespace test;
using namespace std::placeholders;

// Each binding turns the two-argument Always into a one-argument mode callback that answers the
// bound execution mode for whatever command it is given.
auto RunNow = std::bind(Always, EXECUTION_MODE_RUN, _1);
auto Wait = std::bind(Always, EXECUTION_MODE_WAIT, _1);

// Work that ends when the event is set (a stand-in wait: a terminated
// worker ends there).
TestCommandExecutable::RunFunction Until(Event& event) {
  // The lambda holds the event by reference, so the caller's Event must outlive the command that
  // runs this work.
  return [&event](TestCommandExecutable& self, ULONGLONG) {
    event.Wait();
    // A module message with two inserts is set only after the wait, so a command cut off before
    // the event is set never reaches this line.
    self.Result().SetMessage(0xD1002000, SEVERITY_SUCCESS, {u"a", u"b"});
  };
}

// A command answered with run mode should be accepted at once, run on a thread other than the
// caller's, and end with exactly one result and no event-log entry.
TEST(Dispatcher, RunsModeZeroOnItsWorker) {
  DispatcherHarness h;
  std::atomic<DWORD> ranOn{0};
  auto& c = h.Execute(128, RunNow, [&](TestCommandExecutable& self, ULONGLONG context) {
    ranOn = GetCurrentThreadId();
    EXPECT_EQ(context, self.ContextId());
    self.Result().Value = std::make_unique<IntegerData>(7);
  });
  // An Execute answer of 0 means the command was taken on; the refusal tests below get 1.
  EXPECT_EQ(c.executeAnswer, 0u);
  ASSERT_TRUE(DispatcherHarness::Finished(c));
  EXPECT_NE(ranOn, GetCurrentThreadId());
  // The dispatcher's first promise for the command is checkpoint 1 with a 2000 ms wait hint.
  EXPECT_EQ(c.written.Progress().front(), (std::pair<DWORD, DWORD>{1, 2000}));
  ServiceResult result = DispatcherHarness::FinalOf(c);
  EXPECT_EQ(result.Code, 0u);
  EXPECT_EQ(result.Value->Type(), REG_DWORD);
  // A plain success with no message code writes no event.
  EXPECT_TRUE(h.events.Events().empty());
  EXPECT_EQ(c.written.ResultCount(), 1u);
}

// Modes 1 and 3 are refused. A refusal with no severity or only a warning becomes
// MSG_CANNOT_EXECUTE_IN_PARALLEL at error severity, but an error or fatal result the module set
// before refusing is kept as it is.
TEST(Dispatcher, RefusesAtOnce) {
  struct Case {
    DWORD mode;
    DWORD ownSeverity;  // what the module put in the result before refusing
    DWORD code;
    DWORD severity;
  };
  const Case cases[] = {
      {1, 0, MSG_CANNOT_EXECUTE_IN_PARALLEL, SEVERITY_ERROR},
      {3, 0, MSG_CANNOT_EXECUTE_IN_PARALLEL, SEVERITY_ERROR},
      {1, SEVERITY_WARNING, MSG_CANNOT_EXECUTE_IN_PARALLEL, SEVERITY_ERROR},
      {1, SEVERITY_FATAL, 0xD1002001, SEVERITY_FATAL},
      {3, SEVERITY_ERROR, 0xD1002001, SEVERITY_ERROR},
  };
  for (const Case& test : cases) {
    DispatcherHarness h;
    auto& c = h.Execute(
        128,
        [&](TestCommandExecutable& self) {
          if (test.ownSeverity) self.Result().SetMessage(0xD1002001, test.ownSeverity, {u"x"});
          return test.mode;
        },
        nullptr);
    // The refusal is reported synchronously: answer 1, the result already written, and no progress
    // at all.
    EXPECT_EQ(c.executeAnswer, 1u);
    EXPECT_EQ(c.result.Code, test.code);
    EXPECT_EQ(c.result.Severity, test.severity);
    EXPECT_EQ(c.written.ResultCount(), 1u);  // written before Execute returned
    EXPECT_TRUE(c.written.Progress().empty());
    // The worker thread still ends after a refusal, within the five seconds allowed.
    EXPECT_EQ(WaitForSingleObject(c.worker, 5000), WAIT_OBJECT_0);
    auto events = h.events.Events();
    ASSERT_EQ(events.size(), 1u);
    // Only the agent's own refusal has its event strings checked: module name, text, code and
    // command number.
    if (test.code == MSG_CANNOT_EXECUTE_IN_PARALLEL) {
      EXPECT_EQ(events[0].strings, (std::vector<std::u16string>{
                                       u"Test Module", u"The module can not execute the command in parallel.",
                                       u"0xD2001005", u"128"}));
    }
  }
}

// Wait mode counts only commands with the same code, so a busy command of code 129 does not hold
// back one of code 128.
TEST(Dispatcher, WaitingModeRunsAtOnceWhenNothingOfItsCodeRuns) {
  DispatcherHarness h;
  Event other;
  auto& busy = h.Execute(129, RunNow, Until(other));  // another code
  auto& c = h.Execute(128, Wait, nullptr);
  EXPECT_EQ(c.executeAnswer, 0u);
  ASSERT_TRUE(DispatcherHarness::Finished(c));
  // runs counts calls of the command's work: exactly one here.
  EXPECT_EQ(c.counts->runs, 1);
  other.Set();
  ASSERT_TRUE(DispatcherHarness::Finished(busy));
}

// The second command answers wait until the first has written its result, and run after that, so
// it has to be asked again once the first one ends.
TEST(Dispatcher, WaitsWhileOneOfItsCodeRunsThenRuns) {
  DispatcherHarness h;
  Event release;
  auto& first = h.Execute(128, RunNow, Until(release));
  auto& second = h.Execute(
      128, [&](TestCommandExecutable&) { return first.written.ResultCount() ? EXECUTION_MODE_RUN : EXECUTION_MODE_WAIT; },
      nullptr);
  EXPECT_EQ(second.executeAnswer, 0u);
  // The queued command is given the same opening promise as one that runs, checkpoint 1 with 2000
  // ms.
  EXPECT_EQ(second.written.Progress().front(), (std::pair<DWORD, DWORD>{1, 2000}));  // queued
  // While it waits its promise is renewed.
  EXPECT_TRUE(WaitUntil([&] { return second.written.Progress().size() >= 2; }, 5000));
  // Until the release it has been kept waiting, never run.
  EXPECT_EQ(second.counts->runs, 0);
  release.Set();
  ASSERT_TRUE(DispatcherHarness::Finished(first));
  ASSERT_TRUE(DispatcherHarness::Finished(second));
  EXPECT_EQ(second.counts->runs, 1);
  // modeAsked of 2 or more shows the dispatcher asked for the mode again after the first command
  // finished.
  EXPECT_GE(second.counts->modeAsked, 2);
  EXPECT_EQ(first.written.ResultCount(), 1u);
  EXPECT_EQ(second.written.ResultCount(), 1u);
  EXPECT_EQ(DispatcherHarness::FinalOf(first).Code, 0xD1002000u);
}

// Even a command that answers wait every time is run once no command of its code is left running,
// rather than waiting forever.
TEST(Dispatcher, ReaskedCommandThatWouldWaitForNothingRuns) {
  DispatcherHarness h;
  Event release;
  auto& first = h.Execute(128, RunNow, Until(release));
  auto& second = h.Execute(128, Wait, nullptr);  // answers 2 every time
  EXPECT_EQ(second.executeAnswer, 0u);
  release.Set();
  ASSERT_TRUE(DispatcherHarness::Finished(first));
  // Five seconds are allowed for the dispatcher to re-ask the waiting command and run it.
  ASSERT_TRUE(DispatcherHarness::Finished(second, 5000));
  EXPECT_EQ(second.counts->runs, 1);
  EXPECT_EQ(DispatcherHarness::FinalOf(second).Code, 0u);
}

// Aborting one running command also ends the commands of the same code waiting behind it, but
// leaves a running command of another code alone until the whole module is aborted.
TEST(Dispatcher, AbortEndsTheCommandAndItsWaitingSameCodeCommands) {
  DispatcherHarness h;
  Event never;
  auto& running = h.Execute(128, RunNow, Until(never));
  auto& waiting1 = h.Execute(128, Wait, nullptr);
  auto& waiting2 = h.Execute(128, Wait, nullptr);
  auto& otherCode = h.Execute(130, RunNow, Until(never));
  // The abort has to come after the work has really started, otherwise the command could still be
  // queued.
  ASSERT_TRUE(WaitUntil([&] { return running.counts->runs == 1; }));
  h.dispatcher.Abort(ExactCommandMatch(running.command));
  // Each of the three ends with a fatal not-responding result, and its worker exits with
  // ERROR_OPERATION_ABORTED.
  for (auto* c : {&running, &waiting1, &waiting2}) {
    ASSERT_EQ(c->written.ResultCount(), 1u);
    ServiceResult result = DispatcherHarness::FinalOf(*c);
    EXPECT_EQ(result.Code, MSG_MODULE_NOT_RESPONDING);
    EXPECT_EQ(result.Severity, SEVERITY_FATAL);
    EXPECT_EQ(WaitForSingleObject(c->worker, 5000), WAIT_OBJECT_0);
    DWORD exitCode = 0;
    GetExitCodeThread(c->worker, &exitCode);
    EXPECT_EQ(exitCode, ERROR_OPERATION_ABORTED);
  }
  EXPECT_EQ(waiting1.counts->runs, 0);
  EXPECT_EQ(otherCode.written.ResultCount(), 0u);
  auto events = h.events.Events();
  // One event per ended command, all logged as command 128 of the test module.
  ASSERT_EQ(events.size(), 3u);
  for (const auto& e : events) {
    EXPECT_EQ(e.id, 0xC0001101u);
    EXPECT_EQ(e.strings, (std::vector<std::u16string>{u"Test Module", u"The module is not responding.", u"0xD2001008",
                                                      u"128"}));
  }
  // Matching on the module, rather than on one command, reaches the code 130 command too, and
  // after it nothing of the module is found running.
  h.dispatcher.Abort(AnyModuleInfoMatch(h.module.Id()));
  EXPECT_EQ(otherCode.written.ResultCount(), 1u);
  EXPECT_FALSE(h.dispatcher.FindRunning(AnyModuleInfoMatch(h.module.Id())));
}

// The last Execute argument is a 3000 ms time limit. Progress reports every 100 ms renew the
// promise but do not stretch the limit, so the command lapses between 2900 and 5100 ms.
TEST(Dispatcher, TimeLimitCancelsEvenWhileItReports) {
  DispatcherHarness h;
  std::atomic<bool> stop{false};
  auto& c = h.Execute(
      128, RunNow,
      [&](TestCommandExecutable& self, ULONGLONG context) {
        while (!stop) {
          self.GetDispatcher()->UpdateProgress(context, 2000);
          Sleep(100);
        }
      },
      3000);
  const ULONGLONG start = GetTickCount64();
  ASSERT_TRUE(DispatcherHarness::Finished(c, 10000));
  const ULONGLONG elapsed = GetTickCount64() - start;
  // The loop keeps running after the cancel, so it is stopped here to let the worker thread end.
  stop = true;
  EXPECT_GE(elapsed, 2900u);
  EXPECT_LE(elapsed, 5100u);
  EXPECT_EQ(DispatcherHarness::FinalOf(c).Code, MSG_MODULE_NOT_RESPONDING);
  EXPECT_GE(c.written.Progress().size(), 2u);  // its reports renewed the promise
}

// After an abort the worker handle is signalled at once, but the module thread counter keeps the
// OS thread until its function returns, and a result written that late is dropped.
TEST(Dispatcher, AbandonedWorkerWritesNothingAndIsCountedUntilItEnds) {
  DispatcherHarness h;
  std::mutex m;
  std::condition_variable cv;
  bool go = false, inside = false;
  // inside, go and the condition variable let the test hold the worker inside its work while it
  // aborts the command, then release it afterwards.
  auto& c = h.Execute(128, RunNow, [&](TestCommandExecutable& self, ULONGLONG) {
    {
      // Not a stand-in wait: the thread runs on after it was terminated.
      std::unique_lock lock(m);
      inside = true;
      cv.notify_all();
      cv.wait(lock, [&] { return go; });
    }
    self.Result().SetMessage(0xD1002000, SEVERITY_SUCCESS, {u"late", u"write"});
  });
  {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return inside; });
  }
  // The command's worker is the module's only counted thread.
  EXPECT_EQ(ModuleThreadCount(h.module.Id()), 1u);
  h.dispatcher.Abort(ExactCommandMatch(c.command));
  EXPECT_EQ(DispatcherHarness::FinalOf(c).Code, MSG_MODULE_NOT_RESPONDING);
  // A zero timeout checks that the handle is signalled already, when Abort returns.
  EXPECT_EQ(WaitForSingleObject(c.worker, 0), WAIT_OBJECT_0);
  EXPECT_EQ(ModuleThreadCount(h.module.Id()), 1u);  // its OS thread still runs
  {
    std::lock_guard lock(m);
    go = true;
  }
  cv.notify_all();
  // Only after go is set does the late SetMessage run and the thread return, and
  // WaitForModuleThreads waits for that.
  EXPECT_TRUE(WaitForModuleThreads(h.module.Id(), 5000));
  // The late message added no second result and no second event.
  EXPECT_EQ(c.written.ResultCount(), 1u);
  EXPECT_EQ(h.events.Events().size(), 1u);
}

// Finalize has to block until a thread registered for the module has ended; the thread sleeps 700
// ms, so ended is true only if Finalize waited that long.
TEST(Dispatcher, StopWaitsForRegisteredModuleThreads) {
  auto h = std::make_unique<DispatcherHarness>();
  // The thread routine is a lambda with no capture, so that it converts to a plain function
  // pointer; the flag it sets is therefore static, and it is reset for each run.
  static std::atomic<bool> ended;
  ended = false;
  ThreadGate gate = 0;
  HANDLE thread = CreateModuleThread(
      h->module.Id(),
      [](void*) -> DWORD {
        Sleep(700);
        ended = true;
        return 0;
      },
      nullptr, 0, &gate);
  ASSERT_TRUE(thread);
  // Registered under command descriptor 0, so it is not tied to any command.
  h->dispatcher.RegisterModuleThread(&h->module, CommandDescriptor(0), thread, gate);
  EXPECT_TRUE(h->dispatcher.FindRunning(AnyModuleInfoMatch(h->module.Id())));
  EXPECT_EQ(h->dispatcher.Finalize(nullptr), 0u);
  EXPECT_TRUE(ended);
  EXPECT_EQ(h->dispatcher.State(), STATE_FINALIZED);
  CloseHandle(thread);
  EXPECT_TRUE(WaitForModuleThreads(h->module.Id(), 5000));
}

// A handle that names no object is not added to the watched set, and the dispatcher's monitor
// still notices threads that do end.
TEST(Dispatcher, InvalidModuleThreadHandleIsNotWatched) {
  DispatcherHarness h;
  h.dispatcher.RegisterModuleThread(&h.module, CommandDescriptor(0), reinterpret_cast<HANDLE>(0x4321));
  EXPECT_FALSE(h.dispatcher.FindRunning(AnyModuleInfoMatch(h.module.Id())));
  auto& c = h.Execute(128, RunNow, nullptr);  // the monitor still sees threads end
  EXPECT_TRUE(DispatcherHarness::Finished(c, 5000));
}

// Finalize on another thread blocks until the released command and the one waiting behind it have
// both written their results. The refused one had finished before that.
TEST(Dispatcher, StopFinishesEveryCommandFirst) {
  DispatcherHarness h;
  Event release;
  auto& first = h.Execute(128, RunNow, Until(release));
  auto& second = h.Execute(128, std::bind(Always, 5u, _1), nullptr);  // refused
  auto& waiting = h.Execute(128, Wait, nullptr);
  EXPECT_EQ(second.executeAnswer, 1u);
  EXPECT_EQ(waiting.executeAnswer, 0u);
  std::thread stopper([&] { h.dispatcher.Finalize(nullptr); });
  // The pause lets Finalize begin while the first command is still held.
  Sleep(200);
  release.Set();
  stopper.join();
  EXPECT_EQ(first.written.ResultCount(), 1u);
  EXPECT_EQ(waiting.written.ResultCount(), 1u);
}

// The done callback comes only for commands that were taken on: the refused one ended inside
// Execute and gets no call, and the one that ran gets exactly one.
TEST(Dispatcher, DoneCallbackComesOnceForCommandsThatDidNotEndInTheCall) {
  struct Done : ICommandDoneCallback {
    std::atomic<int> calls{0};
    void CommandDone(Command*) override { ++calls; }
  } done;
  DispatcherHarness h;
  auto& refused = h.Execute(128, std::bind(Always, 1u, _1), nullptr, NO_TIME_LIMIT, &done);
  EXPECT_EQ(refused.executeAnswer, 1u);
  auto& ran = h.Execute(128, RunNow, nullptr, NO_TIME_LIMIT, &done);
  ASSERT_TRUE(DispatcherHarness::Finished(ran));
  EXPECT_TRUE(WaitUntil([&] { return done.calls == 1; }));
  // The short pause gives time for a second call to show up, if one were made.
  Sleep(50);
  EXPECT_EQ(done.calls, 1);
}

// The wait has to go past the 64-handle limit of WaitForMultipleObjects, so 130 handles are split
// into chunks of 64, 64 and 2. The one timeout should cover the whole pass, at least 95 ms.
TEST(Dispatcher, WaitForAnyObjectSharesThePassAmongChunks) {
  std::vector<HANDLE> events;
  for (int i = 0; i < 130; ++i) events.push_back(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  const ULONGLONG start = GetTickCount64();
  EXPECT_EQ(Dispatcher::WaitForAnyObject(130, events.data()), WAIT_TIMEOUT);
  const ULONGLONG elapsed = GetTickCount64() - start;
  EXPECT_GE(elapsed, 95u);
  SetEvent(events[129]);
  // Index 129 sits in the last chunk, and its position in the whole array is reported, not its
  // position within the chunk.
  EXPECT_EQ(Dispatcher::WaitForAnyObject(130, events.data()), 129u);
  SetEvent(events[64]);
  // With 65 handles the second chunk holds just index 64, which is still found.
  EXPECT_EQ(Dispatcher::WaitForAnyObject(65, events.data()), 64u);
  // A value that is not a handle makes the whole wait return WAIT_FAILED, even next to a valid
  // event.
  HANDLE bad[] = {events[0], reinterpret_cast<HANDLE>(0x1234)};
  EXPECT_EQ(Dispatcher::WaitForAnyObject(2, bad), WAIT_FAILED);
  for (HANDLE e : events) CloseHandle(e);
}

}  // namespace

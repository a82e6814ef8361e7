// A dispatcher with the in-process test module, and commands whose
// execution mode and work each test chooses.
#pragma once

#include <gtest/gtest.h>

#include <list>

#include "AgentTestSupport.h"
#include "core/AgentStrings.h"

namespace test {

class DispatcherHarness {
 public:
  DispatcherHarness()
      : strings_(STRING_TABLE_FIXTURE),
        module(u"{22222222-0000-0000-0000-000000000001}", u"Test Module", strings_.get()) {
    EXPECT_EQ(dispatcher.Initialize(nullptr), 0u);
  }
  ~DispatcherHarness() { dispatcher.Finalize(nullptr); }

  struct Handed {
    Written written;
    TestCommandExecutable* executable = nullptr;  // gone once the command is finished
    std::shared_ptr<TestCommandExecutable::Counts> counts;
    Command* command = nullptr;
    HANDLE worker = nullptr;  // our own duplicate
    DWORD executeAnswer = 0;
    ServiceResult result;
    ~Handed() {
      if (worker) CloseHandle(worker);
    }
  };

  // Builds, checks and hands over a command of the test module.
  Handed& Execute(DWORD code, TestCommandExecutable::ModeFunction mode, TestCommandExecutable::RunFunction run,
                  LONG timeLimit = NO_TIME_LIMIT, ICommandDoneCallback* done = nullptr) {
    Handed& h = handed_.emplace_back();
    auto executable = std::make_unique<TestCommandExecutable>(std::move(mode), std::move(run), timeLimit);
    h.executable = executable.get();
    h.counts = executable->counts;
    h.command = new Command(std::move(executable), std::make_unique<TestEnvironment>(code, &module, h.written, &events),
                            &module);
    EXPECT_EQ(h.command->Check(), 0u);
    DuplicateHandle(GetCurrentProcess(), h.executable->WorkerThread(), GetCurrentProcess(), &h.worker, 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
    h.executeAnswer = dispatcher.Execute(&module, h.command, h.result, done);
    return h;
  }

  static bool Finished(Handed& h, DWORD ms = 20000) {
    return WaitUntil([&] { return h.written.ResultCount() > 0; }, ms);
  }
  static ServiceResult FinalOf(Handed& h) {
    std::lock_guard lock(h.written.lock);
    return h.written.results.empty() ? ServiceResult() : h.written.results.front();
  }

 private:
  Library strings_;

 public:
  TestModule module;
  EventRecorder events;
  Dispatcher dispatcher;

 private:
  std::list<Handed> handed_;
};

inline DWORD Always(DWORD mode, TestCommandExecutable&) { return mode; }

}  // namespace test

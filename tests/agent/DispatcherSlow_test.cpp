// A module command that never reports progress, with the real constants.
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>

#include "DispatcherHarness.h"

namespace {

using namespace test;

TEST(DispatcherSlow, CommandWithoutProgressEndsAsNotResponding) {
  DispatcherHarness h;
  Event never;
  // The promise is kept on the agent's clock, the system time in whole
  // seconds, and that clock need not keep pace with the tick count: time
  // synchronisation slews or steps it, and a virtual machine resumed from a
  // pause steps it forward by the pause; a step forward lapses the command
  // that much sooner by the ticks. So the bounds are counted on the agent's
  // own clock: starting at the beginning of a second, the first report falls
  // in that second, and the command may lapse only once now lies more than
  // 2000 + 10000 ms beyond it, that is 13 whole seconds later; the monitor
  // then ends it within one pass. The ticks are printed, not checked.
  AtStartOfSecond();
  const time_t startSecond = time(nullptr);
  const ULONGLONG start = GetTickCount64();
  auto& silent = h.Execute(128, [](TestCommandExecutable&) { return EXECUTION_MODE_RUN; },
                           [&](TestCommandExecutable&, ULONGLONG) { never.Wait(); });
  auto& waiting = h.Execute(128, [](TestCommandExecutable&) { return EXECUTION_MODE_WAIT; }, nullptr);
  ASSERT_TRUE(DispatcherHarness::Finished(silent, 20000));
  const time_t seconds = time(nullptr) - startSecond;
  const ULONGLONG elapsed = GetTickCount64() - start;
  std::printf("lapsed after %lld s of the system clock, %llu ms of ticks\n", static_cast<long long>(seconds),
              static_cast<unsigned long long>(elapsed));
  EXPECT_GE(seconds, 13);
  EXPECT_LE(seconds, 14);
  ServiceResult result = DispatcherHarness::FinalOf(silent);
  EXPECT_EQ(result.Code, MSG_MODULE_NOT_RESPONDING);
  EXPECT_EQ(result.Severity, SEVERITY_FATAL);
  EXPECT_EQ(result.FormatText(AgentStrings()), u"The module is not responding.");
  DWORD exitCode = 0;
  ASSERT_EQ(WaitForSingleObject(silent.worker, 1000), WAIT_OBJECT_0);
  GetExitCodeThread(silent.worker, &exitCode);
  EXPECT_EQ(exitCode, ERROR_OPERATION_ABORTED);

  // Finished right after the running one, by the same abort.
  ASSERT_TRUE(DispatcherHarness::Finished(waiting, 2000));
  EXPECT_EQ(waiting.written.ResultCount(), 1u);
  EXPECT_EQ(DispatcherHarness::FinalOf(waiting).Code, MSG_MODULE_NOT_RESPONDING);
  EXPECT_EQ(waiting.counts->runs, 0);
  // Its promise was renewed all along, so only the running one lapsed.
  EXPECT_GE(waiting.written.Progress().size(), 5u);
}

}  // namespace

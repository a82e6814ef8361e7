// A module command that never reports progress, with the real constants.
#include <gtest/gtest.h>

#include "DispatcherHarness.h"

namespace {

using namespace test;

TEST(DispatcherSlow, CommandWithoutProgressEndsAsNotResponding) {
  DispatcherHarness h;
  Event never;
  const ULONGLONG start = GetTickCount64();
  auto& silent = h.Execute(128, [](TestCommandExecutable&) { return EXECUTION_MODE_RUN; },
                           [&](TestCommandExecutable&, ULONGLONG) { never.Wait(); });
  auto& waiting = h.Execute(128, [](TestCommandExecutable&) { return EXECUTION_MODE_WAIT; }, nullptr);
  ASSERT_TRUE(DispatcherHarness::Finished(silent, 20000));
  const ULONGLONG elapsed = GetTickCount64() - start;
  EXPECT_GE(elapsed, 12000u);
  EXPECT_LE(elapsed, 14000u);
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

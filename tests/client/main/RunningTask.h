// A command that keeps the operations manager busy until released, as a
// running task keeps the client from closing; cancelling it does not end it.
#pragma once

#include <atomic>
#include <chrono>
#include <thread>

#include "TAbstractCommand_Unit.h"

namespace test {

class TRunningTask : public TAbstractCommand {
 public:
  // With Visible its line shows in the operations panel.
  explicit TRunningTask(std::atomic<bool>& Release, bool Visible = false)
      : TAbstractCommand(QStringLiteral("Refresh")), FRelease(Release) {
    VisibleProgress = Visible;
  }
  bool UsesLimitedExecuter() override { return false; }
  TCMDResult* DoExecute() override {
    while (!FRelease) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return CmdResultSuccess;
  }

 private:
  std::atomic<bool>& FRelease;
};

}  // namespace test

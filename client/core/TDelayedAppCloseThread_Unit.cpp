#include "TDelayedAppCloseThread_Unit.h"

#include <chrono>

#include "TBaseUIApplication_Unit.h"
#include "TClientRunnableExecuter_Unit.h"
#include "TCloseAppBlock_Form.h"
#include "TOperationsManager_Unit.h"
#include "TProgressManager_Unit.h"

TDelayedAppCloseThread::TDelayedAppCloseThread(TBaseUIApplication* Application)
    : FApplication(Application), FThread([this] { Execute(); }) {}

TDelayedAppCloseThread::~TDelayedAppCloseThread() {
  if (FThread.joinable()) FThread.join();
}

void TDelayedAppCloseThread::RequestForce(bool Flag) {
  if (!Flag || FForceRequested.exchange(true)) return;
  SynchronizeWithMainThread([this] {
    if (FBlockWindow) FBlockWindow->RequestForce();
  });
}

void TDelayedAppCloseThread::RequestRestart(bool Flag) {
  if (Flag) FRestartRequested = true;
}

void TDelayedAppCloseThread::ShowBlockWindow() {
  TOperationsManager* operations = TOperationsManager::Instance();
  TCloseAppBlockForm form(FForceRequested.load());
  if (operations) operations->AddOperationsStateListener(&form);
  FBlockWindow = &form;
  FProceed = !operations || !operations->IsBusy() || form.exec() == QDialog::Accepted;
  FBlockWindow = nullptr;
  if (operations) operations->RemoveOperationsStateListener(&form);
}

void TDelayedAppCloseThread::Execute() {
  try {
    TOperationsManager* operations = TOperationsManager::Instance();
    if (!operations || !operations->IsBusy())
      FProceed = true;
    else
      SynchronizeWithMainThread([this] { ShowBlockWindow(); });
    if (FProceed) {
      FApplication->BeforeClose();
      if (operations) operations->StopAccepting();
      SynchronizeWithMainThread([this] { FApplication->HideMainForm(); });
      if (TProgressManager* progress = TProgressManager::Instance()) progress->CancelAll();
      // After a force the window has waited its limit: the client ends
      // even when an operation does not react to the cancel.
      while (operations && !FForceRequested && operations->IsBusy())
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
      SynchronizeWithMainThread([this] { FApplication->FinishClose(FRestartRequested); });
    }
  } catch (...) {
  }
  FFinished = true;
}

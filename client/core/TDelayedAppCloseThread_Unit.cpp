#include "TDelayedAppCloseThread_Unit.h"

#include <chrono>
#include <future>

#include "FailureLog_Unit.h"
#include "TApplicationUpdater_Unit.h"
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
  if (!operations || !operations->IsBusy()) {
    FBlockAnswer.set_value(true);
    return;
  }
  // Opened, not run: the main thread may be inside a server call's wait
  // when this step comes, and that call must be able to end (and with it
  // the operation the window waits for) while the window is up.
  auto* form = new TCloseAppBlockForm(FForceRequested.load());
  operations->AddOperationsStateListener(form);
  FBlockWindow = form;
  // The first end answers: two operations ending while the window shows
  // may each accept it before it goes.
  QObject::connect(
      form, &QDialog::finished, form,
      [this, form, operations](int Result) {
        FBlockWindow = nullptr;
        operations->RemoveOperationsStateListener(form);
        form->deleteLater();
        FBlockAnswer.set_value(Result == QDialog::Accepted);
      },
      Qt::SingleShotConnection);
  form->open();
}

void TDelayedAppCloseThread::Execute() {
  try {
    TOperationsManager* operations = TOperationsManager::Instance();
    bool proceed = true;
    if (operations && operations->IsBusy()) {
      std::future<bool> answer = FBlockAnswer.get_future();
      SynchronizeWithMainThread([this] { ShowBlockWindow(); });
      proceed = answer.get();
    }
    if (proceed) {
      FApplication->BeforeClose();
      if (operations) operations->StopAccepting();
      SynchronizeWithMainThread([this] {
        FApplication->HideMainForm();
        if (FApplication->Updater && FApplication->Updater->Busy()) FApplication->Updater->Abort(true);
      });
      // The update wizard, while it shows, keeps the close waiting.
      while (FApplication->Updater && FApplication->Updater->IsRunning())
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (TProgressManager* progress = TProgressManager::Instance()) progress->CancelAll();
      // After a force the window has waited its limit: the client ends
      // even when an operation does not react to the cancel.
      while (operations && !FForceRequested && operations->IsBusy())
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
      SynchronizeWithMainThread([this] { FApplication->FinishClose(FRestartRequested); });
    }
  } catch (...) {
    LogCaughtFailure(QStringLiteral("Close Application"), QStringLiteral("Critical Error: %1"));
  }
  FFinished = true;
}

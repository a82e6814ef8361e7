/*
 * Refuses a run by showing the clients an error balloon, passing the same text to the recorder
 * when one is set, and raising it as an Exception. TDataFolderRunCheck calls the refusal at a
 * run's start only when an open data database's folder cannot be held.
 */
#include "TRunStartRefusal_Unit.h"

#include <mutex>
#include <utility>

#include "Exception_Unit.h"
#include "TServerDatabaseManager_Unit.h"
#include "TStatusNotifications_Unit.h"

namespace {

std::mutex g_recorderLock;
std::function<void(const QString&, const QString&)> g_recorder;

}  // namespace

void SetRunStartRefusalRecorder(std::function<void(const QString& Caption, const QString& Text)> Recorder) {
  std::lock_guard guard(g_recorderLock);
  g_recorder = std::move(Recorder);
}

void RefuseRunStart(const QString& Caption, const QString& Reason) {
  const QString text = QStringLiteral("The task was not started: its results cannot be written. %1").arg(Reason);
  ShowBalloon(BalloonError, Caption, text);
  {
    std::lock_guard guard(g_recorderLock);
    // The recorder runs under the lock, so setting a new one waits until the current call returns.
    if (g_recorder) g_recorder(Caption, text);
  }
  throw Exception(text);
}

void TDataFolderRunCheck::OnStart(IActionStatusDataProvider* Provider) {
  TBaseDatabaseManager* manager = DatabaseManager();
  TAbstractAppDataBase* data = manager ? manager->GetDataDatabase() : nullptr;
  if (!data || !data->IsOpen()) return;
  const TDatabaseFolderAttempt hold = HoldDatabaseFolder(data->GetDirectory());
  if (!hold.Hold) RefuseRunStart(Provider->GetCaption(), hold.Reason);
}

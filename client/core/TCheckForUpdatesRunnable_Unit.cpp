/*
 * Runs the update check on a worker thread as a wizard runnable and counts every run in two
 * process-wide counters. CanShowWizard decides from the check interval and Force whether to check,
 * records the time and allows the wizard only when the updater finds an update. Execute then
 * starts TFinishUpdateOperation for a download ready to install. Otherwise it aborts the updater
 * and may run the major-update check on the same thread. StartAutomaticUpdateCheck is the silent,
 * unforced entry.
 */
#include "TCheckForUpdatesRunnable_Unit.h"

#include <atomic>

#include "TApplicationUpdater_Unit.h"
#include "TBaseUIApplication_Unit.h"
#include "TOperationsManager_Unit.h"
#include "TPrefGroupApplicationUpdate_Unit.h"
#include "TPreferencesManager_Unit.h"
#include "TThreadsManager_Unit.h"
#include "TUpdateOperations_Unit.h"
#include "TUpdateWizards_Unit.h"

namespace {

// Shared by every thread that runs a check, and read through UpdateChecksRunning and
// UpdateChecksEnded.
std::atomic<int> g_checksRunning{0};
std::atomic<int> g_checksEnded{0};

// Counts a run from its start to its end.
struct TCheckCount {
  TCheckCount() { ++g_checksRunning; }
  // The destructor runs on every way out of Execute, raising included, so a failed run still
  // counts as ended.
  ~TCheckCount() {
    ++g_checksEnded;
    --g_checksRunning;
  }
};

}  // namespace

TCheckForUpdatesRunnable::TCheckForUpdatesRunnable(bool Silent, bool Force)
    : TShowWizardRunnable(QStringLiteral("Live Update Wizard"), nullptr),
      Updater(ApplicationUpdater()),
      Data(std::make_unique<TUpdateWizardData>(Updater)),
      Silent(Silent),
      Force(Force) {
  // Built after Data because it is handed Data's pointer, which the initializer list has already
  // set.
  Controller = std::make_unique<TUpdateWizardController>(Data.get());
}

TCheckForUpdatesRunnable::~TCheckForUpdatesRunnable() = default;

int UpdateChecksRunning() { return g_checksRunning.load(); }
int UpdateChecksEnded() { return g_checksEnded.load(); }

void TCheckForUpdatesRunnable::CanShowWizard(bool& Allowed) {
  // Starts false, so every early return declines the wizard: no updater, or a check that is not
  // due without Force.
  Allowed = false;
  if (!Updater) return;
  TPreferencesManager* preferences = TPreferencesManager::GetInstance();
  // The check time is stored before the check itself, whatever the check then answers.
  // CheckForUpdateAndWait blocks this worker thread until it answers.
  if (!Force && !IsUpdateCheckDue()) return;
  if (preferences)
    preferences->SetFloatPreference(QStringLiteral("Application Update"), QStringLiteral("LastUpdateCheck"),
                                    LocalNowAsDays());
  Allowed = Updater->CheckForUpdateAndWait(Silent);
  if (Allowed) Updater->SetRunning(true);
}

void TCheckForUpdatesRunnable::Execute() {
  const TCheckCount counted;
  TShowWizardRunnable::Execute();
  if (!Updater) return;
  // Clears the running mark CanShowWizard set, whatever the wizard did.
  if (Updater->IsRunning()) Updater->SetRunning(false);
  // A download ready to install hands over to TFinishUpdateOperation and returns, so no
  // major-update check follows it.
  if (Data->ReadyToUpdate) {
    if (TOperationsManager* operations = TOperationsManager::Instance())
      operations->ExecuteOperation(new TFinishUpdateOperation, false);
    return;
  }
  // Every other outcome aborts the updater before anything further is tried.
  Updater->Abort(true);
  // A check that ended while the application is being freed goes no
  // further.
  if (!UIApplication()) return;
  TPreferencesManager* preferences = TPreferencesManager::GetInstance();
  if (preferences &&
      preferences->GetBooleanPreference(QStringLiteral("Application Update"), QStringLiteral("CheckForMajorUpdates")))
    if (TThreadsManager* threads = TThreadsManager::Instance()) {
      // On this thread, through this runnable's way to the main thread.
      auto* major = new TCheckForMajorUpdatesRunnable;
      major->SetExecuter(GetExecuter());
      // Running in the current thread keeps the major check inside this run's TCheckCount.
      threads->ExecuteInCurrentThread(major);
    }
}

void StartAutomaticUpdateCheck() {
  // Nothing starts when neither check is wanted. The runnable's CanShowWizard still tests the
  // interval itself.
  if (!IsUpdateCheckDue() && !IsMajorUpdateCheckEnabled()) return;
  if (TThreadsManager* threads = TThreadsManager::Instance())
    threads->Execute(new TCheckForUpdatesRunnable(true, false), false);
}

/*
 * Adds the desktop parts to the application object: the UI timer, the updater, the skin manager,
 * the help window, the layout manager made on first use and the delayed-close handling. Close
 * requests from any thread share one TDelayedAppCloseThread, guarded by FCloseLock; that thread
 * later calls HideMainForm and FinishClose, which sets the flags the main window checks before
 * letting a close through.
 */
#include "TBaseUIApplication_Unit.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QWidget>

#include "FileUtils_Unit.h"
#include "Help_Form.h"
#include "MessageBox_Form.h"
#include "ShowHelp_Unit.h"
#include "TApplicationUpdater_Unit.h"
#include "TCheckForUpdatesRunnable_Unit.h"
#include "TClientManagers_Unit.h"
#include "TDelayedAppCloseThread_Unit.h"
#include "TSkinManager_Unit.h"
#include "TThreadsManager_Unit.h"
#include "WindowUtils_Unit.h"
#include "win/KnownFolders.h"

TBaseUIApplication::TBaseUIApplication()
    : UITimer(std::make_unique<TUITimer>(500)), Updater(std::make_unique<TApplicationUpdater>(4)) {
  // The hook is cleared in the destructor, so no help request reaches this object after it is
  // gone.
  SetShowHelpHook([this](int Context) { ShowHelp(Context); });
}

TBaseUIApplication::~TBaseUIApplication() {
  SetShowHelpHook(nullptr);
  {
    // The close thread is freed under the lock RequestClose and IsClosing take, so they never see
    // it half destroyed.
    QMutexLocker locker(&FCloseLock);
    FCloseThread.reset();
  }
  Updater.reset();
}

bool TBaseUIApplication::Initialize() {
  if (!TBaseApplication::Initialize()) return false;
  Updater->Configure(DefaultUpdateInfoURL(Edition), DefaultMajorUpdateInfoURL(Edition));
  if (TSkinManager* skins = SkinManager()) skins->LoadSkins();
  return true;
}

void TBaseUIApplication::CreateManagers() {
  TBaseApplication::CreateManagers();
  CreateClientManager(cmkSkin);
}

void TBaseUIApplication::DestroyManagers() {
  DestroyClientManager(cmkSkin);
  TBaseApplication::DestroyManagers();
}

TBaseLayoutManager* TBaseUIApplication::GetLayoutManager() {
  if (!FLayoutManager) {
    // A leading '/' means a host path: "/home/u/data" gives "/home/u/data/Layouts", while
    // "C:\Data\" gives "C:\Data\Layouts".
    const QChar separator = UserDataFolder.startsWith(QLatin1Char('/')) ? QLatin1Char('/') : QLatin1Char('\\');
    // The record class is taken at first use; setting it later does not change this manager.
    FLayoutManager = std::make_unique<TBaseLayoutManager>(
        FLayoutRecordClass, ExcludeTrailingPathDelimiter(UserDataFolder) + separator + QStringLiteral("Layouts"));
  }
  return FLayoutManager.get();
}

QString TBaseUIApplication::HelpFile() const {
  return QString::fromStdString((ProgramFilePath().parent_path() / "Help" / kHelpContentsPage).string());
}

void TBaseUIApplication::ShowHelp(int Context) {
  const QString file = HelpFile();
  if (QFileInfo::exists(file)) {
    THelpForm::ShowTopic(QFileInfo(file).path(), Context);
    return;
  }
  // The path as the machine names it ("C:\...").
  const QChar separator = ApplicationFolder.startsWith(QLatin1Char('/')) ? QLatin1Char('/') : QLatin1Char('\\');
  const QString shown = ApplicationFolder + QStringLiteral("Help") + separator + QLatin1String(kHelpContentsPage);
  TMessageBoxForm::ShowTypedMessageBox(QStringLiteral("Help file cannot be found. (%1)").arg(shown),
                                       QStringLiteral("Show Help"), 1, {mbOK}, mbtWarning);
}

void TBaseUIApplication::CheckForUpdates(bool Silent) {
  if (TThreadsManager* threads = TThreadsManager::Instance())
    threads->Execute(new TCheckForUpdatesRunnable(Silent, true), false);
}

void TBaseUIApplication::RequestClose(bool Force, bool Restart) {
  TDelayedAppCloseThread* thread;
  {
    QMutexLocker locker(&FCloseLock);
    // A finished thread is dropped so a new close can start; a running one is reused, so a second
    // request only adds its flags.
    if (FCloseThread && FCloseThread->Finished()) FCloseThread.reset();
    if (!FCloseThread) FCloseThread = std::make_unique<TDelayedAppCloseThread>(this);
    thread = FCloseThread.get();
  }
  // The flags are set outside the lock, on the pointer taken inside it.
  thread->RequestRestart(Restart);
  thread->RequestForce(Force);
}

bool TBaseUIApplication::IsClosing() {
  QMutexLocker locker(&FCloseLock);
  return FCloseThread && !FCloseThread->Finished();
}

void TBaseUIApplication::HideMainForm() {
  if (QWidget* form = GetMainForm()) form->hide();
}

void TBaseUIApplication::RestartAfterExit() {
  if (Updater) Updater->RestartApplication();
}

void TBaseUIApplication::FinishClose(bool Restart) {
  // FCloseAllowed lets the main window accept the close below instead of turning it into another
  // request.
  FCloseAllowed = true;
  FRestartOnExit = Restart;
  // The new start waits for this process to end, so that it is not taken
  // for a second instance.
  if (Restart) RestartAfterExit();
  // Closing the main form ends the program's message loop. The form is
  // hidden by now, and closing a hidden window does not end the loop by
  // itself.
  QWidget* form = GetMainForm();
  // quit runs when there is no main form or the form accepted the close; a refused close leaves
  // the loop running.
  if (!form || form->close()) QCoreApplication::quit();
}

// Null when the application object is not a TBaseUIApplication.
TBaseUIApplication* UIApplication() { return dynamic_cast<TBaseUIApplication*>(Application()); }

// The desktop-program layer of the application object: the UI refresh
// timer, the help, and closing or restarting through the delayed-close
// thread, which waits for running operations and lets the administrator
// cancel, wait or force.
#pragma once

#include <QMutex>
#include <QString>

#include <memory>

#include "TBaseApplication_Unit.h"
#include "TBaseLayoutManager_Unit.h"
#include "TUITimer_Unit.h"

class QWidget;
class TApplicationUpdater;
class TDelayedAppCloseThread;

class TBaseUIApplication : public TBaseApplication {
 public:
  TBaseUIApplication();
  ~TBaseUIApplication() override;

  // Then hands the updater the edition's update addresses.
  bool Initialize() override;
  // Runs on the delayed-close thread before the operations stop; nothing here.
  virtual void BeforeClose() {}

  // The help file: the contents page of the program folder's user guide,
  // "Help/Dusklane.html".
  QString HelpFile() const;
  // Opens the help window at the topic of Context when the help file
  // exists; else a warning box "Show Help" names the missing file.
  void ShowHelp(int Context = 0);

  // Runs the update check (with its wizard) on a worker thread, whether or
  // not it is due.
  void CheckForUpdates(bool Silent);

  void RestartApplication(bool Force) { RequestClose(Force, true); }
  void CloseApplication(bool Force) { RequestClose(Force, false); }
  // Any thread: starts the delayed-close thread when none runs, then adds
  // the flags (a second request during a close only adds its flags).
  void RequestClose(bool Force, bool Restart);
  // Whether a delayed close is under way.
  bool IsClosing();

  // The main window is the window utilities' main form: the delayed close
  // hides it once the operations stop, and ends by closing it (a restart
  // has the updater start the program again once this process has ended). While no close allows it, the main
  // window turns a close into a close request.
  virtual void HideMainForm();
  virtual void FinishClose(bool Restart);
  // Has the program started again once this process has ended; the
  // updater's waiter does it.
  virtual void RestartAfterExit();
  bool CloseAllowed() const { return FCloseAllowed; }
  // The close ended in a restart.
  bool RestartOnExit() const { return FRestartOnExit; }

  std::unique_ptr<TUITimer> UITimer;
  // Release 4 of this major version.
  std::unique_ptr<TApplicationUpdater> Updater;

  // The window layouts, made on first use with the record class of the
  // layouts' parts under "<user data>\Layouts"; freed with the application.
  TBaseLayoutManager* GetLayoutManager();
  // The class the manager makes its records with; the main window sets
  // its own before the first use.
  void SetLayoutRecordClass(TLayoutRecordClass RecordClass) { FLayoutRecordClass = std::move(RecordClass); }

 protected:
  void CreateManagers() override;
  void DestroyManagers() override;

 private:
  friend class TDelayedAppCloseThread;
  QMutex FCloseLock;
  std::unique_ptr<TDelayedAppCloseThread> FCloseThread;
  bool FCloseAllowed = false;
  TLayoutRecordClass FLayoutRecordClass;
  std::unique_ptr<TBaseLayoutManager> FLayoutManager;
  bool FRestartOnExit = false;
};

TBaseUIApplication* UIApplication();

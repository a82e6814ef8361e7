// The control server's application object: its managers, the COM start-up
// and shut-down, the server object in the running object table, the stop
// sequence and the initialization and finalization steps.
#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <vector>

#include "TAbstractRunnable_Unit.h"
#include "TBaseApplication_Unit.h"
#include "TBaseDatabaseManager_Unit.h"
#include "TDusklaneServer_Unit.h"
#include "TServerAccessConrol_Unit.h"
#include "com/ComRuntime.h"

class TUITimer;

// The switch "UI": a whole argument "UI" after '-' or '/', any case.
bool IsUISwitch(const QString& Argument);
bool HasUISwitch(const QStringList& Arguments);

class TDusklaneServerApplication : public TBaseApplication {
 public:
  TDusklaneServerApplication();
  ~TDusklaneServerApplication() override;

  bool Initialize() override;

  // Run on the thread that hosts COM. False after a failed step (logged);
  // StartError then holds that step's HRESULT.
  bool StartCOMServer();
  void StopCOMServer();

  // Makes the server object and registers it in the running object table;
  // nothing to do (and true) while one is registered.
  bool RegisterServerObject();

  // The server object (or none) under the server-object mutex; every call
  // is paired with UnlockServerObject.
  TDusklaneServer* LockServerObject();
  void UnlockServerObject();

  void LogHResultError(const QString& Text, HRESULT Code);
  void LogErrorText(const QString& Text, const QString& Reason);

  // The stop sequence: stop accepting, StopCOMServer, cancel everything,
  // wait while busy (Report runs before each wait step), end what is left
  // after the last step, then the finalization runnable, waited for by
  // RunAndWait.
  void RunStopSequence(const std::function<void()>& Report,
                       const std::function<void(TAbstractRunnable*)>& RunAndWait);

  bool UIMode = false;
  HRESULT StartError = S_OK;
  // The stop sequence's wait: StopWaitCount steps of StopWaitStep ms.
  DWORD StopWaitStep = 1000;
  int StopWaitCount = 21;
  // The program file whose type library the class factory loads.
  QString TypeLibraryFile;

  // The 1000 ms refresh timer while the managers exist.
  TUITimer* GetRefreshTimer() const { return RefreshTimer.get(); }

  static TAbstractRunnable* CreateInitializationRunnable();
  virtual TAbstractRunnable* CreateFinalizationRunnable();

 protected:
  void CreateManagers() override;
  void DestroyManagers() override;
  std::unique_ptr<TAbstractAppRegistryManager> CreateRegistryManager() override;

 private:
  // The log and client hooks of the database steps.
  void InstallDatabaseSteps();
  // The inventory's and the log's listeners of the refresh timer, in order.
  std::vector<TInterface*> InventoryTimerListeners();

  bool RegisterServerAppID();
  bool InitializeSecurity();
  bool RegisterClassFactory();
  void RevokeServerObject();
  void UnregisterClassFactory();
  void UnregisterServerAppID();
  // Logs the failure being handled with Text: its HRESULT when it carries
  // one, else its message with E_FAIL. Answers the HRESULT.
  HRESULT LogCurrentFailure(const QString& Text);

  ComPtr<IDusklaneServer> ServerObject;
  HANDLE ServerObjectMutex = nullptr;
  DWORD ROTCookie = 0;
  std::unique_ptr<TDusklaneServerFactory> ClassFactory;
  // Made once per process; COM keeps asking it for every incoming call.
  std::unique_ptr<TServerAccessConrol> AccessControl;
  std::unique_ptr<TUITimer> RefreshTimer;
  // Finishes the runs a stopped process left unfinished, at each open of
  // the data database.
  std::unique_ptr<IDataDBListener> AbandonedRuns;
};

TDusklaneServerApplication* GetServerApplication();

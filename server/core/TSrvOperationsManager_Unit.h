// The object through which clients start the server's operations: inventory
// changes, enumeration, clean-up, MAC retrieval, credentials, machine
// queues, run now and abort now, clearing the log and a test operation.
// Each method builds one command and hands it to the operations manager.
// The object owns the server's progress visualizer and tells the clients
// when the operations manager becomes busy and idle.
#pragma once

#include <QList>

#include <atomic>

#include "TAbstractCommand_Unit.h"
#include "TAutoIntfObjectWithCallbacks_Unit.h"
#include "TOperationsManager_Unit.h"

class TProgressManager;
class TSrvProgressVisualizer;

class TSrvOperationsManager : public TAutoIntfObjectWithCallbacks<ISrvOperationsManager>,
                              public IOperationsStateListener {
 public:
  // Makes the progress visualizer and registers it with the progress manager.
  explicit TSrvOperationsManager(ITypeLib* TypeLib);
  ~TSrvOperationsManager() override;

  // Tells every client.
  void OperationsStateChanged(bool Running) override;
  TSrvProgressVisualizer* GetVisualizer() const { return Visualizer; }

  HRESULT GetProgressVisualizer(ISrvProgressVisualizer** APrVisualizer) override;
  HRESULT RunTest() override;
  HRESULT CMD_ClearLog() override;
  HRESULT CMD_AddMachines(const QString& ADomainName, const QVariant& AMachineNames) override;
  HRESULT CMD_AddMachinesViaIP(const QString& ADomainName, LONG AIpFrom, LONG AIpTo) override;
  HRESULT CMD_AddMachinesByMask(const QString& ADomainName, const QString& AMask, LONG AFrom, LONG ATo, LONG ADigitsNumber, LONG AAddLeadingZeros) override;
  HRESULT CMD_DeleteFromNB(const QVariant& ALinks) override;
  HRESULT CMD_DeleteFromCG(const QVariant& ALinks) override;
  HRESULT CMD_EnumerateNetwork(const QVariant& ADomains) override;
  HRESULT CMD_ClearNetworkBrowser() override;
  HRESULT CMD_ClearCustomGrouping() override;
  HRESULT CMD_AddToCustomGrouping(const QVariant& AParent, const QVariant& AMachines) override;
  HRESULT CMD_CleanUp(const QVariant& AMachines) override;
  HRESULT CMD_Refresh(const QVariant& AMachines) override;
  HRESULT CMD_SetCredentials(LONG AEntryID, const QString& AUserName, LONG AUpdatePassword, const QString& AUserPassword) override;
  HRESULT CMD_AddToMachineQueue(LONG AEventSrvID, const QVariant& AMachines, LONG AWaitForCompletion) override;
  HRESULT CMD_RemoveFromMachineQueue(LONG AEventSrvID, const QVariant& AMachines, LONG AWaitForCompletion) override;
  HRESULT IsOperationsRunning(LONG* AResult) override;
  HRESULT CMD_ExecuteRemoteAction(const QVariant& AActionData, const QVariant& AMachines) override;
  HRESULT CMD_AbortRemoteAction(const QVariant& AMachines) override;
  HRESULT CancelTasks(const QVariant& ATaskIDs) override;

  // The wait between two steps of the test commands, in ms.
  static inline std::atomic<int> TestStepDelay{100};

 private:
  ComPtr<ISrvProgressVisualizer> ProgressVisualizer;
  TSrvProgressVisualizer* Visualizer;
  TProgressManager* RegisteredWith = nullptr;
};

// One of the two children of the test operation: steps 1 to 100, StepDelay
// ms apart.
class TTestCommand : public TAbstractCommand {
 public:
  TTestCommand(const QString& Name, int StepDelay);
  bool UsesLimitedExecuter() override { return true; }
  TCMDResult* DoExecute() override;

 private:
  const int StepDelay;
};

class TTestMasterCommand : public TAbstractMasterCommand {
 public:
  explicit TTestMasterCommand(const QString& Name);
  TCMDResult* PrepareChildren() override;
};

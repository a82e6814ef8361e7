// The manager object of the operations that clients reach through the server object.
// Its methods come with the part of the server they belong to; until then
// each answers E_NOTIMPL.
#pragma once

#include "TAutoIntfObjectWithCallbacks_Unit.h"

class TSrvOperationsManager : public TAutoIntfObjectWithCallbacks<ISrvOperationsManager> {
 public:
  explicit TSrvOperationsManager(ITypeLib* TypeLib);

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
};

// The manager object of the task results that clients reach through the
// server object: the finished runs a client does not have yet, deletes, and
// the OnNewResults event of each finished run.
#pragma once

#include "TAutoIntfObjectWithCallbacks_Unit.h"
#include "TTaskResults_Unit.h"

class TSrvExecutionResultsManager : public TAutoIntfObjectWithCallbacks<ISrvExecutionResultsManager>,
                                    public IServerResultsNotificator {
 public:
  explicit TSrvExecutionResultsManager(ITypeLib* TypeLib);

  HRESULT SynchronizeResults(LONG AClientMaxSrvID, QVariant* AResultsData, QVariant* AResultsDetailsData) override;
  HRESULT DeleteResults(const QVariant& AResultsIDs) override;

  // IServerResultsNotificator: OnNewResults to every client.
  void NewResults(std::int32_t TaskID, const QVariant& Results, const QVariant& Details) override;
};

// The manager object of the task results that clients reach through the server object.
// Its methods come with the part of the server they belong to; until then
// each answers E_NOTIMPL.
#pragma once

#include "TAutoIntfObjectWithCallbacks_Unit.h"

class TSrvExecutionResultsManager : public TAutoIntfObjectWithCallbacks<ISrvExecutionResultsManager> {
 public:
  explicit TSrvExecutionResultsManager(ITypeLib* TypeLib);

  HRESULT SynchronizeResults(LONG AClientMaxSrvID, QVariant* AResultsData, QVariant* AResultsDetailsData) override;
  HRESULT DeleteResults(const QVariant& AResultsIDs) override;
};

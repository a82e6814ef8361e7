// The server log's manager object for clients: entries logged by a client,
// and the controller through which clients mirror the log.
#pragma once

#include "TAutoIntfObjectWithCallbacks_Unit.h"

class TSrvLogManager : public TAutoIntfObjectWithCallbacks<ISrvLogManager> {
 public:
  explicit TSrvLogManager(ITypeLib* TypeLib);
  ~TSrvLogManager() override;

  // Logs on the calling COM thread, registered with the threads manager for
  // the call so that it has a database context of its own.
  HRESULT Log(const QString& AOperation, const QString& AMessage, LONG AMessageType, LONG AParentID, LONG* ID) override;
  HRESULT GetLogModel(ISrvLogModelController** AModel) override;

 private:
  ComPtr<ISrvLogModelController> LogController;
};

// The server log's manager object for clients: entries logged by a client,
// and the controller through which clients mirror the log.
#pragma once

#include "TAutoIntfObjectWithCallbacks_Unit.h"

// The longest operation and message a client may log: the columns
// "operation" and "message" of the table application_log.
constexpr int LogOperationLength = 80;
constexpr int LogMessageLength = 512;

class TSrvLogManager : public TAutoIntfObjectWithCallbacks<ISrvLogManager> {
 public:
  explicit TSrvLogManager(ITypeLib* TypeLib);
  ~TSrvLogManager() override;

  // Logs on the calling COM thread, registered with the threads manager for
  // the call so that it has a database context of its own. An operation or
  // message longer than its column is refused (E_ARGUMENT_REFUSED) and
  // nothing is logged.
  HRESULT Log(const QString& AOperation, const QString& AMessage, LONG AMessageType, LONG AParentID, LONG* ID) override;
  HRESULT GetLogModel(ISrvLogModelController** AModel) override;

 private:
  ComPtr<ISrvLogModelController> LogController;
};

// The manager object of the server log that clients reach through the server object.
// Its methods come with the part of the server they belong to; until then
// each answers E_NOTIMPL.
#pragma once

#include "TAutoIntfObjectWithCallbacks_Unit.h"

class TSrvLogManager : public TAutoIntfObjectWithCallbacks<ISrvLogManager> {
 public:
  explicit TSrvLogManager(ITypeLib* TypeLib);

  HRESULT Log(const QString& AOperation, const QString& AMessage, LONG AMessageType, LONG AParentID, LONG* ID) override;
  HRESULT GetLogModel(ISrvLogModelController** AModel) override;
};

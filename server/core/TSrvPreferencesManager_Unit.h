// The manager object of the preferences that clients reach through the server object.
// Its methods come with the part of the server they belong to; until then
// each answers E_NOTIMPL.
#pragma once

#include "TAutoIntfObjectWithCallbacks_Unit.h"

class TSrvPreferencesManager : public TAutoIntfObjectWithCallbacks<ISrvPreferencesManager> {
 public:
  explicit TSrvPreferencesManager(ITypeLib* TypeLib);

  HRESULT SetValues(const QVariant& AData) override;
  HRESULT GetValues(QVariant* AData) override;
};

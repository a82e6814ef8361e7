// The shared preference groups as clients read and change them: whole groups
// in the transfer payload, the work left to the server's preferences manager.
#pragma once

#include "TAutoIntfObjectWithCallbacks_Unit.h"

class TSrvPreferencesManager : public TAutoIntfObjectWithCallbacks<ISrvPreferencesManager> {
 public:
  explicit TSrvPreferencesManager(ITypeLib* TypeLib);

  // Reads the whole payload before anything changes: an unknown group or
  // parameter, or a payload cut short, fails the call and changes nothing.
  // Then saves the groups whose values changed.
  HRESULT SetValues(const QVariant& AData) override;
  // Every group, in the manager's order, with all its parameters.
  HRESULT GetValues(QVariant* AData) override;
};

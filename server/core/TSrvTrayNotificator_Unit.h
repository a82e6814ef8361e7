// The manager object of the tray notifications that clients reach through the server object.
// Its methods come with the part of the server they belong to; until then
// each answers E_NOTIMPL.
#pragma once

#include "TAutoIntfObjectWithCallbacks_Unit.h"

class TSrvTrayNotificator : public TAutoIntfObjectWithCallbacks<ISrvTrayNotificator> {
 public:
  explicit TSrvTrayNotificator(ITypeLib* TypeLib);

};

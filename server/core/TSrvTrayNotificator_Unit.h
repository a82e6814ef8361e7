// The object that carries the tray balloons to the clients: it has no
// methods of its own, only its event interface.
#pragma once

#include "TAutoIntfObjectWithCallbacks_Unit.h"
#include "TStatusNotifications_Unit.h"

class TSrvTrayNotificator : public TAutoIntfObjectWithCallbacks<ISrvTrayNotificator>, public IServerTrayNotificator {
 public:
  explicit TSrvTrayNotificator(ITypeLib* TypeLib);

  // IServerTrayNotificator: OnShowMessage to every client.
  void ShowMessage(std::uint8_t Kind, const QString& Title, const QString& Description) override;
};

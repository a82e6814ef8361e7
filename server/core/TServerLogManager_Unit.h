// The control server's application log. While the log model is not loaded
// (the system database is closed) its entries go to the Windows event log.
#pragma once

#include "TBaseApplication_Unit.h"

class TServerLogManager : public TBaseLogManager {
 public:
  int Log(const QString& Operation, const QString& Message, TCmdResultCode Kind, int ParentID) override;
  // The log model loads with the system database; until the database side
  // of the log exists it is never loaded.
  bool IsModelLoaded() const { return false; }
};

// The application's log manager as the server's.
TServerLogManager* GetServerLogManager();

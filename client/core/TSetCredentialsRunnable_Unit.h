// Sends a network entry's alternate credentials to the server. An empty
// user name with UpdatePassword resets them; without UpdatePassword the
// server keeps the stored password.
#pragma once

#include <QString>

#include "TAbstractClientServerRunnable_Unit.h"

class TSetCredentialsRunnable : public TAbstractClientServerRunnable {
 public:
  TSetCredentialsRunnable(int NodeID, const QString& UserName, bool UpdatePassword, const QString& Password);
  const int NodeID;
  const QString UserName;
  const bool UpdatePassword;

 protected:
  void DoExecute() override;

 private:
  // Reaches the server call only, and only with UpdatePassword; never a
  // log or an error text.
  QString FPassword;
};

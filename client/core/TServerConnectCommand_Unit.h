// The connection to the control server in five steps behind a progress
// pop-up, with the opening of the server's system database when the server
// has none open, and the retry question after a failure.
#pragma once

#include <QString>
#include <QStringList>

#include "TPopupProgressCommand_Unit.h"
#include "win/Messages.h"

// The message the main window gets once a connection is complete.
constexpr UINT WM_SERVER_CONNECTED = WM_USER + 60;

// What the location dialog shows and edits while the server's system
// database is not open.
struct TOpenSystemDBInfo {
  // The database's folder as the administrator edits it.
  QString Path;
  // The server's last open error and its open log.
  QString Error;
  QStringList Log;
};

class TServerConnectCommand : public TAbstractPopupProgressCommand {
 public:
  TServerConnectCommand();

  bool UsesLimitedExecuter() override { return false; }
  TCMDResult* DoPopupExecute() override;
  // After a failure: the question whether to try again; Yes queues a new
  // connection without waiting for it.
  void BeforeFinish() override;
  // Asks the administrator for the folder until the server has its system
  // database open; raises when the dialog is cancelled.
  void OpenServerSystemDatabase();

  // The failure that ended the attempt; empty and 0 after a success.
  QString FailureMessage;
  HRESULT FailureCode = 0;

  TOpenSystemDBInfo DBInfo;

 private:
  QString FailureReason() const;
};

// Tells the main form that a connection is complete: a queued call of its
// ServerConnectedNotice. Any thread.
void PostServerConnected();

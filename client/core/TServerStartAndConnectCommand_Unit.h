// Finding the control server on this computer and connecting to it: a
// server running as a desktop program or as a running service is connected
// to at once; a service that is missing or stopped is offered to be
// installed or started first. Also the first command the main window
// queues once it shows.
#pragma once

#include "TAbstractCommand_Unit.h"
#include "win/Services.h"

// The server's state as the client finds it.
constexpr int SERVER_NOT_INSTALLED = 0;
constexpr int SERVER_NOT_RUNNING = 1;
constexpr int SERVER_RUNNING = 2;

// Whether the control server runs as a desktop program (its window class
// "TControlServerUI" exists).
bool FindServerUIWindow();
// The service's state: 0, 1 or 2 as above; answers 0 or a Win32 error. A
// pending service is waited for until it runs or stops.
DWORD QueryServerState(int& State);

class TServerStartAndConnectCommand : public TAbstractCommand {
 public:
  // Raises the controller's server-control count for its whole life.
  TServerStartAndConnectCommand();
  ~TServerStartAndConnectCommand() override;

  bool UsesLimitedExecuter() override { return false; }
  // Queues the connection (after an install or start the administrator
  // agreed to) and waits for it; the connection's outcome is its own.
  TCMDResult* DoExecute() override;

 private:
  bool AskToProceed(const QString& Participle, const QString& Verb, const QString& Icon);
  bool FControlCounted = false;
};

class TApplicationInitializationCommand : public TCompositeCommand {
 public:
  TApplicationInitializationCommand();
  bool UsesLimitedExecuter() override { return false; }
};

// Installing, reinstalling, starting, stopping and restarting the control
// server's service on this computer. The work is done by Ostrik.dll from
// the client's folder or, when this process lacks administrator rights, by
// Pellmire.exe from the same folder, started hidden; its exit code is the
// outcome. None of them runs while the server runs as a desktop program.
#pragma once

#include <QString>

#include "TAbstractCommand_Unit.h"
#include "TInterface_Unit.h"
#include "TPopupProgressCommand_Unit.h"
#include "com/ComTypes.h"

// The account the service is installed under; both empty: Local System.
struct IServerCredentialsProvider : IUnknown {
  using ComBase = IUnknown;
  static constexpr GUID Iid{0x880B23F5, 0x6978, 0x4B86, {0x94, 0xB0, 0x40, 0x5F, 0xD1, 0x56, 0x0A, 0xE6}};
  virtual void GetCredentials(QString& User, QString& Password) = 0;
};

// A server-control step. While it exists the controller counts server
// control as busy.
class TAbstractServerControlCommand : public TAbstractCommand {
 public:
  explicit TAbstractServerControlCommand(const QString& Name);
  ~TAbstractServerControlCommand() override;

  bool UsesLimitedExecuter() override { return false; }
  TCMDResult* DoExecute() override;

  // The direct call into Ostrik.dll: 0 or a Win32 error code.
  virtual DWORD DoServerControl() = 0;
  // Pellmire's arguments after "server".
  virtual void GetAdminArguments(QString& Text) = 0;
  virtual void GetProgressText(QString& Text) = 0;
  virtual void GetFailureText(QString& Text) = 0;
  // The one line Pellmire reads from its standard input; none by default.
  virtual void GetAdminInput(QString& Text) { Text.clear(); }

 private:
  bool FControlCounted = false;
};

// The account comes from the provider while the install runs. The provider
// is not held by a reference: it is the account question, an earlier child
// of the same composite, which the composite frees before this command.
class TServerInstallCommand : public TAbstractServerControlCommand {
 public:
  TServerInstallCommand(IServerCredentialsProvider* CredentialsProvider, bool StartAfterInstall, bool Reinstall);

  DWORD DoServerControl() override;
  // "-install" or "-reinstall", "-c" and the quoted user whenever there is
  // one (the password goes on standard input, never on the command line),
  // and "-start".
  void GetAdminArguments(QString& Text) override;
  void GetProgressText(QString& Text) override;
  void GetFailureText(QString& Text) override;
  // The password, also an empty one, when there is a user.
  void GetAdminInput(QString& Text) override;

  IServerCredentialsProvider* const CredentialsProvider;
  bool StartAfterInstall;
  bool Reinstall;
};

class TServerStartCommand : public TAbstractServerControlCommand {
 public:
  TServerStartCommand();
  DWORD DoServerControl() override;
  void GetAdminArguments(QString& Text) override;
  void GetProgressText(QString& Text) override;
  void GetFailureText(QString& Text) override;
};

class TServerStopCommand : public TAbstractServerControlCommand {
 public:
  TServerStopCommand();
  DWORD DoServerControl() override;
  void GetAdminArguments(QString& Text) override;
  void GetProgressText(QString& Text) override;
  void GetFailureText(QString& Text) override;
};

class TServerRestartCommand : public TAbstractServerControlCommand {
 public:
  TServerRestartCommand();
  DWORD DoServerControl() override;
  void GetAdminArguments(QString& Text) override;
  void GetProgressText(QString& Text) override;
  void GetFailureText(QString& Text) override;
};

// Asks the administrator for the service's account on the main thread;
// canceled when the dialog is.
class TAskForServerCredentialsCommand : public TAbstractCommand, public IServerCredentialsProvider {
 public:
  TINTERFACE_IMPLEMENTS(IServerCredentialsProvider)

  TAskForServerCredentialsCommand();
  bool UsesLimitedExecuter() override { return false; }
  TCMDResult* DoExecute() override;
  void GetCredentials(QString& User, QString& Password) override;

  QString User;
  QString Password;
};

// The composites below choose their children when they are made: the
// disconnect and the reconnection depend on whether the client is connected
// at that moment. Each child runs only when the one before it succeeded.

// The restart behind one pop-up, after a disconnect when the client is
// connected.
class TServerRestartCompositeCommand : public TCompositePopupProgressCommand {
 public:
  TServerRestartCompositeCommand();
};

// The restart, then a new connection (whether or not there was one): how
// the server comes back after its system database moved.
class TServerRestartWithReconnectCommand : public TCompositeCommand {
 public:
  TServerRestartWithReconnectCommand();
};

// The account question, a disconnect when connected, the reinstall under
// the chosen account with a start, and a reconnection when the client was
// connected.
class TSwitchServerAccountCommand : public TCompositeCommand {
 public:
  TSwitchServerAccountCommand();
};

// What the connection puts before itself when the administrator agrees to
// install the server: the account question, then the install under that
// account with a start; or to start it: the start.
void AddServerInstallSteps(TCompositeCommand* Composite);
void AddServerStartSteps(TCompositeCommand* Composite);

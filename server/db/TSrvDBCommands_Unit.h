// The steps that open and close the control server's databases: commands
// for the data database, runnables for the system database. Each tells the
// connected clients before and after, loads or unloads what lives on the
// database, remembers the path in the preferences and reports failures.
#pragma once

#include <QString>

#include <functional>

#include "TAbstractCommand_Unit.h"
#include "TAbstractRunnable_Unit.h"
#include "com/ComTypes.h"

// What the database steps tell the clients (each a broadcast of the
// matching event of the data, system or prepare events).
struct IServerDatabaseNotificator : IUnknown {
  using ComBase = IUnknown;
  static constexpr GUID Iid{0xAA26141B, 0x3B7F, 0x4120, {0xB3, 0xF0, 0x86, 0x20, 0x3D, 0xB4, 0x7D, 0x5D}};
  virtual void BeforeDataDBOpen(const QString& Name, const QString& Path) = 0;
  virtual void AfterDataDBOpen(const QString& Name, const QString& Path, bool Opened, const QString& Guid) = 0;
  virtual void BeforeDataDBClose() = 0;
  virtual void AfterDataDBClose() = 0;
  virtual void BeforeSystemDBOpen(const QString& Path) = 0;
  virtual void AfterSystemDBOpen(const QString& Path, const QString& Guid, bool Opened) = 0;
  virtual void BeforeSystemDBClose() = 0;
  virtual void AfterSystemDBClose() = 0;
};

// How the steps reach the clients: the server sets a source that runs the
// call with its notificator under the server-object lock, and does nothing
// while no server object exists. Without a source nobody is told.
using TDatabaseNotificatorCall = std::function<void(IServerDatabaseNotificator&)>;
using TDatabaseNotificatorSource = std::function<void(const TDatabaseNotificatorCall& Call)>;
void SetDatabaseNotificatorSource(TDatabaseNotificatorSource Source);

// What else lives on the databases, set by the parts that own it: the
// server log attaches to the system database (with the database and session
// names of the opening thread's connection) and detaches before it closes;
// the schedule follows the data database. Unset hooks do nothing.
struct TServerDatabaseHooks {
  std::function<void(const QString& DatabaseName, const QString& SessionName)> AttachLog;
  std::function<void()> DetachLog;
  std::function<void()> DataDatabaseOpened;
  std::function<void()> DataDatabaseClosing;
};
void SetServerDatabaseHooks(TServerDatabaseHooks Hooks);

// Opens the data database Name in Path.
class TSrvOpenDBCommand : public TAbstractCommand {
 public:
  TSrvOpenDBCommand(const QString& DatabaseName, bool ForceRepair, const QString& DatabasePath);
  bool UsesLimitedExecuter() override { return false; }
  TCMDResult* DoExecute() override;

  QString DatabaseName;
  QString DatabasePath;
  bool ForceRepair;
};

class TSrvCloseDBCommand : public TAbstractCommand {
 public:
  TSrvCloseDBCommand();
  bool UsesLimitedExecuter() override { return false; }
  TCMDResult* DoExecute() override;
};

// Closes the open data database first (a failed close prevents the open),
// then opens Name in Path; shows its progress and logs success too.
class TSrvReopenDBCommand : public TCompositeCommand {
 public:
  TSrvReopenDBCommand(const QString& DatabaseName, bool ForceRepair, const QString& DatabasePath);
  TCMDResult* DoExecute() override;
};

class TSrvOpenSystemDBRunnable : public TAbstractRunnable {
 public:
  TSrvOpenSystemDBRunnable(const QString& Path, bool ForceRepair);
  void BeforeExecute() override {}
  void Execute() override;
  void AfterExecute() override { delete this; }

  QString Path;
  bool ForceRepair;
};

class TSrvCloseSystemDBRunnable : public TAbstractRunnable {
 public:
  void BeforeExecute() override {}
  void Execute() override;
  void AfterExecute() override { delete this; }
};

// The closing steps of the data database (also the server's last step,
// without client notices): the schedule lets go, the network models unload,
// the database closes. Failures propagate.
void CloseDataDatabaseSteps(TAbstractProgressMonitor* Monitor);
// The log detaches from the system database, which then closes.
void DetachAndCloseSystemDatabase();

// The steps that open and close the control server's databases: commands
// for the data database, runnables for the system database. Each tells the
// connected clients before and after, loads or unloads what lives on the
// database, remembers the path in the preferences and reports failures.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

#include "TAbstractCommand_Unit.h"
#include "TAbstractRunnable_Unit.h"
#include "TServerDatabaseManager_Unit.h"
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

// The databases whose steps each keep an order of their own.
enum class TStepDatabase { Data, System };

// The place of a step on one database in the order in which that
// database's steps were asked for. A step takes its place when it is made
// and runs only after every step on its database made before it has run or
// been dropped, whatever thread runs it and whenever that thread starts: a
// close asked for before an open ends before the open begins. The place is
// given up once the step has run, or when it is freed without running. A
// part of another step runs in that step's place and takes none.
class TDatabaseStepPlace {
 public:
  TDatabaseStepPlace(TStepDatabase Database, bool Own);
  ~TDatabaseStepPlace();
  TDatabaseStepPlace(const TDatabaseStepPlace&) = delete;
  TDatabaseStepPlace& operator=(const TDatabaseStepPlace&) = delete;

  // Waits until every step on the database made earlier is done.
  void WaitForTurn();
  // This step is done; the next one may run.
  void GiveUp();

  // True while no step on Database is waiting or running.
  static bool NoStepPending(TStepDatabase Database);

 private:
  TStepDatabase Database;
  std::uint64_t Place = 0;  // 0: none (a part, or already given up)
};

// Opens the data database Name in Path.
class TSrvOpenDBCommand : public TAbstractCommand {
 public:
  TSrvOpenDBCommand(const QString& DatabaseName, bool ForceRepair, const QString& DatabasePath);
  bool UsesLimitedExecuter() override { return false; }
  TCMDResult* DoExecute() override;

  QString DatabaseName;
  QString DatabasePath;
  bool ForceRepair;

 private:
  friend class TSrvReopenDBCommand;
  struct TPart {};
  TSrvOpenDBCommand(TPart, const QString& DatabaseName, bool ForceRepair, const QString& DatabasePath);

  TDatabaseStepPlace Place;
};

// Closes the data database: its schedule lets go, its inventory unloads and
// it closes, each step whatever the one before met, so that the database is
// closed at the end however the close went. A database whose folder has gone
// closes with a warning that says so; any other failure is an error.
class TSrvCloseDBCommand : public TAbstractCommand {
 public:
  TSrvCloseDBCommand();
  bool UsesLimitedExecuter() override { return false; }
  TCMDResult* DoExecute() override;

 private:
  friend class TSrvReopenDBCommand;
  struct TPart {};
  // The close of a reopen: it closes only what is open when its turn comes.
  explicit TSrvCloseDBCommand(TPart);

  TDatabaseStepPlace Place;
  bool OnlyWhenOpen = false;
};

// Closes the data database first when it is open at the reopen's turn (a
// close that fails prevents the open; one that only finds the old folder
// gone does not), then opens Name in Path; shows its
// progress and logs success too. Path is held from the reopen's turn (or
// from Hold, taken by the caller when it asked) until the reopen ends: a
// folder another server holds, or the system database's folder, fails the
// reopen before anything is closed.
class TSrvReopenDBCommand : public TCompositeCommand {
 public:
  TSrvReopenDBCommand(const QString& DatabaseName, bool ForceRepair, const QString& DatabasePath,
                      TDatabaseFolderHold Hold = {});
  TCMDResult* DoExecute() override;

 private:
  QString DatabaseName;
  QString DatabasePath;
  TDatabaseStepPlace Place;
  TDatabaseFolderHold Hold;
};

// Opens the system database in Path, after closing it when it is open at
// the step's turn. Path is held as for a reopen of the data database: a
// folder another server holds, or the data database's folder, ends the step
// with the open database as it was and nobody told.
class TSrvOpenSystemDBRunnable : public TAbstractRunnable {
 public:
  TSrvOpenSystemDBRunnable(const QString& Path, bool ForceRepair, TDatabaseFolderHold Hold = {});
  void BeforeExecute() override {}
  void Execute() override;
  void AfterExecute() override { delete this; }

  QString Path;
  bool ForceRepair;

 private:
  TDatabaseStepPlace Place;
  TDatabaseFolderHold Hold;
};

// Records that an open asked for by a caller was refused because another
// server holds its folder, in the order of that database's steps (after
// every step asked for before it), the database left as it is.
void RecordRefusedDataOpen(const QString& Name, const QString& Path, const QString& Reason);
void RecordRefusedSystemOpen(const QString& Path, const QString& Reason);

class TSrvCloseSystemDBRunnable : public TAbstractRunnable {
 public:
  TSrvCloseSystemDBRunnable();
  void BeforeExecute() override {}
  void Execute() override;
  void AfterExecute() override { delete this; }

 private:
  friend class TSrvOpenSystemDBRunnable;
  struct TPart {};
  // The close that an open runs first, in the open's turn.
  explicit TSrvCloseSystemDBRunnable(TPart);

  TDatabaseStepPlace Place;
};

// Runs a step on the system database on an executer thread of its own (with
// Wait, until it is done). A step that gets no thread is freed unrun, so
// that the steps asked for after it do not wait for it.
void RunSystemStep(std::unique_ptr<TAbstractRunnable> Step, bool Wait);

// The closing steps of the data database (also the server's last step,
// without client notices): the schedule lets go, the network models unload,
// the database closes. Each runs whatever the one before met; the first
// failure propagates once all have run.
void CloseDataDatabaseSteps(TAbstractProgressMonitor* Monitor);
// The log detaches from the system database, which then closes.
void DetachAndCloseSystemDatabase();

// The master command of a task's run: one machine command per machine from
// the action factory, the status reporters told at the start and at the
// end, and the counts they read. Also the Wake-on-LAN master command, which
// can start its machines in paced groups.
#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

#include "ActionParams_Unit.h"
#include "TAbstractCommand_Unit.h"
#include "TRemoteMachine_Unit.h"

class TBaseActionMasterCommand;

// What a status reporter may ask of the master command.
class IActionStatusDataProvider {
 public:
  virtual ~IActionStatusDataProvider() = default;
  virtual std::int32_t GetMachinesCount() = 0;
  // The machine command of the machine at Index, in machine order.
  virtual TAbstractCommand* GetMachineCommand(std::int32_t Index) = 0;
  // The machine at Index, in machine order, from the start of the run on;
  // none when the provider does not keep its machines.
  virtual IRemoteMachine* GetMachine(std::int32_t /*Index*/) { return nullptr; }
  virtual std::int32_t GetSuccessCount() = 0;
  virtual std::int32_t GetWarningsCount() = 0;
  virtual std::int32_t GetErrorsCount() = 0;
  virtual std::int32_t GetCancelCount() = 0;
  // The code of the master command's own result.
  virtual TCmdResultCode GetStatus() = 0;
  // An OLE date.
  virtual double GetStartDate() = 0;
  virtual QString GetCaption() = 0;
  virtual std::int32_t GetActionType() = 0;
  // Whether the run has been cancelled.
  virtual bool IsRunCanceled() { return false; }
  // How many cancels have reached the run so far: a cancel asked for again
  // counts anew, while IsRunCanceled stays true from the first on.
  virtual std::uint32_t GetRunCancels() { return IsRunCanceled() ? 1 : 0; }
};

// Told by a run's master command, on its thread, in the order added.
class TBaseActionStatusReporter {
 public:
  virtual ~TBaseActionStatusReporter() = default;
  // The run has its machines and is about to create their commands.
  virtual void OnStart(IActionStatusDataProvider* Provider) = 0;
  // Every machine command has finished and been counted.
  virtual void OnFinish(IActionStatusDataProvider* Provider) = 0;
  // The machine command at Index has ended, with its result and completion
  // time; told on that command's thread, so for several machines at once.
  // Not told for a machine whose command never ran.
  virtual void OnMachineFinished(IActionStatusDataProvider*, std::int32_t /*Index*/) {}
};

// The action factory.
class IShutdownCommandProvider {
 public:
  virtual ~IShutdownCommandProvider() = default;
  // A new master command; raises for an action type or a parameter source
  // it does not support, before anything exists.
  virtual TBaseActionMasterCommand* CreateMasterCommand(const QString& Caption, std::int32_t ActionType,
                                                        const TActionParamsSource& ParameterSource,
                                                        const QString& SessionID) = 0;
  virtual TAbstractCommand* CreateMachineCommand(std::int32_t ActionType, const QString& SessionID,
                                                 IRemoteMachine* Machine, TBaseActionParams* Params) = 0;
};

// The process-wide factory (null until the program sets one).
IShutdownCommandProvider* ShutdownCommandProvider();
void SetShutdownCommandProvider(IShutdownCommandProvider* Provider);

class TBaseActionMasterCommand : public TAbstractMasterCommand, public IActionStatusDataProvider {
 public:
  // Owns Params from here on.
  TBaseActionMasterCommand(const QString& Caption, std::int32_t ActionType, const QString& SessionID,
                           TBaseActionParams* Params);
  ~TBaseActionMasterCommand() override;

  // Copies the list in its order. Scheduled runs pass False, aborts and
  // run-now requests True.
  void SetMachines(const std::vector<IRemoteMachine*>& List, bool LogOwnResult);
  // The same with machines the master command owns from now on.
  void SetMachines(std::vector<std::unique_ptr<IRemoteMachine>> List, bool LogOwnResult);
  // The master command owns the reporter from now on.
  void AddStatusReporter(TBaseActionStatusReporter* Reporter);

  // An Abort first asks the machine commands of the runs it aborts (see
  // AbortRunningCommands) to give up a machine that does not answer; any
  // other run is listed for such an abort until it is freed.
  TCMDResult* PrepareChildren() override;
  // Tells the reporters of the machine that ended, then counts it.
  void SubCommandFinished(TAbstractCommand* Command) override;
  // Runs the machines, then counts them and tells the reporters of the end.
  TCMDResult* DoExecute() override;
  bool NeedsLogging() override;

  std::int32_t GetMachinesCount() override { return static_cast<std::int32_t>(Machines.size()); }
  TAbstractCommand* GetMachineCommand(std::int32_t Index) override;
  IRemoteMachine* GetMachine(std::int32_t Index) override;
  std::int32_t GetSuccessCount() override;
  std::int32_t GetWarningsCount() override { return WarningsCount; }
  std::int32_t GetErrorsCount() override { return ErrorsCount; }
  std::int32_t GetCancelCount() override { return CancelCount; }
  TCmdResultCode GetStatus() override { return Result.Code; }
  double GetStartDate() override { return StartDate; }
  QString GetCaption() override { return Name; }
  std::int32_t GetActionType() override { return ActionType; }
  bool IsRunCanceled() override { return IsCanceled(); }
  std::uint32_t GetRunCancels() override { return GetProgressMonitor()->GetCancelRequests(); }
  TBaseActionParams* GetParams() const { return Params.get(); }
  const QString& GetSessionID() const { return SessionID; }

 protected:
  double StartDate;
  std::int32_t ActionType;
  std::unique_ptr<TBaseActionParams> Params;
  std::vector<IRemoteMachine*> Machines;
  std::vector<std::unique_ptr<IRemoteMachine>> OwnedMachines;
  std::vector<std::unique_ptr<TBaseActionStatusReporter>> Reporters;
  // The machine commands of the listed runs that this Abort reaches on its
  // machines: those of its session (of any session when it has none) whose
  // action it cancels.
  void AbortRunningCommands();
  void ListRunning();
  // Counts the machines' results and tells every reporter of the end.
  void TellTheEnd();

  std::int32_t ErrorsCount = 0;
  std::int32_t WarningsCount = 0;
  std::int32_t CancelCount = 0;
  bool LogOwnResult = false;
  QString SessionID;
};

// Wake On LAN: with "PeakDelay" of "WOL Power Peaks" above 0, machines start
// in groups of "MachinesInGroup"; each group waits until the one before it
// has finished and PeakDelay has passed.
class TWOLActionMasterCommand : public TBaseActionMasterCommand {
 public:
  TWOLActionMasterCommand(const QString& Caption, std::int32_t ActionType, const QString& SessionID,
                          TBaseActionParams* Params);
  ~TWOLActionMasterCommand() override;

  void BeforeStartChild(TAbstractCommand* Child) override;
  void SubCommandFinished(TAbstractCommand* Command) override;

  std::int32_t GetMachinesInGroup() const { return MachinesInGroup; }
  std::int32_t GetPeakDelay() const { return PeakDelay; }

 private:
  std::int32_t FinishedCount();

  std::int32_t StartedCount = 0;
  std::int32_t MachinesInGroup;
  std::int32_t PeakDelay;
  std::int32_t Finished = 0;
  HANDLE FinishedLock;
};

// The current local time as an OLE date.
double NowAsOleDate();

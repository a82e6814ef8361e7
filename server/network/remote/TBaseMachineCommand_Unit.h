// The per-machine command chain: resolve, ping, connect and open the
// service control manager, each step only when the one before it did not
// fail; and the master command that runs one chain per machine.
#pragma once

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "TAbstractCommand_Unit.h"
#include "TRemoteConnection_Unit.h"
#include "TRemoteMachine_Unit.h"
#include "win/HostWire.h"

// A machine's composite, named after the machine; every outcome is logged.
// Its steps' remote calls give up on a machine that stops answering, and a
// cancel of the command cuts the call that has waited QuietLimitMs for one.
// A machine whose action has been answered keeps that answer when a cut
// call is only what the chain does after it (its clean-up on the machine).
class TBaseMachineCommand : public TCompositeCommand {
 public:
  TBaseMachineCommand(const QString& Caption, IRemoteMachine* Machine);
  explicit TBaseMachineCommand(IRemoteMachine* Machine);
  void BeforeFinish() override;
  TCMDResult* DoExecute() override;

  // An abort of what the machine runs was sent to it by another run. As on a
  // cancel of the command, a call that has had nothing from the machine for
  // QuietLimitMs gives up, and the machine then reads Cancel; a machine that
  // answers, if slowly, goes on to its own answer. Any thread may ask, at any
  // time.
  void RequestAbort() { AbortRequested = true; }
  bool IsAbortRequested() const { return AbortRequested.load(); }
  static constexpr int QuietLimitMs = 2000;
  // The machine has answered the chain's action: told by the step that
  // received the answer, on the chain's thread.
  void ActionAnswered() { Answered = true; }

  IRemoteMachine* Machine;
  // An OLE date; 0 until the chain finished.
  double CompletionTime = 0;

 protected:
  // The steps' remote calls, entered while they run and while the chain
  // closes its connection.
  hostwire::CallScope Calls;

 private:
  std::atomic<bool> AbortRequested{false};
  bool Answered = false;
};

// Whether Step is cancelled or an Abort has reached its machine's chain:
// what ends a wait of the step for something other than its machine (the
// machine's agent set-up lock). A step outside a chain has only its cancel.
std::function<bool()> StepCancelTest(TAbstractCommand* Step);

// Resolves the machine's address, which the inventory stores. A chain that
// must go on whatever became of the inventory's database (an Abort) keeps
// an address the store refused: the step is then a Warning that says so,
// and the later steps use that address. For every other chain a failed
// store fails the step.
class TResolveMachineIPCommand : public TAbstractCommand {
 public:
  explicit TResolveMachineIPCommand(IRemoteMachine* Machine);
  bool UsesLimitedExecuter() override { return true; }
  TCMDResult* DoExecute() override;

  bool KeepsUnstoredAddress = false;

 private:
  IRemoteMachine* Machine;
};

class TPingCommand : public TAbstractCommand {
 public:
  TPingCommand(IRemoteMachine* Machine, std::int32_t Timeout);
  bool UsesLimitedExecuter() override { return true; }
  TCMDResult* DoExecute() override;

 private:
  IRemoteMachine* Machine;
  std::int32_t Timeout;
};

class TRemoteConnectCommand : public TAbstractCommand, public IRemoteConnectionDataProvider {
 public:
  explicit TRemoteConnectCommand(IRemoteMachine* Machine);
  bool UsesLimitedExecuter() override { return true; }
  TCMDResult* DoExecute() override;
  TRemoteConnection* GetConnection() override { return Connection.get(); }

 private:
  IRemoteMachine* Machine;
  std::unique_ptr<TRemoteConnection> Connection;
};

class TConnectSRVManagerCommand : public TAbstractCommand {
 public:
  explicit TConnectSRVManagerCommand(IRemoteConnectionDataProvider* ConnectionProvider);
  bool UsesLimitedExecuter() override { return true; }
  TCMDResult* DoExecute() override;

 private:
  TRemoteConnection* Connection;
};

// Resolve, then ping when "EnablePing" of "Remote Connection" is on.
class TBasePingMachineCommand : public TBaseMachineCommand {
 public:
  TBasePingMachineCommand(const QString& Caption, IRemoteMachine* Machine);

 protected:
  // The chain goes on with an address the inventory could not store.
  void KeepUnstoredAddress() { ResolveStep->KeepsUnstoredAddress = true; }

 private:
  TResolveMachineIPCommand* ResolveStep;
};

// ... then the remote connection, which it closes when it finishes.
class TBaseMachineConnectionCommand : public TBasePingMachineCommand {
 public:
  TBaseMachineConnectionCommand(const QString& Caption, IRemoteMachine* Machine);
  explicit TBaseMachineConnectionCommand(IRemoteMachine* Machine);
  void BeforeFinish() override;

 protected:
  IRemoteConnectionDataProvider* ConnectionProvider;
};

// ... then the target's service control manager.
class TBaseServiceCommand : public TBaseMachineConnectionCommand {
 public:
  explicit TBaseServiceCommand(IRemoteMachine* Machine);
};

// The Error of a failed connection: access denied names the credentials.
TCMDResult* ConnectionErrorResult(bool UsesAlternateCredentials, DWORD Err, const QString& Target);

// The master command of a non-task operation over a list of machines.
class TNetworkMachinesBaseMasterCommand : public TAbstractMasterCommand {
 public:
  explicit TNetworkMachinesBaseMasterCommand(const QString& Name);
  void SetMachines(const std::vector<IRemoteMachine*>& List);
  TCMDResult* PrepareChildren() override;
  void BeforeFinish() override;

  virtual void BeforeCreateChildren() {}
  virtual void AfterFinish() {}
  virtual TAbstractCommand* CreateMachineCommand(IRemoteMachine* Machine) = 0;
  virtual void CountResults();

  std::vector<IRemoteMachine*> Machines;
  std::int32_t MachinesCount = 0;
  std::int32_t ErrorsCount = 0;
  std::int32_t WarningsCount = 0;
  std::int32_t CancelCount = 0;
};

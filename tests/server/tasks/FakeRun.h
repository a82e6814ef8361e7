// A finished run as a master command would report it: machines of the
// inventory, their commands with results and completion times, and the
// run's counts.
#pragma once

#include <QString>

#include <memory>
#include <vector>

#include "TBaseActionMasterCommand_Unit.h"
#include "TBaseMachineCommand_Unit.h"
#include "TNetEntries_Unit.h"
#include "TNetEntryRemoteMachine_Unit.h"

namespace test {

// The network root with the workgroup "WORKGROUP".
struct FakeNetwork {
  TNetworkNetEntry Root{nullptr, nullptr, 0};
  TGroupNetEntry* Workgroup = new TGroupNetEntry(nullptr, 1, &Root, QStringLiteral("WORKGROUP"), QString(), QString());
  std::vector<std::unique_ptr<TNetEntryRemoteMachine>> Machines;
  // A machine in the workgroup, or directly under the root, as the remote
  // operations see it.
  IRemoteMachine* Machine(const QString& Name, bool InWorkgroup = true) {
    auto* entry = new TMachineNetEntry(nullptr, 0, InWorkgroup ? static_cast<TAbstractNetEntry*>(Workgroup) : &Root,
                                       Name, QString(), QString());
    Machines.push_back(std::make_unique<TNetEntryRemoteMachine>(entry));
    return Machines.back().get();
  }
};

class FakeRun : public IActionStatusDataProvider {
 public:
  FakeRun(const QString& Caption, std::int32_t ActionType, double StartDate)
      : Caption(Caption), ActionType(ActionType), StartDate(StartDate) {}

  // A machine whose command ended with Code and Message at Completion; its
  // command, to which steps may be added.
  TBaseMachineCommand* Add(IRemoteMachine* Machine, TCmdResultCode Code, const QString& Message, double Completion) {
    auto command = std::make_unique<TBaseMachineCommand>(Machine);
    command->Result.SetResult(Code, Message);
    command->CompletionTime = Completion;
    switch (Code) {
      case crcSuccess: break;
      case crcWarning: ++Warnings; break;
      case crcCanceled: ++Cancels; break;
      default: ++Errors; break;
    }
    Commands.push_back(std::move(command));
    Machines.push_back(Machine);
    return Commands.back().get();
  }

  std::int32_t GetMachinesCount() override { return static_cast<std::int32_t>(Commands.size()); }
  TAbstractCommand* GetMachineCommand(std::int32_t Index) override {
    return Index >= 0 && Index < GetMachinesCount() ? Commands[static_cast<std::size_t>(Index)].get() : nullptr;
  }
  IRemoteMachine* GetMachine(std::int32_t Index) override {
    return Index >= 0 && Index < GetMachinesCount() ? Machines[static_cast<std::size_t>(Index)] : nullptr;
  }
  std::int32_t GetSuccessCount() override { return GetMachinesCount() - Warnings - Errors - Cancels; }
  std::int32_t GetWarningsCount() override { return Warnings; }
  std::int32_t GetErrorsCount() override { return Errors; }
  std::int32_t GetCancelCount() override { return Cancels; }
  TCmdResultCode GetStatus() override { return Status; }
  double GetStartDate() override { return StartDate; }
  QString GetCaption() override { return Caption; }
  std::int32_t GetActionType() override { return ActionType; }

  TCmdResultCode Status = crcSuccess;

 private:
  QString Caption;
  std::int32_t ActionType;
  double StartDate;
  std::vector<std::unique_ptr<TBaseMachineCommand>> Commands;
  std::vector<IRemoteMachine*> Machines;
  std::int32_t Warnings = 0, Errors = 0, Cancels = 0;
};

}  // namespace test

// A finished run as a master command would report it: machines of the
// inventory (entries that can be reached), their commands with results and
// completion times, and the run's counts.
#pragma once

#include <QString>

#include <memory>
#include <vector>

#include "TBaseActionMasterCommand_Unit.h"
#include "TBaseMachineCommand_Unit.h"
#include "TNetEntries_Unit.h"

namespace test {

// An inventory machine that the remote operations can reach.
class FakeMachine : public TMachineNetEntry, public IRemoteMachine {
 public:
  FakeMachine(TAbstractNetEntry* Parent, const QString& Name)
      : TMachineNetEntry(nullptr, 0, Parent, Name, QString(), QString()) {}
  TNetEntryType GetEntryType() const override { return netMachine; }
  int GetEntryType() override { return netEntryMachine; }
  QString GetName() const override { return TMachineNetEntry::GetName(); }
  QString GetName() override { return TMachineNetEntry::GetName(); }
  QString GetActualNetName() override { return TMachineNetEntry::GetName(); }
  QString GetDisplayName() override { return TMachineNetEntry::GetName(); }
  DWORD ResolveIPAddress() override { return 0; }
  std::int32_t GetIPAddress() override { return UnknownIPAddress; }
  bool FindAlternateCredentials(QString&, QString&) override { return false; }
};

// The network root with the workgroup "WORKGROUP".
struct FakeNetwork {
  TNetworkNetEntry Root{nullptr, nullptr, 0};
  TGroupNetEntry* Workgroup = new TGroupNetEntry(nullptr, 1, &Root, QStringLiteral("WORKGROUP"), QString(), QString());
  // A machine in the workgroup, or directly under the root.
  FakeMachine* Machine(const QString& Name, bool InWorkgroup = true) {
    return new FakeMachine(InWorkgroup ? static_cast<TAbstractNetEntry*>(Workgroup) : &Root, Name);
  }
};

class FakeRun : public IActionStatusDataProvider {
 public:
  FakeRun(const QString& Caption, std::int32_t ActionType, double StartDate)
      : Caption(Caption), ActionType(ActionType), StartDate(StartDate) {}

  // A machine whose command ended with Code and Message at Completion.
  void Add(IRemoteMachine* Machine, TCmdResultCode Code, const QString& Message, double Completion) {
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
  }

  std::int32_t GetMachinesCount() override { return static_cast<std::int32_t>(Commands.size()); }
  TAbstractCommand* GetMachineCommand(std::int32_t Index) override {
    return Index >= 0 && Index < GetMachinesCount() ? Commands[static_cast<std::size_t>(Index)].get() : nullptr;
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
  std::int32_t Warnings = 0, Errors = 0, Cancels = 0;
};

}  // namespace test

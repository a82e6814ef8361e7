// Master commands over inventory entries that keep the machine objects made
// for those entries alive as long as the command and its children.
#pragma once

#include <QList>
#include <QString>

#include <memory>
#include <utility>
#include <vector>

#include "TBaseActionMasterCommand_Unit.h"
#include "TNetEntries_Unit.h"
#include "TRemoteMachine_Unit.h"

// The action machines of the entries, in order, and the plain pointers the
// master commands take.
std::vector<std::unique_ptr<IRemoteMachine>> MachinesOfEntries(const QList<TAbstractNetEntry*>& Entries);
std::vector<IRemoteMachine*> MachinePointers(const std::vector<std::unique_ptr<IRemoteMachine>>& Machines);

// A machines master command (clean-up, data collection) given owned machines.
template <typename Master>
class TOwnedMachinesMaster : public Master {
 public:
  // Args go to the master command's constructor.
  template <typename... Args>
  explicit TOwnedMachinesMaster(const QList<TAbstractNetEntry*>& Entries, Args&&... MasterArgs)
      : Master(std::forward<Args>(MasterArgs)...), Owned(MachinesOfEntries(Entries)) {
    Master::SetMachines(MachinePointers(Owned));
  }
  ~TOwnedMachinesMaster() override {
    // The children reach the machines: they go first.
    for (TAbstractCommand* Command : this->SubCommands) delete Command;
    this->SubCommands.clear();
  }

 private:
  std::vector<std::unique_ptr<IRemoteMachine>> Owned;
};

// Keeps a run's machines for as long as its master command lives: the
// master frees its reporters after its children.
class TMachinesKeeper : public TBaseActionStatusReporter {
 public:
  explicit TMachinesKeeper(std::vector<std::unique_ptr<IRemoteMachine>> Machines) : Machines(std::move(Machines)) {}
  void OnStart(IActionStatusDataProvider*) override {}
  void OnFinish(IActionStatusDataProvider*) override {}

 private:
  std::vector<std::unique_ptr<IRemoteMachine>> Machines;
};

// Gives Master the machines of Entries (owned by the master from now on).
void SetActionMachines(TBaseActionMasterCommand* Master, const QList<TAbstractNetEntry*>& Entries, bool LogOwnResult);

// Hands a data-collection run named Name over Entries to the operations
// manager without waiting; nothing when the list is empty or there is no
// operations manager.
void StartDataCollection(const QString& Name, const QList<TAbstractNetEntry*>& Entries);

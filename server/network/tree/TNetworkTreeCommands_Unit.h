// The commands through which clients change the network trees: machines
// added to a group by name, by IP range or by a numbered name mask; links
// deleted; a links model cleared; entries added to a custom-grouping folder
// or to a task's machine queue.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstdint>

#include "TAbstractCommand_Unit.h"
#include "TLinksNetworkModel_Unit.h"
#include "TNetEntries_Unit.h"

// The most machines one add command takes; a larger range or mask is
// refused before anything is added.
constexpr std::int64_t MaxMachinesAddedAtOnce = 65536;
// The width of the name column: a mask's padded numbers stop there.
constexpr int MaxMachineNameLength = 80;

class TBaseAddMachinesCommand : public TAbstractCommand {
 public:
  TBaseAddMachinesCommand(const QString& Name, const QString& GroupName);
  bool UsesLimitedExecuter() override { return false; }
  TCMDResult* DoExecute() override;

  // The machines added or found that still wait for their data collection.
  const QList<TAbstractNetEntry*>& GetAdded() const { return Added; }

 protected:
  virtual TCMDResult* AddMachines() = 0;
  // How many machines AddMachines will add (for the limit).
  virtual std::int64_t MachinesToAdd() const = 0;
  void AddMachine(const QString& MachineName, double Percent);

  QString GroupName;
  TAbstractNetEntry* Group = nullptr;
  QList<TAbstractNetEntry*> Added;
};

class TAddMachinesToDomainCommand : public TBaseAddMachinesCommand {
 public:
  TAddMachinesToDomainCommand(const QString& GroupName, const QStringList& MachineNames);

 protected:
  TCMDResult* AddMachines() override;
  std::int64_t MachinesToAdd() const override { return MachineNames.size(); }

 private:
  QStringList MachineNames;
};

// The addresses in network byte order, in either order.
class TAddMachinesIPRangeCommand : public TBaseAddMachinesCommand {
 public:
  TAddMachinesIPRangeCommand(const QString& GroupName, std::uint32_t FirstIP, std::uint32_t LastIP);

 protected:
  TCMDResult* AddMachines() override;
  std::int64_t MachinesToAdd() const override;

 private:
  // In host byte order, the lower first.
  void Range(std::uint32_t& Low, std::uint32_t& High) const;

  std::uint32_t FirstIP;
  std::uint32_t LastIP;
};

class TAddMachinesGroupCommand : public TBaseAddMachinesCommand {
 public:
  TAddMachinesGroupCommand(const QString& GroupName, const QString& NameMask, std::int32_t FirstNumber,
                           std::int32_t LastNumber, std::int32_t DigitsNumber, bool AddLeadingZeros);

  // The name for Number, or an empty text when the mask has no placeholder.
  QString MachineName(std::int64_t Number) const;

 protected:
  TCMDResult* AddMachines() override;
  std::int64_t MachinesToAdd() const override;

 private:
  QString NameMask;
  std::int32_t FirstNumber;
  std::int32_t LastNumber;
  std::int32_t DigitsNumber;
  bool AddLeadingZeros;
};

// Deletes links of one links model with their subtrees (protected links
// stay). The links are held by their view and ids until the command runs:
// those gone by then are left out.
class TDeleteNetworkLinksCommand : public TAbstractCommand {
 public:
  explicit TDeleteNetworkLinksCommand(const QList<TLinkTreeNode*>& Links);
  bool UsesLimitedExecuter() override { return false; }
  TCMDResult* DoExecute() override;

 private:
  std::int32_t LinkView = -1;
  QList<int> LinkIDs;
};

// Clears the machine tree or the custom grouping, found by its view when
// the command runs.
class TClearNetworkLinksModelCommand : public TAbstractCommand {
 public:
  explicit TClearNetworkLinksModelCommand(TLinksNetworkModel* LinksModel);
  bool UsesLimitedExecuter() override { return false; }
  TCMDResult* DoExecute() override;

 private:
  std::int32_t LinkView;
};

// ParentRef: a text names a top-level folder (found or made), an integer a
// custom-grouping link by id. The entries are held by id until the command
// runs: those gone by then are left out.
class TAddToCustomGroupingCommand : public TAbstractCommand {
 public:
  TAddToCustomGroupingCommand(const QVariant& ParentRef, const QList<TAbstractNetEntry*>& Entries);
  bool UsesLimitedExecuter() override { return false; }
  TCMDResult* DoExecute() override;

 private:
  QVariant ParentRef;
  QList<int> EntryIDs;
};

// Whether the open data database holds the task of that server ID (none
// does while it is closed); read on the calling thread's connection.
bool IsTaskInOpenDatabase(std::int32_t TaskServerID);
// Why a queue is not given to a task the open database does not hold.
QString NoSuchTaskMessage(std::int32_t TaskServerID);

// Adds entries to a task's machine queue, making the queue when it has none;
// the entries are held by id as above. A task the open data database does
// not hold gets none: its ID may be given to a task made later.
class TAddToMachineQueueCommand : public TAbstractCommand {
 public:
  TAddToMachineQueueCommand(std::int32_t TaskServerID, const QList<TAbstractNetEntry*>& Entries);
  bool UsesLimitedExecuter() override { return false; }
  TCMDResult* DoExecute() override;

 private:
  std::int32_t TaskServerID;
  QList<int> EntryIDs;
};

// The ids of the entries, in order.
QList<int> EntryIDsOf(const QList<TAbstractNetEntry*>& Entries);

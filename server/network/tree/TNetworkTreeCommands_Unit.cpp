/*
 * Implements the network-tree commands. The add-machine commands share one DoExecute: it checks
 * the count the subclass reports against MaxMachinesAddedAtOnce, finds or adds the group under the
 * network root, and lets the subclass call AddMachine once per name with a progress percent. It
 * then starts MAC data collection for the machines that need it. The link, grouping and queue
 * commands keep views and ids rather than node pointers, and look them up when they run, under the
 * model's or the machine queues' lock.
 */
#include "TNetworkTreeCommands_Unit.h"

#include <QtEndian>

#include <algorithm>

#include "SchedulerConstants_Unit.h"
#include "TBaseDatabaseManager_Unit.h"
#include "TNetworkManager_Unit.h"
#include "TOwnedMachinesCommands_Unit.h"
#include "TPrefGroupMACRetrievingMethods_Unit.h"

namespace {

// Every command here reaches the manager through this, so a missing manager comes out of DoExecute
// as a std::runtime_error rather than a null dereference.
TNetworkManager& Network() {
  TNetworkManager* Manager = GetNetworkManager();
  if (!Manager) throw std::runtime_error("The network manager does not exist.");
  return *Manager;
}

QString DottedAddress(std::uint32_t Address) {
  return QStringLiteral("%1.%2.%3.%4")
      .arg(Address >> 24)
      .arg((Address >> 16) & 255)
      .arg((Address >> 8) & 255)
      .arg(Address & 255);
}

// The percent of a machine after the one before, never past 100.
double NextPercent(double Percent, double Step) { return std::min(Percent + Step, 100.0); }

}  // namespace

// ---------------------------------------------------------------------------
// TBaseAddMachinesCommand

TBaseAddMachinesCommand::TBaseAddMachinesCommand(const QString& Name, const QString& GroupName)
    : TAbstractCommand(Name), GroupName(GroupName) {
  VisibleProgress = true;
}

TCMDResult* TBaseAddMachinesCommand::DoExecute() {
  // The limit is checked before the group is added, so a refused command leaves the tree
  // unchanged; a mask without its placeholder reports zero and passes.
  if (MachinesToAdd() > MaxMachinesAddedAtOnce)
    return CreateCmdResult(crcError, QStringLiteral("At most %1 machines can be added at once.").arg(MaxMachinesAddedAtOnce));
  TNetworkManager& Manager = Network();
  // Group must be set before AddMachines runs, because AddMachine adds every machine under it.
  Group = Manager.AddEntry(GroupName, Manager.GetNetworkRootEntry(), false, false, netGroup, QString(), QString());
  TCMDResult* Result = AddMachines();
  // This also runs when AddMachines returned canceled, so the machines added before the cancel
  // still get their collection.
  if (!Added.isEmpty() && IsAnyMACRetrievingMethodEnabled())
    StartDataCollection(QStringLiteral("Retrieve MAC Addresses in '%1'").arg(GroupName), Added);
  return Result;
}

void TBaseAddMachinesCommand::AddMachine(const QString& MachineName, double Percent) {
  SetProgress(QStringLiteral("Adding '%1' machine...").arg(MachineName), Percent);
  TAbstractNetEntry* Entry =
      Network().AddEntry(MachineName, Group, false, false, netMachine, QString(), QString());
  auto* Machine = dynamic_cast<TMachineNetEntry*>(Entry);
  // Only machine entries that still need data collection are kept, each at most once, so a name
  // given twice is collected once.
  if (Machine && Machine->NeedsDataCollection && !Added.contains(Entry)) Added.append(Entry);
}

// ---------------------------------------------------------------------------
// TAddMachinesToDomainCommand

TAddMachinesToDomainCommand::TAddMachinesToDomainCommand(const QString& GroupName, const QStringList& MachineNames)
    : TBaseAddMachinesCommand(QStringLiteral("Add Machines"), GroupName), MachineNames(MachineNames) {}

TCMDResult* TAddMachinesToDomainCommand::AddMachines() {
  const double Count = static_cast<double>(MachineNames.size());
  for (qsizetype i = 0; i < MachineNames.size(); ++i) {
    if (IsCanceled()) return CmdResultCanceled;
    // The percent is computed before the machine is added, so three names give 0, 33.3 and 66.7.
    // An empty list never enters the loop, so the division by a zero Count is never used.
    AddMachine(MachineNames[i], (100 / Count) * static_cast<double>(i));
  }
  return CmdResultSuccess;
}

// ---------------------------------------------------------------------------
// TAddMachinesIPRangeCommand

TAddMachinesIPRangeCommand::TAddMachinesIPRangeCommand(const QString& GroupName, std::uint32_t FirstIP,
                                                       std::uint32_t LastIP)
    : TBaseAddMachinesCommand(QStringLiteral("Add Machines via IP Range"), GroupName),
      FirstIP(FirstIP),
      LastIP(LastIP) {}

void TAddMachinesIPRangeCommand::Range(std::uint32_t& Low, std::uint32_t& High) const {
  // The stored addresses are in network byte order; qFromBigEndian turns them into host order so
  // they can be compared and counted as numbers.
  Low = qFromBigEndian(FirstIP);
  High = qFromBigEndian(LastIP);
  if (High < Low) std::swap(Low, High);
}

std::int64_t TAddMachinesIPRangeCommand::MachinesToAdd() const {
  std::uint32_t Low, High;
  Range(Low, High);
  return static_cast<std::int64_t>(High) - static_cast<std::int64_t>(Low) + 1;
}

TCMDResult* TAddMachinesIPRangeCommand::AddMachines() {
  std::uint32_t Low, High;
  Range(Low, High);
  const double Step = Low == High ? 100.0 : 100.0 / static_cast<double>(High - Low);
  double Percent = 0;
  // Counted in 64 bits: the last address may be 255.255.255.255.
  for (std::uint64_t Address = Low; Address <= High; ++Address) {
    if (IsCanceled()) return CmdResultCanceled;
    Percent = NextPercent(Percent, Step);
    AddMachine(DottedAddress(static_cast<std::uint32_t>(Address)), Percent);
  }
  return CmdResultSuccess;
}

// ---------------------------------------------------------------------------
// TAddMachinesGroupCommand

namespace {
const QString NumberPlaceholder = QStringLiteral("<NUMBER>");
}

TAddMachinesGroupCommand::TAddMachinesGroupCommand(const QString& GroupName, const QString& NameMask,
                                                   std::int32_t FirstNumber, std::int32_t LastNumber,
                                                   std::int32_t DigitsNumber, bool AddLeadingZeros)
    : TBaseAddMachinesCommand(QStringLiteral("Add Group of Machines"), GroupName),
      NameMask(NameMask),
      FirstNumber(FirstNumber),
      LastNumber(LastNumber),
      DigitsNumber(DigitsNumber),
      AddLeadingZeros(AddLeadingZeros) {}

std::int64_t TAddMachinesGroupCommand::MachinesToAdd() const {
  // The placeholder is matched without regard to case by upper-casing the mask. With no
  // placeholder, or with a reversed range, nothing is to be added and the count is 0.
  if (!NameMask.toUpper().contains(NumberPlaceholder) || LastNumber < FirstNumber) return 0;
  return static_cast<std::int64_t>(LastNumber) - static_cast<std::int64_t>(FirstNumber) + 1;
}

QString TAddMachinesGroupCommand::MachineName(std::int64_t Number) const {
  const qsizetype At = NameMask.toUpper().indexOf(NumberPlaceholder);
  if (At < 0) return QString();
  QString Name = NameMask;
  Name.remove(At, NumberPlaceholder.size());
  QString Digits = QString::number(Number);
  if (AddLeadingZeros) {
    // The whole name stays within the name column.
    const qsizetype Width = std::min<qsizetype>(DigitsNumber, MaxMachineNameLength - Name.size());
    if (Digits.size() < Width) Digits = QString(Width - Digits.size(), QLatin1Char('0')) + Digits;
  }
  return Name.insert(At, Digits);
}

TCMDResult* TAddMachinesGroupCommand::AddMachines() {
  // These are the same conditions as in MachinesToAdd: such a mask or range adds nothing and still
  // succeeds.
  if (!NameMask.toUpper().contains(NumberPlaceholder)) return CmdResultSuccess;
  if (LastNumber < FirstNumber) return CmdResultSuccess;
  const double Step =
      LastNumber == FirstNumber ? 100.0 : 100.0 / (static_cast<double>(LastNumber) - static_cast<double>(FirstNumber));
  double Percent = 0;
  // Number is counted in 64 bits so that a LastNumber equal to the largest int32 ends the loop
  // instead of overflowing.
  for (std::int64_t Number = FirstNumber; Number <= LastNumber; ++Number) {
    if (IsCanceled()) return CmdResultCanceled;
    Percent = NextPercent(Percent, Step);
    AddMachine(MachineName(Number), Percent);
  }
  return CmdResultSuccess;
}

// ---------------------------------------------------------------------------
// TDeleteNetworkLinksCommand

TDeleteNetworkLinksCommand::TDeleteNetworkLinksCommand(const QList<TLinkTreeNode*>& Links)
    : TAbstractCommand(QStringLiteral("Delete")) {
  for (TLinkTreeNode* Link : Links) {
    // Only the first link's model sets LinkView, and only if it is a links model. Every id is
    // kept, and at run time all of them are looked up in that one model.
    if (auto* Model = dynamic_cast<TLinksNetworkModel*>(Link->GetModel()); Model && LinkIDs.isEmpty())
      LinkView = Model->GetLinkView();
    LinkIDs.append(Link->GetID());
  }
}

TCMDResult* TDeleteNetworkLinksCommand::DoExecute() {
  SetProgress(QStringLiteral("Deleting Network Nodes..."), 10);
  TNetworkManager& Manager = Network();
  TMachineQueuesController* Queues = Manager.GetMachineQueues();
  // The queues' lock keeps a machine queue from going; the model's lock
  // keeps the links found from going before they are deleted.
  Queues->Lock();
  // The queues' lock is released by hand on every path, and the catch releases it before
  // rethrowing. The model's guard ends inside the try, so the two locks are released in the
  // reverse order of taking.
  try {
    if (TLinksNetworkModel* Model = Manager.FindLinksModel(LinkView)) {
      TTreeModelLock Guard(*Model);
      QList<TBaseModelTreeNode*> Nodes;
      for (int ID : LinkIDs)
        if (TLinkTreeNode* Link = Model->FindLinkByID(ID)) Nodes.append(Link);
      if (!Nodes.isEmpty()) Model->DeleteNodes(Nodes);
    }
  } catch (...) {
    Queues->Unlock();
    throw;
  }
  Queues->Unlock();
  return CmdResultSuccess;
}

// ---------------------------------------------------------------------------
// TClearNetworkLinksModelCommand

TClearNetworkLinksModelCommand::TClearNetworkLinksModelCommand(TLinksNetworkModel* LinksModel)
    : TAbstractCommand(QStringLiteral("Clear")), LinkView(LinksModel->GetLinkView()) {}

TCMDResult* TClearNetworkLinksModelCommand::DoExecute() {
  SetProgress(QStringLiteral("Clearing Network Nodes..."), 10);
  TNetworkManager& Manager = Network();
  // Any other view is left alone, and the command still reports success.
  if (LinkView == lvMachineTree || LinkView == lvCustomGrouping) Manager.FindLinksModel(LinkView)->DeleteAll();
  return CmdResultSuccess;
}

// ---------------------------------------------------------------------------
// TAddToCustomGroupingCommand

QList<int> EntryIDsOf(const QList<TAbstractNetEntry*>& Entries) {
  // The ids are taken at construction, so the commands keep no entry pointers until they run.
  QList<int> IDs;
  IDs.reserve(Entries.size());
  for (TAbstractNetEntry* Entry : Entries) IDs.append(Entry->GetID());
  return IDs;
}

TAddToCustomGroupingCommand::TAddToCustomGroupingCommand(const QVariant& ParentRef,
                                                         const QList<TAbstractNetEntry*>& Entries)
    : TAbstractCommand(QStringLiteral("Add to Custom Grouping")), ParentRef(ParentRef), EntryIDs(EntryIDsOf(Entries)) {}

TCMDResult* TAddToCustomGroupingCommand::DoExecute() {
  SetProgress(QStringLiteral("Adding Entries to Custom Grouping..."), 10);
  TNetworkManager& Manager = Network();
  TLinksNetworkModel* Model = Manager.GetCustomGroupingModel();
  // The folder found stays until the links are added under it.
  TTreeModelLock Guard(*Model);
  TLinkTreeNode* Folder = nullptr;
  // A text finds or makes a top-level folder of that name; anything else is read as a link id, so
  // 12 looks up link 12. A value that is not an integer, or an id no longer present, leaves Folder
  // null and gives the error below.
  if (ParentRef.typeId() == QMetaType::QString) {
    Folder = Manager.AddCustomGroupingLink(nullptr, nullptr, ParentRef.toString());
  } else {
    bool Ok = false;
    const int ID = ParentRef.toInt(&Ok);
    if (Ok) Folder = Model->FindLinkByID(ID);
  }
  if (!Folder) return CreateCmdResult(crcError, QStringLiteral("Unable to create parent Custom Grouping node."));
  Manager.AddLinksByID(Model, Folder, EntryIDs);
  return CmdResultSuccess;
}

// ---------------------------------------------------------------------------
// TAddToMachineQueueCommand

TAddToMachineQueueCommand::TAddToMachineQueueCommand(std::int32_t TaskServerID,
                                                     const QList<TAbstractNetEntry*>& Entries)
    : TAbstractCommand(QStringLiteral("Add to Custom Grouping")), TaskServerID(TaskServerID), EntryIDs(EntryIDsOf(Entries)) {}

TCMDResult* TAddToMachineQueueCommand::DoExecute() {
  SetProgress(QStringLiteral("Adding Entries to Machine Queue..."), 10);
  TNetworkManager& Manager = Network();
  TMachineQueuesController* Queues = Manager.GetMachineQueues();
  // The check and the add happen under one lock, so the queue is made only while the task is known
  // to be in the open database. The early return unlocks for itself because it skips the final
  // Unlock.
  Queues->Lock();
  try {
    // Looked at again in the command's turn: another database may have been
    // opened since the call.
    if (!IsTaskInOpenDatabase(TaskServerID)) {
      Queues->Unlock();
      return CreateCmdResult(crcError, NoSuchTaskMessage(TaskServerID));
    }
    Manager.AddLinksByID(Queues->GetOrCreateQueue(TaskServerID), nullptr, EntryIDs);
  } catch (...) {
    Queues->Unlock();
    throw;
  }
  Queues->Unlock();
  return CmdResultSuccess;
}

bool IsTaskInOpenDatabase(std::int32_t TaskServerID) {
  TBaseDatabaseManager* Databases = DatabaseManager();
  // If any step from the manager to an open data database is missing, the answer is false without
  // a query.
  if (!Databases || !Databases->GetDataDatabase() || !Databases->GetDataDatabase()->IsOpen()) return false;
  // The ID is bound as a parameter, and only the column name is put into the text. EXISTS gives 1
  // or 0, so the integer result is the answer.
  return ThreadDataDatabase()
             .SelectValue(QStringLiteral("SELECT EXISTS (SELECT 1 FROM \"scheduled_events\" WHERE \"%1\"=:ID)")
                              .arg(QString::fromUtf16(ServerIDFieldName)),
                          {{QStringLiteral("ID"), TaskServerID}})
             .toInt() != 0;
}

QString NoSuchTaskMessage(std::int32_t TaskServerID) {
  return QStringLiteral("There is no task with the ID %1 in the open database.").arg(TaskServerID);
}

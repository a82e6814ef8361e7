/*
 * Scans the network as a master command that first prepares and then runs one child command per
 * group. PrepareChildren gathers the browse domains and settles the enumeration type and the group
 * names. It then deletes the machine tree's earlier links for those groups and queues a
 * TEnumerateGroupCommand for each group found. Each child scans its group and, when a MAC
 * retrieving method is enabled, starts MAC collection for the machines now under the group's tree
 * link. Both phases run inside a TComScope on the thread that executes them.
 */
#include "TEnumerateNetworkCommand_Unit.h"

#include "StringUtils_Unit.h"
#include "TAbstractTreeModel_Unit.h"
#include "TBaseApplication_Unit.h"
#include "TNetworkManager_Unit.h"
#include "TOwnedMachinesCommands_Unit.h"
#include "TPrefGroupEnumerationType_Unit.h"
#include "TPrefGroupMACRetrievingMethods_Unit.h"
#include "WindowsVersionUtils_Unit.h"
#include "com/ComRuntime.h"
#include "win/Logon.h"

namespace {

// COM for the calling thread for one scope. The enumeration creates no
// objects that take calls, so the threading model changes nothing here.
class TComScope {
 public:
  // Only an S_OK result is undone in the destructor; copying is deleted so one initialization is
  // never undone twice.
  TComScope() : Initialized(CoInitializeEx(nullptr, COINIT_MULTITHREADED) == S_OK) {}
  ~TComScope() {
    if (Initialized) CoUninitialize();
  }
  TComScope(const TComScope&) = delete;
  TComScope& operator=(const TComScope&) = delete;

 private:
  bool Initialized;
};

TNetworkManager& Network() {
  TNetworkManager* Manager = GetNetworkManager();
  // Callers get a reference, so a missing manager raises here instead of returning null.
  if (!Manager) throw std::runtime_error("The network manager does not exist.");
  return *Manager;
}

}  // namespace

// ---------------------------------------------------------------------------
// TEnumerateNetworkCommand

TEnumerateNetworkCommand::TEnumerateNetworkCommand()
    : TAbstractMasterCommand(QStringLiteral("Enumerate Network")), AllGroups(true) {}

// With names given, only those groups are cleared and enumerated, and sub-groups beneath them keep
// their subtrees.
TEnumerateNetworkCommand::TEnumerateNetworkCommand(const QStringList& Names)
    : TAbstractMasterCommand(QStringLiteral("Enumerate Network")), Names(Names), AllGroups(false) {}

TCMDResult* TEnumerateNetworkCommand::PrepareChildren() {
  TComScope Com;
  SetProgress(QStringLiteral("Preparing groups for enumeration..."), 5);
  int Type = GetEnumerationType();
  // Browse domains are needed when all groups are wanted, since the names come from them, and when
  // type 1 or 2 uses them.
  if (AllGroups || Type == 1 || Type == 2) {
    const DWORD Error = CollectBrowseDomains();
    if (Error != 0) {
      // Type 1 cannot proceed without the browse scan, so the whole command fails with the system
      // error.
      if (Type == 1)
        return CreateCmdResultSysError(
            crcError, QStringLiteral("The network scan could not be performed due to failure during network groups scan."),
            Error);
      if (Type == 2) {
        // Type 2 falls back to type 0, which the log message below describes as the Active
        // Directory scan alone; with all groups and type 0, a failure goes unreported here and may
        // end at the empty-names check.
        Type = 0;
        if (TBaseLogManager* Log = LogManager())
          Log->Log(Name,
                   FormatSysErrorEx(QStringLiteral("Could not perform the network scan via the Computer Browser service."),
                                    QStringLiteral("Only Active Directory scan will be used."), Error),
                   crcWarning, -1);
      }
    }
  }
  if (AllGroups) TNetworkScanner::GetBrowseDomainNames(BrowseDomains, Names);
  if (Names.isEmpty()) return CreateCmdResult(crcError, QStringLiteral("There are no network groups to enumerate."));

  SetProgress(QStringLiteral("Clearing previous Network data..."), 10);
  ClearPreviousData();
  // A cancel here comes after the old data is already deleted.
  if (IsCanceled()) return CmdResultCanceled;

  QList<TAbstractNetEntry*> Groups;
  TNetworkScanner::CollectDomains(Names, AllGroups, Groups);
  for (TAbstractNetEntry* Group : Groups)
    AddSubCommand(new TEnumerateGroupCommand(Group, BrowseDomains.FindByName(Group->GetName()), Type));
  return CmdResultSuccess;
}

void TEnumerateNetworkCommand::ClearPreviousData() {
  TNetworkManager& Manager = Network();
  TAbstractNetEntry* Root = Manager.GetNetworkRootEntry();
  if (!Root) return;
  TLinksNetworkModel* Tree = Manager.GetMachineTreeModel();
  QList<TBaseModelTreeNode*> Links;
  {
    // Links are only gathered under the tree lock, and DeleteEntries runs after the lock is
    // released.
    TTreeModelLock Guard(*Tree);
    if (AllGroups) {
      if (TLinkTreeNode* RootLink = Root->FindLink(lvMachineTree)) Links.append(RootLink);
    } else {
      for (const QString& GroupName : Names) {
        TAbstractNetEntry* Group = Root->FindChildByName(GroupName, netGroup, NetTypes(netGroup));
        TLinkTreeNode* GroupLink = Group ? Group->FindLink(lvMachineTree) : nullptr;
        if (!GroupLink) continue;
        // Sub-domains keep their subtrees.
        for (TBaseTreeNode* Node : GroupLink->GetChildren()) {
          auto* Child = static_cast<TLinkTreeNode*>(Node);
          TAbstractNetEntry* Entry = Child->GetNetEntry();
          // Machine links and links without an entry are cleared, while sub-domain group links are
          // skipped.
          if (!Entry || Entry->GetEntryType() != netGroup) Links.append(Child);
        }
      }
    }
  }
  Manager.DeleteEntries(Links);
}

DWORD TEnumerateNetworkCommand::CollectBrowseDomains() {
  // Only Vista and later impersonate the network service; a failure to impersonate is returned
  // before any browsing.
  if (GetWindowsVersion() >= wvWinVista) {
    const DWORD Error = TNetworkScanner::ImpersonateNetworkService();
    if (Error != 0) return Error;
  }
  DWORD Error = 0;
  try {
    Error = TNetworkScanner::EnumerateBrowseDomains(BrowseDomains);
  } catch (...) {
    // Impersonation is dropped on the exception path as well, so the thread never keeps the
    // network service's token.
    RevertToSelf();
    throw;
  }
  RevertToSelf();
  return Error;
}

// ---------------------------------------------------------------------------
// TEnumerateGroupCommand

TEnumerateGroupCommand::TEnumerateGroupCommand(TAbstractNetEntry* Group, TNetResourceRecord* BrowseResource,
                                               int EnumerationType)
    : TAbstractCommand(QStringLiteral("Enumerate '%1' group").arg(Group->GetName())),
      Group(Group),
      EnumerationType(EnumerationType),
      BrowseResource(BrowseResource) {
  // Progress is shown, and a successful run is logged.
  VisibleProgress = true;
  SetLogSuccess(true);
}

TCMDResult* TEnumerateGroupCommand::DoExecute() {
  TComScope Com;
  SetProgress(QStringLiteral("Enumerating '%1' Group...").arg(Group->GetName()), 15);
  QString Message;
  const int Outcome = TNetworkScanner::EnumerateGroup(Group, EnumerationType, Message, BrowseResource);
  // MAC retrieval follows a finished or warning scan, never a failed one, and is skipped once the
  // command is canceled.
  if (Outcome != egrFailed) {
    if (IsCanceled()) return CmdResultCanceled;
    if (IsAnyMACRetrievingMethodEnabled()) AutoRetrieveMACAddresses();
  }
  if (Outcome == egrDone) return CmdResultSuccess;
  // Any outcome that is neither done nor a warning is reported as an error with the scanner's
  // message.
  return CreateCmdResult(Outcome == egrWarning ? crcWarning : crcError, Message);
}

void TEnumerateGroupCommand::AutoRetrieveMACAddresses() {
  TLinksNetworkModel* Tree = Network().GetMachineTreeModel();
  QList<TAbstractNetEntry*> Machines;
  {
    // The machines are gathered under the tree lock, and data collection starts only after the
    // lock is released.
    TTreeModelLock Guard(*Tree);
    if (TLinkTreeNode* Link = Group->FindLink(lvMachineTree))
      CollectLinkedEntries(Link, NetTypes(netMachine), Machines, NetTypes(netGroup), false);
  }
  StartDataCollection(QStringLiteral("Auto Retrieve MAC Addresses for '%1'").arg(Group->GetName()), Machines);
}

/*
 * Holds the server's network inventory in one process-wide manager. The manager has an entries
 * model, two link models over those entries (the machine tree and the custom grouping) and a
 * controller of per-task machine queues. LoadModels fills them from a database session: entries
 * first, then the link models and queues. UnloadModels empties the links first and holds back the
 * entries' deletion publication until the queue links are gone. Adding an entry also makes or
 * moves its machine-tree link. The free functions resolve an entry's alternate credentials, either
 * from the nearest owner that stores some or by asking a client through a requester taken from a
 * mutex-guarded source.
 */
#include "TNetworkManager_Unit.h"

#include <mutex>

#include "AltCredentialsUtils_Unit.h"
#include "NetAPI.h"
#include "TAbstractProgressMonitor_Unit.h"
#include "TOperationsManager_Unit.h"

namespace {

// The single manager. CreateNetworkManager builds it once, and FreeNetworkManager deletes it and
// sets it back to null so that a later create builds a new one.
TNetworkManager* NetworkManager = nullptr;

// RequesterSource is only read or written under this mutex. AskAlternateCredentials copies it and
// calls the copy after the mutex is released, so a SetCredentialsRequesterSource during a pending
// question does not touch the running call.
std::mutex RequesterSourceLock;
TCredentialsRequesterSource RequesterSource;

// Gives an empty string when the call fails, returns no buffer, or the group pointer is null. When
// a name is found, the buffer is freed only after the name has been copied into a QString.
QString QueryLocalGroupName() {
  BYTE* Buffer = nullptr;
  if (NetAPI::NetWkstaGetInfo(nullptr, 100, &Buffer) != 0 || !Buffer) return QString();
  const auto* Info = reinterpret_cast<WKSTA_INFO_100*>(Buffer);
  QString Name = Info->wki100_langroup ? QString::fromUtf16(Info->wki100_langroup) : QString();
  NetAPI::NetApiBufferFree(Buffer);
  return Name;
}

// Sets an absolute percent, Start + Step, not a running sum. For example, a monitor at 20 when
// loading began shows 50 for the machine tree step. Without a monitor nothing happens.
void Progress(TAbstractProgressMonitor* Monitor, double Start, const QString& Text, double Step) {
  if (Monitor) Monitor->SetProgress(Text, Start + Step);
}

}  // namespace

void SetCredentialsRequesterSource(TCredentialsRequesterSource Source) {
  std::lock_guard Guard(RequesterSourceLock);
  RequesterSource = std::move(Source);
}

// ---------------------------------------------------------------------------
// TNetworkManager

TNetworkManager::TNetworkManager()
    : EntriesModel(CreateModel<TEntriesNetworkModel>()),
      MachineTreeModel(CreateModel<TLinksNetworkModel>(EntriesModel.get(), lvMachineTree)),
      CustomGroupingModel(CreateModel<TLinksNetworkModel>(EntriesModel.get(), lvCustomGrouping)),
      MachineQueues(std::make_unique<TMachineQueuesController>(EntriesModel.get())),
      LocalGroupName(QueryLocalGroupName()) {}

// The queues and both link models are built over EntriesModel, so they are released before it.
TNetworkManager::~TNetworkManager() {
  MachineQueues.reset();
  CustomGroupingModel.reset();
  MachineTreeModel.reset();
  EntriesModel.reset();
}

void TNetworkManager::LoadModels(const QString& DatabaseName, const QString& SessionName,
                                 TAbstractProgressMonitor* Monitor) {
  // Each step's percent is an offset from the monitor's value at entry, not from the previous
  // step.
  const double P = Monitor ? Monitor->GetPercent() : 0;
  // The static id counters are loaded before any model, and entries are loaded before the link
  // models and queues that refer to them.
  TEntriesNetworkModel::LoadMaxEntryID(DatabaseName, SessionName);
  TLinksNetworkModel::LoadMaxLinkID(DatabaseName, SessionName);
  Progress(Monitor, P, QStringLiteral("Loading Alternate Credentials model..."), 5);
  EntriesModel->LoadFromDatabase(DatabaseName, SessionName);
  Progress(Monitor, P, QStringLiteral("Loading Machine Tree model..."), 30);
  MachineTreeModel->LoadLinks(DatabaseName, SessionName);
  Progress(Monitor, P, QStringLiteral("Loading Custom Grouping model..."), 60);
  CustomGroupingModel->LoadLinks(DatabaseName, SessionName);
  Progress(Monitor, P, QStringLiteral("Loading Machine Queue models..."), 70);
  MachineQueues->LoadQueues(DatabaseName, SessionName);
  EntriesModel->Lock();
  // An empty entries model after loading gets one nameless netNetwork entry with no parent, of the
  // kind GetNetworkRootEntry looks for.
  const bool Empty = EntriesModel->GetNodeCount() == 0;
  EntriesModel->Unlock();
  if (Empty) AddEntry(QString(), nullptr, false, false, netNetwork, QString(), QString());
}

void TNetworkManager::UnloadModels(TAbstractProgressMonitor* Monitor) {
  const double P = Monitor ? Monitor->GetPercent() : 0;
  Progress(Monitor, P, QStringLiteral("Unloading Custom Grouping model..."), 5);
  CustomGroupingModel->Unload();
  Progress(Monitor, P, QStringLiteral("Unloading Machine Tree model..."), 30);
  MachineTreeModel->Unload();
  Progress(Monitor, P, QStringLiteral("Unloading Alternate Credentials model..."), 60);
  // The entries are freed when their deletion is published; holding the
  // publication back until the queue links (freed at once) have let go of
  // them keeps a link from ever reaching a freed entry.
  EntriesModel->LockNotification();
  try {
    EntriesModel->Unload();
    Progress(Monitor, P, QStringLiteral("Unloading Machine Queue models..."), 70);
    MachineQueues->UnloadQueues();
  } catch (...) {
    EntriesModel->UnlockNotification();
    throw;
  }
  EntriesModel->UnlockNotification();
  // The id counters are reset only after every model has been emptied.
  TLinksNetworkModel::ResetLinkID();
  TEntriesNetworkModel::ResetEntryID();
}

TAbstractNetEntry* TNetworkManager::AddEntry(const QString& Name, TAbstractNetEntry* Parent, bool UpdateNames,
                                             bool Move, TNetEntryType Kind, const QString& DNSName,
                                             const QString& ObjectGUID) {
  // The entry returned here, new or already present, then gets its machine-tree link made or
  // moved.
  TAbstractNetEntry* Entry = EntriesModel->FindOrAddEntry(Name, Parent, Kind, DNSName, ObjectGUID, UpdateNames, Move);
  EnsureBrowserLink(Entry);
  return Entry;
}

// When the entry has no link yet or its parent has no link (a top-level entry), FindOrAddLink
// places it under ParentLink, which is null at the top. Otherwise an existing link is moved when
// its parent id differs. For example, an entry moved from group A to group B still has a link
// under A's link, so it is set under B's.
TLinkTreeNode* TNetworkManager::EnsureBrowserLink(TAbstractNetEntry* Entry) {
  // One step under the machine tree's lock: two enumerations that reach the
  // same entry give it one link.
  TTreeModelLock Guard(*MachineTreeModel);
  TAbstractNetEntry* Parent = Entry->GetParentEntry();
  // BrowserLinkOf creates any missing links of the ancestors, so ParentLink is null only for
  // entries directly under the root.
  TLinkTreeNode* ParentLink = Parent ? BrowserLinkOf(Parent) : nullptr;
  TLinkTreeNode* Link = Entry->FindLink(lvMachineTree);
  if (!Link || !ParentLink) return MachineTreeModel->FindOrAddLink(ParentLink, Entry, QString());
  if (Link->GetParentID() != ParentLink->GetID()) Link->SetParent(ParentLink);
  return Link;
}

// Recursive. A null entry or the root entry has no link, and an entry with a link returns it.
// Otherwise the ancestors' links are made first as the recursion unwinds, so a chain of three
// linkless entries gets three links, from the top down.
TLinkTreeNode* TNetworkManager::BrowserLinkOf(TAbstractNetEntry* Entry) {
  if (!Entry || Entry == EntriesModel->GetRootEntry()) return nullptr;
  if (TLinkTreeNode* Link = Entry->FindLink(lvMachineTree)) return Link;
  TLinkTreeNode* ParentLink = BrowserLinkOf(Entry->GetParentEntry());
  return MachineTreeModel->FindOrAddLink(ParentLink, Entry, QString());
}

// Returns the first direct child of the root of kind netNetwork, found under the entries lock, or
// null.
TAbstractNetEntry* TNetworkManager::GetNetworkRootEntry() {
  EntriesModel->Lock();
  TAbstractNetEntry* Found = nullptr;
  for (TBaseTreeNode* Node : EntriesModel->GetRoot()->GetChildren()) {
    auto* Entry = static_cast<TAbstractNetEntry*>(Node);
    if (Entry->GetEntryType() == netNetwork) {
      Found = Entry;
      break;
    }
  }
  EntriesModel->Unlock();
  return Found;
}

void TNetworkManager::DeleteEntries(const QList<TBaseModelTreeNode*>& Nodes) {
  // The whole list is deleted by the first node's model, so all nodes must come from one model. An
  // empty list does nothing.
  if (!Nodes.isEmpty()) Nodes.first()->GetModel()->DeleteNodes(Nodes);
}

TLinkTreeNode* TNetworkManager::AddCustomGroupingLink(TLinkTreeNode* Parent, TAbstractNetEntry* Entry,
                                                      const QString& Name) {
  return CustomGroupingModel->FindOrAddLink(Parent, Entry, Name);
}

void TNetworkManager::AddCustomGroupingLinks(TLinkTreeNode* Parent, const QList<TAbstractNetEntry*>& Entries) {
  // AddLinks skips entries already linked under Parent.
  AddLinks(CustomGroupingModel.get(), Parent, Entries);
}

void TNetworkManager::AddMachinesToMachineQueue(int TaskID, const QList<TAbstractNetEntry*>& Entries) {
  AddLinks(MachineQueues->GetOrCreateQueue(TaskID), nullptr, Entries);
}

int TNetworkManager::GetMachineQueueEntries(int TaskID, QList<TAbstractNetEntry*>& List) {
  // The list is cleared first, so an unknown task gives 0. Links without an entry are left out, so
  // the count can be below the queue's node count.
  List.clear();
  MachineQueues->Lock();
  if (TMachineQueueNetworkModel* Queue = MachineQueues->FindQueue(TaskID)) {
    Queue->Lock();
    for (int i = 0; i < Queue->GetNodeCount(); ++i)
      if (TAbstractNetEntry* Entry = static_cast<TLinkTreeNode*>(Queue->GetNode(i))->GetNetEntry()) List.append(Entry);
    Queue->Unlock();
  }
  MachineQueues->Unlock();
  return static_cast<int>(List.size());
}

// The queue's top-level links are collected under the queue's lock and deleted after that lock is
// released. The queue is then removed. Both steps run under the queues' lock, so FindQueue and
// RemoveQueue see the same queue. An unknown TaskID does nothing.
void TNetworkManager::DeleteMachineQueue(int TaskID) {
  MachineQueues->Lock();
  try {
    if (TMachineQueueNetworkModel* Queue = MachineQueues->FindQueue(TaskID)) {
      Queue->Lock();
      QList<TBaseModelTreeNode*> Links;
      for (TBaseTreeNode* Node : Queue->GetRoot()->GetChildren()) Links.append(static_cast<TBaseModelTreeNode*>(Node));
      Queue->Unlock();
      DeleteEntries(Links);
      MachineQueues->RemoveQueue(TaskID);
    }
  } catch (...) {
    MachineQueues->Unlock();
    throw;
  }
  MachineQueues->Unlock();
}

// Under Model's lock, creates a link for each entry that FindLinkUnder does not find under Parent.
// The new links are then added in one AddNodes call after the lock is released. When nothing was
// created, nothing is added.
void TNetworkManager::AddLinks(TLinksNetworkModel* Model, TLinkTreeNode* Parent,
                               const QList<TAbstractNetEntry*>& Entries) {
  QList<TBaseModelTreeNode*> Links;
  Model->Lock();
  try {
    for (TAbstractNetEntry* Entry : Entries)
      if (!Model->FindLinkUnder(Parent, Entry, QString())) Links.append(Model->CreateLink(Parent, Entry, QString()));
  } catch (...) {
    Model->Unlock();
    throw;
  }
  Model->Unlock();
  if (!Links.isEmpty()) Model->AddNodes(Links);
}

void TNetworkManager::AddLinksByID(TLinksNetworkModel* Model, TLinkTreeNode* Parent, const QList<int>& EntryIDs) {
  // Links before entries, the order in which a link deletion takes them.
  TTreeModelLock Links(*Model);
  // The ids are resolved through an index built under the entries lock. Ids no longer present are
  // dropped: for ids {3, 7} with entry 7 deleted, only entry 3 is linked.
  TTreeModelLock Entries(*EntriesModel);
  const QHash<int, TAbstractNetEntry*> Index = EntriesModel->IndexByID();
  QList<TAbstractNetEntry*> Found;
  for (int ID : EntryIDs)
    if (TAbstractNetEntry* Entry = Index.value(ID, nullptr)) Found.append(Entry);
  AddLinks(Model, Parent, Found);
}

TLinksNetworkModel* TNetworkManager::FindLinksModel(std::int32_t LinkView) {
  if (LinkView == lvMachineTree) return MachineTreeModel.get();
  if (LinkView == lvCustomGrouping) return CustomGroupingModel.get();
  // A view at or above lvMachineQueueBase names the queue of task LinkView − lvMachineQueueBase.
  // For example, base + 12 gives task 12's queue, or null when that queue does not exist.
  if (LinkView >= lvMachineQueueBase) return MachineQueues->FindQueue(LinkView - lvMachineQueueBase);
  return nullptr;
}

TNetworkManager* CreateNetworkManager() {
  // Returns the same manager on every later call. GetNetworkManager gives null before the first
  // call and after FreeNetworkManager.
  if (!NetworkManager) NetworkManager = new TNetworkManager();
  return NetworkManager;
}

TNetworkManager* GetNetworkManager() { return NetworkManager; }

void FreeNetworkManager() {
  delete NetworkManager;
  NetworkManager = nullptr;
}

// ---------------------------------------------------------------------------
// TSetCredentialsCommand

TSetCredentialsCommand::TSetCredentialsCommand(int EntryID, const QString& UserName, const QString& Password)
    : TAbstractCommand(QStringLiteral("Change Credentials")), EntryID(EntryID), UserName(UserName), Password(Password) {}

TCMDResult* TSetCredentialsCommand::DoExecute() {
  TNetworkManager* Manager = GetNetworkManager();
  TEntriesNetworkModel* Model = Manager ? Manager->GetEntriesModel() : nullptr;
  // With no manager or entries model, the command still reports success and does nothing. A
  // missing entry is handled the same way.
  if (!Model) return CmdResultSuccess;
  // The entry is looked up and changed under the model's lock, so that it
  // cannot be freed in between.
  Model->Lock();
  try {
    if (TAbstractNetEntry* Entry = Model->FindEntryByID(EntryID)) {
      // An empty user name clears the stored credentials instead of storing an empty one.
      if (!UserName.isEmpty())
        Entry->SetCredentials(UserName, Password);
      else
        Entry->ClearCredentials();
    }
  } catch (...) {
    Model->Unlock();
    throw;
  }
  Model->Unlock();
  return CmdResultSuccess;
}

// ---------------------------------------------------------------------------
// Alternate credentials

TAbstractNetEntry* GetCredentialsGroup(TAbstractNetEntry* Entry) {
  // Org units and machines take their nearest group above them. Network entries and other kinds
  // have no group.
  if (!Entry) return nullptr;
  switch (Entry->GetEntryType()) {
    case netGroup:
      return Entry;
    case netOrgUnit:
    case netMachine:
      return Entry->FindParentOfType(netGroup);
    default:
      return nullptr;
  }
}

// A name that ParseAccountName splits keeps its domain, except the [MACHINE] domain, which is
// replaced from Target. On machine PC1, "[MACHINE]\bob" becomes "PC1\bob"; on a group with DNS
// name D it becomes "bob@D". An unsplit "bob" owned by a machine becomes "PC1\bob". Otherwise the
// name is qualified from the group of Owner, or of Target when Owner is the network entry. A group
// with no DNS name gives "GROUP\bob", and no group at all gives false.
bool QualifyUserName(TAbstractNetEntry* Target, TAbstractNetEntry* Owner, const QString& UserName,
                     QString& QualifiedName) {
  QString Domain, User;
  if (ParseAccountName(UserName, Domain, User)) {
    if (Domain != QLatin1String("[MACHINE]")) {
      QualifiedName = UserName;
    } else if (Target->GetEntryType() == netMachine) {
      QualifiedName = Target->GetName() + QLatin1Char('\\') + User;
    } else if (!Target->GetDNSName().isEmpty()) {
      QualifiedName = User + QLatin1Char('@') + Target->GetDNSName();
    } else {
      QualifiedName = Target->GetName() + QLatin1Char('\\') + User;
    }
    return true;
  }
  if (Owner->GetEntryType() == netMachine) {
    QualifiedName = Owner->GetName() + QLatin1Char('\\') + UserName;
    return true;
  }
  TAbstractNetEntry* Group = GetCredentialsGroup(Owner->GetEntryType() == netNetwork ? Target : Owner);
  if (!Group) return false;
  const QString DNS = Group->GetDNSName();
  QualifiedName = DNS.isEmpty() ? Group->GetName() + QLatin1Char('\\') + UserName : UserName + QLatin1Char('@') + DNS;
  return true;
}

bool FindAlternateCredentials(TAbstractNetEntry* Entry, QString& UserName, QString& Password) {
  // Only groups and machines are looked up. The walk goes from the entry through its parent
  // entries and stops at the node without a parent.
  if (!Entry || (Entry->GetEntryType() != netGroup && Entry->GetEntryType() != netMachine)) return false;
  QString FoundUser, FoundPassword;
  for (TAbstractNetEntry* Owner = Entry; Owner; Owner = Owner->GetParentEntry()) {
    if (!Owner->GetParent()) break;  // the model's root holds nothing
    // The first owner that stores credentials decides: the qualified name, or false when it cannot
    // be qualified. Owners higher up are not tried in that case.
    if (!Owner->GetCredentials(FoundUser, FoundPassword)) continue;
    QString Qualified;
    if (!QualifyUserName(Entry, Owner, FoundUser, Qualified)) return false;
    UserName = Qualified;
    Password = FoundPassword;
    return true;
  }
  return false;
}

bool AskAlternateCredentials(TAbstractNetEntry* Entry, QString& QualifiedUserName, QString& UserName,
                             QString& Password) {
  ComPtr<ICredentialsRequester> Requester;
  {
    TCredentialsRequesterSource Source;
    {
      std::lock_guard Guard(RequesterSourceLock);
      Source = RequesterSource;
    }
    // The source holds the server-object lock only while it takes the
    // requester: the question below waits for a person.
    if (!Source || !Source(Requester) || !Requester) return false;
  }
  // The caller's UserName is offered as the starting answer. The out parameters change only when
  // this function returns true.
  QString EnteredUser = UserName;
  QString EnteredPassword;
  bool Save = false;
  if (!Requester->AskCredentials(Entry->GetActualNetName(), EnteredUser, Save, EnteredPassword)) return false;
  // A save request is handed to the operations manager as a command that finds the entry again by
  // id, and this happens before and regardless of qualification.
  if (Save) {
    if (TOperationsManager* Operations = TOperationsManager::Instance())
      Operations->ExecuteOperation(new TSetCredentialsCommand(Entry->GetID(), EnteredUser, EnteredPassword), false);
  }
  QString Qualified;
  // Entry is both target and owner here, so on machine PC1 an unsplit "bob" becomes "PC1\bob".
  // UserName receives the name as entered.
  if (!QualifyUserName(Entry, Entry, EnteredUser, Qualified)) return false;
  QualifiedUserName = Qualified;
  UserName = EnteredUser;
  Password = EnteredPassword;
  return true;
}

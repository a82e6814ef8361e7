// The probe's inventory lines: entries, links, machine queues and
// credentials through the network manager.
#include <QList>
#include <QRegularExpression>

#include <atomic>
#include <chrono>
#include <thread>

#include "IPUtils_Unit.h"
#include "TDusklaneServerApplication_Unit.h"
#include "InventoryProbe.h"
#include "TLinksNetworkModel_Unit.h"
#include "TNetworkManager_Unit.h"
#include "TOperationsManager_Unit.h"

namespace probe {

namespace {

// Holds a model's data lock for a scope.
struct TModelLock {
  // Locks on construction and unlocks on destruction, so the lock is also released when Fail
  // throws while it is held.
  explicit TModelLock(TAbstractTreeModel* Model) : Model(Model) { Model->Lock(); }
  ~TModelLock() { Model->Unlock(); }
  TAbstractTreeModel* Model;
};

// First child whose name matches ignoring case, or null; of two children differing only in case,
// the earlier one wins.
TBaseModelTreeNode* ChildNamed(TBaseModelTreeNode* Parent, const QString& Name) {
  for (TBaseTreeNode* Child : Parent->GetChildren()) {
    auto* Node = static_cast<TBaseModelTreeNode*>(Child);
    if (Node->GetName().compare(Name, Qt::CaseInsensitive) == 0) return Node;
  }
  return nullptr;
}

// Walks from the root one '/'-separated name at a time; empty parts are skipped, so "Net//A"
// equals "Net/A" and an empty path gives the root itself. A missing name fails with Ref, the text
// the caller was given. The lock is held only during the walk, so the node is used after it is
// released.
TBaseModelTreeNode* NodeByPath(TAbstractTreeModel* Model, const QString& Path, const QString& Ref) {
  TModelLock Guard(Model);
  TBaseModelTreeNode* Node = Model->GetRoot();
  for (const QString& Name : Path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
    Node = ChildNamed(Node, Name);
    if (!Node) Fail(QStringLiteral("no such node: ") + Ref);
  }
  return Node;
}

// A kind name is matched ignoring case and its position in the list is cast to the type: "OU"
// gives 2. Other text goes through ToInt, so "3" or "0x3" also work.
TNetEntryType KindRef(const QString& Text) {
  static const QStringList Names{QStringLiteral("network"), QStringLiteral("group"), QStringLiteral("ou"),
                                 QStringLiteral("machine")};
  const qsizetype At = Names.indexOf(Text.toLower());
  if (At >= 0) return static_cast<TNetEntryType>(At);
  return static_cast<TNetEntryType>(ToInt(Text));
}

// "-" for none.
TAbstractNetEntry* ParentRef(const QString& Ref) { return Ref == QLatin1String("-") ? nullptr : EntryRef(Ref); }

// Every reference is resolved before the caller acts, so one bad reference fails the line before
// any entry is changed.
QList<TAbstractNetEntry*> EntryRefs(const QStringList& Refs) {
  QList<TAbstractNetEntry*> Entries;
  for (const QString& Ref : Refs) Entries << EntryRef(Ref);
  return Entries;
}

// ID, parent ID, type and links count print as numbers and text fields quoted; machines add the IP
// as a number and the MAC quoted, and the display name comes last.
QString EntryText(TAbstractNetEntry* Entry) {
  QString Text = QStringLiteral("entry %1 parent=%2 type=%3 name=%4 dns=%5 guid=%6 user=%7 links=%8")
                     .arg(Entry->GetID())
                     .arg(Entry->GetParentID())
                     .arg(Entry->GetEntryType())
                     .arg(Quote(Entry->GetName()), Quote(Entry->GetDNSName()), Quote(Entry->GetObjectGUID()),
                          Quote(Entry->GetStoredUserName()))
                     .arg(Entry->GetLinksCount());
  if (auto* Machine = dynamic_cast<TMachineNetEntry*>(Entry))
    Text += QStringLiteral(" ip=%1 mac=%2").arg(Machine->GetIPAddress()).arg(Quote(Machine->GetMACAddress()));
  return Text + QStringLiteral(" display=") + Quote(Entry->GetDisplayName());
}

// Prints "WHAT ID", or "WHAT none" when the lookup returned null, e.g. "entry none" for a find
// with no match.
void PrintEntry(const char* What, TAbstractNetEntry* Entry) {
  Print(QStringLiteral("%1 %2").arg(QLatin1String(What), Entry ? QString::number(Entry->GetID()) : QStringLiteral("none")));
}

// P[0] to P[2] exist because RunLine checks the positional count against the line's minimum of 3.
// Bare "update" and "move" also count as positional, but HasOption finds them anywhere. ModelOnly
// adds through the entries model itself, otherwise through the network manager; the two calls take
// their arguments in different orders.
TAbstractNetEntry* AddFromArgs(const QStringList& Args, bool ModelOnly) {
  const QStringList P = Positional(Args);
  const TNetEntryType Kind = KindRef(P[0]);
  TAbstractNetEntry* Parent = ParentRef(P[2]);
  const QString DNS = Option(Args, QStringLiteral("dns")), GUID = Option(Args, QStringLiteral("guid"));
  const bool Update = HasOption(Args, QStringLiteral("update")), Move = HasOption(Args, QStringLiteral("move"));
  if (ModelOnly)
    return Network()->GetEntriesModel()->FindOrAddEntry(P[1], Parent, Kind, DNS, GUID, Update, Move);
  return Network()->AddEntry(P[1], Parent, Update, Move, Kind, DNS, GUID);
}

// Fails when the reference names an entry that is not a machine.
TMachineNetEntry* MachineRef(const QString& Ref) {
  auto* Machine = dynamic_cast<TMachineNetEntry*>(EntryRef(Ref));
  if (!Machine) Fail(QStringLiteral("not a machine: ") + Ref);
  return Machine;
}

// Constructed during static initialization, which registers these verbs in the shared table; a
// verb also defined in another table aborts the program.
const TProbeLines InventoryLines({
    {"add", "KIND NAME PARENT|- [dns=X] [guid=X] [update] [move]", 3, TRunOn::Main,
     [](const QStringList& Args) { PrintEntry("entry", AddFromArgs(Args, false)); }},
    {"model-add", "KIND NAME PARENT|- [dns=X] [guid=X] [update] [move]", 3, TRunOn::Main,
     [](const QStringList& Args) { PrintEntry("entry", AddFromArgs(Args, true)); }},
    {"find", "KIND NAME PARENT|- [guid=X]", 3, TRunOn::Main,
     [](const QStringList& Args) {
       const QStringList P = Positional(Args);
       PrintEntry("entry", Network()->FindEntry(ParentRef(P[2]), KindRef(P[0]), Option(Args, QStringLiteral("guid")), P[1]));
     }},
    {"show", "ENTRY", 1, TRunOn::Main, [](const QStringList& Args) { Print(EntryText(EntryRef(Args[0]))); }},
    {"machine", "ENTRY [ip=A.B.C.D|unknown] [mac=X]", 1, TRunOn::Main,
     [](const QStringList& Args) {
       TMachineNetEntry* Machine = MachineRef(Args[0]);
       if (HasOption(Args, QStringLiteral("ip"))) {
         const QString Text = Option(Args, QStringLiteral("ip"));
         // "unknown" keeps the initial value; any other text must parse as an address or the line
         // fails before either field is changed.
         DWORD Address = 0xFFFFFFFF;
         if (Text != QLatin1String("unknown") && !StrToIP(Text, Address)) Fail(QStringLiteral("not an address: ") + Text);
         Machine->SetIPAddress(static_cast<std::int32_t>(Address));
       }
       if (HasOption(Args, QStringLiteral("mac"))) Machine->SetMACAddress(Option(Args, QStringLiteral("mac")));
     }},
    {"resolve", "MACHINE", 1, TRunOn::Main,
     [](const QStringList& Args) {
       TMachineNetEntry* Machine = MachineRef(Args[0]);
       // Prints the call's return code and the address the machine holds after it.
       const DWORD Code = Machine->ResolveIPAddress();
       Print(QStringLiteral("resolve %1 %2").arg(Code).arg(Machine->GetIPAddress()));
     }},
    {"rename", "ENTRY|LINK NAME", 2, TRunOn::Main,
     [](const QStringList& Args) {
       // A ':' or a '#' past the first character marks a link reference: "cg:Folder" and "mt#5"
       // rename links, while "#5" and "Net/A" rename entries.
       if (Args[0].contains(QLatin1Char(':')) || (Args[0].contains(QLatin1Char('#')) && !Args[0].startsWith(QLatin1Char('#'))))
         LinkRef(Args[0])->SetName(Args[1]);
       else
         EntryRef(Args[0])->SetName(Args[1]);
     }},
    // ROUNDS renames of every entry, "R<round>-<id>", on this thread.
    {"renames", "ROUNDS ENTRY...", 2, TRunOn::Worker,
     [](const QStringList& Args) {
       // References are resolved once before the loop; round 1 for entry 7 sets "R1-7". Runs on
       // the reader thread, so it can overlap work on the main thread.
       const QList<TAbstractNetEntry*> Entries = EntryRefs(Args.mid(1));
       for (int Round = 0, Rounds = ToInt(Args[0]); Round < Rounds; ++Round)
         for (TAbstractNetEntry* Entry : Entries) Entry->SetName(QStringLiteral("R%1-%2").arg(Round).arg(Entry->GetID()));
     }},
    {"folder", "PARENT-LINK NAME", 2, TRunOn::Main,
     [](const QStringList& Args) {
       // "cg" or "cg:" gives a null parent from LinkRef, so the folder goes at the top of the
       // view.
       TLinkTreeNode* Link = Network()->AddCustomGroupingLink(LinkRef(Args[0]), nullptr, Args[1]);
       Print(QStringLiteral("link %1").arg(Link->GetID()));
     }},
    {"link", "PARENT-LINK ENTRY...", 2, TRunOn::Main,
     [](const QStringList& Args) {
       const QStringList P = Positional(Args);
       TLinkTreeNode* Parent = LinkRef(P[0]);
       // The view is the text before the first ':' or '#': "q3#12" gives "q3".
       const QString View = P[0].section(QRegularExpression(QStringLiteral("[:#]")), 0, 0);
       const QList<TAbstractNetEntry*> Entries = EntryRefs(P.mid(1));
       // cg and other views link under Parent; mt ignores Parent and ensures each entry's browser
       // link.
       if (View == QLatin1String("cg"))
         Network()->AddCustomGroupingLinks(Parent, Entries);
       else if (View == QLatin1String("mt"))
         for (TAbstractNetEntry* Entry : Entries) Network()->EnsureBrowserLink(Entry);
       else
         Network()->AddLinks(ViewRef(View), Parent, Entries);
       QStringList Ids;
       TLinksNetworkModel* Model = ViewRef(View);
       // Only entries that now have a link directly under Parent are reported, so the list can be
       // shorter than the entries given.
       for (TAbstractNetEntry* Entry : Entries)
         if (TLinkTreeNode* Link = Model->FindLinkUnder(Parent, Entry, QString())) Ids << QString::number(Link->GetID());
       Print(QStringLiteral("links ") + Ids.join(QLatin1Char(' ')));
     }},
    {"queue", "TASK ENTRY...", 2, TRunOn::Main,
     [](const QStringList& Args) { Network()->AddMachinesToMachineQueue(ToInt(Args[0]), EntryRefs(Args.mid(1))); }},
    {"find-queue", "TASK", 1, TRunOn::Main,
     [](const QStringList& Args) {
       TMachineQueueNetworkModel* Queue = Network()->FindMachineQueue(ToInt(Args[0]));
       // Prints "queue N none" when no queue has that task number; this lookup does not create
       // one, unlike a "qN" view reference.
       Print(Queue ? QStringLiteral("queue %1 view=%2").arg(Args[0]).arg(Queue->GetLinkView())
                   : QStringLiteral("queue %1 none").arg(Args[0]));
     }},
    {"queue-entries", "TASK", 1, TRunOn::Worker,
     [](const QStringList& Args) {
       QList<TAbstractNetEntry*> List;
       const int Count = Network()->GetMachineQueueEntries(ToInt(Args[0]), List);
       QStringList Ids;
       for (TAbstractNetEntry* Entry : List) Ids << QString::number(Entry->GetID());
       // trimmed drops the trailing space for an empty list, giving "entries 0".
       Print(QStringLiteral("entries %1 %2").arg(Count).arg(Ids.join(QLatin1Char(' '))).trimmed());
     }},
    {"delete-queue", "TASK", 1, TRunOn::Main,
     [](const QStringList& Args) { Network()->DeleteMachineQueue(ToInt(Args[0])); }},
    {"delete-links", "LINK...", 1, TRunOn::Main,
     [](const QStringList& Args) {
       QList<TBaseModelTreeNode*> Links;
       for (const QString& Ref : Args) Links << LinkRef(Ref);
       Network()->DeleteEntries(Links);
     }},
    {"delete-entries", "ENTRY...", 1, TRunOn::Main,
     [](const QStringList& Args) {
       QList<TBaseModelTreeNode*> Entries;
       for (const QString& Ref : Args) Entries << EntryRef(Ref);
       Network()->DeleteEntries(Entries);
     }},
    {"used-nodes", "", 0, TRunOn::Worker,
     [](const QStringList&) {
       TMachineQueuesController* Queues = Network()->GetMachineQueues();
       // Refreshed first so the list reflects the current queues; the IDs are copied while locked
       // and the lock is released before printing.
       Queues->RefreshUsedNodes();
       QStringList Ids;
       for (int ID : Queues->LockUsedNodes()) Ids << QString::number(ID);
       Queues->UnlockUsedNodes();
       Print(QStringLiteral("used ") + Ids.join(QLatin1Char(' ')));
     }},
    {"credentials", "ENTRY USER PASSWORD", 3, TRunOn::Main,
     [](const QStringList& Args) { EntryRef(Args[0])->SetCredentials(Args[1], Args[2]); }},
    {"session-credentials", "ENTRY USER PASSWORD", 3, TRunOn::Main,
     [](const QStringList& Args) { EntryRef(Args[0])->SetSessionCredentials(Args[1], Args[2]); }},
    {"clear-credentials", "ENTRY", 1, TRunOn::Main, [](const QStringList& Args) { EntryRef(Args[0])->ClearCredentials(); }},
    {"credentials-command", "ENTRY USER PASSWORD", 3, TRunOn::Worker,
     [](const QStringList& Args) {
       // Runs through the operations manager on the reader thread, naming the entry by its ID.
       TOperationsManager::Instance()->ExecuteOperation(
           new TSetCredentialsCommand(EntryRef(Args[0])->GetID(), Args[1], Args[2]), true);
     }},
    {"find-credentials", "ENTRY", 1, TRunOn::Main,
     [](const QStringList& Args) {
       QString User, Password;
       // Prints the found user and password quoted, or "credentials none".
       if (FindAlternateCredentials(EntryRef(Args[0]), User, Password))
         Print(QStringLiteral("credentials %1 %2").arg(Quote(User), Quote(Password)));
       else
         Print(QStringLiteral("credentials none"));
     }},
    // Waits for the clients' answers on this thread, as an enumeration
    // command would.
    // With lock-after=MS another thread takes the server-object lock that
    // long after the question went out and tells whether the question was
    // still open when it got the lock.
    {"ask-credentials", "ENTRY [USER] [lock-after=MS]", 1, TRunOn::Worker,
     [](const QStringList& Args) {
       const QStringList P = Positional(Args);
       TAbstractNetEntry* Entry = EntryRef(P[0]);
       // User starts as the optional second argument, empty when it is absent.
       QString Qualified, User = P.value(1), Password;
       // True while AskAlternateCredentials runs; the locker thread reads it under the
       // server-object lock, so "while-asking" means the lock was granted before the question
       // closed.
       std::atomic<bool> Open{true};
       std::thread Locker;
       if (HasOption(Args, QStringLiteral("lock-after")))
         Locker = std::thread([&, Delay = ToInt(Option(Args, QStringLiteral("lock-after")))] {
           std::this_thread::sleep_for(std::chrono::milliseconds(Delay));
           App()->LockServerObject();
           const bool WhileOpen = Open;
           App()->UnlockServerObject();
           Print(QStringLiteral("lock %1").arg(WhileOpen ? QStringLiteral("while-asking") : QStringLiteral("after-asking")));
         });
       const bool Asked = AskAlternateCredentials(Entry, Qualified, User, Password);
       Open = false;
       // Joined before the "asked" line, so a "lock" line is always printed first.
       if (Locker.joinable()) Locker.join();
       if (Asked)
         Print(QStringLiteral("asked %1 %2 %3").arg(Quote(Qualified), Quote(User), Quote(Password)));
       else
         Print(QStringLiteral("asked none"));
     }},
    {"wait-operations", "", 0, TRunOn::Worker,
     [](const QStringList&) {
       while (TOperationsManager::Instance()->IsBusy()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
     }},
});

}  // namespace

// "#N" looks up by ID; any other text is a path of names from the entries model's root, e.g.
// "Net/Group/PC1". A path that resolves to the root itself, such as "" or "/", names no entry and
// fails.
TAbstractNetEntry* EntryRef(const QString& Ref) {
  TEntriesNetworkModel* Model = Network()->GetEntriesModel();
  if (Ref.startsWith(QLatin1Char('#'))) {
    TAbstractNetEntry* Entry = Model->FindEntryByID(ToInt(Ref.mid(1)));
    if (!Entry) Fail(QStringLiteral("no such entry: ") + Ref);
    return Entry;
  }
  TBaseModelTreeNode* Node = NodeByPath(Model, Ref, Ref);
  if (Node == Model->GetRoot()) Fail(QStringLiteral("no such entry: ") + Ref);
  return static_cast<TAbstractNetEntry*>(Node);
}

// "mt" and "cg" name the two link trees; "qN" names the machine queue of task N, created when it
// does not exist yet. Anything else fails, and Fail throws, so no value is returned there.
TLinksNetworkModel* ViewRef(const QString& View) {
  if (View == QLatin1String("mt")) return Network()->GetMachineTreeModel();
  if (View == QLatin1String("cg")) return Network()->GetCustomGroupingModel();
  if (View.startsWith(QLatin1Char('q'))) return Network()->GetMachineQueues()->GetOrCreateQueue(ToInt(View.mid(1)));
  Fail(QStringLiteral("no such view: ") + View);
}

// Two forms: "VIEW#ID" finds a link by ID, "VIEW:PATH" walks names in the view. A '#' at position
// 0 is not a link reference, and any later '#' wins over a ':', so path names cannot contain '#'.
TLinkTreeNode* LinkRef(const QString& Ref) {
  const qsizetype Hash = Ref.indexOf(QLatin1Char('#')), Colon = Ref.indexOf(QLatin1Char(':'));
  if (Hash > 0) {
    TLinkTreeNode* Link = ViewRef(Ref.left(Hash))->FindLinkByID(ToInt(Ref.mid(Hash + 1)));
    if (!Link) Fail(QStringLiteral("no such link: ") + Ref);
    return Link;
  }
  // Without either separator, and for a path ending at the view's root such as "cg:", null is
  // returned and callers take it as the top level.
  if (Colon < 0) return nullptr;
  TLinksNetworkModel* Model = ViewRef(Ref.left(Colon));
  TBaseModelTreeNode* Node = NodeByPath(Model, Ref.mid(Colon + 1), Ref);
  return Node == Model->GetRoot() ? nullptr : static_cast<TLinkTreeNode*>(Node);
}

}  // namespace probe

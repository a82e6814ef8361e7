// The probe's remote-operation lines: the agent's install, one command to
// it, its clean-up, run-now actions, their abort and MAC retrieval, each
// over inventory machines and run by the operations manager until it is
// idle. The log rows the run wrote follow as "logrow ID|PARENT|TYPE|
// OPERATION|MESSAGE" (line breaks inside a message shown as \n and \r).
#include <QSqlRecord>

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include "Exception_Unit.h"
#include "InventoryProbe.h"
#include "StringUtils_Unit.h"
#include "TBaseMachineCommand_Unit.h"
#include "TCleanUpCommand_Unit.h"
#include "TDusklaneServerApplication_Unit.h"
#include "TEntriesNetworkModel_Unit.h"
#include "TGetMacAddressCommands_Unit.h"
#include "TNetworkManager_Unit.h"
#include "TOperationsManager_Unit.h"
#include "TOwnedMachinesCommands_Unit.h"
#include "TServerDatabaseManager_Unit.h"
#include "TShutdownCommandFactory_Unit.h"
#include "TWendralController_Unit.h"
#include "TaskParams_Unit.h"
#include "db/DBEngine.h"

namespace probe {

namespace {

// --- machines by name ---

void CollectMachines(TAbstractNetEntry* Entry, const QString& Name, QList<TAbstractNetEntry*>& Found) {
  // Walks the whole tree below Entry depth first and collects every machine whose name equals Name
  // without regard to case. The walk goes on below each child even when that child matched, so a
  // second machine of the same name deeper down is still found. Children are cast to
  // TAbstractNetEntry without a check.
  for (TBaseTreeNode* Child : Entry->GetChildren()) {
    auto* ChildEntry = static_cast<TAbstractNetEntry*>(Child);
    if (ChildEntry->GetEntryType() == netEntryMachine && ChildEntry->GetName().compare(Name, Qt::CaseInsensitive) == 0)
      Found << ChildEntry;
    CollectMachines(ChildEntry, Name, Found);
  }
}

// An entry by "#ID" or path, or the one machine of the inventory of that name.
TAbstractNetEntry* MachineByName(const QString& Ref) {
  // A leading "#" or any "/" hands the text to EntryRef, so "#12" and "Network/CORP/PC12" resolve
  // as EntryRef resolves them. A bare name such as "pc12" is searched for in the whole inventory.
  if (Ref.startsWith(QLatin1Char('#')) || Ref.contains(QLatin1Char('/'))) return EntryRef(Ref);
  TEntriesNetworkModel* Model = Network()->GetEntriesModel();
  QList<TAbstractNetEntry*> Found;
  // The model stays locked for the whole walk. The catch unlocks it and rethrows, so an exception
  // inside the walk does not leave it locked. Fail is called only after the unlock.
  Model->Lock();
  try {
    CollectMachines(Model->GetRootEntry(), Ref, Found);
  } catch (...) {
    Model->Unlock();
    throw;
  }
  Model->Unlock();
  // No match and more than one match both fail. For example, two machines named PC12 in different
  // groups make the line fail, and the caller must give a path.
  if (Found.isEmpty()) Fail(QStringLiteral("no machine named ") + Ref);
  if (Found.size() > 1) Fail(QStringLiteral("more than one machine named %1: give its path").arg(Ref));
  return Found.first();
}

// Names are resolved in order, so the first name that cannot be resolved ends the line before any
// command is built or run.
QList<TAbstractNetEntry*> Machines(const QStringList& Names) {
  QList<TAbstractNetEntry*> Entries;
  for (const QString& Name : Names) Entries << MachineByName(Name);
  return Entries;
}

// --- running and the log ---

db::TDBDatabase& SystemDatabase() { return Databases()->GetSystemDatabase()->Database(); }

// MAX(id) is NULL on an empty log and then gives 0, so every row written later counts as new.
int LastLogID() {
  const auto Rows = SystemDatabase().Select(QStringLiteral("SELECT MAX(id) FROM application_log"));
  return Rows.empty() || Rows.front().value(0).isNull() ? 0 : Rows.front().value(0).toInt();
}

// Makes each log row fit on one output line: a message "a", line feed, "b" prints as the five
// characters a\nb.
QString Visible(QString Text) {
  return Text.replace(QLatin1Char('\n'), QStringLiteral("\\n")).replace(QLatin1Char('\r'), QStringLiteral("\\r"));
}

// Hands Command to the operations manager, waits until it is idle and
// prints the log rows written meanwhile.
void RunAndPrintLog(TAbstractCommand* Command) {
  // Command belongs to this function until ExecuteOperation takes it. Fail does not return, so
  // each early failure deletes the command first.
  TOperationsManager* Operations = TOperationsManager::Instance();
  if (!Operations) {
    delete Command;
    Fail(QStringLiteral("no operations manager"));
  }
  if (!Databases()->GetSystemDatabase() || !Databases()->GetSystemDatabase()->IsOpen()) {
    delete Command;
    Fail(QStringLiteral("the system database is not open"));
  }
  // Before is read before the run starts. Every row with a larger id that exists once the manager
  // is idle gets printed, whoever wrote it.
  const int Before = LastLogID();
  Operations->ExecuteOperation(Command, true);
  while (Operations->IsBusy()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Prints one "logrow" line per row, in id order. ID, parent and type print as integers, and a
  // NULL parent_id prints as 0. The operation and message are passed through Visible.
  for (const QSqlRecord& Row :
       SystemDatabase().Select(QStringLiteral("SELECT id, parent_id, message_type, operation, message FROM application_log "
                                              "WHERE id > %1 ORDER BY id")
                                   .arg(Before)))
    Print(QStringLiteral("logrow %1|%2|%3|%4|%5")
              .arg(Row.value(0).toInt())
              .arg(Row.value(1).toInt())
              .arg(Row.value(2).toInt())
              .arg(Visible(Row.value(3).toString()), Visible(Row.value(4).toString())));
}

// Creates the shutdown command factory on first use. Later calls return the same provider.
IShutdownCommandProvider* Factory() {
  if (!ShutdownCommandProvider()) CreateShutdownCommandFactory();
  return ShutdownCommandProvider();
}

// --- the chains of the lines ---

// The service chain and "Install Service".
class TProbeInstallChain : public TBaseServiceCommand {
 public:
  // Adds "Install Service" after the steps of the base service chain; it runs only if the steps
  // before it succeeded. Install stays reachable so that TProbeSendChain can pass it on as the
  // controller provider.
  explicit TProbeInstallChain(IRemoteMachine* Machine) : TBaseServiceCommand(Machine) {
    Install = new TInstallShutdownSRVCommand(ConnectionProvider);
    AddCommand(Install, rcAfterSuccess);
  }
  TInstallShutdownSRVCommand* Install;
};

class TProbeInstallMaster : public TNetworkMachinesBaseMasterCommand {
 public:
  TProbeInstallMaster() : TNetworkMachinesBaseMasterCommand(QStringLiteral("Install")) {}
  // Each machine of the master gets its own install chain.
  TAbstractCommand* CreateMachineCommand(IRemoteMachine* Machine) override { return new TProbeInstallChain(Machine); }
};

// A DWORD in decimal, strings joined by "|", "-" for none.
QString ResultText(const TResultObj* Data) {
  // No result data prints "-". For REG_DWORD, the first 4 bytes are read in host byte order, so
  // the bytes 2A 00 00 00 give "42" on a little-endian host.
  if (!Data) return QStringLiteral("-");
  if (Data->ValueType == REG_DWORD && Data->Data.size() >= 4) {
    DWORD Value = 0;
    std::memcpy(&Value, Data->Data.constData(), 4);
    return QString::number(Value);
  }
  if (Data->ValueType == REG_MULTI_SZ) {
    QStringList Strings;
    Data->AsStrings(Strings);
    return Strings.join(QLatin1Char('|'));
  }
  if (Data->ValueType == REG_SZ || Data->ValueType == REG_EXPAND_SZ) {
    // The bytes are read as UTF-16, and an odd last byte is dropped. The text is cut at its first
    // NUL, so "abc" followed by NULs gives "abc".
    QString Text = QString::fromUtf16(reinterpret_cast<const char16_t*>(Data->Data.constData()), Data->Data.size() / 2);
    return Text.left(Text.indexOf(QChar(0)) < 0 ? Text.size() : Text.indexOf(QChar(0)));
  }
  // Any other type prints its bytes in lower-case hex, for example 01 FF gives "01ff". When Size
  // is 0 it prints "-".
  return Data->Size ? QString::fromLatin1(Data->Data.toHex()) : QStringLiteral("-");
}

// Sends one command to the agent and prints its answer.
class TProbeSendStep : public TAbstractCommand {
 public:
  TProbeSendStep(IRemoteMachine* Machine, IRemoteConnectionDataProvider* Connection, IWendralControllerProvider* Controller,
                 DWORD Code, DWORD Type, QStringList Parameters)
      : TAbstractCommand(QStringLiteral("Send Command")),
        Machine(Machine),
        Connection(Connection->GetConnection()),
        Controller(Controller->GetController()),
        Code(Code),
        Type(Type),
        Parameters(std::move(Parameters)) {}
  bool UsesLimitedExecuter() override { return true; }
  TCMDResult* DoExecute() override {
    // An empty parameter list goes to the controller as nullptr rather than as an empty list.
    std::unique_ptr<TWendralResult> Answer = Controller->ExecuteCommand(
        Connection, Parameters.isEmpty() ? nullptr : &Parameters, Type, Code);
    // The result code prints as 8 upper-case hex digits after a lower-case "0x", for example 5
    // gives 0x00000005. All fields are separated by tabs.
    Print(QStringLiteral("result\t%1\t%2\t0x%3\t%4\t%5")
              .arg(Machine->GetName())
              .arg(Answer->Severity)
              .arg(QStringLiteral("%1").arg(Answer->ResultCode, 8, 16, QLatin1Char('0')).toUpper())
              .arg(Visible(Answer->ErrorMessage), ResultText(Answer->ResultData.get())));
    // The step reports success whatever the agent answered, so the agent's verdict shows only in
    // the printed severity and code.
    return CmdResultSuccess;
  }

 private:
  IRemoteMachine* Machine;
  TRemoteConnection* Connection;
  TWendralController* Controller;
  DWORD Code, Type;
  QStringList Parameters;
};

class TProbeSendChain : public TProbeInstallChain {
 public:
  TProbeSendChain(IRemoteMachine* Machine, DWORD Code, DWORD Type, const QStringList& Parameters)
      : TProbeInstallChain(Machine) {
    // The send step comes after the install and runs only if the install succeeded. It takes its
    // connection from the chain's ConnectionProvider and its controller from the Install command.
    AddCommand(new TProbeSendStep(Machine, ConnectionProvider, Install, Code, Type, Parameters), rcAfterSuccess);
  }
};

class TProbeSendMaster : public TNetworkMachinesBaseMasterCommand {
 public:
  TProbeSendMaster(DWORD Code, DWORD Type, QStringList Parameters)
      : TNetworkMachinesBaseMasterCommand(QStringLiteral("Send Command")),
        Code(Code),
        Type(Type),
        Parameters(std::move(Parameters)) {}
  // Every machine gets its own chain with the same code, type and parameters.
  TAbstractCommand* CreateMachineCommand(IRemoteMachine* Machine) override {
    return new TProbeSendChain(Machine, Code, Type, Parameters);
  }

 private:
  DWORD Code, Type;
  QStringList Parameters;
};

// --- run-now records ---

std::int32_t ActionRef(const QString& Text) {
  // Action names from 0 to atSendMessage are tried first, compared without regard to case. Any
  // other text is read as a number by ToInt.
  for (std::int32_t Type = 0; Type <= atSendMessage; ++Type)
    if (QString::fromUtf16(ActionTypeNames[Type]).compare(Text, Qt::CaseInsensitive) == 0) return Type;
  return ToInt(Text);
}

// Only "0" and "false" (in any case) are false, so "no" and an empty value both count as true.
bool Flag(const QString& Value) { return Value != QLatin1String("0") && Value.compare(QLatin1String("false"), Qt::CaseInsensitive) != 0; }

// Fills the record's fields from FIELD=VALUE options; an unknown field fails.
void FillRecord(TBaseTaskParams* Record, const QStringList& Args) {
  // Arguments without "=" are positional and are skipped. The split is at the first "=", so
  // Message=a=b sets the message to "a=b".
  for (const QString& Arg : Args) {
    const qsizetype At = Arg.indexOf(QLatin1Char('='));
    if (At < 0) continue;
    const QString Field = Arg.left(At), Value = Arg.mid(At + 1);
    bool Known = true;
    // Only shutdown and send-message records have fields. For any other record, every name=value
    // option fails.
    if (auto* Shutdown = dynamic_cast<TShutdownParams*>(Record)) {
      if (Field == QLatin1String("EnableTimeout")) Shutdown->EnableTimeout = Flag(Value);
      else if (Field == QLatin1String("TimeOut")) Shutdown->TimeOut = ToInt(Value);
      else if (Field == QLatin1String("ShowDialog")) Shutdown->ShowDialog = Flag(Value);
      else if (Field == QLatin1String("AllowCancel")) Shutdown->AllowCancel = Flag(Value);
      else if (Field == QLatin1String("ShowMessage")) Shutdown->ShowMessage = Flag(Value);
      else if (Field == QLatin1String("Message")) Shutdown->Message = Value;
      else if (Field == QLatin1String("ForceOperation")) Shutdown->ForceOperation = Flag(Value);
      else Known = false;
    } else if (auto* Message = dynamic_cast<TSendMessageParams*>(Record)) {
      if (Field == QLatin1String("Sender")) Message->Sender = Value;
      else if (Field == QLatin1String("Message")) Message->Message = Value;
      else if (Field == QLatin1String("AutoClose")) Message->AutoClose = Flag(Value);
      else if (Field == QLatin1String("AutoCloseTimeout")) Message->AutoCloseTimeout = ToInt(Value);
      else Known = false;
    } else {
      Known = false;
    }
    // The first unknown field ends the line. Fields set before it are lost with the record.
    if (!Known) Fail(QStringLiteral("no such field: ") + Field);
  }
}

// The table is registered when the program starts. All of its lines run on the worker thread,
// because RunAndPrintLog blocks while it waits.
const TProbeLines RemoteLines({
    {"install", "MACHINE...", 1, TRunOn::Worker,
     [](const QStringList& Args) {
       RunAndPrintLog(new TOwnedMachinesMaster<TProbeInstallMaster>(Machines(Positional(Args))));
     }},
    {"send", "MACHINE CODE TYPE [PARAMETER...]", 3, TRunOn::Worker,
     [](const QStringList& Args) {
       // The machine, code and type are taken from Args as given. Everything from the fourth
       // argument on is sent as parameters.
       const DWORD Code = static_cast<DWORD>(ToInt(Args[1])), Type = static_cast<DWORD>(ToInt(Args[2]));
       RunAndPrintLog(new TOwnedMachinesMaster<TProbeSendMaster>(Machines({Args[0]}), Code, Type, Args.mid(3)));
     }},
    {"cleanup", "MACHINE...", 0, TRunOn::Worker,
     [](const QStringList& Args) {
       // With no machine named, the master gets an empty list.
       RunAndPrintLog(new TOwnedMachinesMaster<TNetworkMachinesCleanUpMasterCommand>(Machines(Positional(Args))));
     }},
    {"run", "ACTION [FIELD=VALUE...] MACHINE...", 1, TRunOn::Worker,
     [](const QStringList& Args) {
       // The first positional argument is the action and the rest are machines. MinArgs of 1
       // guarantees that P[0] exists.
       const QStringList P = Positional(Args);
       const std::int32_t Type = ActionRef(P[0]);
       const QList<TAbstractNetEntry*> Entries = Machines(P.mid(1));
       // The record is filled before the master is made from it. The unique_ptr keeps the record
       // alive until the end of the line.
       std::unique_ptr<TBaseTaskParams> Record = CreateTaskParams(Type);
       FillRecord(Record.get(), Args);
       // Only a valid type takes its caption from the names table. Any other number gives an empty
       // caption.
       const QString Caption = IsValidActionType(Type) ? QString::fromUtf16(ActionTypeNames[Type]) : QString();
       std::unique_ptr<TBaseActionMasterCommand> Master(
           Factory()->CreateMasterCommand(Caption, Type, TActionParamsSource(Record.get()), CreateGUIDString()));
       SetActionMachines(Master.get(), Entries, true);
       // release hands the master to RunAndPrintLog, which deletes it if it fails early.
       RunAndPrintLog(Master.release());
     }},
    {"abort", "MACHINE...", 0, TRunOn::Worker,
     [](const QStringList& Args) {
       const QList<TAbstractNetEntry*> Entries = Machines(Positional(Args));
       std::unique_ptr<TBaseActionMasterCommand> Master(
           Factory()->CreateMasterCommand(QStringLiteral("Abort"), atAbort, TActionParamsSource(), QString()));
       SetActionMachines(Master.get(), Entries, true);
       RunAndPrintLog(Master.release());
     }},
    {"mac", "MACHINE...", 0, TRunOn::Worker,
     [](const QStringList& Args) {
       const QList<TAbstractNetEntry*> Entries = Machines(Positional(Args));
       // After the run, each entry's MAC address is read back from the inventory. An entry that is
       // not a TMachineNetEntry, or has no address, prints "-".
       RunAndPrintLog(new TOwnedMachinesMaster<TCollectMachinesDataMasterCommand>(
           Entries, QStringLiteral("Retrieve MAC Address")));
       for (TAbstractNetEntry* Entry : Entries) {
         auto* Machine = dynamic_cast<TMachineNetEntry*>(Entry);
         const QString Address = Machine ? Machine->GetMACAddress() : QString();
         Print(QStringLiteral("mac\t%1\t%2").arg(Entry->GetName(), Address.isEmpty() ? QStringLiteral("-") : Address));
       }
     }},
});

}  // namespace

}  // namespace probe

/*
 * Builds and runs the per-machine chain: resolve, ping, port-445 check with connection, then
 * service manager, each added with rcAfterSuccess to a composite named after the machine. The
 * composite's DoExecute runs the steps inside the CallScope Calls so their remote calls can be
 * cut, then rewrites the outcome when a call was cut or timed out, choosing between the steps' own
 * result, Cancel and an Error naming the silent machine. Connection chains disconnect in
 * BeforeFinish under the same scope. The master command makes one chain per machine and tallies
 * their results.
 */
#include "TBaseMachineCommand_Unit.h"

#include <QDateTime>

#include <netinet/in.h>

#include "Exception_Unit.h"
#include "IPUtils_Unit.h"
#include "NetworkUtils_Unit.h"
#include "StringUtils_Unit.h"
#include "TPreferencesManager_Unit.h"
#include "com/ComRuntime.h"
#include "win/Icmp.h"
#include "win/WinSock.h"

namespace {

const QString RemoteConnectionGroup = QStringLiteral("Remote Connection");
const QString AlternateCredentialsPage = QStringLiteral(
    "To configure credentials, switch to the Alternate Credentials page of Network View. There you can specify "
    "credentials for any item within the network.");

// The local wall-clock time as an OLE date.
double OleNow() {
  const QDateTime Now = QDateTime::currentDateTime();
  // Days since the OLE epoch 1899-12-30 plus the day fraction: 1900-01-01 at 12:00 gives 2 + 0.5 =
  // 2.5.
  return static_cast<double>(QDate(1899, 12, 30).daysTo(Now.date())) +
         static_cast<double>(Now.time().msecsSinceStartOfDay()) / 86400000.0;
}

// COM for the calling thread for one scope.
class TComScope {
 public:
  // An initialisation that fails, for instance on a thread already in another apartment, is not
  // undone.
  TComScope() : Initialized(CoInitializeEx(nullptr, COINIT_MULTITHREADED) == S_OK) {}
  ~TComScope() {
    if (Initialized) CoUninitialize();
  }

 private:
  bool Initialized;
};

// 0 when port 445 answers or refuses; 10060 when the connect times out; the
// error of starting Windows Sockets or of making the socket.
DWORD CheckPort445(DWORD Address) {
  WSADATA Data;
  // Windows Sockets 1.1 is requested; WSAStartup returns its error itself rather than through
  // WSAGetLastError.
  if (int Err = WSAStartup(MAKEWORD(1, 1), &Data)) return static_cast<DWORD>(Err);
  DWORD Err = 0;
  SOCKET Socket = WsSocket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (Socket == INVALID_SOCKET) {
    Err = static_cast<DWORD>(WSAGetLastError());
  } else {
    sockaddr_in Target{};
    Target.sin_family = AF_INET;
    Target.sin_port = htons(445);
    Target.sin_addr.s_addr = Address;
    // Only a timeout counts: a refused connect still shows the host answers, so every other
    // connect error leaves Err at 0.
    if (WsConnect(Socket, reinterpret_cast<const sockaddr*>(&Target), sizeof Target) != 0 &&
        static_cast<DWORD>(WSAGetLastError()) == WSAETIMEDOUT)
      Err = WSAETIMEDOUT;
    WsCloseSocket(Socket);
  }
  WSACleanup();
  return Err;
}

}  // namespace

// --- TBaseMachineCommand ---

TBaseMachineCommand::TBaseMachineCommand(const QString& Caption, IRemoteMachine* Machine)
    : TCompositeCommand(Caption),
      Machine(Machine),
      Calls([this](int QuietMs) { return QuietMs >= QuietLimitMs && (IsCanceled() || IsAbortRequested()); }) {
  // The Calls test above cuts a call only after at least QuietLimitMs (2000 ms) of silence and
  // only while the command is cancelled or aborted; a call quiet for 1500 ms is never cut.
  VisibleProgress = true;
  SetLogSuccess(true);
}

TBaseMachineCommand::TBaseMachineCommand(IRemoteMachine* Machine) : TBaseMachineCommand(Machine->GetName(), Machine) {}

void TBaseMachineCommand::BeforeFinish() {
  // Set only here, so CompletionTime stays 0 while the chain runs.
  CompletionTime = OleNow();
  TCompositeCommand::BeforeFinish();
}

TCMDResult* TBaseMachineCommand::DoExecute() {
  TCMDResult* Outcome;
  // Reset for each run, because a step sets it through ActionAnswered during this run.
  Answered = false;
  {
    // The scope is left before the outcome is read, so Canceled and TimedOut cover every call the
    // steps made.
    hostwire::CallScope::Enter Entered(Calls);
    Outcome = TCompositeCommand::DoExecute();
  }
  if (!Calls.Canceled() && !Calls.TimedOut()) return Outcome;
  // The step that failed because of it, the one whose result the chain gives.
  TAbstractCommand* Failed = nullptr;
  // The first step with an assigned Error is taken as the one the cut or silent call broke.
  for (TAbstractCommand* Child : SubCommands)
    if (Child->Result.Assigned && Child->Result.Code == crcError) {
      Failed = Child;
      break;
    }
  // A cut counts as a cancel only when the command really is cancelled or aborted.
  if (Calls.Canceled() && (IsCanceled() || IsAbortRequested())) {
    // The machine had answered its action: the cut call came after the
    // answer (the deletion of the command's record), and the answer stands.
    if (Answered) return Outcome;
    // A wait cut by the cancel or by an abort ends the machine as
    // cancelled, not failed.
    if (Failed) Failed->Result.Assign(*CmdResultCanceled);
    // The chain returns a different result, so Outcome is freed unless it is one of the shared
    // results.
    if (!IsSharedResult(Outcome)) delete Outcome;
    return CmdResultCanceled;
  }
  // A timeout that did not end in an Error leaves the outcome as it is.
  if (Outcome->Code != crcError) return Outcome;
  // The agent answered with an error and only the clean-up went silent: the
  // machine did answer, and its result is the agent's own words.
  if (Answered && Failed) {
    if (!IsSharedResult(Outcome)) delete Outcome;
    return CreateCmdResult(crcError, Failed->Result.Message);
  }
  // The machine's own result, which its run's results show, says so; the
  // step keeps its own words.
  QString Message = QStringLiteral("The '%1' Machine did not answer for %2 seconds.")
                        .arg(Machine->GetName())
                        .arg(hostwire::IdleTimeoutMs() / 1000);
  if (Failed) Message += u' ' + Failed->Result.Message;
  if (!IsSharedResult(Outcome)) delete Outcome;
  return CreateCmdResult(crcError, Message);
}

std::function<bool()> StepCancelTest(TAbstractCommand* Step) {
  auto* Chain = dynamic_cast<TBaseMachineCommand*>(Step->GetParent());
  // Chain is null when the parent is not a machine chain; the abort flag is read on every call of
  // the test, so an abort requested later still ends the wait.
  return [Step, Chain] { return Step->IsCanceled() || (Chain && Chain->IsAbortRequested()); };
}

// --- the steps ---

TResolveMachineIPCommand::TResolveMachineIPCommand(IRemoteMachine* Machine)
    : TAbstractCommand(QStringLiteral("Resolve IP Address")), Machine(Machine) {}

TCMDResult* TResolveMachineIPCommand::DoExecute() {
  SetProgress(QStringLiteral("Resolving machine IP Address..."), 15);
  QString StoreFailure;
  // With KeepsUnstoredAddress a refused store comes back in StoreFailure while Err reports only
  // the resolution, so the address is kept.
  DWORD Err = KeepsUnstoredAddress ? Machine->ResolveAndKeepIPAddress(StoreFailure) : Machine->ResolveIPAddress();
  if (Err != 0)
    return CreateCmdResultSysError(
        crcError, QStringLiteral("The '%1' Machine could not be resolved.").arg(Machine->GetName()), Err);
  // A non-empty StoreFailure turns the step into a Warning that quotes it.
  if (StoreFailure.isEmpty()) return CmdResultSuccess;
  return CreateCmdResult(crcWarning,
                         QStringLiteral("The IP Address of the '%1' Machine could not be saved in the inventory. %2")
                             .arg(Machine->GetName(), StoreFailure));
}

TPingCommand::TPingCommand(IRemoteMachine* Machine, std::int32_t Timeout)
    : TAbstractCommand(QStringLiteral("Ping")), Machine(Machine), Timeout(Timeout) {}

TCMDResult* TPingCommand::DoExecute() {
  TComScope Com;
  SetProgress(QStringLiteral("Pinging '%1' Machine...").arg(Machine->GetName()), 5);
  // Timeout is in milliseconds: 1500 unless the preferences give another value.
  if (PingHost(static_cast<DWORD>(Machine->GetIPAddress()), static_cast<DWORD>(Timeout))) return CmdResultSuccess;
  return CreateCmdResult(
      crcError,
      QStringLiteral("Could not ping the '%1' Machine using the following timeout: %2 ms.")
              .arg(Machine->GetDisplayName())
              .arg(Timeout) +
          u' ' +
          QStringLiteral("If the remote Machines' ping is not allowed in the current environment, disable the "
                         "'Ping Machines' option on the '%1' preference page.")
              .arg(QStringLiteral("Scan Settings")));
}

TRemoteConnectCommand::TRemoteConnectCommand(IRemoteMachine* Machine)
    : TAbstractCommand(QStringLiteral("Remote Connection")),
      Machine(Machine),
      Connection(std::make_unique<TRemoteConnection>(Machine)) {}

TCMDResult* TRemoteConnectCommand::DoExecute() {
  SetProgress(QStringLiteral("Checking remote connection..."), 15);
  const DWORD Address = static_cast<DWORD>(Machine->GetIPAddress());
  // Port 445 is probed before connecting, so a closed or filtered port yields the ports message
  // instead of a connection error.
  if (DWORD Err = CheckPort445(Address)) {
    QString Message = QStringLiteral("Could not connect to %1.").arg(Machine->GetDisplayName()) + u' ' +
                      SysErrorText(Err) + u' ' + QStringLiteral("Make sure all the required ports are open.");
    // The subnet note is added only for an address outside the local subnet, where firewall scope
    // rules are a likely cause.
    if (!IsLocalSubnetAddress(Address))
      Message += u' ' + QStringLiteral(
                            "Please note that the remote Machine belongs to a different subnet, so its scope of the "
                            "firewall inbound rules should allow connection from the local Machine.");
    return CreateCmdResult(crcError, Message);
  }
  // The cancel is checked between the probe and the connection, the slow part.
  if (IsCanceled()) return CmdResultCanceled;
  SetProgress(QStringLiteral("Connecting to the '%1'...").arg(Machine->GetName()), 30);
  DWORD Err = Connection->Connect();
  if (Err == 0) return CmdResultSuccess;
  return ConnectionErrorResult(Connection->UsesAlternateCredentials(), Err, Machine->GetDisplayName());
}

TConnectSRVManagerCommand::TConnectSRVManagerCommand(IRemoteConnectionDataProvider* ConnectionProvider)
    : TAbstractCommand(QStringLiteral("Connect to the remote Service Manager")),
      Connection(ConnectionProvider->GetConnection()) {}

TCMDResult* TConnectSRVManagerCommand::DoExecute() {
  SetProgress(QStringLiteral("Connecting..."), 15);
  // Opens the service manager over the connection the earlier connect step made, reached through
  // its provider.
  DWORD Err = Connection->OpenServiceManager();
  if (Err == 0) return CmdResultSuccess;
  return ConnectionErrorResult(
      Connection->UsesAlternateCredentials(), Err,
      QStringLiteral("the remote Service Manager on %1").arg(Connection->GetEntry()->GetDisplayName()));
}

TCMDResult* ConnectionErrorResult(bool UsesAlternateCredentials, DWORD Err, const QString& Target) {
  // Access denied gets a hint that depends on whether alternate credentials were in use; every
  // other error is reported with its system text.
  if (Err == ERROR_ACCESS_DENIED) {
    if (UsesAlternateCredentials)
      return CreateCmdResultSysErrorEx(
          crcError, QStringLiteral("Could not connect to %1 using %2 credentials.").arg(Target, QStringLiteral("specified")),
          QStringLiteral("Check if the Alternate Credentials are specified correctly. ") + AlternateCredentialsPage,
          ERROR_ACCESS_DENIED);
    return CreateCmdResultSysErrorEx(
        crcError, QStringLiteral("Could not connect to %1 using %2 credentials.").arg(Target, QStringLiteral("current user")),
        QStringLiteral("Consider using Alternate Credentials. ") + AlternateCredentialsPage, ERROR_ACCESS_DENIED);
  }
  return CreateCmdResultSysError(crcError, QStringLiteral("Could not connect to %1.").arg(Target), Err);
}

// --- the compositions ---

TBasePingMachineCommand::TBasePingMachineCommand(const QString& Caption, IRemoteMachine* Machine)
    : TBaseMachineCommand(Caption, Machine), ResolveStep(new TResolveMachineIPCommand(Machine)) {
  // Each step added with rcAfterSuccess runs only when the step before it did not fail.
  AddCommand(ResolveStep, rcAfterSuccess);
  bool EnablePing = true;
  // These defaults hold only without a preferences manager; otherwise the stored values are used
  // as given.
  std::int32_t Timeout = 1500;
  if (TPreferencesManager* Preferences = TPreferencesManager::GetInstance()) {
    EnablePing = Preferences->GetBooleanPreference(RemoteConnectionGroup, QStringLiteral("EnablePing"));
    Timeout = Preferences->GetIntegerPreference(RemoteConnectionGroup, QStringLiteral("PingTimeout"));
  }
  if (EnablePing) AddCommand(new TPingCommand(Machine, Timeout), rcAfterSuccess);
}

TBaseMachineConnectionCommand::TBaseMachineConnectionCommand(const QString& Caption, IRemoteMachine* Machine)
    : TBasePingMachineCommand(Caption, Machine) {
  auto* Connect = new TRemoteConnectCommand(Machine);
  // The cast goes through TAbstractCommand* to reach the provider interface; on failure the step
  // is deleted, as it was never handed to the composite.
  ConnectionProvider = dynamic_cast<IRemoteConnectionDataProvider*>(static_cast<TAbstractCommand*>(Connect));
  if (!ConnectionProvider) {
    delete Connect;
    throw Exception(QStringLiteral("Command does not support IRemoteConnectionDataProvider interface."));
  }
  AddCommand(Connect, rcAfterSuccess);
}

TBaseMachineConnectionCommand::TBaseMachineConnectionCommand(IRemoteMachine* Machine)
    : TBaseMachineConnectionCommand(Machine->GetName(), Machine) {}

void TBaseMachineConnectionCommand::BeforeFinish() {
  TBasePingMachineCommand::BeforeFinish();
  // On the chain's own thread: the impersonation ends where it began. A
  // machine that stopped answering is not waited for again.
  hostwire::CallScope::Enter Entered(Calls);
  ConnectionProvider->GetConnection()->Disconnect();
}

TBaseServiceCommand::TBaseServiceCommand(IRemoteMachine* Machine)
    : TBaseMachineConnectionCommand(Machine->GetName(), Machine) {
  // Given the same provider, the service manager step uses the connection the connect step opens.
  AddCommand(new TConnectSRVManagerCommand(ConnectionProvider), rcAfterSuccess);
}

// --- TNetworkMachinesBaseMasterCommand ---

TNetworkMachinesBaseMasterCommand::TNetworkMachinesBaseMasterCommand(const QString& Name)
    : TAbstractMasterCommand(Name) {}

void TNetworkMachinesBaseMasterCommand::SetMachines(const std::vector<IRemoteMachine*>& List) {
  Machines = List;
  // The count is kept apart so PrepareChildren and BeforeFinish can test it without the list.
  MachinesCount = static_cast<std::int32_t>(Machines.size());
}

TCMDResult* TNetworkMachinesBaseMasterCommand::PrepareChildren() {
  // No machines: a Warning with no children, and BeforeFinish then skips counting and AfterFinish.
  if (MachinesCount <= 0)
    return CreateCmdResult(crcWarning, QStringLiteral("There are no Machines to operate with. Task execution was skipped."));
  BeforeCreateChildren();
  for (IRemoteMachine* Entry : Machines) {
    // A non-machine entry throws, leaving the chains of the entries before it already added.
    if (Entry->GetEntryType() != netEntryMachine)
      throw Exception(QStringLiteral("NetTreeMasterCommand supports only Machine Net Entries"));
    AddSubCommand(CreateMachineCommand(Entry));
  }
  return CmdResultSuccess;
}

void TNetworkMachinesBaseMasterCommand::BeforeFinish() {
  TAbstractMasterCommand::BeforeFinish();
  // Counting runs only when PrepareChildren actually built children.
  if (MachinesCount > 0) {
    CountResults();
    AfterFinish();
  }
}

void TNetworkMachinesBaseMasterCommand::CountResults() {
  for (TAbstractCommand* Child : SubCommands) {
    // The counters are added to, not reset; the default branch counts crcError and any other code
    // as an error.
    switch (Child->GetResult()->Code) {
      case crcSuccess:
        break;
      case crcWarning:
        ++WarningsCount;
        break;
      case crcCanceled:
        ++CancelCount;
        break;
      default:
        ++ErrorsCount;
        break;
    }
  }
}

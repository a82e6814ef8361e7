/*
 * Builds, per machine, the command chain that finds a MAC address and stores it in the machine.
 * TCollectMachinesDataCommand resolves the IP, then adds the neighbour-cache step and a composite
 * for NetBIOS, the registry and WMI, only for the methods switched on in preferences. Each step is
 * linked with rcAfterError when a method before it is selected and with rcAfterSuccess otherwise.
 * Every method command shares TBaseGetMacAddressCommand::DoExecute, which calls the subclass's
 * RetrieveMAC and, on a zero code, stores the text through IMachineMACAddress. Preferences are
 * read when a chain is built, not when it runs.
 */
#include "TGetMacAddressCommands_Unit.h"

#include "Exception_Unit.h"
#include "MACAddressUtils_Unit.h"
#include "StringUtils_Unit.h"
#include "TPreferencesManager_Unit.h"
#include "TThreadsManager_Unit.h"

namespace {

const QString kUnableText = QStringLiteral("Unable to retrieve MAC address from remote machine.");

bool Preference(const char* Group, const char* Name) {
  TPreferencesManager* prefs = TPreferencesManager::GetInstance();
  // Throws instead of answering false, so the constructors below fail, and no chain is built,
  // while the preferences manager is missing.
  if (!prefs) throw Exception(QStringLiteral("The preferences manager does not exist."));
  return prefs->GetBooleanPreference(QString::fromLatin1(Group), QString::fromLatin1(Name));
}

// All retrieval switches live in one group; for example, Method("ScanViaWMI") reads the boolean
// ScanViaWMI of "MAC Retrieving Methods".
bool Method(const char* Name) { return Preference("MAC Retrieving Methods", Name); }

}  // namespace

// --- TBaseGetMacAddressCommand ---

TBaseGetMacAddressCommand::TBaseGetMacAddressCommand(const QString& MethodName, IRemoteMachine* Machine)
    : TAbstractCommand(QStringLiteral("Get MAC Address via %1").arg(MethodName)), Machine(Machine) {
  SetLogSuccess(true);
}

// By default the code is treated as a system error; the NetBIOS command overrides this.
TCMDResult* TBaseGetMacAddressCommand::FailureResult(DWORD Error) {
  return CreateCmdResultSysError(crcError, kUnableText, Error);
}

TCMDResult* TBaseGetMacAddressCommand::DoExecute() {
  SetProgress(QStringLiteral("Retrieving MAC address via %1...").arg(GetMethodName()), 10);
  QString mac;
  DWORD error = 0;
  // Only Exception is turned into an error result carrying its message; any other exception type
  // leaves DoExecute.
  try {
    error = RetrieveMAC(mac);
  } catch (const Exception& e) {
    return CreateCmdResult(crcError, e.GetMessage());
  }
  // On a non-zero code the address text is not stored.
  if (error) return FailureResult(error);
  auto* holder = dynamic_cast<IMachineMACAddress*>(Machine);
  // A machine that cannot keep the address throws only after an address has been found.
  if (!holder) throw Exception(QStringLiteral("The machine cannot keep a MAC address."));
  holder->SetMACAddress(mac);
  return CmdResultSuccess;
}

// --- the four methods ---

TGetMacAddressViaARPCommand::TGetMacAddressViaARPCommand(IRemoteMachine* Machine)
    : TBaseGetMacAddressCommand(QStringLiteral("Neighbor Discovery"), Machine) {}

DWORD TGetMacAddressViaARPCommand::RetrieveMAC(QString& MAC) {
  // Reads the IP that the resolve step at the head of TCollectMachinesDataCommand has set.
  return GetMACViaARP(static_cast<DWORD>(Machine->GetIPAddress()), QStringLiteral("-"), MAC);
}

TGetMacAddressViaNetBiosCommand::TGetMacAddressViaNetBiosCommand(IRemoteMachine* Machine)
    : TBaseGetMacAddressCommand(QStringLiteral("NetBIOS"), Machine) {}

DWORD TGetMacAddressViaNetBiosCommand::RetrieveMAC(QString& MAC) {
  TThreadsManager* threads = TThreadsManager::Instance();
  // The attempt count follows the executer count, but is never below 1: 4 executers give 4, and no
  // threads manager gives 1.
  const int attempts = threads ? std::max(threads->GetExecuterCount(), 1) : 1;
  return GetMACViaNetBIOS(Machine->GetName(), attempts, QStringLiteral("-"), MAC);
}

TCMDResult* TGetMacAddressViaNetBiosCommand::FailureResult(DWORD Error) {
  // Formats the bare code, not a system error text.
  return CreateCmdResult(crcError, FormatErrorCode(kUnableText, Error));
}

TGetMacAddressViaAPICommand::TGetMacAddressViaAPICommand(IRemoteMachine* Machine,
                                                         IRemoteConnectionDataProvider* ConnectionProvider)
    : TBaseGetMacAddressCommand(QStringLiteral("WinAPI"), Machine), Connection(ConnectionProvider->GetConnection()) {}

DWORD TGetMacAddressViaAPICommand::RetrieveMAC(QString& MAC) {
  return GetMACViaRegistry(Machine->GetActualNetName(), static_cast<DWORD>(Machine->GetIPAddress()),
                           Connection->GetRegistryKey(), QStringLiteral("-"), MAC);
}

TGetMacAddressViaWMICommand::TGetMacAddressViaWMICommand(IRemoteMachine* Machine,
                                                         IRemoteConnectionDataProvider* ConnectionProvider)
    : TBaseGetMacAddressCommand(QStringLiteral("WMI"), Machine), Connection(ConnectionProvider->GetConnection()) {}

DWORD TGetMacAddressViaWMICommand::RetrieveMAC(QString& MAC) {
  // A failure to connect to WMI is answered as this method's error code.
  if (DWORD e = Connection->ConnectWMI()) return e;
  return GetMACViaWMI(static_cast<DWORD>(Machine->GetIPAddress()), Connection->GetWMIServices().get(),
                      QStringLiteral("-"), MAC);
}

// --- composites ---

TGetMacAddressUsingDirectConnectionCompositeCommand::TGetMacAddressUsingDirectConnectionCompositeCommand(
    IRemoteMachine* Machine)
    : TBaseMachineCommand(QStringLiteral("Get MAC Address using Direct Connection"), Machine) {
  SetLogSuccess(true);
  if (Preference("Remote Connection", "EnablePing")) {
    // prefs is not null here, because the Preference call above would have thrown.
    TPreferencesManager* prefs = TPreferencesManager::GetInstance();
    AddCommand(new TPingCommand(Machine, prefs->GetIntegerPreference(QStringLiteral("Remote Connection"),
                                                                     QStringLiteral("PingTimeout"))),
               rcAfterSuccess);
  }
  const bool netbios = Method("ScanViaNetBIOS");
  if (netbios) AddCommand(new TGetMacAddressViaNetBiosCommand(Machine), rcAfterSuccess);
  const bool winapi = Method("ScanViaWinAPI"), wmi = Method("ScanViaWMI");
  if (winapi || wmi) {
    ConnectCommand = new TRemoteConnectCommand(Machine);
    // With NetBIOS and WMI both on, the chain is ping, NetBIOS, connect (linked rcAfterError),
    // then WMI (linked rcAfterSuccess).
    AddCommand(ConnectCommand, netbios ? rcAfterError : rcAfterSuccess);
    IRemoteConnectionDataProvider* provider = dynamic_cast<IRemoteConnectionDataProvider*>(ConnectCommand);
    // The connect command must also provide the connection, because the WinAPI and WMI commands
    // take their connection from it.
    if (!provider) throw Exception(QStringLiteral("Command does not support IRemoteConnectionDataProvider interface."));
    if (winapi) AddCommand(new TGetMacAddressViaAPICommand(Machine, provider), rcAfterSuccess);
    // WMI is linked rcAfterError behind WinAPI when WinAPI is selected, and directly behind the
    // connect step otherwise.
    if (wmi) AddCommand(new TGetMacAddressViaWMICommand(Machine, provider), winapi ? rcAfterError : rcAfterSuccess);
  }
}

void TGetMacAddressUsingDirectConnectionCompositeCommand::BeforeFinish() {
  TBaseMachineCommand::BeforeFinish();
  // Disconnects only when the connect step was built and holds a connection; this runs after the
  // base class's own BeforeFinish.
  if (ConnectCommand && ConnectCommand->GetConnection()) ConnectCommand->GetConnection()->Disconnect();
}

TCollectMachinesDataCommand::TCollectMachinesDataCommand(IRemoteMachine* Machine) : TBaseMachineCommand(Machine) {
  // The data-collection mark is cleared when the chain is built, not when it completes.
  if (auto* holder = dynamic_cast<IMachineMACAddress*>(Machine)) holder->ClearNeedsDataCollection();
  AddCommand(new TResolveMachineIPCommand(Machine), rcAfterSuccess);
  const bool arp = Method("ScanViaARP");
  if (arp) AddCommand(new TGetMacAddressViaARPCommand(Machine), rcAfterSuccess);
  // The composite is added only when at least one direct method is on; with none, and ARP off, the
  // chain is the resolve step alone.
  if (Method("ScanViaNetBIOS") || Method("ScanViaWinAPI") || Method("ScanViaWMI"))
    AddCommand(new TGetMacAddressUsingDirectConnectionCompositeCommand(Machine), arp ? rcAfterError : rcAfterSuccess);
}

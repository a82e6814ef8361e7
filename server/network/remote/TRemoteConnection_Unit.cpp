/*
 * Opens and holds one machine's remote handles for a chain. Connect logs on with the machine's
 * alternate credentials when it has some, opens the remote registry, and records whether the
 * target is 64-bit. ConnectWMI adds a COM management connection on demand. Disconnect releases
 * everything; it also runs from the destructor and at the start of every Connect, so a reconnect
 * begins from nothing.
 */
#include "TRemoteConnection_Unit.h"

#include "AltCredentialsUtils_Unit.h"
#include "Exception_Unit.h"
#include "IPUtils_Unit.h"
#include "NetworkUtils_Unit.h"
#include "RegistryUtils_Unit.h"
#include "ServiceUtils_Unit.h"
#include "StringUtils_Unit.h"
#include "WindowsVersionUtils_Unit.h"
#include "com/ComRuntime.h"
#include "win/WbemScripting.h"
#include "win/WinError.h"

namespace {


// Overwrites a secret before it is dropped.
void Wipe(QString& Text) {
  // Zeros the characters in place before clearing them.
  Text.fill(QChar(u'\0'));
  Text.clear();
}

}  // namespace

TRemoteConnection::TRemoteConnection(IRemoteMachine* Entry) : Entry(Entry) {}

TRemoteConnection::~TRemoteConnection() { Disconnect(); }

DWORD TRemoteConnection::Connect() {
  Disconnect();
  // Old credentials are wiped before the lookup refills them; when the lookup answers false, no
  // logon is made.
  Wipe(UserName);
  Wipe(Password);
  AlternateCredentials = Entry->FindAlternateCredentials(UserName, Password);
  DWORD Err = 0;
  if (AlternateCredentials) Err = ConnectCredentials();
  if (Err == 0) Err = OpenRegistryWithServiceStart();
  // ProgramFilesDir (x86) exists only under a 64-bit Windows, so its presence marks the target
  // 64-bit; this flag later picks the 64-bit registry view and the x64 agent files.
  if (Err == 0)
    Is64BitTarget = RegValueExists(RegistryKey, QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion"),
                                   QStringLiteral("ProgramFilesDir (x86)"));
  return Err;
}

void TRemoteConnection::Disconnect() {
  // The management connection goes before COM is uninitialized, since its objects belong to that
  // COM session; credentials go last, after every handle that used them.
  WMIServices.reset();
  if (ServiceManager) {
    CloseServiceHandle(ServiceManager);
    ServiceManager = nullptr;
  }
  if (COMInitialized) {
    CoUninitialize();
    COMInitialized = false;
  }
  if (RegistryKey) {
    RegCloseKey(RegistryKey);
    RegistryKey = nullptr;
  }
  DisconnectCredentials();
}

DWORD TRemoteConnection::ConnectCredentials() {
  if (DWORD Err = DisconnectCredentials()) return Err;
  DWORD Err;
  const QString Machine = Entry->GetActualNetName();
  // A name with '@' is passed whole with an empty domain; any other name must split into domain
  // and user, and one that cannot gives E_FAIL without a logon.
  if (UserName.contains(u'@')) {
    Err = ConnectAs(Machine, UserName, QString(), Password);
  } else {
    QString Domain, User;
    if (!ParseAccountName(UserName, Domain, User)) return static_cast<DWORD>(E_FAIL);
    Err = ConnectAs(Machine, User, Domain, Password);
  }
  if (Err == 0) CredentialsConnected = true;
  return Err;
}

DWORD TRemoteConnection::DisconnectCredentials() {
  if (!CredentialsConnected) return 0;
  DWORD Err = DisconnectAs(Entry->GetActualNetName());
  if (Err == 0) CredentialsConnected = false;
  return Err;
}

DWORD TRemoteConnection::OpenRegistryWithServiceStart() {
  DWORD Err = OpenRemoteRegistry();
  // ERROR_ACCESS_DENIED ends here like success, since starting the service would not change a
  // refused access; any other failure tries to start RemoteRegistry and connect once more.
  if (Err == 0 || Err == ERROR_ACCESS_DENIED) return Err;
  if (DWORD E = OpenServiceManager()) return E;
  // If the start fails, including when the service already runs, the first connect error is
  // returned, not the start's.
  if (StartRemoteRegistryService(ServiceManager) == 0) return OpenRemoteRegistry();
  return Err;
}

DWORD TRemoteConnection::OpenRemoteRegistry() {
  std::u16string Machine = AddUNCPrefix(Entry->GetActualNetName()).toStdU16String();
  HKEY Key = nullptr;
  DWORD Err = static_cast<DWORD>(RegConnectRegistryW(Machine.c_str(), HKEY_LOCAL_MACHINE, &Key));
  if (Err == 0) RegistryKey = Key;
  return Err;
}

DWORD TRemoteConnection::OpenServiceManager() {
  if (ServiceManager) return 0;
  std::u16string Machine = Entry->GetActualNetName().toStdU16String();
  ServiceManager = OpenSCManagerW(Machine.c_str(), nullptr, SC_MANAGER_ALL_ACCESS);
  return ServiceManager ? 0 : GetLastError();
}

DWORD StartRemoteRegistryService(SC_HANDLE ServiceManager) {
  SC_HANDLE Service = OpenServiceW(ServiceManager, u"RemoteRegistry", SERVICE_ALL_ACCESS);
  if (!Service) return GetLastError();
  DWORD Result;
  SERVICE_STATUS Status;
  if (!QueryServiceStatus(Service, &Status))
    Result = GetLastError();
  else if (Status.dwCurrentState == SERVICE_RUNNING)
    Result = ERROR_SERVICE_ALREADY_RUNNING;
  else
    Result = StartServiceAndWait(Service, true);
  CloseServiceHandle(Service);
  return Result;
}

DWORD TRemoteConnection::ConnectWMI() {
  if (WMIServices) return 0;
  // Disconnect calls CoUninitialize only when this call answered S_OK.
  if (!COMInitialized) COMInitialized = CoInitializeEx(nullptr, COINIT_MULTITHREADED) == S_OK;
  const bool NewerWindows = GetWindowsVersion() > wvWin2000;
  QString User, Pass;
  // Credentials are passed only for a remote machine with alternate credentials; otherwise User
  // and Pass stay empty for ConnectServer.
  if (AlternateCredentials && !IsLocalMachine()) {
    Pass = Password;
    QString Domain, Name;
    // Windows 2000 and older get the name re-joined as Domain\Name; newer systems take UserName as
    // it is.
    if (!NewerWindows && ParseAccountName(UserName, Domain, Name))
      User = Domain + QStringLiteral("\\") + Name;
    else
      User = UserName;
  }
  try {
    auto Locator = CreateSWbemLocator();
    std::u16string Server = Entry->GetActualNetName().toStdU16String();
    std::u16string U = User.toStdU16String(), P = Pass.toStdU16String();
    if (NewerWindows)
      WMIServices = Locator->ConnectServer(Server, u"root\\cimv2", U, P, u"", u"", 128);
    else
      WMIServices = Locator->ConnectServer(Server, u"root\\cimv2", U, P);
    P.assign(P.size(), u'\0');
  } catch (const EWbemException& E) {
    Wipe(Pass);
    return static_cast<DWORD>(E.ErrorCode);
  } catch (...) {
    Wipe(Pass);
    PassForcedUnwind();
    return static_cast<DWORD>(E_FAIL);
  }
  Wipe(Pass);
  return 0;
}

bool TRemoteConnection::IsLocalMachine() {
  QString Name = GetLocalComputerName();
  // Failing to learn or resolve the local name answers false, so the machine is treated as remote.
  if (Name.isEmpty()) return false;
  DWORD Address = 0;
  if (ResolveHost(Name, Address) != 0) return false;
  return static_cast<std::int32_t>(Address) == Entry->GetIPAddress();
}

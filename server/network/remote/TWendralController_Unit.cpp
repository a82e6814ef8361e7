/*
 * Drives the agent service on remote machines through a TRemoteConnection. It installs, starts,
 * version-checks, reinstalls and removes the service. It runs commands by writing a record under
 * the agent's registry key, sending the service a control code, then polling the record for its
 * result. Install, uninstall, reinstall and ensure-installed each run under a TAgentSetupLock, a
 * process-wide set of busy machine keys, so two chains never set up one machine at once. The local
 * module versions are read once per process from the libraries beside the program and compared
 * with the agent's answer to decide a reinstall.
 */
#include "TWendralController_Unit.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "AppVersionUtils_Unit.h"
#include "FileUtils_Unit.h"
#include "IPUtils_Unit.h"
#include "RegistryUtils_Unit.h"
#include "RemoteFileUtils_Unit.h"
#include "ServiceUtils_Unit.h"
#include "StringUtils_Unit.h"
#include "TBaseMachineCommand_Unit.h"
#include "TLockGuard_Unit.h"
#include "WindowsVersionUtils_Unit.h"
#include "win/Modules.h"
#include "win/Time.h"
#include "win/WinError.h"

const QString AgentServiceID = QStringLiteral("{67073388-aca2-43d2-8df0-a6c386b9e156}");
const QString CorvaneModuleID = QStringLiteral("{109A6AC9-15BD-4669-91DF-6861EE47F8C3}");
const QString WendralServiceDescription =
    QStringLiteral("Allows Quorlin Dusklane to shutdown and reboot computers remotely.");

namespace {

// The largest signed 32-bit value, used by ExecuteCommand so that in practice only the progress
// timeout ends its wait.
constexpr DWORD MaxTimeLimit = 2147483647;
// The layout of the block a module's GetInfo fills: its ID as UTF-16 units at the start, and its
// 32-bit version at ModuleVersionOffset.
constexpr std::size_t ModuleInfoSize = 604;
constexpr std::size_t ModuleIdUnits = 39;
constexpr std::size_t ModuleVersionOffset = 592;

const QString VersionText = QStringLiteral(
    "The Wendral version is incompatible with the current application version.\n\r\n\r"
    "To work with the installed service you should upgrade the application. Otherwise you should reinstall the "
    "Wendral to use it with the current version.");

std::u16string W(const QString& Text) { return Text.toStdU16String(); }

// The local module versions: one list per process under its lock.
std::mutex& LocalLock() {
  // Allocated once and never freed, so the lock and lists stay usable even during static
  // destruction at exit.
  static auto* lock = new std::mutex;
  return *lock;
}
std::vector<TModuleInfo>& LocalInfos() {
  static auto* infos = new std::vector<TModuleInfo>;
  return *infos;
}
QString& ProgramFolderOverride() {
  static auto* folder = new QString;
  return *folder;
}

// A folder of the local disk and a name below it.
QString Join(const QString& Folder, const QString& Name) {
  // The separator follows the folder's style; e.g. /opt/app/ and x give /opt/app/x, while C:\App
  // and x give C:\App\x.
  const QChar Separator = Folder.startsWith(u'/') ? u'/' : u'\\';
  return Folder.endsWith(Separator) ? Folder + Name : Folder + Separator + Name;
}

// The agent files of this program's own architecture.
QString LocalArchitectureFolder() {
  // Picks x64 or x86 by this process's own pointer size, since these libraries are loaded into
  // this process; DoInstall picks by the target's bitness instead.
  return Join(Join(TWendralController::LocalProgramFolder(), QStringLiteral("Wendral")),
              sizeof(void*) == 8 ? QStringLiteral("x64") : QStringLiteral("x86"));
}

// A library of the local agent folder, opened for one question and closed.
class TLocalLibrary {
 public:
  explicit TLocalLibrary(const QString& FileName) {
    const std::string Path = HostPath(FileName).string();
    struct stat Info {};
    // A missing or non-regular file and a file that will not load give distinct codes,
    // ERROR_MOD_NOT_FOUND and ERROR_BAD_EXE_FORMAT.
    if (::stat(Path.c_str(), &Info) != 0 || !S_ISREG(Info.st_mode)) throw EOSError(QString(), ERROR_MOD_NOT_FOUND);
    Handle = ::dlopen(Path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!Handle) throw EOSError(QString(), ERROR_BAD_EXE_FORMAT);
  }
  // The constructor throws rather than leave Handle null, so every constructed object has a
  // library to close.
  ~TLocalLibrary() { ::dlclose(Handle); }
  TLocalLibrary(const TLocalLibrary&) = delete;
  TLocalLibrary& operator=(const TLocalLibrary&) = delete;
  template <typename F>
  F Function(const char* Name) {
    void* Address = ::dlsym(Handle, Name);
    // A missing export gives ERROR_PROC_NOT_FOUND, which LoadLocalModuleInfos turns into its own
    // error message.
    if (!Address) throw EOSError(QString(), ERROR_PROC_NOT_FOUND);
    return reinterpret_cast<F>(Address);
  }

 private:
  void* Handle = nullptr;
};

std::int64_t NowMs() {
  // A steady clock, so the result waits are not thrown off by changes to the wall clock.
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A registry key that is closed when it goes.
struct TKey {
  HKEY Handle = nullptr;
  ~TKey() {
    if (Handle) RegCloseKey(Handle);
  }
};

}  // namespace

// --- TAgentSetupLock ---

namespace {

// The keys of the machines whose agent is being set up, and the scopes that
// wait for one, under one lock; a release wakes every waiter, which looks
// again at its own keys. Waiters exist only while two chains reach one
// machine, so the wake-ups stay few.
struct TSetupMachines {
  std::mutex Mutex;
  std::condition_variable Released;
  QStringList Busy;
  int Waiting = 0;
};
TSetupMachines& SetupMachines() {
  static auto* machines = new TSetupMachines;
  return *machines;
}

}  // namespace

QStringList TAgentSetupLock::MachineKeys(IRemoteMachine* Machine) {
  QStringList Keys;
  // A null machine gives no keys, and such a lock then conflicts with nothing.
  if (!Machine) return Keys;
  // The name the remote calls go by, as a resolver compares it; a machine
  // given by its address has that address as its name, which is then the
  // same key as its address.
  const QString Name = Machine->GetActualNetName().trimmed().toCaseFolded();
  if (!Name.isEmpty()) Keys.append(Name);
  const std::int32_t Address = Machine->GetIPAddress();
  if (Address != UnknownIPAddress) {
    const QString Dotted = IPToStr(static_cast<DWORD>(Address));
    if (!Keys.contains(Dotted)) Keys.append(Dotted);
  }
  return Keys;
}

TAgentSetupLock::TAgentSetupLock(IRemoteMachine* Machine, const TCancelTest& Canceled) : Keys(MachineKeys(Machine)) {
  TSetupMachines& Machines = SetupMachines();
  std::unique_lock Lock(Machines.Mutex);
  const auto Taken = [&] {
    for (const QString& Key : Keys)
      if (Machines.Busy.contains(Key)) return true;
    return false;
  };
  // The lock is free when none of this machine's keys is busy; Waiting counts the scopes blocked
  // here, for Waiting().
  if (Taken()) {
    ++Machines.Waiting;
    while (Taken()) {
      // The cancel flags have no event to wait on: the test is asked at
      // every release and every CancelPollMs.
      if (Canceled && Canceled()) {
        // A cancel leaves without adding keys and with Held still false, so the destructor
        // releases nothing.
        --Machines.Waiting;
        return;
      }
      Machines.Released.wait_for(Lock, std::chrono::milliseconds(CancelPollMs));
    }
    --Machines.Waiting;
  }
  // All keys are taken in one step under the mutex, so no other scope can see only some of them.
  Machines.Busy.append(Keys);
  Held = true;
}

TAgentSetupLock::~TAgentSetupLock() {
  if (!Held) return;
  TSetupMachines& Machines = SetupMachines();
  {
    std::lock_guard Lock(Machines.Mutex);
    // removeOne drops this scope's single entry per key; waiters are woken after the mutex is
    // released, so they can take it at once.
    for (const QString& Key : Keys) Machines.Busy.removeOne(Key);
  }
  Machines.Released.notify_all();
}

int TAgentSetupLock::Waiting() {
  TSetupMachines& Machines = SetupMachines();
  std::lock_guard Lock(Machines.Mutex);
  return Machines.Waiting;
}

// Every remote failure surfaces as an EOSError carrying the Windows code and a message built from
// Message and that code.
[[noreturn]] void RaiseRemoteError(const QString& Message, DWORD Code) {
  throw EOSError(FormatSysError(Message, Code), Code);
}

// --- TResultObj, TVirtualProgressMonitor ---

void TResultObj::AsStrings(QStringList& List) const {
  // Only a multi-string value can be split; any other registry type raises.
  if (ValueType != REG_MULTI_SZ) throw Exception(QStringLiteral("Invalid result format request."));
  const std::size_t Bytes = std::min<std::size_t>(Size, static_cast<std::size_t>(Data.size()));
  // Fewer than two UTF-16 units hold no terminated string, so the list stays as it was.
  if (Bytes < 4) return;
  const std::size_t Units = Bytes / 2;  // an odd last byte is no character
  const auto* Bytes8 = reinterpret_cast<const unsigned char*>(Data.constData());
  std::vector<char16_t> Text(Units);
  for (std::size_t i = 0; i < Units; ++i)
    Text[i] = static_cast<char16_t>(Bytes8[2 * i] | (Bytes8[2 * i + 1] << 8));
  std::size_t Pos = 0;
  // Each run up to a zero becomes one entry, empty runs between two zeros included. E.g. units
  // A,0,B,0,0 give A at Pos 0 and B at Pos 2, then Pos 4 fails 4+1 < 5 and the loop stops.
  while (Pos + 1 < Units) {
    std::size_t End = Pos;
    while (End < Units && Text[End] != u'\0') ++End;
    List.append(QString::fromUtf16(Text.data() + Pos, static_cast<qsizetype>(End - Pos)));
    Pos = End + 1;
  }
}

void TVirtualProgressMonitor::GetProgressData(TProgressData& Data) {
  TAbstractProgressMonitor::GetProgressData(Data);
  Data.Caption = Caption;
}

// --- TWendralController ---

TWendralController::TWendralController(const TWendralInfo& Info) : Info(Info), Major(GetFileVersion().Major) {
  // Major comes from this program's file version, so the service name, registry keys and remote
  // folder all tie the agent to that major version; the service name is the display name without
  // blanks.
  DisplayName = QStringLiteral("Quorlin Dusklane %1").arg(Major);
  ServiceName = DisplayName;
  ServiceName.remove(u' ');
  RegistryBase = QStringLiteral("SOFTWARE\\Quorlin\\Farcourt\\Dusklane");
  VersionKey = RegistryBase + QStringLiteral("\\v%1").arg(Major);
  // Filled later with the agent ID, the command code and a fresh GUID for each posted command.
  CommandKeyFormat = VersionKey + QStringLiteral("\\Commands\\%1\\%2\\%3");
}

QString TWendralController::LocalProgramFolder() {
  {
    std::lock_guard Lock(LocalLock());
    // An override set by SetLocalProgramFolder wins over the executable's folder.
    if (!ProgramFolderOverride().isEmpty()) return ProgramFolderOverride();
  }
  WCHAR Path[4096] = {};
  DWORD Length = GetModuleFileNameW(nullptr, Path, 4096);
  QString File = QString::fromUtf16(Path, Length);
  // Keeps the folder with its trailing separator, whichever kind comes last; e.g. C:\App\Tool.exe
  // gives C:\App\, and a bare file name gives an empty string.
  return File.left(std::max(File.lastIndexOf(u'/'), File.lastIndexOf(u'\\')) + 1);
}

void TWendralController::SetLocalProgramFolder(const QString& Folder) {
  std::lock_guard Lock(LocalLock());
  ProgramFolderOverride() = Folder;
}

void TWendralController::ClearLocalModuleInfos() {
  std::lock_guard Lock(LocalLock());
  LocalInfos().clear();
}

std::vector<TModuleInfo> TWendralController::LocalModuleInfos() {
  std::lock_guard Lock(LocalLock());
  return LocalInfos();
}

void TWendralController::LoadLocalModuleInfos() {
  // Computed before LocalLock is taken, since LocalProgramFolder takes that same non-recursive
  // mutex itself.
  const QString Folder = LocalArchitectureFolder();
  std::lock_guard Lock(LocalLock());
  std::vector<TModuleInfo>& Infos = LocalInfos();
  // Already loaded: the list stays until ClearLocalModuleInfos empties it. The lock is held across
  // the whole load, so concurrent callers wait instead of loading twice.
  if (!Infos.empty()) return;
  try {
    {
      TLocalLibrary Agent(Join(Folder, QStringLiteral("Wendral.dll")));
      auto QueryVersion = Agent.Function<std::uint32_t (*)()>("QueryVersion");
      // The agent library is the first entry, under the agent service's ID, with the version its
      // QueryVersion reports.
      Infos.push_back({AgentServiceID, static_cast<std::int32_t>(QueryVersion())});
    }
    QStringList Names;
    // Each *module.dll that ListFolderEntries selects with these attribute flags adds one entry.
    if (DWORD Err = ListFolderEntries(Folder, Names, FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY,
                                      QStringLiteral("*module.dll")))
      throw EOSError(QString(), Err);
    for (const QString& Name : Names) {
      TLocalLibrary Module(Join(Folder, Name));
      auto GetInfo = Module.Function<std::uint32_t (*)(void*)>("GetInfo");
      // GetInfo fills a zeroed block. The ID is read up to its first zero within 39 units, so an
      // ID with no zero is cut at 39. The version is copied out byte by byte, needing no
      // alignment.
      alignas(8) unsigned char Block[ModuleInfoSize] = {};
      GetInfo(Block);
      char16_t Id[ModuleIdUnits] = {};
      std::memcpy(Id, Block, sizeof Id);
      std::size_t Length = 0;
      while (Length < ModuleIdUnits && Id[Length] != u'\0') ++Length;
      std::int32_t Version = 0;
      std::memcpy(&Version, Block + ModuleVersionOffset, sizeof Version);
      Infos.push_back({QString::fromUtf16(Id, static_cast<qsizetype>(Length)), Version});
    }
  } catch (const EOSError& E) {
    // Any failure empties the list, so a later call loads again from the start and never uses half
    // a list; OS errors are re-raised with this message and their code.
    Infos.clear();
    RaiseRemoteError(QStringLiteral("Failed to initialize the Wendral modules."), E.ErrorCode);
  } catch (...) {
    Infos.clear();
    throw;
  }
}

REGSAM TWendralController::ViewFlag(TRemoteConnection* Connection) const {
  // On a 64-bit target, every registry access asks for the 64-bit view, reaching the keys of the
  // x64 agent installed there whatever this program's own bitness.
  return Connection->Is64Bit() ? KEY_WOW64_64KEY : 0;
}

SC_HANDLE TWendralController::OpenAgentService(TRemoteConnection* Connection, DWORD& Error) {
  SC_HANDLE Service = OpenServiceW(Connection->GetServiceManager(), W(ServiceName).c_str(), SERVICE_ALL_ACCESS);
  Error = Service ? 0 : GetLastError();
  return Service;
}

void TWendralController::UnderMachineLock(TRemoteConnection* Connection, TAbstractProgressMonitor* Monitor,
                                          TSetupWork Work) {
  // The lock lives until Work returns, so a chain waiting on the same machine starts only after
  // the whole operation; a cancel during the wait becomes EAgentSetupCanceled before anything is
  // done on the machine.
  const TAgentSetupLock Lock(Connection->GetEntry(), CancelTest);
  if (!Lock.Acquired()) throw EAgentSetupCanceled();
  (this->*Work)(Connection, Monitor);
}

void TWendralController::EnsureInstalled(TRemoteConnection* Connection, TAbstractProgressMonitor* Monitor) {
  // Loaded before the lock, so a local load failure raises without waiting on the machine.
  LoadLocalModuleInfos();
  // Held from the look at the service to the end of what it calls for: a
  // chain that waited here finds the agent another chain installed (and
  // asks its version) or none (and installs it itself), never half of one.
  // The version query is under it too, since its answer decides a
  // reinstall; the chain's own command to the agent comes after the lock.
  UnderMachineLock(Connection, Monitor, &TWendralController::DoEnsureInstalled);
}

void TWendralController::Install(TRemoteConnection* Connection, TAbstractProgressMonitor* Monitor) {
  UnderMachineLock(Connection, Monitor, &TWendralController::DoInstall);
}

// The clean-up's uninstall waits for an install in progress, so it never
// tears down files or a service another chain is starting.
void TWendralController::Uninstall(TRemoteConnection* Connection, TAbstractProgressMonitor* Monitor) {
  UnderMachineLock(Connection, Monitor, &TWendralController::DoUninstall);
}

void TWendralController::Reinstall(TRemoteConnection* Connection, TAbstractProgressMonitor* Monitor) {
  UnderMachineLock(Connection, Monitor, &TWendralController::DoReinstall);
}

void TWendralController::DoEnsureInstalled(TRemoteConnection* Connection, TAbstractProgressMonitor* Monitor) {
  DWORD Err = 0;
  SC_HANDLE Service = OpenAgentService(Connection, Err);
  if (!Service) {
    // Only an absent service leads to an install; any other failure to open it, such as a refused
    // access, is raised.
    if (Err == ERROR_SERVICE_DOES_NOT_EXIST) {
      DoInstall(Connection, Monitor);
      return;
    }
    RaiseRemoteError(QStringLiteral("Failed to initialize the Wendral."), Err);
  }
  SERVICE_STATUS Status;
  if (!QueryServiceStatus(Service, &Status)) {
    Err = GetLastError();
    CloseServiceHandle(Service);
    RaiseRemoteError(QStringLiteral("Failed to initialize the Wendral."), Err);
  }
  if (Status.dwCurrentState != SERVICE_RUNNING) {
    // Any state other than running is started and waited for before the version can be asked.
    Err = StartServiceAndWait(Service, true);
    if (Err) {
      CloseServiceHandle(Service);
      RaiseRemoteError(QStringLiteral("Failed to initialize the Wendral."), Err);
    }
  }
  CloseServiceHandle(Service);
  // The handle is closed before the version query, which reaches the agent through a registry
  // record and opens the service again for its control code.
  if (IsUpdateNeeded(Connection)) {
    try {
      DoReinstall(Connection, Monitor);
    } catch (const EOSError& E) {
      RaiseRemoteError(QStringLiteral("Could not update the Wendral version."), E.ErrorCode);
    } catch (const std::exception&) {
      throw Exception(QStringLiteral("Could not update the Wendral version.") + u' ' + CurrentExceptionMessage());
    }
  }
}

void TWendralController::DoInstall(TRemoteConnection* Connection, TAbstractProgressMonitor* Monitor) {
  Monitor->SetProgress(QStringLiteral("Preparing for install..."), 5);
  // The files are chosen by the target's bitness, unlike the local module check, which loads this
  // process's own.
  const QString Source = Join(Join(LocalProgramFolder(), QStringLiteral("Wendral")),
                              Connection->Is64Bit() ? QStringLiteral("x64") : QStringLiteral("x86"));
  QStringList Files;
  if (DWORD Err = ListFolder(Source, Files, QStringLiteral("*")))
    RaiseRemoteError(QStringLiteral("Failed to access the Wendral files."), Err);
  // Sets RemoteProgramFilesDir and its admin share path, which the install folder below and
  // DeleteRemoteFolders both depend on.
  ReadRemoteProgramFilesDir(Connection);
  const QString Target = GetRemoteInstallDir();
  Monitor->SetProgress(QStringLiteral("Copying service files to the remote machine..."), 15);
  try {
    // From here on, any failure, a refused copy or a failed start included, removes the remote
    // folders before the exception goes on.
    if (!ForceRemoteDirectories(Target))
      RaiseRemoteError(QStringLiteral("Failed to create the Wendral directory."), GetLastError());
    for (const QString& Name : Files) {
      const QString From = Join(Source, Name);
      // Files go through the admin share, while the service image path below is the machine's own
      // path under ProgramFilesDir.
      if (DWORD Err = CopyRemoteFile(From, Target + u'\\' + Name))
        RaiseRemoteError(QStringLiteral("Failed to copy the '%1' file to the remote Machine.").arg(From), Err);
    }
    Monitor->SetProgress(QStringLiteral("Installing service..."), 50);
    // Quoted: the folder holds blanks, and the service runs as LocalSystem.
    const std::u16string ImagePath = W(u'"' + GetRemoteExePath() + u'"');
    SC_HANDLE Service = CreateServiceW(Connection->GetServiceManager(), W(ServiceName).c_str(),
                                       W(DisplayName).c_str(), SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                                       SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, ImagePath.c_str(), nullptr,
                                       nullptr, nullptr, nullptr, nullptr);
    if (!Service) RaiseRemoteError(QStringLiteral("Could not install the Wendral."), GetLastError());
    SetServiceDescription(Service, Info.Description);
    Monitor->SetProgress(QStringLiteral("Starting service..."), 75);
    if (DWORD Err = StartServiceAndWait(Service, true)) {
      // A service that will not start is deleted again, so the next ensure-installed finds no
      // service and installs anew.
      DeleteService(Service);
      CloseServiceHandle(Service);
      RaiseRemoteError(QStringLiteral("Could not install the Wendral."), Err);
    }
    CloseServiceHandle(Service);
  } catch (...) {
    DeleteRemoteFolders();
    throw;
  }
  Monitor->Finish();
}

void TWendralController::DoUninstall(TRemoteConnection* Connection, TAbstractProgressMonitor* Monitor) {
  Monitor->SetProgress(QStringLiteral("Preparing for uninstall..."), 5);
  DWORD Err = 0;
  SC_HANDLE Service = OpenAgentService(Connection, Err);
  if (!Service) {
    // An absent service counts as already uninstalled: the monitor finishes and no files or keys
    // are touched.
    if (Err != ERROR_SERVICE_DOES_NOT_EXIST) RaiseRemoteError(QStringLiteral("Could not uninstall the Wendral."), Err);
    Monitor->Finish();
    return;
  }
  try {
    Monitor->SetProgress(QStringLiteral("Stopping service..."), 15);
    // Each step raises on failure and leaves the later steps undone, so a service that will not
    // stop keeps its files and keys.
    if ((Err = StopServiceAndWait(Service, true))) RaiseRemoteError(QStringLiteral("Could not uninstall the Wendral."), Err);
    Monitor->SetProgress(QStringLiteral("Uninstalling service..."), 35);
    if (!DeleteService(Service)) RaiseRemoteError(QStringLiteral("Could not uninstall the Wendral."), GetLastError());
    Monitor->SetProgress(QStringLiteral("Deleting Wendral files..."), 60);
    // The share path must be read before DeleteRemoteFolders, which does nothing while it is
    // empty.
    ReadRemoteProgramFilesDir(Connection);
    DeleteRemoteFolders();
    DeleteRegistryKeys(Connection);
  } catch (...) {
    CloseServiceHandle(Service);
    throw;
  }
  CloseServiceHandle(Service);
  Monitor->Finish();
}

void TWendralController::DoReinstall(TRemoteConnection* Connection, TAbstractProgressMonitor* Monitor) {
  // Two child monitors under the caller's; uninstall runs before install, so the new files never
  // meet the old service.
  auto* InstallMonitor = new TVirtualProgressMonitor(QStringLiteral("Install Service"));
  auto* UninstallMonitor = new TVirtualProgressMonitor(QStringLiteral("Uninstall Service"));
  Monitor->AddChild(InstallMonitor);
  Monitor->AddChild(UninstallMonitor);
  DoUninstall(Connection, UninstallMonitor);
  DoInstall(Connection, InstallMonitor);
}

bool TWendralController::IsUpdateNeeded(TRemoteConnection* Connection) {
  // The query posted with code 250, type 0 and no parameters is answered with lines of ID=version;
  // a nonzero severity raises with the agent's result code.
  std::unique_ptr<TWendralResult> Result = ExecuteCommand(Connection, nullptr, 0, 250);
  if (Result->Severity != 0)
    RaiseRemoteError(QStringLiteral("Failed to retrieve the Wendral version."), Result->ResultCode);
  QStringList Lines;
  if (Result->ResultData) Result->ResultData->AsStrings(Lines);
  std::vector<TModuleInfo> Remote;
  for (const QString& Line : Lines) {
    const int Eq = Line.indexOf(u'=');
    const QString Id = Eq < 0 ? Line : Line.left(Eq);
    const QString Value = Eq < 0 ? QString() : Line.mid(Eq + 1);
    bool Ok = false;
    // A line without '=' or with a non-number raises; e.g. X=3 gives ID X and version 3, while X=,
    // =3 or X=abc raise.
    int Version = Value.toInt(&Ok, 10);
    if (!Ok) Version = -1;
    if (Id.isEmpty() || Value.isEmpty() || Version == -1)
      throw Exception(QStringLiteral("Failed to retrieve the Wendral version."));
    Remote.push_back({Id, Version});
  }
  bool Needed = false;
  // Every local module must be on the agent at its local version or newer. A missing or older one
  // asks for a reinstall, while any newer remote one raises VersionText at once. Remote modules
  // unknown here are ignored.
  for (const TModuleInfo& Local : LocalModuleInfos()) {
    const TModuleInfo* Found = nullptr;
    for (const TModuleInfo& R : Remote)
      if (R.ID == Local.ID) {
        Found = &R;
        break;
      }
    if (!Found || Found->Version < Local.Version)
      Needed = true;
    else if (Local.Version < Found->Version)
      throw Exception(VersionText);
  }
  return Needed;
}

void TWendralController::SendControlCode(TRemoteConnection* Connection, DWORD Code) {
  DWORD Err = 0;
  SC_HANDLE Service = OpenAgentService(Connection, Err);
  // The handle is closed before any failure of the control code is raised.
  if (!Service) RaiseRemoteError(QStringLiteral("Failed to execute the Wendral command."), Err);
  SERVICE_STATUS Status;
  BOOL Sent = ControlService(Service, Code, &Status);
  Err = Sent ? 0 : GetLastError();
  CloseServiceHandle(Service);
  if (!Sent) RaiseRemoteError(QStringLiteral("Failed to execute the Wendral command."), Err);
}

void TWendralController::PostCommand(TRemoteConnection* Connection, TAsyncCommandInfo& Info,
                                     const QStringList* Parameters, DWORD Type, DWORD Code) {
  // Each posting gets its own key, named by the agent ID, the code and a new GUID, so concurrent
  // commands never share a record.
  const QString KeyPath = CommandKeyFormat.arg(AgentServiceID).arg(Code).arg(CreateGUIDString());
  Info.KeyPath = KeyPath;
  TKey Key;
  DWORD Err = static_cast<DWORD>(RegCreateKeyExW(Connection->GetRegistryKey(), W(KeyPath).c_str(), 0, nullptr,
                                                 REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS | ViewFlag(Connection),
                                                 nullptr, &Key.Handle, nullptr));
  if (Err) RaiseRemoteError(QStringLiteral("Failed to execute the Wendral command."), Err);
  try {
    Err = RegWriteDWORD(Key.Handle, QStringLiteral("Type"), Type);
    if (!Err && Parameters) Err = RegWriteMultiString(Key.Handle, QStringLiteral("Parameters"), *Parameters);
    if (!Err) Err = RegWriteMultiString(Key.Handle, QStringLiteral("Modules"), QStringList{CorvaneModuleID});
    // "State" last: the agent takes a record only once it is whole.
    if (!Err) Err = RegWriteDWORD(Key.Handle, QStringLiteral("State"), 0);
    if (Err) RaiseRemoteError(QStringLiteral("Failed to execute the Wendral command."), Err);
    // The control code goes only after State is written, so the agent is woken to a complete
    // record.
    SendControlCode(Connection, Code);
  } catch (...) {
    // On any failure the key is closed, then deleted with its subtree, so no half-made record is
    // left for the agent; clearing Handle keeps TKey from closing it twice.
    RegCloseKey(Key.Handle);
    Key.Handle = nullptr;
    RegDeleteKeyTree(Connection->GetRegistryKey(), KeyPath, false, Connection->Is64Bit());
    throw;
  }
}

namespace {

std::unique_ptr<TWendralResult> ReadCommandResult(HKEY Key, DWORD ResultCode) {
  auto Result = std::make_unique<TWendralResult>();
  Result->ResultCode = ResultCode;
  // Error Message and Severity must both be present. Result is read in two steps: first its type
  // and size, then its data into a buffer of that size.
  DWORD Err = RegReadString(Key, QStringLiteral("Error Message"), Result->ErrorMessage);
  DWORD Severity = 0;
  if (!Err) Err = RegReadDWORD(Key, QStringLiteral("Severity"), Severity);
  if (!Err) {
    DWORD Type = 0, Size = 0;
    Err = static_cast<DWORD>(RegQueryValueExW(Key, u"Result", nullptr, &Type, nullptr, &Size));
    if (!Err) {
      auto Data = std::make_unique<TResultObj>(Type, Size);
      DWORD Read = Size;
      Err = static_cast<DWORD>(RegQueryValueExW(Key, u"Result", nullptr, &Type,
                                                reinterpret_cast<BYTE*>(Data->Data.data()), &Read));
      // A value that changed between the two reads keeps what fits.
      if (!Err && Read < Size) {
        Data->Size = Read;
        Data->Data.truncate(static_cast<int>(Read));
      }
      if (!Err) Result->ResultData = std::move(Data);
    }
  }
  if (Err) RaiseRemoteError(QStringLiteral("Failed to read the Wendral command result."), Err);
  // Only the low byte of Severity is kept.
  Result->Severity = static_cast<std::uint8_t>(Severity & 0xFF);
  return Result;
}

// The delay before the first look at a fresh record.
constexpr std::int64_t FirstRecordLookMs = 150;
// An optional process-wide hook told of each look at a record; atomic, so it can be set while a
// wait runs.
std::atomic<TWendralController::TRecordLookObserver> g_recordLookObserver{nullptr};

}  // namespace

void TWendralController::SetRecordLookObserver(TRecordLookObserver Observer) { g_recordLookObserver = Observer; }

std::unique_ptr<TWendralResult> TWendralController::WaitForCommandResult(TRemoteConnection* Connection,
                                                                        const QString& KeyPath, DWORD TimeLimit) {
  TKey Key;
  DWORD Err = static_cast<DWORD>(RegOpenKeyExW(Connection->GetRegistryKey(), W(KeyPath).c_str(), 0,
                                               KEY_ALL_ACCESS | ViewFlag(Connection), &Key.Handle));
  if (Err) RaiseRemoteError(QStringLiteral("Failed to read the Wendral command result."), Err);
  std::unique_ptr<TWendralResult> Result;
  try {
    // LastProgress moves whenever the agent writes a higher Checkpoint. WaitHint is the agent's
    // latest promise of time to the next one, 2000 ms until it gives one.
    std::int64_t LastProgress = NowMs();
    DWORD WaitHint = 2000;
    std::int64_t LastCheckpoint = -1;
    std::int64_t Elapsed = 0;
    const TRecordLookObserver Observer = g_recordLookObserver.load();
    const QString Machine = Observer && Connection->GetEntry() ? Connection->GetEntry()->GetName() : QString();
    // The observer sees look 0 before any pause, then each look's count, the elapsed time and
    // whether the result was there.
    if (Observer) Observer(Machine, 0, 0, false);
    int Looks = 0;
    for (;;) {
      if (TimeLimit > 0) {
        // A first look soon after the record was written finds short
        // commands done; from then on the looks fall every 500 ms.
        const std::int64_t Step = Elapsed == 0 ? FirstRecordLookMs : 500 - Elapsed % 500;
        // E.g. the first look comes at 150 ms, the second 350 ms later at 500 ms, then one every
        // 500 ms; no pause runs past TimeLimit. With TimeLimit 0 there is no pause, Elapsed stays
        // 0 and the loop ends after one look.
        const std::int64_t Pause = std::min<std::int64_t>(static_cast<std::int64_t>(TimeLimit) - Elapsed, Step);
        if (Pause > 0) Sleep(static_cast<DWORD>(Pause));
        Elapsed += std::max<std::int64_t>(Pause, 0);
      }
      DWORD Code = 0;
      Err = RegReadDWORD(Key.Handle, QStringLiteral("Result Code"), Code);
      if (Observer) Observer(Machine, ++Looks, Elapsed, Err == 0);
      if (Err == 0) {
        Result = ReadCommandResult(Key.Handle, Code);
        break;
      }
      // Only a missing value means the command is still running; any other read error ends the
      // wait with an error.
      if (Err != ERROR_FILE_NOT_FOUND)
        RaiseRemoteError(QStringLiteral("Failed to read the Wendral command result."), Err);
      DWORD Checkpoint = 0;
      Err = RegReadDWORD(Key.Handle, QStringLiteral("Checkpoint"), Checkpoint);
      // Progress counts only when Checkpoint rises; a repeated value does not restart the timer.
      if (Err == 0 && static_cast<std::int64_t>(Checkpoint) > LastCheckpoint) {
        LastProgress = NowMs();
        LastCheckpoint = Checkpoint;
        DWORD Hint = 0;
        Err = RegReadDWORD(Key.Handle, QStringLiteral("Wait Hint"), Hint);
        if (Err == 0) WaitHint = Hint;
      }
      if (Err != 0 && Err != ERROR_FILE_NOT_FOUND)
        RaiseRemoteError(QStringLiteral("Failed to read the Wendral command result."), Err);
      // The wait ends when no new checkpoint has come for WaitHint plus 10 s, or when the time
      // limit is spent; with the default hint, 12 s without progress end it.
      if (!(NowMs() - LastProgress < static_cast<std::int64_t>(WaitHint) + 10000 &&
            Elapsed < static_cast<std::int64_t>(TimeLimit)))
        break;
    }
    // No result after the loop means the agent stopped answering.
    if (!Result) throw Exception(QStringLiteral("The Wendral is not responding."));
  } catch (...) {
    // Whether or not a result was read, the record is closed and deleted, so finished and
    // abandoned command keys do not pile up.
    RegCloseKey(Key.Handle);
    Key.Handle = nullptr;
    RegDeleteKeyTree(Connection->GetRegistryKey(), KeyPath, false, Connection->Is64Bit());
    throw;
  }
  RegCloseKey(Key.Handle);
  Key.Handle = nullptr;
  RegDeleteKeyTree(Connection->GetRegistryKey(), KeyPath, false, Connection->Is64Bit());
  return Result;
}

std::unique_ptr<TWendralResult> TWendralController::ExecuteCommand(TRemoteConnection* Connection,
                                                                  const QStringList* Parameters, DWORD Type,
                                                                  DWORD Code) {
  TAsyncCommandInfo Posted;
  PostCommand(Connection, Posted, Parameters, Type, Code);
  return WaitForCommandResult(Connection, Posted.KeyPath, MaxTimeLimit);
}

std::unique_ptr<TWendralResult> TWendralController::ExecuteCommandWithArgs(TRemoteConnection* Connection,
                                                                          const QStringList* Parameters,
                                                                          const QString& First, const QString& Second,
                                                                          DWORD Code) {
  // The two given strings lead the parameter list and the caller's follow; the command is posted
  // with type 1.
  QStringList List{First, Second};
  if (Parameters) List += *Parameters;
  return ExecuteCommand(Connection, &List, 1, Code);
}

std::unique_ptr<TWendralResult> TWendralController::ExecuteModuleCommand(TRemoteConnection* Connection,
                                                                        const QStringList* Parameters,
                                                                        const QString& SessionID, DWORD Code) {
  return ExecuteCommandWithArgs(Connection, Parameters, QString(), SessionID, Code);
}

std::unique_ptr<TWendralResult> TWendralController::CancelCommand(TRemoteConnection* Connection,
                                                                 const QString& ClientID, const QString& SessionID,
                                                                 DWORD CodeToCancel) {
  // The command to cancel is named by client, session and code, and posted with code 251.
  QStringList List{ClientID, SessionID, QString::number(CodeToCancel)};
  return ExecuteCommand(Connection, &List, 1, 251);
}

void TWendralController::ReadRemoteProgramFilesDir(TRemoteConnection* Connection) {
  QString Folder;
  DWORD Err = RegReadStringFromKey(Connection->GetRegistryKey(),
                                   QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion"),
                                   QStringLiteral("ProgramFilesDir"), Folder, KEY_READ | ViewFlag(Connection));
  if (Err) RaiseRemoteError(QStringLiteral("Failed to retrieve the remote Machine program files folder."), Err);
  RemoteProgramFilesDir = Folder;
  // The share path is how this program reaches the files; RemoteProgramFilesDir stays the
  // machine's own path, for the service image.
  RemoteProgramFilesShare = MakeAdminSharePath(Connection->GetEntry()->GetActualNetName(), Folder);
}

QString TWendralController::GetRemoteMakerDir() const { return RemoteProgramFilesShare + QStringLiteral("\\Quorlin"); }
QString TWendralController::GetRemoteFamilyDir() const { return GetRemoteMakerDir() + QStringLiteral("\\Farcourt"); }
QString TWendralController::GetRemoteProductDir() const { return GetRemoteFamilyDir() + QStringLiteral("\\Dusklane"); }
QString TWendralController::GetRemoteInstallDir() const {
  return GetRemoteProductDir() + QStringLiteral("\\v%1").arg(Major);
}
QString TWendralController::GetRemoteExePath() const {
  return RemoteProgramFilesDir + QStringLiteral("\\Quorlin\\Farcourt\\Dusklane\\v%1\\Wendral.exe").arg(Major);
}

void TWendralController::DeleteRemoteFolders() {
  // There is nothing to delete until ReadRemoteProgramFilesDir has set the share.
  if (RemoteProgramFilesShare.isEmpty()) return;
  DeleteRemoteFolder(GetRemoteInstallDir());
  // Each only when empty: another product of the family may share them.
  RemoveRemoteDirectory(GetRemoteProductDir());
  RemoveRemoteDirectory(GetRemoteFamilyDir());
  RemoveRemoteDirectory(GetRemoteMakerDir());
}

void TWendralController::DeleteRegistryKeys(TRemoteConnection* Connection) {
  // The key of this major version is removed first, then the base key above it.
  RegDeleteKeyTree(Connection->GetRegistryKey(), VersionKey, true, Connection->Is64Bit());
  RegDeleteKeyTree(Connection->GetRegistryKey(), RegistryBase, false, Connection->Is64Bit());
}

// --- TInstallShutdownSRVCommand ---

TInstallShutdownSRVCommand::TInstallShutdownSRVCommand(IRemoteConnectionDataProvider* ConnectionProvider)
    : TAbstractCommand(QStringLiteral("Install Service")),
      Connection(ConnectionProvider->GetConnection()),
      Controller(std::make_unique<TWendralController>(TWendralInfo{WendralServiceDescription})) {}

TCMDResult* TInstallShutdownSRVCommand::DoExecute() {
  TWindowsVersion Class = wvUnknown;
  // A failed version query counts as unknown and the install goes on; only a confirmed NT4 is
  // refused, before anything is done.
  if (GetRemoteWindowsVersion(Connection->GetEntry()->GetActualNetName(), Class) != 0) Class = wvUnknown;
  if (Class == wvWinNT4)
    return CreateCmdResult(
        crcError, QStringLiteral("The application could not operate the '%1' remote Machine, because the operating "
                                 "system installed on it is no longer supported. At least Microsoft Windows 2000 "
                                 "operating system should be installed on the remote Machine.")
                      .arg(Connection->GetEntry()->GetName()));
  // A cancel of the chain, or an Abort of what it runs, ends its wait for
  // another chain's set-up of the machine: the machine then reads Cancel,
  // as a chain cancelled between its steps does, and nothing was done on it.
  Controller->SetCancelTest(StepCancelTest(this));
  try {
    Controller->EnsureInstalled(Connection, GetProgressMonitor());
  } catch (const EAgentSetupCanceled&) {
    return CmdResultCanceled;
  } catch (const std::exception&) {
    return CreateCmdResult(crcError, CurrentExceptionMessage());
  }
  return CmdResultSuccess;
}

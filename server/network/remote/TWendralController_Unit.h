// The agent controller: installs the agent on a target through its service
// control manager and administrative share, keeps it current against the
// agent files beside the control server, sends it one command at a time
// through a command record in the target's registry, and uninstalls it.
// Failures are raised: EOSError carries the Windows error, Exception a
// plain text.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Exception_Unit.h"
#include "TAbstractCommand_Unit.h"
#include "TAbstractProgressMonitor_Unit.h"
#include "TRemoteConnection_Unit.h"

extern const QString AgentServiceID;
extern const QString CorvaneModuleID;
extern const QString WendralServiceDescription;

// A failure with a Windows error: the message is FormatSysError(text, code).
class EOSError : public Exception {
 public:
  EOSError(const QString& Message, DWORD ErrorCode) : Exception(Message), ErrorCode(ErrorCode) {}
  DWORD ErrorCode;
};
[[noreturn]] void RaiseRemoteError(const QString& Message, DWORD Code);

struct TWendralInfo {
  QString Description;
};

struct TAsyncCommandInfo {
  QString KeyPath;
};

struct TModuleInfo {
  QString ID;
  std::int32_t Version = 0;
};

// The raw "Result" value of a record.
class TResultObj {
 public:
  TResultObj(DWORD ValueType, DWORD Size) : ValueType(ValueType), Size(Size), Data(static_cast<int>(Size), '\0') {}
  // The strings of a REG_MULTI_SZ value; another type raises "Invalid result
  // format request.". A string ends at its NUL or at the data's end, an odd
  // last byte is ignored, and fewer than 4 bytes hold no string.
  void AsStrings(QStringList& List) const;

  DWORD ValueType;
  DWORD Size;
  QByteArray Data;
};

class TWendralResult {
 public:
  DWORD ResultCode = 0;
  QString ErrorMessage;
  std::uint8_t Severity = 0;
  std::unique_ptr<TResultObj> ResultData;
};

// A monitor of its own caption that belongs to no command.
class TVirtualProgressMonitor : public TAbstractProgressMonitor {
 public:
  explicit TVirtualProgressMonitor(const QString& Caption) : Caption(Caption) {}
  void GetProgressData(TProgressData& Data) override;

 private:
  QString Caption;
};

// Raised by a wait for a machine's agent set-up that was ended by the
// caller's cancel test before the machine came free.
class EAgentSetupCanceled : public Exception {
 public:
  EAgentSetupCanceled() : Exception(QStringLiteral("The operation was canceled by the user.")) {}
};

// One install, update, reinstall or uninstall of the agent at a time per
// target machine in this process, whatever run, run now, Abort or clean-up
// asks for it. A machine is known by its address and by the name every
// remote call reaches it by (case-folded): two chains that share either
// reach the same machine, so a scope holds both and waits while another
// scope holds one of them. A scope waits until its machine is free, or,
// with a cancel test, until the test says so (it is asked every
// CancelPollMs, under the locks' own mutex, so it only reads flags): then
// Acquired() is false and nothing is held.
class TAgentSetupLock {
 public:
  using TCancelTest = std::function<bool()>;
  static constexpr int CancelPollMs = 50;

  TAgentSetupLock(IRemoteMachine* Machine, const TCancelTest& Canceled);
  ~TAgentSetupLock();
  TAgentSetupLock(const TAgentSetupLock&) = delete;
  TAgentSetupLock& operator=(const TAgentSetupLock&) = delete;
  bool Acquired() const { return Held; }

  // The keys by which Machine is known.
  static QStringList MachineKeys(IRemoteMachine* Machine);
  // How many scopes wait now for a machine to come free; for tests.
  static int Waiting();

 private:
  QStringList Keys;
  bool Held = false;
};

class TWendralController {
 public:
  explicit TWendralController(const TWendralInfo& Info);

  // Each of these four holds the target's agent set-up lock while it works
  // (see TAgentSetupLock), waiting first for another set-up on the same
  // machine to end; a wait ended by the cancel test raises
  // EAgentSetupCanceled and leaves the machine untouched.
  // EnsureInstalled holds it from the look at the service through the
  // version query to the install, update or start that these call for, so
  // that what it found is still true when it acts; the commands sent to the
  // agent afterwards run without it.
  void EnsureInstalled(TRemoteConnection* Connection, TAbstractProgressMonitor* Monitor);
  void Install(TRemoteConnection* Connection, TAbstractProgressMonitor* Monitor);
  void Uninstall(TRemoteConnection* Connection, TAbstractProgressMonitor* Monitor);
  void Reinstall(TRemoteConnection* Connection, TAbstractProgressMonitor* Monitor);
  bool IsUpdateNeeded(TRemoteConnection* Connection);
  // What ends a wait for the machine's set-up lock (the chain's cancel or an
  // Abort); none: the wait ends only when the machine is free.
  void SetCancelTest(TAgentSetupLock::TCancelTest Test) { CancelTest = std::move(Test); }

  void SendControlCode(TRemoteConnection* Connection, DWORD Code);
  // Parameters null: none are written.
  void PostCommand(TRemoteConnection* Connection, TAsyncCommandInfo& Info, const QStringList* Parameters, DWORD Type,
                   DWORD Code);
  std::unique_ptr<TWendralResult> WaitForCommandResult(TRemoteConnection* Connection, const QString& KeyPath,
                                                       DWORD TimeLimit);
  std::unique_ptr<TWendralResult> ExecuteCommand(TRemoteConnection* Connection, const QStringList* Parameters,
                                                 DWORD Type, DWORD Code);
  std::unique_ptr<TWendralResult> ExecuteCommandWithArgs(TRemoteConnection* Connection, const QStringList* Parameters,
                                                         const QString& First, const QString& Second, DWORD Code);
  std::unique_ptr<TWendralResult> ExecuteModuleCommand(TRemoteConnection* Connection, const QStringList* Parameters,
                                                       const QString& SessionID, DWORD Code);
  std::unique_ptr<TWendralResult> CancelCommand(TRemoteConnection* Connection, const QString& ClientID,
                                                const QString& SessionID, DWORD CodeToCancel);

  void ReadRemoteProgramFilesDir(TRemoteConnection* Connection);
  QString GetRemoteMakerDir() const;
  QString GetRemoteFamilyDir() const;
  QString GetRemoteProductDir() const;
  QString GetRemoteInstallDir() const;
  QString GetRemoteExePath() const;
  void DeleteRemoteFolders();
  void DeleteRegistryKeys(TRemoteConnection* Connection);

  // The versions of the agent files beside the control server, read once
  // per process.
  static void LoadLocalModuleInfos();
  static std::vector<TModuleInfo> LocalModuleInfos();
  // The folder that holds "Wendral": the control server's own program
  // folder. Tests point it at a fixture folder and empty the versions read.
  static QString LocalProgramFolder();
  static void SetLocalProgramFolder(const QString& Folder);
  static void ClearLocalModuleInfos();
  // Told when a command record is written (Look 0, ElapsedMs 0) and at
  // every look at its result after that (Look 1, 2, ...): the machine, the
  // milliseconds slept since the record was written and whether the result
  // was there. For benchmarks; none by default.
  using TRecordLookObserver = void (*)(const QString& Machine, int Look, std::int64_t ElapsedMs, bool Found);
  static void SetRecordLookObserver(TRecordLookObserver Observer);

  const QString& GetServiceName() const { return ServiceName; }
  const QString& GetDisplayName() const { return DisplayName; }
  const QString& GetVersionKey() const { return VersionKey; }

 private:
  SC_HANDLE OpenAgentService(TRemoteConnection* Connection, DWORD& Error);
  REGSAM ViewFlag(TRemoteConnection* Connection) const;
  using TSetupWork = void (TWendralController::*)(TRemoteConnection*, TAbstractProgressMonitor*);
  // Work under the set-up lock of Connection's machine; a wait ended by the
  // cancel test raises EAgentSetupCanceled and does no work.
  void UnderMachineLock(TRemoteConnection* Connection, TAbstractProgressMonitor* Monitor, TSetupWork Work);
  // The work of the four above, under the lock their caller holds.
  void DoEnsureInstalled(TRemoteConnection* Connection, TAbstractProgressMonitor* Monitor);
  void DoInstall(TRemoteConnection* Connection, TAbstractProgressMonitor* Monitor);
  void DoUninstall(TRemoteConnection* Connection, TAbstractProgressMonitor* Monitor);
  void DoReinstall(TRemoteConnection* Connection, TAbstractProgressMonitor* Monitor);

  TAgentSetupLock::TCancelTest CancelTest;

  TWendralInfo Info;
  QString ServiceName;
  QString DisplayName;
  QString RemoteProgramFilesDir;
  QString RemoteProgramFilesShare;
  QString RegistryBase;
  QString VersionKey;
  QString CommandKeyFormat;
  int Major;
};

class IWendralControllerProvider {
 public:
  virtual ~IWendralControllerProvider() = default;
  virtual TWendralController* GetController() = 0;
};

// "Install Service": the agent is installed, running and current afterwards.
class TInstallShutdownSRVCommand : public TAbstractCommand, public IWendralControllerProvider {
 public:
  explicit TInstallShutdownSRVCommand(IRemoteConnectionDataProvider* ConnectionProvider);
  bool UsesLimitedExecuter() override { return true; }
  TCMDResult* DoExecute() override;
  TWendralController* GetController() override { return Controller.get(); }

 private:
  TRemoteConnection* Connection;
  std::unique_ptr<TWendralController> Controller;
};

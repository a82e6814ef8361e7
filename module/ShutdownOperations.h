// The steps of a shutdown session: countdowns and messages shown by the
// session helper, the input lock, and the power, log-off and lock actions.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "SessionManager.h"
#include "ShutdownSessions.h"
#include "win/Processes.h"

namespace corvane {

using OperationParameters = const std::vector<std::u16string>;

class Operation : public InitializableExt<OperationParameters> {
 public:
  explicit Operation(DusklaneSession* session) : Session(session) {}

  virtual Status OnSessionChange(DWORD event, DWORD windowsSessionId, const ProgressMonitor& monitor) = 0;
  virtual Status Execute() = 0;

  // Starts the worker thread of a root operation, which then owns it.
  Status Start(const ProgressMonitor& monitor);
  static DWORD ThreadProc(void* root);

  DusklaneSession* const Session;
};

class CompositeOperation : public Operation {
 public:
  explicit CompositeOperation(DusklaneSession* session) : Operation(session) { SetClassName("CompositeOperation"); }
  void Add(std::unique_ptr<Operation> child) { children_.push_back(std::move(child)); }

  Status OnSessionChange(DWORD event, DWORD windowsSessionId, const ProgressMonitor& monitor) override;
  Status Execute() override;

 protected:
  DWORD DoInitialize(OperationParameters* parameters) override;
  DWORD DoFinalize(OperationParameters* parameters) override;

 private:
  std::vector<std::unique_ptr<Operation>> children_;
  std::recursive_mutex lock_;
  Operation* current_ = nullptr;
};

// One launched helper process.
class CommandData : public ServiceObject {
 public:
  CommandData(LONG sessionId, const PROCESS_INFORMATION& information, HANDLE event)
      : ServiceObject("CommandData"),
        SessionId(sessionId),
        Process(information.hProcess),
        ThreadHandle(information.hThread),
        ProcessId(information.dwProcessId),
        ThreadId(information.dwThreadId),
        Event(event) {}
  ~CommandData() override;
  CommandData(const CommandData&) = delete;
  CommandData& operator=(const CommandData&) = delete;

  LONG SessionId;
  HANDLE Process;
  HANDLE ThreadHandle;
  DWORD ProcessId;
  DWORD ThreadId;
  HANDLE Event;
};

class AbstractOperation : public Operation {
 public:
  using Operation::Operation;
  ~AbstractOperation() override;

  Status OnSessionChange(DWORD event, DWORD windowsSessionId, const ProgressMonitor& monitor) override;
  virtual Status OnSessionLogon(DWORD windowsSessionId) = 0;
  virtual Status OnSessionLogoff(DWORD windowsSessionId) = 0;
  virtual bool ParseParameters(OperationParameters& parameters) = 0;

  // Helper processes (the list and its mutex).
  DWORD LaunchHelper(const std::u16string& arguments, LONG windowsSessionId);
  DWORD LaunchHelperInUserSessions(const std::u16string& arguments);
  void CloseHelper(LONG windowsSessionId);
  void CloseAllHelpers();
  // 0 no helper listed, 1 one ended (exitCode set, record removed), 2 none
  // ended in time, 3 the wait failed.
  int PollHelpers(DWORD milliseconds, DWORD& exitCode);

 protected:
  DWORD DoInitialize(OperationParameters* parameters) override;
  DWORD DoFinalize(OperationParameters*) override { return ERROR_SUCCESS; }
  bool AbortRequested() const { return Session->AbortFlag() != 0; }

 private:
  std::recursive_mutex helpersLock_;
  std::vector<std::unique_ptr<CommandData>> helpers_;
};

class TimeoutWindowedOperation : public AbstractOperation {
 public:
  TimeoutWindowedOperation(DusklaneSession* session, std::u16string verb);

  Status Execute() override;
  Status OnSessionLogon(DWORD windowsSessionId) override;
  Status OnSessionLogoff(DWORD windowsSessionId) override;
  virtual bool ShouldShowOnLogon();
  virtual Status WaitForHelpers();
  std::u16string BuildHelperArguments();
  // Seconds left: -1 without a time limit, never below 0.
  LONG RemainingTime() const;

 protected:
  ULONGLONG startTick_;
  std::u16string verb_;
  LONG timeout_ = 0;
  DWORD showWindow_ = 0;
  DWORD showMessage_ = 0;
  DWORD allowCancel_ = 0;
  std::u16string message_;
  std::u16string sender_;
};

class DelayOperation : public TimeoutWindowedOperation {
 public:
  explicit DelayOperation(DusklaneSession* session) : TimeoutWindowedOperation(session, u"-showWaitDlg") {
    SetClassName("ShowWindowOperation");
  }
  bool ParseParameters(OperationParameters& parameters) override;
};

class SendMessageOperation : public TimeoutWindowedOperation {
 public:
  explicit SendMessageOperation(DusklaneSession* session) : TimeoutWindowedOperation(session, u"-showMsg") {
    SetClassName("ShowWindowOperation");
    showWindow_ = 1;
    showMessage_ = 1;
  }
  bool ParseParameters(OperationParameters& parameters) override;
};

class LockInputDevicesOperation : public TimeoutWindowedOperation {
 public:
  explicit LockInputDevicesOperation(DusklaneSession* session) : TimeoutWindowedOperation(session, u"-lockDevices") {
    SetClassName("LockInputDevicesOperation");
    timeout_ = -1;
    showWindow_ = 1;
  }
  bool ParseParameters(OperationParameters&) override { return true; }
  bool ShouldShowOnLogon() override { return true; }
  Status WaitForHelpers() override;
};

class PowerManagementOperation : public AbstractOperation {
 public:
  explicit PowerManagementOperation(DusklaneSession* session)
      : AbstractOperation(session), startTick_(GetTickCount64()) {
    SetClassName("PowerManagementOperation");
  }
  Status Execute() override;
  Status OnSessionLogon(DWORD) override { return Status(); }
  Status OnSessionLogoff(DWORD) override { return Status(); }
  bool ParseParameters(OperationParameters& parameters) override;

  // The grace before a power action starts, in which an abort still stops it.
  static constexpr DWORD kGraceMilliseconds = 5000;
  // How long the helpers are waited for beyond the countdown: helpers still
  // running then are closed and the action fails with ERROR_TIMEOUT.
  static constexpr ULONGLONG kHelperLimitMilliseconds = 60000;

 private:
  DWORD force_ = 0;
  // The countdown in seconds (0 without one), and when the tree was built.
  ULONGLONG countdown_ = 0;
  ULONGLONG startTick_;
};

// The tree of a code (128 to 135); null for any other code.
std::unique_ptr<Operation> BuildOperationTree(DusklaneSession* session, int32_t code);

}  // namespace corvane

// The shutdown module's sessions: codes 128 to 135, which commands may run
// beside each other, and the operation tree each session runs.
#pragma once

#include <mutex>
#include <vector>

#include "SessionManager.h"

namespace corvane {

class Operation;

// Codes 128 to 134 refuse a second command while one runs; a message (135)
// always runs, inside an existing session of the same id or in a new one.
class ShutdownExecutionModeConfigurator : public ExecutionModeConfigurator {
 public:
  DWORD ModeForSameSession(int32_t code, const std::u16string&, const std::u16string&) override { return Mode(code); }
  DWORD ModeForSameClient(int32_t code, const std::u16string&, const std::u16string&) override { return Mode(code); }
  DWORD ModeForSameCode(int32_t code, const std::u16string&, const std::u16string&) override { return Mode(code); }

 private:
  static DWORD Mode(int32_t code) { return code == 135 ? MODULE_EXECUTION_RUN_NOW : MODULE_EXECUTION_REFUSE; }
};

class DusklaneSession : public Session {
 public:
  DusklaneSession(uint64_t context, int32_t code, std::u16string clientId, SessionManager* manager,
                  std::u16string sessionId)
      : Session(context, code, std::move(clientId), manager, std::move(sessionId)) {
    SetClassName("DusklaneSession");
  }
  ~DusklaneSession() override;

  // Builds, initialises and starts the tree of the session's code; the
  // result says whether it was started.
  Result Execute(const std::vector<std::u16string>& arguments, const ProgressMonitor& monitor) override;
  Status OnSessionChange(DWORD event, DWORD windowsSessionId, const ProgressMonitor& monitor) override;
  // Takes a finished tree off the running list (its worker thread).
  void RemoveOperation(Operation* root);

 protected:
  DWORD DoInitialize(CommandExecutionContext*) override { return ERROR_SUCCESS; }
  DWORD DoFinalize(CommandExecutionContext*) override { return ERROR_SUCCESS; }

 private:
  std::recursive_mutex treesLock_;
  std::vector<Operation*> trees_;
};

class DusklaneSessionManager : public SessionManager {
 public:
  DusklaneSessionManager() : SessionManager(std::make_unique<ShutdownExecutionModeConfigurator>()) {
    SetClassName("DusklaneSessionManager");
  }

 protected:
  Command* CreateSession(int32_t, const std::u16string&, uint64_t, Result&) override { return nullptr; }
  Command* CreateSessionalSession(int32_t code, const std::u16string& clientId, uint64_t context,
                                  const std::u16string& sessionId, Result&) override {
    if (code < 128 || code > 135) return nullptr;
    return new DusklaneSession(context, code, clientId, this, sessionId);
  }
};

}  // namespace corvane

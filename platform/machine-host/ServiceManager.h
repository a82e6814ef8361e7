// The machine's service control manager: service records in the registry
// (HKLM\SYSTEM\CurrentControlSet\Services\<name>), service processes started
// from their ImagePath with a channel each, their status, and the controls
// passed to their handlers.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "win/Services.h"

namespace machinehost {

struct ServiceProcess;

struct ServiceRuntime {
  std::u16string name;
  SERVICE_STATUS status{SERVICE_WIN32_OWN_PROCESS, SERVICE_STOPPED, 0, 0, 0, 0, 0};
  bool builtIn = false;  // a record without a process ("RemoteRegistry")
  bool deleted = false;  // marked for delete: goes when it stops
  std::shared_ptr<ServiceProcess> process;
  std::mutex controlLock;  // one control at a time
};

class ServiceManager {
 public:
  ServiceManager();
  ~ServiceManager();

  // Starts the services of start type 2, in name order.
  void StartAutomaticServices();

  DWORD Open(std::u16string_view name, std::shared_ptr<ServiceRuntime>& runtime);
  DWORD Create(std::u16string_view name, std::u16string_view displayName, DWORD type, DWORD startType,
               DWORD errorControl, std::u16string_view imagePath, std::u16string_view account,
               std::shared_ptr<ServiceRuntime>& runtime);
  DWORD Start(const std::shared_ptr<ServiceRuntime>& runtime, const std::vector<std::u16string>& arguments);
  // A control from a caller: the codes only the system sends answer 87.
  DWORD Control(const std::shared_ptr<ServiceRuntime>& runtime, DWORD control, SERVICE_STATUS& status);
  SERVICE_STATUS Status(const std::shared_ptr<ServiceRuntime>& runtime);
  DWORD Delete(const std::shared_ptr<ServiceRuntime>& runtime);
  DWORD SetDescription(const std::shared_ptr<ServiceRuntime>& runtime, std::u16string_view text);
  struct Config {
    DWORD type = 0, startType = 0, errorControl = 0;
    std::u16string imagePath, displayName, account;
  };
  DWORD QueryConfig(const std::shared_ptr<ServiceRuntime>& runtime, Config& config);
  // Every service with a record, in name order.
  std::vector<std::u16string> Names();

  // Whether the named service runs (for "RemoteRegistry").
  bool IsRunning(std::u16string_view name);
  // Session change (control 14) to running services that accept it.
  void NotifySessionChange(DWORD event, DWORD sessionId);
  // Control 5 to the running services that accept it; returns when each
  // handler has answered. Nothing ends.
  void NotifyShutdown();
  // Control 5 to the services that accept it, then, `timeoutMs` after it
  // was sent, answered or not, the processes left are killed.
  void Shutdown(DWORD timeoutMs);

 private:
  // Control 5 to each running service that accepts it, each on a thread of
  // its own, which returns when that handler has answered or ended.
  std::vector<std::thread> SendShutdownNotices();
  std::shared_ptr<ServiceRuntime> RuntimeOf(std::u16string_view name, bool create);
  // Passes a control to the handler and waits for its answer.
  DWORD Deliver(const std::shared_ptr<ServiceRuntime>& runtime, DWORD control, DWORD eventType,
                const std::string& data, SERVICE_STATUS& status);
  void Watch(std::shared_ptr<ServiceRuntime> runtime, std::shared_ptr<ServiceProcess> process);
  void RemoveRecord(std::u16string_view name);
  DWORD PipeTimeout();

  std::mutex lock_;
  std::condition_variable changed_;
  std::map<std::u16string, std::shared_ptr<ServiceRuntime>> runtimes_;  // by upper-case name
  std::vector<std::shared_ptr<ServiceProcess>> processes_;
};

}  // namespace machinehost

#include "ServerControl.h"

#include <algorithm>
#include <string>

#include "win/Logon.h"
#include "win/Services.h"
#include "win/WinError.h"

namespace ostrik {

const char16_t* const kServiceName = u"QuorlinDusklaneControlServer5";

namespace {

constexpr const char16_t* kDisplayName = u"Quorlin Dusklane Control Server";

// A service handle that closes itself, with the manager it came from.
class Service {
 public:
  // Opens the service with `access`; Error() tells why when it failed.
  explicit Service(DWORD access) {
    manager_ = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (!manager_) {
      error_ = GetLastError();
      return;
    }
    handle_ = OpenServiceW(manager_, kServiceName, access);
    if (!handle_) error_ = GetLastError();
  }
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;
  ~Service() {
    if (handle_) CloseServiceHandle(handle_);
    if (manager_) CloseServiceHandle(manager_);
  }

  SC_HANDLE Handle() const { return handle_; }
  DWORD Error() const { return error_; }

 private:
  SC_HANDLE manager_ = nullptr;
  SC_HANDLE handle_ = nullptr;
  DWORD error_ = ERROR_SUCCESS;
};

// Waits while `waiting` holds for the service's status, as long as the
// service keeps moving (its state or checkpoint changes): one that stands
// still for longer than its wait hint has hung
// (ERROR_SERVICE_REQUEST_TIMEOUT). 0 with *status the state it settled in,
// or the error of the query.
template <typename Waiting>
DWORD WaitWhile(SC_HANDLE service, Waiting waiting, SERVICE_STATUS* status) {
  if (!QueryServiceStatus(service, status)) return GetLastError();
  DWORD lastState = status->dwCurrentState;
  DWORD lastCheckpoint = status->dwCheckPoint;
  ULONGLONG since = GetTickCount64();
  while (waiting(*status)) {
    // A tenth of the hint, within a second: as often as it may move on.
    DWORD pause = status->dwWaitHint / 10;
    if (pause < 100) pause = 100;
    if (pause > 1000) pause = 1000;
    Sleep(pause);
    if (!QueryServiceStatus(service, status)) return GetLastError();
    if (status->dwCurrentState != lastState || status->dwCheckPoint != lastCheckpoint) {
      lastState = status->dwCurrentState;
      lastCheckpoint = status->dwCheckPoint;
      since = GetTickCount64();
    } else if (GetTickCount64() - since > std::max<DWORD>(status->dwWaitHint, 1000) + 1000) {
      return ERROR_SERVICE_REQUEST_TIMEOUT;
    }
  }
  return ERROR_SUCCESS;
}

// A service may take the stop to a thread of its own and report that it is
// stopping only from there: until then it still reads as running. So the
// wait lasts until it has stopped, not only while it says it is stopping.
DWORD StopAndWait(SC_HANDLE service) {
  SERVICE_STATUS status{};
  if (!ControlService(service, SERVICE_CONTROL_STOP, &status)) return GetLastError();
  return WaitWhile(
      service, [](const SERVICE_STATUS& s) { return s.dwCurrentState != SERVICE_STOPPED; }, &status);
}

bool IsStopped(SC_HANDLE service, DWORD* error) {
  SERVICE_STATUS status{};
  if (!QueryServiceStatus(service, &status)) {
    *error = GetLastError();
    return false;
  }
  return status.dwCurrentState == SERVICE_STOPPED;
}

// A deleted service is gone once its last handle is closed and its program
// has ended, which a stopped service may not have done yet; until then an
// install of it again fails (ERROR_SERVICE_MARKED_FOR_DELETE). Waits for
// that, within kGoneWaitMs.
constexpr ULONGLONG kGoneWaitMs = 30000;
// The service manager answers an open of it with that error meanwhile.
DWORD WaitUntilGone() {
  const ULONGLONG since = GetTickCount64();
  for (;;) {
    DWORD error = ERROR_SERVICE_MARKED_FOR_DELETE;
    {
      Service service(SERVICE_QUERY_STATUS);
      if (!service.Handle()) error = service.Error();
    }
    if (error == ERROR_SERVICE_DOES_NOT_EXIST) return ERROR_SUCCESS;
    if (error != ERROR_SERVICE_MARKED_FOR_DELETE || GetTickCount64() - since > kGoneWaitMs) return error;
    Sleep(100);
  }
}

// Checks the account's password; "DOMAIN\user" or "user".
DWORD CheckAccount(const std::u16string& account, const char16_t* password) {
  std::u16string domain, user = account;
  if (const std::size_t slash = account.find(u'\\'); slash != std::u16string::npos) {
    domain = account.substr(0, slash);
    user = account.substr(slash + 1);
  }
  HANDLE token = nullptr;
  if (!LogonUserW(user.c_str(), domain.empty() ? nullptr : domain.c_str(), password ? password : u"",
                  LOGON32_LOGON_SERVICE, LOGON32_PROVIDER_DEFAULT, &token))
    return GetLastError();
  CloseHandle(token);
  return ERROR_SUCCESS;
}

}  // namespace

DWORD Install(const char16_t* exePath, const char16_t* user, const char16_t* password) {
  if (!exePath || !*exePath) return ERROR_INVALID_PARAMETER;
  const bool asUser = user && *user;
  if (asUser)
    if (DWORD error = CheckAccount(user, password)) return error;
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT | SC_MANAGER_CREATE_SERVICE);
  if (!manager) return GetLastError();
  const std::u16string image = u"\"" + std::u16string(exePath) + u"\"";
  SC_HANDLE service = CreateServiceW(manager, kServiceName, kDisplayName, SERVICE_ALL_ACCESS,
                                     SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL,
                                     image.c_str(), nullptr, nullptr, nullptr, asUser ? user : u"LocalSystem", nullptr);
  const DWORD error = service ? ERROR_SUCCESS : GetLastError();
  if (service) CloseServiceHandle(service);
  CloseServiceHandle(manager);
  return error;
}

DWORD Uninstall() {
  {
    Service service(SERVICE_STOP | SERVICE_QUERY_STATUS | DELETE);
    if (!service.Handle()) return service.Error();
    DWORD error = ERROR_SUCCESS;
    if (!IsStopped(service.Handle(), &error)) {
      if (error) return error;
      if ((error = StopAndWait(service.Handle())) && error != ERROR_SERVICE_NOT_ACTIVE) return error;
    }
    if (!DeleteService(service.Handle())) return GetLastError();
  }
  return WaitUntilGone();
}

DWORD Start() {
  Service service(SERVICE_START | SERVICE_QUERY_STATUS);
  if (!service.Handle()) return service.Error();
  if (!StartServiceW(service.Handle(), 0, nullptr)) return GetLastError();
  SERVICE_STATUS status{};
  if (DWORD error = WaitWhile(
          service.Handle(), [](const SERVICE_STATUS& s) { return s.dwCurrentState == SERVICE_START_PENDING; },
          &status))
    return error;
  if (status.dwCurrentState == SERVICE_RUNNING) return ERROR_SUCCESS;
  // It stopped on its way up: its own reason, never success.
  return status.dwWin32ExitCode ? status.dwWin32ExitCode : ERROR_PROCESS_ABORTED;
}

DWORD Stop() {
  Service service(SERVICE_STOP | SERVICE_QUERY_STATUS);
  if (!service.Handle()) return service.Error();
  return StopAndWait(service.Handle());
}

DWORD Restart() {
  {
    Service service(SERVICE_STOP | SERVICE_QUERY_STATUS);
    if (!service.Handle()) return service.Error();
    DWORD error = ERROR_SUCCESS;
    if (!IsStopped(service.Handle(), &error)) {
      if (error) return error;
      if ((error = StopAndWait(service.Handle())) && error != ERROR_SERVICE_NOT_ACTIVE) return error;
    }
  }
  return Start();
}

}  // namespace ostrik

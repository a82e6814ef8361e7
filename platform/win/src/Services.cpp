/*
 * Implements the Win32 service-control calls over a hostwire connection, plus the service
 * process's side that talks back to the host. On the managing side, OpenSCManagerW connects once,
 * and every later handle is a heap ScHandle pairing that shared connection with a number the host
 * returned. Each call looks the handle up in a locked set, sends one request and turns a non-zero
 * code into SetLastError. On the service side, StartServiceCtrlDispatcherW takes a channel
 * descriptor from the environment, announces its table, then loops over frames: it starts service
 * threads and forwards controls to the handlers those threads registered. SetServiceStatus reports
 * states and closes the read side once all entries have stopped, which ends the loop.
 */
#include "win/Services.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <unordered_set>
#include <vector>

#include "win/HostWire.h"
#include "win/WinStrings.h"

using hostwire::Op;
using hostwire::Reader;
using hostwire::Writer;

// ---------------------------------------------------------------------------
// Managing services

namespace {

// What an SC_HANDLE points to: the connection the host answered on and the number the host gave
// the open object. Handles opened through one manager share its connection.
struct ScHandle {
  std::shared_ptr<hostwire::Connection> connection;
  std::uint32_t number;
};

// The mutex and the set are heap objects that are never deleted, so handles can still be checked
// or closed while other statics are destroyed at exit.
std::mutex& ScLock() {
  static auto* m = new std::mutex;
  return *m;
}
// Every live ScHandle. Membership is what makes an SC_HANDLE valid, so a closed or foreign pointer
// is rejected instead of dereferenced.
std::unordered_set<ScHandle*>& ScHandles() {
  static auto* handles = new std::unordered_set<ScHandle*>;
  return *handles;
}

// Registers the new ScHandle under the lock and hands it out as the opaque SC_HANDLE. It stays
// valid until CloseServiceHandle erases and deletes it.
SC_HANDLE NewScHandle(std::shared_ptr<hostwire::Connection> connection, std::uint32_t number) {
  auto* handle = new ScHandle{std::move(connection), number};
  std::lock_guard lock(ScLock());
  ScHandles().insert(handle);
  return reinterpret_cast<SC_HANDLE>(handle);
}

// A copy of the handle's connection and number, or false with 6 set.
bool Lookup(SC_HANDLE handle, ScHandle& out) {
  std::lock_guard lock(ScLock());
  auto* h = reinterpret_cast<ScHandle*>(handle);
  // The pointer is only compared against the set until membership is confirmed, under the same
  // lock that CloseServiceHandle erases under.
  if (!handle || !ScHandles().contains(h)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  // Copying under the lock keeps the shared_ptr alive for the whole call, even if another thread
  // closes the handle meanwhile.
  out = *h;
  return true;
}

// Shared tail for the BOOL calls: sets the last error and returns FALSE.
BOOL Fail(DWORD code) {
  SetLastError(code);
  return FALSE;
}

// Null becomes an empty string, so optional names can still be written to the wire.
std::u16string View(LPCWSTR text) { return text ? std::u16string(text) : std::u16string(); }

// Sends an open or create request through the manager's connection and wraps the object number
// from the answer in a new handle on that same connection. A non-zero code becomes the last error
// and the result is null.
SC_HANDLE OpenNumbered(SC_HANDLE manager, const Writer& request) {
  ScHandle m;
  if (!Lookup(manager, m)) return nullptr;
  std::string answer;
  DWORD code = m.connection->Call(request, answer);
  if (code) {
    SetLastError(code);
    return nullptr;
  }
  Reader in(answer);
  return NewScHandle(m.connection, in.U32());
}

}  // namespace

SC_HANDLE OpenSCManagerW(LPCWSTR machineName, LPCWSTR, DWORD desiredAccess) {
  std::shared_ptr<hostwire::Connection> connection;
  DWORD code = hostwire::Connect(View(machineName), connection);
  // Connect failures are turned into the codes callers of this function get: an unreachable path
  // becomes RPC server unavailable, and a failed logon becomes access denied.
  if (code == ERROR_BAD_NETPATH) code = RPC_S_SERVER_UNAVAILABLE;
  if (code == ERROR_LOGON_FAILURE) code = ERROR_ACCESS_DENIED;
  if (code) {
    SetLastError(code);
    return nullptr;
  }
  std::string answer;
  // Opening the manager is the first request on the fresh connection. The first U32 of the answer
  // is the manager's number on the host.
  code = connection->Call(Writer(Op::ScOpenManager).U32(desiredAccess), answer);
  if (code) {
    SetLastError(code);
    return nullptr;
  }
  Reader in(answer);
  return NewScHandle(std::move(connection), in.U32());
}

SC_HANDLE OpenServiceW(SC_HANDLE manager, LPCWSTR serviceName, DWORD desiredAccess) {
  // The name is checked before the handle, so when both are null the error is ERROR_INVALID_NAME,
  // not ERROR_INVALID_HANDLE.
  if (!serviceName) {
    SetLastError(ERROR_INVALID_NAME);
    return nullptr;
  }
  ScHandle m;
  if (!Lookup(manager, m)) return nullptr;
  // The manager is looked up above only to read its number for the request. OpenNumbered looks it
  // up again to get the connection.
  return OpenNumbered(manager, Writer(Op::ScOpenService).U32(m.number).Str(serviceName).U32(desiredAccess));
}

SC_HANDLE CreateServiceW(SC_HANDLE manager, LPCWSTR serviceName, LPCWSTR displayName, DWORD desiredAccess,
                         DWORD serviceType, DWORD startType, DWORD errorControl, LPCWSTR binaryPathName, LPCWSTR,
                         DWORD* tagId, LPCWSTR, LPCWSTR serviceStartName, LPCWSTR) {
  if (!serviceName || !*serviceName || !binaryPathName) {
    // A null or empty service name gives ERROR_INVALID_NAME. A usable name with a null binary path
    // gives ERROR_INVALID_PARAMETER.
    SetLastError(serviceName && *serviceName ? ERROR_INVALID_PARAMETER : ERROR_INVALID_NAME);
    return nullptr;
  }
  // The request has no tag field, so the tag is reported as 0, even when the call then fails.
  if (tagId) *tagId = 0;
  ScHandle m;
  if (!Lookup(manager, m)) return nullptr;
  Writer request(Op::ScCreateService);
  // Fields are written in the order the host reads them. The load order group, dependencies and
  // password parameters are not sent.
  request.U32(m.number)
      .Str(serviceName)
      .Str(View(displayName))
      .U32(desiredAccess)
      .U32(serviceType)
      .U32(startType)
      .U32(errorControl)
      .Str(binaryPathName)
      .Str(View(serviceStartName));
  return OpenNumbered(manager, request);
}

BOOL CloseServiceHandle(SC_HANDLE handle) {
  ScHandle h;
  {
    std::lock_guard lock(ScLock());
    auto* p = reinterpret_cast<ScHandle*>(handle);
    // Erasing under the lock means a second close of the same handle fails with
    // ERROR_INVALID_HANDLE.
    if (!handle || !ScHandles().erase(p)) return Fail(ERROR_INVALID_HANDLE);
    // The fields are moved out before the delete, so the host call below runs without the lock
    // held.
    h = std::move(*p);
    delete p;
  }
  std::string answer;
  // The host's code is ignored. Once the local handle is gone, the close reports success.
  h.connection->Call(Writer(Op::ScCloseHandle).U32(h.number), answer);
  return TRUE;
}

BOOL StartServiceW(SC_HANDLE service, DWORD argc, LPCWSTR* argv) {
  ScHandle h;
  if (!Lookup(service, h)) return FALSE;
  Writer request(Op::ScStartService);
  // With a null argv the count sent is 0, so the count always matches the number of strings that
  // follow.
  request.U32(h.number).U32(argv ? argc : 0);
  for (DWORD i = 0; argv && i < argc; ++i) request.Str(View(argv[i]));
  std::string answer;
  DWORD code = h.connection->Call(request, answer);
  return code ? Fail(code) : TRUE;
}

BOOL ControlService(SC_HANDLE service, DWORD control, LPSERVICE_STATUS status) {
  ScHandle h;
  if (!Lookup(service, h)) return FALSE;
  if (!status) return Fail(ERROR_INVALID_PARAMETER);
  std::string answer;
  DWORD code = h.connection->Call(Writer(Op::ScControlService).U32(h.number).U32(control), answer);
  Reader in(answer);
  // The status is filled whenever the answer holds at least 28 bytes (the seven DWORD fields of
  // SERVICE_STATUS), even when the code is an error.
  if (answer.size() >= 28) hostwire::ReadServiceStatus(in, *status);
  return code ? Fail(code) : TRUE;
}

BOOL QueryServiceStatus(SC_HANDLE service, LPSERVICE_STATUS status) {
  ScHandle h;
  if (!Lookup(service, h)) return FALSE;
  if (!status) return Fail(ERROR_INVALID_PARAMETER);
  std::string answer;
  DWORD code = h.connection->Call(Writer(Op::ScQueryStatus).U32(h.number), answer);
  // Unlike ControlService, a failed query leaves the caller's status untouched.
  if (code) return Fail(code);
  Reader in(answer);
  hostwire::ReadServiceStatus(in, *status);
  return TRUE;
}

BOOL DeleteService(SC_HANDLE service) {
  ScHandle h;
  if (!Lookup(service, h)) return FALSE;
  std::string answer;
  DWORD code = h.connection->Call(Writer(Op::ScDeleteService).U32(h.number), answer);
  return code ? Fail(code) : TRUE;
}

BOOL ChangeServiceConfig2W(SC_HANDLE service, DWORD infoLevel, void* info) {
  ScHandle h;
  if (!Lookup(service, h)) return FALSE;
  // Only SERVICE_CONFIG_DESCRIPTION is handled, and only after the handle check. A null
  // description is sent as an empty string.
  if (infoLevel != SERVICE_CONFIG_DESCRIPTION || !info) return Fail(ERROR_INVALID_PARAMETER);
  auto* description = static_cast<SERVICE_DESCRIPTIONW*>(info);
  std::string answer;
  DWORD code = h.connection->Call(
      Writer(Op::ScChangeDescription).U32(h.number).Str(View(description->lpDescription)), answer);
  return code ? Fail(code) : TRUE;
}

BOOL QueryServiceConfigW(SC_HANDLE service, QUERY_SERVICE_CONFIGW* config, DWORD size, DWORD* bytesNeeded) {
  ScHandle h;
  if (!Lookup(service, h)) return FALSE;
  if (!bytesNeeded) return Fail(ERROR_INVALID_PARAMETER);
  std::string answer;
  DWORD code = h.connection->Call(Writer(Op::ScQueryConfig).U32(h.number), answer);
  if (code) return Fail(code);
  Reader in(answer);
  // The host answers with type, start type and error control, then the path, display name and
  // account.
  DWORD type = in.U32(), start = in.U32(), errorControl = in.U32();
  std::u16string path = in.Str(), display = in.Str(), account = in.Str();
  std::u16string strings[] = {path, u"", u"", account, display};
  // Example: path u"a.exe" with an empty display name and account needs 6+1+1+1+1 units plus the
  // extra NUL, 11 units, so 22 bytes beyond the struct.
  DWORD needed = sizeof(QUERY_SERVICE_CONFIGW);
  for (auto& s : strings) needed += static_cast<DWORD>((s.size() + 1) * sizeof(char16_t));
  needed += sizeof(char16_t);  // the dependency list's second NUL
  *bytesNeeded = needed;
  // bytesNeeded is set before the size check, so a first call with a null config learns how much
  // to allocate.
  if (!config || size < needed) return Fail(ERROR_INSUFFICIENT_BUFFER);
  // Strings are packed into the caller's buffer right after the struct, and the struct's pointers
  // point into that same buffer.
  auto* text = reinterpret_cast<char16_t*>(config + 1);
  // put copies a string with its NUL, moves text past it and returns where the string starts.
  auto put = [&text](const std::u16string& s) {
    LPWSTR at = text;
    std::memcpy(text, s.c_str(), (s.size() + 1) * sizeof(char16_t));
    text += s.size() + 1;
    return at;
  };
  config->dwServiceType = type;
  config->dwStartType = start;
  config->dwErrorControl = errorControl;
  config->dwTagId = 0;
  config->lpBinaryPathName = put(path);
  config->lpLoadOrderGroup = put(u"");
  // The dependency list is a double-NUL list. The empty entry and the extra NUL written next are
  // its two terminators, matching the sizeof(char16_t) added to needed.
  config->lpDependencies = put(u"");
  *text++ = u'\0';
  config->lpServiceStartName = put(account);
  config->lpDisplayName = put(display);
  return TRUE;
}

// ---------------------------------------------------------------------------
// The service process's side

namespace {

// One row of the dispatcher's table. main comes from the caller's table, and Register sets
// handler, handlerEx and context from the service thread. arguments owns the strings and argv
// points into them, so argv must be rebuilt whenever arguments changes.
struct ServiceEntry {
  std::u16string name;
  LPSERVICE_MAIN_FUNCTIONW main = nullptr;
  LPHANDLER_FUNCTION handler = nullptr;
  LPHANDLER_FUNCTION_EX handlerEx = nullptr;
  void* context = nullptr;
  // Set from the last SetServiceStatus. When every entry is stopped, the dispatcher loop ends.
  bool stopped = false;
  std::vector<std::u16string> arguments;
  std::vector<LPWSTR> argv;
};

// Process-wide state of the service side. channel stays -1 until StartServiceCtrlDispatcherW
// adopts the descriptor, which also makes a second dispatcher call fail.
struct Dispatcher {
  int channel = -1;
  std::mutex lock;  // writes to the channel, the entries' handlers and states
  std::vector<ServiceEntry> services;
};

Dispatcher& TheDispatcher() {
  static auto* d = new Dispatcher;
  return *d;
}

// The entry whose service main runs on this thread. Each start thread sets it first, so a handler
// registered from that thread binds to its own entry.
thread_local ServiceEntry* tServiceOfThread = nullptr;

// Frames are sent under the dispatcher lock, so messages from service threads and from the
// dispatcher loop never interleave. Returns false when no channel is open or the send fails.
bool SendToHost(const Writer& message) {
  Dispatcher& d = TheDispatcher();
  std::lock_guard lock(d.lock);
  return d.channel >= 0 && hostwire::SendFrame(d.channel, message.data());
}

// Returns the first entry whose name SameTextAZ matches, or null.
ServiceEntry* FindEntry(std::u16string_view name) {
  for (auto& entry : TheDispatcher().services)
    if (SameTextAZ(entry.name, name)) return &entry;
  return nullptr;
}

}  // namespace

BOOL StartServiceCtrlDispatcherW(const SERVICE_TABLE_ENTRYW* table) {
  if (!table) return Fail(ERROR_INVALID_PARAMETER);
  const char* variable = std::getenv(DUSKLANE_SERVICE_CHANNEL_VARIABLE);
  char* end = nullptr;
  // The descriptor must be a whole non-negative decimal: "7" gives 7, "7x" fails because *end is
  // 'x', and "-1" fails the fd < 0 test.
  long fd = variable ? std::strtol(variable, &end, 10) : -1;
  if (!variable || !end || *end || fd < 0) return Fail(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
  // Removed from the environment, so processes the service starts do not inherit the variable.
  unsetenv(DUSKLANE_SERVICE_CHANNEL_VARIABLE);

  Dispatcher& d = TheDispatcher();
  {
    std::lock_guard lock(d.lock);
    // A channel that is already set means a dispatcher is running in this process.
    if (d.channel >= 0) return Fail(ERROR_SERVICE_ALREADY_RUNNING);
    d.channel = static_cast<int>(fd);
    // The table ends at the first entry with a null name. Names are copied into entries, so they
    // do not depend on the caller's strings after this.
    for (const SERVICE_TABLE_ENTRYW* e = table; e->lpServiceName; ++e)
    {
      ServiceEntry entry;
      entry.name = View(e->lpServiceName);
      entry.main = e->lpServiceProc;
      d.services.push_back(std::move(entry));
    }
  }
  // Hello carries the count and each name, so the host learns which services this process serves.
  Writer hello;
  hello.U32(static_cast<std::uint32_t>(servicechannel::ToHost::Hello))
      .U32(static_cast<std::uint32_t>(d.services.size()));
  for (auto& entry : d.services) hello.Str(entry.name);
  if (!SendToHost(hello)) return Fail(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);

  std::string frame;
  // Runs until the channel yields no more frames. SetServiceStatus forces this by shutting the
  // read side once all entries have stopped.
  while (hostwire::ReceiveFrame(d.channel, frame)) {
    Reader in(frame);
    auto kind = static_cast<servicechannel::ToService>(in.U32());
    std::u16string name = in.Str();
    // An own-process service runs the first entry whatever its name.
    ServiceEntry* entry = FindEntry(name);
    // An unknown name falls back to the first entry. With an empty table, entry stays null: a
    // start is skipped and a control is answered ERROR_SERVICE_CANNOT_ACCEPT_CTRL.
    if (!entry && !d.services.empty()) entry = &d.services.front();
    if (kind == servicechannel::ToService::Start) {
      if (!entry) continue;
      std::uint32_t count = in.U32();
      // argv[0] is the service's own name, followed by the host's arguments. Reading stops early
      // once in.ok() fails on a short frame.
      entry->arguments.assign(1, entry->name);
      for (std::uint32_t i = 0; i < count && in.ok(); ++i) entry->arguments.push_back(in.Str());
      entry->argv.clear();
      // argv is rebuilt only after arguments is final, because its pointers point into those
      // strings.
      for (auto& a : entry->arguments) entry->argv.push_back(a.data());
      // Each start runs on its own detached thread. The thread binds tServiceOfThread and reports
      // Running before main runs, so a handler registered inside main finds its entry.
      std::thread([entry] {
        tServiceOfThread = entry;
        Writer running;
        running.U32(static_cast<std::uint32_t>(servicechannel::ToHost::Running)).Str(entry->name);
        SendToHost(running);
        entry->main(static_cast<DWORD>(entry->argv.size()), entry->argv.data());
      }).detach();
    } else if (kind == servicechannel::ToService::Control) {
      // Controls are answered on the dispatcher thread. Handlers are read under the lock but
      // called outside it, so a handler may call SetServiceStatus, which takes the same lock.
      DWORD control = in.U32(), eventType = in.U32();
      std::string data = in.Bytes();
      DWORD answer = ERROR_SERVICE_CANNOT_ACCEPT_CTRL;
      LPHANDLER_FUNCTION_EX handlerEx = nullptr;
      LPHANDLER_FUNCTION handler = nullptr;
      void* context = nullptr;
      if (entry) {
        std::lock_guard lock(d.lock);
        handlerEx = entry->handlerEx;
        handler = entry->handler;
        context = entry->context;
      }
      // Register always leaves one of the two handlers null. The Ex handler's return value is the
      // answer; the plain handler returns nothing and counts as success. Empty data is passed as
      // null.
      if (handlerEx) {
        answer = handlerEx(control, eventType, data.empty() ? nullptr : data.data(), context);
      } else if (handler) {
        handler(control);
        answer = ERROR_SUCCESS;
      }
      Writer reply;
      reply.U32(static_cast<std::uint32_t>(servicechannel::ToHost::Answer)).U32(answer);
      SendToHost(reply);
    }
  }
  // Returns TRUE once the channel stops yielding frames, whether after the shutdown or from the
  // host's side.
  return TRUE;
}

namespace {

// Binds the handlers to the calling thread's entry, or to the first entry when called from a
// thread no start created. The entry's address becomes the status handle, and registering again
// replaces both handlers and the context.
SERVICE_STATUS_HANDLE Register(LPHANDLER_FUNCTION handler, LPHANDLER_FUNCTION_EX handlerEx, void* context) {
  Dispatcher& d = TheDispatcher();
  std::lock_guard lock(d.lock);
  ServiceEntry* entry = tServiceOfThread;
  if (!entry && !d.services.empty()) entry = &d.services.front();
  // Fails when there is no entry or no channel, that is, outside a running dispatcher.
  if (!entry || d.channel < 0) {
    SetLastError(ERROR_SERVICE_DOES_NOT_EXIST);
    return nullptr;
  }
  entry->handler = handler;
  entry->handlerEx = handlerEx;
  entry->context = context;
  return reinterpret_cast<SERVICE_STATUS_HANDLE>(entry);
}

}  // namespace

// The name argument is ignored: the entry comes from the calling thread.
SERVICE_STATUS_HANDLE RegisterServiceCtrlHandlerW(LPCWSTR, LPHANDLER_FUNCTION handler) {
  return Register(handler, nullptr, nullptr);
}

SERVICE_STATUS_HANDLE RegisterServiceCtrlHandlerExW(LPCWSTR, LPHANDLER_FUNCTION_EX handler, void* context) {
  return Register(nullptr, handler, context);
}

BOOL SetServiceStatus(SERVICE_STATUS_HANDLE handle, LPSERVICE_STATUS status) {
  Dispatcher& d = TheDispatcher();
  auto* entry = reinterpret_cast<ServiceEntry*>(handle);
  bool known = false;
  // The handle is valid only if it is the address of one of the dispatcher's entries.
  for (auto& e : d.services) known = known || &e == entry;
  if (!known) return Fail(ERROR_INVALID_HANDLE);
  if (!status) return Fail(ERROR_INVALID_PARAMETER);
  Writer message;
  message.U32(static_cast<std::uint32_t>(servicechannel::ToHost::Status)).Str(entry->name);
  hostwire::WriteServiceStatus(message, *status);
  // A failed send is reported as ERROR_INVALID_HANDLE, and the stopped flag is then left as it
  // was.
  if (!SendToHost(message)) return Fail(ERROR_INVALID_HANDLE);
  // Once every service of the process has stopped the dispatcher returns.
  std::lock_guard lock(d.lock);
  // Any state other than SERVICE_STOPPED clears the flag, so a service that reports running again
  // keeps the dispatcher alive.
  entry->stopped = status->dwCurrentState == SERVICE_STOPPED;
  bool all = true;
  for (auto& e : d.services) all = all && e.stopped;
  // Shutting only the read side ends ReceiveFrame in the dispatcher loop. The status frame above
  // has already been sent.
  if (all) ::shutdown(d.channel, SHUT_RD);
  return TRUE;
}

// What the client core's tests share: the Qt application and COM of the
// test process (its main thread is the client's main thread), the
// control server as ADMIN's service, and a recording stand-in of the
// server object.
#pragma once

#include <QApplication>
#include <QString>
#include <QThread>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ClientTestProcess.h"
#include "NoTypeInfo.h"
#include "ProgramFolder.h"
#include "SimNetwork.h"
#include "TCOMOstrik_Unit.h"
#include "TCOMClient_Unit.h"
#include "TInterface_Unit.h"
#include "Tarnhub_TLB.h"
#include "com/ComRuntime.h"
#include "win/Services.h"

namespace clienttest {

inline const char kNetwork[] = R"(
[machine ADMIN]
address = {net}.10
accounts = admin:Secret1:admin
)";

// The test process without a type library: OnAdmin loads the one of the
// program folder it lays out.
inline void StartClientProcess() { test::StartClientProcess({.TypeLibrary = nullptr}); }

// Waits for Condition while the main thread's events (and the callbacks
// that arrive through them) run.
inline bool WaitUntil(const std::function<bool()>& Condition, int Milliseconds = 30000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(Milliseconds);
  while (!Condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// The controller's connection as the client's start-up makes it: the
// server, its interfaces and the sinks; false when a step raised.
inline bool ConnectController(TCOMOstrik& Controller) {
  Controller.SetState(SERVER_STATE_CONNECTING);
  try {
    Controller.Connect();
    Controller.ConnectInterfaces();
    Controller.InitializeSinks();
  } catch (...) {
    return false;
  }
  Controller.SetState(SERVER_STATE_CONNECTED);
  return true;
}

// ADMIN with the program folder laid out (Tarnhub installed as its
// service, not started) and the test process running on it with the
// server's type library loaded.
class OnAdmin {
 public:
  // Network: the simulated network's description, ADMIN among its machines.
  explicit OnAdmin(const char* Network = kNetwork) : net(Network) {
    StartClientProcess();
    folder = test::LayOutProgramFolder(net, "ADMIN", {.Service = true, .Without = {}});
    COMClient()->LoadTypeLibrary(QString::fromStdString((folder / "Tarnhub.exe").string()));
  }
  ~OnAdmin() { Control("stop"); }

  // "start" or "stop", waited for.
  bool Control(const std::string& Verb) {
    net.Simnet({"sc", "ADMIN", Verb, "QuorlinDusklaneControlServer5"});
    const std::string want = Verb == "start" ? "RUNNING" : "STOPPED";
    return WaitUntil([&] {
      std::string output;
      net.Simnet({"sc", "ADMIN", "query", "QuorlinDusklaneControlServer5"}, &output);
      return output.find(want) != std::string::npos;
    });
  }

  test::SimNetwork net;
  test::OnMachine on{net.Root("ADMIN")};
  std::filesystem::path folder;
};

// A stand-in of the server object that records the calls it gets; it is
// made on a thread of its own so that its calls run on the call pool.
class TRecordingServer : public TInterfacedObjectEx,
                         public IDusklaneServer,
                         public IControlServer,
                         public ICallbacksAcceptor {
 public:
  explicit TRecordingServer(LONG Version) : TInterfacedObjectEx(true), FVersion(Version) {}
  TINTERFACEDOBJECT_IMPLEMENTS(IDusklaneServer, IControlServer, ICallbacksAcceptor)

  DUSKLANE_NO_TYPE_INFO

  HRESULT GetDBManager(ISrvDataBaseManager**) override { return E_NOTIMPL; }
  HRESULT GetOperationsManager(ISrvOperationsManager**) override { return E_NOTIMPL; }
  HRESULT get_Version(LONG* Value) override {
    Record("get_Version");
    *Value = FVersion;
    return S_OK;
  }
  HRESULT GetNetworkManager(ISrvNetworkManager**) override { return E_NOTIMPL; }
  HRESULT GetLogManager(ISrvLogManager**) override { return E_NOTIMPL; }
  HRESULT GetScheduleManager(ISrvScheduleManager**) override { return E_NOTIMPL; }
  HRESULT GetExecutionResultsManager(ISrvExecutionResultsManager**) override { return E_NOTIMPL; }
  HRESULT GetTrayNotificator(ISrvTrayNotificator**) override { return E_NOTIMPL; }
  HRESULT GetPreferencesManager(ISrvPreferencesManager**) override { return E_NOTIMPL; }

  HRESULT OpenConnection(IConnectionEvents*, LONG* Id) override {
    Record("OpenConnection");
    *Id = 7;
    return S_OK;
  }
  HRESULT CloseConnection(LONG Id) override {
    Record("CloseConnection " + std::to_string(Id));
    return S_OK;
  }
  HRESULT Connect(LONG Id, const QString& Iid, IUnknown*) override {
    Record("Connect " + std::to_string(Id) + " " + Iid.toStdString());
    return S_OK;
  }
  HRESULT Disconnect(LONG Id, const QString& Iid) override {
    Record("Disconnect " + std::to_string(Id) + " " + Iid.toStdString());
    return S_OK;
  }

  std::vector<std::string> Calls() {
    std::lock_guard lock(FLock);
    return FCalls;
  }

 private:
  void Record(const std::string& Call) {
    std::lock_guard lock(FLock);
    FCalls.push_back(Call);
  }
  LONG FVersion;
  std::mutex FLock;
  std::vector<std::string> FCalls;
};

// The recording server as the machine's running server object, registered
// from a thread of its own (not an apartment), revoked at the end.
class RunningRecordingServer {
 public:
  explicit RunningRecordingServer(LONG Version) {
    std::thread([&] {
      Server = NewInterfacedObject<TRecordingServer>(Version);
      Server->AddRef();
      Registered = RegisterActiveObject(static_cast<IDusklaneServer*>(Server), CLSID_DusklaneServer,
                                        ACTIVEOBJECT_STRONG, &Cookie);
    }).join();
  }
  ~RunningRecordingServer() { Revoke(); }
  void Revoke() {
    if (!Server) return;
    std::thread([&] {
      RevokeActiveObject(Cookie, nullptr);
      CoDisconnectObject(static_cast<IDusklaneServer*>(Server), 0);
      Server->Release();
    }).join();
    Server = nullptr;
  }
  TRecordingServer* Server = nullptr;
  HRESULT Registered = E_FAIL;
  DWORD Cookie = 0;
};

}  // namespace clienttest

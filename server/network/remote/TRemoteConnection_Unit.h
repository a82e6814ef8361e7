// One machine's connection for one chain: its registry, its service control
// manager, optionally its management namespace, and the alternate
// credentials that reach it. Every operation answers 0 or an error code and
// never raises.
#pragma once

#include <QString>

#include <memory>

#include "TRemoteMachine_Unit.h"
#include "win/Registry.h"
#include "win/Services.h"

class SWbemServices;

class TRemoteConnection {
 public:
  explicit TRemoteConnection(IRemoteMachine* Entry);
  ~TRemoteConnection();
  TRemoteConnection(const TRemoteConnection&) = delete;
  TRemoteConnection& operator=(const TRemoteConnection&) = delete;

  // Credentials, then the remote registry (starting a stopped
  // "RemoteRegistry"), then the 64-bit check.
  DWORD Connect();
  // Releases everything, in any state.
  void Disconnect();
  // A second call keeps the open handle.
  DWORD OpenServiceManager();
  // 0, or the HRESULT of the management service (E_FAIL for other failures).
  DWORD ConnectWMI();

  HKEY GetRegistryKey() const { return RegistryKey; }
  SC_HANDLE GetServiceManager() const { return ServiceManager; }
  bool Is64Bit() const { return Is64BitTarget; }
  std::shared_ptr<SWbemServices> GetWMIServices() const { return WMIServices; }
  bool UsesAlternateCredentials() const { return AlternateCredentials; }
  bool IsLocalMachine();
  IRemoteMachine* GetEntry() const { return Entry; }

 private:
  DWORD ConnectCredentials();
  DWORD DisconnectCredentials();
  DWORD OpenRegistryWithServiceStart();
  DWORD OpenRemoteRegistry();

  IRemoteMachine* Entry;
  std::shared_ptr<SWbemServices> WMIServices;
  SC_HANDLE ServiceManager = nullptr;
  HKEY RegistryKey = nullptr;
  bool CredentialsConnected = false;
  bool AlternateCredentials = false;
  bool COMInitialized = false;
  QString UserName;
  QString Password;
  bool Is64BitTarget = false;
};

// What a chain's connect step shares with the later steps of its chain.
class IRemoteConnectionDataProvider {
 public:
  virtual ~IRemoteConnectionDataProvider() = default;
  virtual TRemoteConnection* GetConnection() = 0;
};

// 0, 1056 when the service already runs, or a Windows error.
DWORD StartRemoteRegistryService(SC_HANDLE ServiceManager);

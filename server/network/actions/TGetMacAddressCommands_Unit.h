// MAC address retrieval for a list of machines: per machine, resolve the
// address, then the selected methods in order (neighbour cache, NetBIOS,
// workstation transports with the registry, management service), each only
// when the ones before it failed; the first address found is stored.
#pragma once

#include <QString>

#include "TBaseMachineCommand_Unit.h"
#include "TSendWOLAction_Unit.h"

class TBaseGetMacAddressCommand : public TAbstractCommand {
 public:
  TBaseGetMacAddressCommand(const QString& MethodName, IRemoteMachine* Machine);
  bool UsesLimitedExecuter() override { return true; }
  TCMDResult* DoExecute() override;
  virtual QString GetMethodName() const = 0;
  // 0 and the MAC text, or an error code.
  virtual DWORD RetrieveMAC(QString& MAC) = 0;
  // The Error of a code RetrieveMAC answered.
  virtual TCMDResult* FailureResult(DWORD Error);

 protected:
  IRemoteMachine* Machine;
};

class TGetMacAddressViaARPCommand : public TBaseGetMacAddressCommand {
 public:
  explicit TGetMacAddressViaARPCommand(IRemoteMachine* Machine);
  QString GetMethodName() const override { return QStringLiteral("Neighbor Discovery"); }
  DWORD RetrieveMAC(QString& MAC) override;
};

class TGetMacAddressViaNetBiosCommand : public TBaseGetMacAddressCommand {
 public:
  explicit TGetMacAddressViaNetBiosCommand(IRemoteMachine* Machine);
  QString GetMethodName() const override { return QStringLiteral("NetBIOS"); }
  DWORD RetrieveMAC(QString& MAC) override;
  // NetBIOS return codes are no system errors: the code alone.
  TCMDResult* FailureResult(DWORD Error) override;
};

class TGetMacAddressViaAPICommand : public TBaseGetMacAddressCommand {
 public:
  TGetMacAddressViaAPICommand(IRemoteMachine* Machine, IRemoteConnectionDataProvider* ConnectionProvider);
  QString GetMethodName() const override { return QStringLiteral("WinAPI"); }
  DWORD RetrieveMAC(QString& MAC) override;

 private:
  TRemoteConnection* Connection;
};

class TGetMacAddressViaWMICommand : public TBaseGetMacAddressCommand {
 public:
  TGetMacAddressViaWMICommand(IRemoteMachine* Machine, IRemoteConnectionDataProvider* ConnectionProvider);
  QString GetMethodName() const override { return QStringLiteral("WMI"); }
  DWORD RetrieveMAC(QString& MAC) override;

 private:
  TRemoteConnection* Connection;
};

// NetBIOS, then a connection for WinAPI and WMI when those are selected.
class TGetMacAddressUsingDirectConnectionCompositeCommand : public TBaseMachineCommand {
 public:
  explicit TGetMacAddressUsingDirectConnectionCompositeCommand(IRemoteMachine* Machine);
  void BeforeFinish() override;

 private:
  TRemoteConnectCommand* ConnectCommand = nullptr;
};

class TCollectMachinesDataCommand : public TBaseMachineCommand {
 public:
  explicit TCollectMachinesDataCommand(IRemoteMachine* Machine);
};

class TCollectMachinesDataMasterCommand : public TNetworkMachinesBaseMasterCommand {
 public:
  explicit TCollectMachinesDataMasterCommand(const QString& Name) : TNetworkMachinesBaseMasterCommand(Name) {}
  TAbstractCommand* CreateMachineCommand(IRemoteMachine* Machine) override {
    return new TCollectMachinesDataCommand(Machine);
  }
};

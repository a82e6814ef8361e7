// Wake On LAN on one machine: one magic packet per selected address-forming
// method, from the machine's stored MAC address.
#pragma once

#include <QString>

#include <cstdint>

#include "ActionParams_Unit.h"
#include "TAbstractCommand_Unit.h"
#include "TRemoteMachine_Unit.h"

// The stored MAC address of a machine of the inventory ("" when unknown).
class IMachineMACAddress {
 public:
  virtual ~IMachineMACAddress() = default;
  virtual QString GetMACAddress() = 0;
  // Stores the address in the machine's entry.
  virtual void SetMACAddress(const QString& Value) = 0;
  // A collection of the machine's data has begun: the mark that asked for it goes.
  virtual void ClearNeedsDataCollection() {}
};

// A single-step action on one machine that reads a parameter object it
// does not own.
class TBaseAction : public TAbstractCommand {
 public:
  TBaseAction(const QString& Caption, TBaseActionParams* Params) : TAbstractCommand(Caption), Params(Params) {}

 protected:
  TBaseActionParams* Params;
};

class TSendWOLAction : public TBaseAction {
 public:
  // The machine must also be an IMachineMACAddress.
  TSendWOLAction(TSendWOLActionParams* Params, IRemoteMachine* Machine);

  bool UsesLimitedExecuter() override { return true; }
  TCMDResult* DoExecute() override;
  // 0 or a Windows Sockets error; counts the packets sent.
  DWORD SendPacket(DWORD Address);

 private:
  TSendWOLActionParams* WOLParams() const { return static_cast<TSendWOLActionParams*>(Params); }

  IRemoteMachine* Machine;
  std::int32_t SentCount = 0;
  std::int32_t MethodCount = 0;
};

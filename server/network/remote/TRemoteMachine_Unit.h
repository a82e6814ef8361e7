// What the remote operations ask of a machine of the inventory: its names,
// its address and the alternate credentials that reach it. The inventory's
// machine entries answer through this face.
#pragma once

#include <QString>

#include <cstdint>

#include "win/WinTypes.h"

// The entry kinds of the inventory; only machines are reached.
constexpr int netEntryMachine = 3;
constexpr std::int32_t UnknownIPAddress = -1;

class IRemoteMachine {
 public:
  virtual ~IRemoteMachine() = default;
  virtual int GetEntryType() = 0;
  virtual QString GetName() = 0;
  // The DNS name when known, else the name: how every remote call reaches it.
  virtual QString GetActualNetName() = 0;
  // The actual net name, with " (a.b.c.d)" once the address is known.
  virtual QString GetDisplayName() = 0;
  // 0 or the resolver's error; on success the address is kept.
  virtual DWORD ResolveIPAddress() = 0;
  // The same, except that a resolved address the inventory cannot store is
  // kept all the same, for this machine's later calls: StoreFailure then says
  // why it was not stored (else it is empty), and the answer is 0. A machine
  // that stores nothing behaves as ResolveIPAddress.
  virtual DWORD ResolveAndKeepIPAddress(QString& StoreFailure) {
    StoreFailure.clear();
    return ResolveIPAddress();
  }
  // In network order in memory; UnknownIPAddress until resolved.
  virtual std::int32_t GetIPAddress() = 0;
  // The alternate credentials of the machine or of its nearest group that
  // has some, the user name qualified for the machine.
  virtual bool FindAlternateCredentials(QString& UserName, QString& Password) = 0;
  // 0 while the machine is still there to be reached, else why not
  // (ERROR_NOT_FOUND for a machine gone from the inventory).
  virtual DWORD CheckPresent() { return 0; }
};

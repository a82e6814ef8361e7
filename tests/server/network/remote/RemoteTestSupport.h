// What the remote-operation tests share: a machine of the inventory as the
// chain sees it, and the simulated network of the tests.
#pragma once

#include <QString>

#include <chrono>
#include <thread>

#include "IPUtils_Unit.h"
#include "SimNetwork.h"
#include "TRemoteMachine_Unit.h"

namespace test {

class TTestMachine : public IRemoteMachine {
 public:
  explicit TTestMachine(QString Name, int Type = netEntryMachine) : Name(std::move(Name)), Type(Type) {}
  int GetEntryType() override { return Type; }
  QString GetName() override { return Name; }
  QString GetActualNetName() override { return DnsName.isEmpty() ? Name : DnsName; }
  QString GetDisplayName() override {
    return IPAddress == UnknownIPAddress ? GetActualNetName()
                                         : QStringLiteral("%1 (%2)").arg(GetActualNetName(), IPToStr(IPAddress));
  }
  DWORD ResolveIPAddress() override {
    DWORD Address = 0;
    DWORD Err = ResolveHost(GetActualNetName(), Address);
    if (Err == 0) IPAddress = static_cast<std::int32_t>(Address);
    return Err;
  }
  std::int32_t GetIPAddress() override { return IPAddress; }
  bool FindAlternateCredentials(QString& User, QString& Pass) override {
    if (UserName.isEmpty()) return false;
    User = UserName;
    Pass = Password;
    return true;
  }

  QString Name;
  QString DnsName;
  int Type;
  std::int32_t IPAddress = UnknownIPAddress;
  QString UserName;
  QString Password;
};

// ADMIN runs the control server; PC11 trusts it, PC12 does not and lies in
// a domain; PC13's remote registry is stopped; PC14 runs Windows NT 4;
// PC21 lies in another subnet of ADMIN's.
inline const char kRemoteNetwork[] = R"(
[domain CORP]
dns = corp.test

[machine ADMIN]
address = {net}.10
windows = 10.0
accounts = admin:AdminPw1:admin
adapters = 00-11-22-33-44-0A/255.255.255.240

[machine PC11]
address = {net}.11
windows = 6.1
bits = 32
trusted = ADMIN
accounts = admin:Pc11Pw:admin

[machine PC12]
address = {net}.12
windows = 10.0 server
domain = CORP
accounts = admin:Pc12Pw:admin

[machine PC13]
address = {net}.13
trusted = ADMIN
remoteregistry = stopped

[machine PC14]
address = {net}.14
windows = 4.0
trusted = ADMIN

[machine PC21]
address = {net}.21
trusted = ADMIN
)";

template <typename F>
bool WaitUntil(F&& Condition, int Milliseconds = 20000) {
  auto End = std::chrono::steady_clock::now() + std::chrono::milliseconds(Milliseconds);
  while (!Condition()) {
    if (std::chrono::steady_clock::now() > End) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace test

// The machine host: one process per machine that is on. It listens on
// run/host.sock (local programs, checked by their peer credentials) and on
// TCP <address>:<AdminPort> (other machines, checked by their logon), and
// answers the registry, service control manager, share and inventory
// requests of the wire. It also runs the machine's private bus.
#pragma once

#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "ServiceManager.h"
#include "com/ComBus.h"
#include "win/HostWire.h"

namespace machinehost {

struct Session;

class MachineHost {
 public:
  explicit MachineHost(std::filesystem::path root);
  // Sets the machine up, serves until it is shut down; the exit code.
  int Run();
  // Asks the host to end (from a signal handler too).
  void RequestShutdown();

 private:
  bool Listen();
  void Serve(int fd, bool local);
  DWORD CheckLogon(Session& session, hostwire::Reader& in, const std::string& nonce);
  // One request; the answer starts with its code.
  hostwire::Writer Dispatch(Session& session, hostwire::Op op, hostwire::Reader& in);
  hostwire::Writer Registry(Session& session, hostwire::Op op, hostwire::Reader& in);
  hostwire::Writer Services(Session& session, hostwire::Op op, hostwire::Reader& in);
  hostwire::Writer Shares(Session& session, hostwire::Op op, hostwire::Reader& in);
  hostwire::Writer Inventory(Session& session, hostwire::Op op, hostwire::Reader& in);
  hostwire::Writer SessionChange(hostwire::Reader& in);
  hostwire::Writer WithoutLogon(hostwire::Op op, hostwire::Reader& in);
  void CloseSession(Session& session);
  // The session of a logged-on user, from the machine's session table.
  std::optional<DWORD> SessionOf(std::u16string_view user);
  void ResetSessions(const std::string& users);
  void ShutDownMachine();

  std::filesystem::path root_;
  std::u16string name_;
  std::string address_;
  std::uint16_t port_ = hostwire::kDefaultAdminPort;
  int unixFd_ = -1;
  int tcpFd_ = -1;
  int wakeFd_ = -1;  // eventfd: shutdown requested
  ServiceManager services_;
  ComBus bus_;

  std::mutex lock_;
  std::set<int> connections_;
  std::atomic<long> busyAnswered_{0};  // adapter-status queries answered so far
};

}  // namespace machinehost

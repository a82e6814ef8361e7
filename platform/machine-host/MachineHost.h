// The machine host: one process per machine that is on. It listens on
// run/host.sock (local programs, checked by their peer credentials) and on
// TCP <address>:<AdminPort> (other machines, checked by their logon), and
// answers the registry, service control manager, share and inventory
// requests of the wire. It also runs the machine's private bus.
//
// The TCP port is open to anyone on the network, so it holds its ground: at
// most kMaxRemoteConnections at once (more are closed at once), a remote
// connection that sends nothing for IdleTimeout (machine.ini, [HOST], in
// milliseconds; 30 s by default) before its logon is closed, a first frame may announce at
// most 64 KiB, and after kFailedLogonLimit failed account logons from one
// address within a minute every further logon from it is answered no
// sooner than 2 s after the one before.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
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

constexpr int kMaxRemoteConnections = 64;
constexpr int kFailedLogonLimit = 5;

class MachineHost {
 public:
  explicit MachineHost(std::filesystem::path root);
  // Sets the machine up, serves until it is shut down; the exit code.
  int Run();
  // Asks the host to end (from a signal handler too).
  void RequestShutdown();

 private:
  bool Listen();
  void Serve(int fd, bool local, std::string peer);
  // Waits as long as the peer's failed logons ask; CountLogon records an
  // account logon's answer.
  void ThrottleLogon(const std::string& peer);
  void CountLogon(const std::string& peer, DWORD code);
  DWORD CheckLogon(Session& session, hostwire::Reader& in, const std::string& nonce, const std::string& peer);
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

  int idleTimeoutMs_ = 30000;

  std::mutex lock_;
  std::set<int> connections_;  // one serving thread each
  std::condition_variable connectionsEnded_;
  int remoteConnections_ = 0;

  // Per peer address: the times of its recent failed logons, and when its
  // next throttled answer may go out.
  struct LogonRecord {
    std::deque<std::chrono::steady_clock::time_point> failures;
    std::chrono::steady_clock::time_point nextAnswer{};
  };
  std::mutex logonLock_;
  std::map<std::string, LogonRecord> logons_;
  std::atomic<long> busyAnswered_{0};  // adapter-status queries answered so far
};

}  // namespace machinehost

/*
 * Runs a host process that serves a machine's administration requests over a private Unix socket
 * and a loopback TCP port, with one detached thread per connection. Run loads machine.ini, clears
 * the run directory, resets terminal sessions, starts the bus and the automatic services, then
 * polls both listeners and an eventfd that RequestShutdown writes to. Each connection gets the
 * machine name and a nonce, then must log on, except for the ARP and NetBIOS status queries. After
 * logon, Dispatch routes each frame by op number to the registry, service, share or inventory
 * handlers. Handles live in a per-connection Session. lock_ guards the connection set and session
 * changes; logonLock_ guards the failure records.
 */
#include "MachineHost.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/crypto.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <thread>

#include "HostRegistry.h"
#include "win/Files.h"
#include "win/Logon.h"
#include "win/Machine.h"
#include "win/Registry.h"
#include "win/Sessions.h"
#include "win/WinError.h"
#include "win/WinStrings.h"

namespace machinehost {

using hostwire::Op;
using hostwire::Reader;
using hostwire::Writer;
namespace fs = std::filesystem;

namespace {


// This is the code ServerInfo answers for any information level other than 100 or 101.
constexpr DWORD ERROR_INVALID_LEVEL = 124;
// Handle numbers at or above this are treated as predefined registry roots and passed through as
// the key value itself. Numbers below it index a session's own opened keys.
constexpr std::uint32_t kPredefinedBase = 0x80000000u;

// Every answer frame starts with a 32-bit Win32 code, and handlers append their payload to the
// Writer returned here.
Writer Answer(DWORD code) {
  Writer w;
  w.U32(code);
  return w;
}

// Returns an empty string when the file is missing or unreadable, which the machine logon treats
// as having no key.
std::string ReadWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Accepts only 1 to 63 ASCII letters, digits, '-' and '_'. This keeps the caller's name from
// carrying a path separator or ".." into the trusted key file path.
bool ValidMachineName(std::u16string_view name) {
  if (name.empty() || name.size() > 63) return false;
  return std::all_of(name.begin(), name.end(), [](char16_t c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'-' ||
           c == u'_';
  });
}

}  // namespace

// Per-connection state, owned by the serving thread. One counter numbers both registry and service
// handles, so a number names at most one entry across keys and sc, and handle 0 is never handed
// out.
struct Session {
  bool local = false;
  bool peerAllowed = false;
  bool loggedOn = false;
  bool admin = false;
  std::uint32_t next = 1;
  // These are the registry keys opened by this connection, by handle number; CloseSession closes
  // each one.
  std::map<std::uint32_t, HKEY> keys;
  struct ScEntry {
    std::shared_ptr<ServiceRuntime> service;  // null for a manager handle
    DWORD access = 0;
  };
  // A manager entry has a null service. A service entry holds the runtime and the access that was
  // asked for.
  std::map<std::uint32_t, ScEntry> sc;
};

MachineHost::MachineHost(fs::path root) : root_(std::move(root)) {}

// Writes to the eventfd that Run polls as its third descriptor, which ends the accept loop. A
// serving thread calls this after answering a local Shutdown op.
void MachineHost::RequestShutdown() {
  std::uint64_t one = 1;
  if (wakeFd_ >= 0) (void)!::write(wakeFd_, &one, sizeof one);
}

// The Unix socket under run/ serves local tools. The TCP socket may only bind an address whose
// first octet is 127.
bool MachineHost::Listen() {
  std::string path = (root_ / "run" / "host.sock").string();
  sockaddr_un un{};
  // sun_path must hold both the path and its zero byte, so a path as long as the array is refused.
  if (path.size() >= sizeof un.sun_path) {
    std::cerr << "machine-host: socket path too long: " << path << "\n";
    return false;
  }
  un.sun_family = AF_UNIX;
  std::memcpy(un.sun_path, path.c_str(), path.size() + 1);
  ::unlink(path.c_str());
  unixFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // With umask 0177, bind creates the socket file as 0600 from the start. This leaves no moment
  // before the chmod when other users could connect.
  mode_t old = ::umask(0177);
  bool bound = unixFd_ >= 0 && ::bind(unixFd_, reinterpret_cast<sockaddr*>(&un), sizeof un) == 0;
  ::umask(old);
  if (!bound || ::chmod(path.c_str(), 0600) != 0 || ::listen(unixFd_, 128) != 0) {
    std::cerr << "machine-host: cannot listen on " << path << ": " << std::strerror(errno) << "\n";
    return false;
  }

  sockaddr_in in{};
  in.sin_family = AF_INET;
  in.sin_port = htons(port_);
  if (inet_pton(AF_INET, address_.c_str(), &in.sin_addr) != 1 || (ntohl(in.sin_addr.s_addr) >> 24) != 127) {
    std::cerr << "machine-host: the address must be a loopback address: " << address_ << "\n";
    return false;
  }
  tcpFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  // SO_REUSEADDR lets a restarted host bind the port again while old connections linger in
  // TIME_WAIT.
  if (tcpFd_ >= 0) ::setsockopt(tcpFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (tcpFd_ < 0 || ::bind(tcpFd_, reinterpret_cast<sockaddr*>(&in), sizeof in) != 0 || ::listen(tcpFd_, 128) != 0) {
    std::cerr << "machine-host: cannot listen on " << address_ << ":" << port_ << ": " << std::strerror(errno)
              << "\n";
    return false;
  }
  return true;
}

// Returns 1 when the eventfd, a listener or the bus cannot start, and 0 after an orderly shutdown.
int MachineHost::Run() {
  std::error_code ec;
  MachineConfig config = LoadMachineConfig();
  name_ = config.name;
  auto ini = ReadIniFile((root_ / "machine.ini").string());
  // The address defaults to 127.0.0.1. port_ keeps its member default unless ADMINPORT is given.
  address_ = ini["HOST"].contains("ADDRESS") ? ini["HOST"]["ADDRESS"] : "127.0.0.1";
  if (ini["HOST"].contains("ADMINPORT"))
    port_ = static_cast<std::uint16_t>(std::strtoul(ini["HOST"]["ADMINPORT"].c_str(), nullptr, 10));
  if (ini["HOST"].contains("IDLETIMEOUT")) {
    long value = std::strtol(ini["HOST"]["IDLETIMEOUT"].c_str(), nullptr, 10);
    // A value that is not positive, or not a number, keeps the default. Larger values are capped
    // at one day (86400000 ms), so the timeval arithmetic in the accept loop stays within int.
    if (value > 0) idleTimeoutMs_ = static_cast<int>(std::min(value, 24L * 3600 * 1000));
  }

  // A fresh start: no named objects, exit codes or markers of the last run.
  fs::create_directories(root_ / "run", ec);
  // Filesystem errors here are collected in ec and ignored; Listen reports them if run/ turns out
  // to be unusable.
  fs::permissions(root_ / "run", fs::perms::owner_all, ec);
  fs::remove(root_ / "run" / "ready", ec);
  fs::remove_all(root_ / "run" / "exit", ec);
  fs::create_directories(root_ / "run" / "exit", ec);
  fs::remove_all(root_ / "objects", ec);
  fs::create_directories(root_ / "objects", ec);
  // The session table as the description has it: only the users logged on
  // at start.
  ResetSessions(ini["HOST"]["SESSIONS"]);

  // The eventfd is created before Listen, so RequestShutdown has something to wake once
  // connections arrive.
  wakeFd_ = ::eventfd(0, EFD_CLOEXEC);
  if (wakeFd_ < 0 || !Listen()) return 1;

  // The machine's private bus, its "COM".
  QString busError;
  if (!bus_.Start(root_, &busError)) {
    std::cerr << "machine-host: the bus did not start: " << busError.toStdString() << "\n";
    return 1;
  }

  services_.StartAutomaticServices();

  std::ofstream(root_ / "run" / "host.pid") << ::getpid() << "\n";
  // run/ready is written last, after the listeners, the bus and the services are up, so anyone who
  // sees it can connect at once.
  std::ofstream(root_ / "run" / "ready") << "ready\n";

  // The order of these entries matters: index 0 is the Unix socket (local sessions), 1 is the TCP
  // socket and 2 is the wake eventfd.
  pollfd fds[3] = {{unixFd_, POLLIN, 0}, {tcpFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
  for (;;) {
    if (::poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // Any event on the eventfd, even an error, ends the loop before more connections are accepted.
    if (fds[2].revents) break;
    for (int i = 0; i < 2; ++i) {
      if (!(fds[i].revents & POLLIN)) continue;
      sockaddr_storage from{};
      socklen_t fromLength = sizeof from;
      int fd = ::accept4(fds[i].fd, reinterpret_cast<sockaddr*>(&from), &fromLength, SOCK_CLOEXEC);
      if (fd < 0) continue;
      std::string peer;
      if (i == 1) {
        {
          std::lock_guard lock(lock_);
          // Remote connections beyond kMaxRemoteConnections are closed right after accept. Local
          // connections are not counted.
          if (remoteConnections_ >= kMaxRemoteConnections) {
            ::close(fd);
            continue;
          }
          ++remoteConnections_;
        }
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // Until its logon, a read or a write that waits longer than this ends
        // the connection.
        timeval idle{idleTimeoutMs_ / 1000, (idleTimeoutMs_ % 1000) * 1000};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &idle, sizeof idle);
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &idle, sizeof idle);
        // The peer's dotted address keys the logon throttle. It stays empty for local connections
        // and for any family other than IPv4.
        char text[INET_ADDRSTRLEN] = "";
        if (from.ss_family == AF_INET)
          ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&from)->sin_addr, text, sizeof text);
        peer = text;
      }
      {
        std::lock_guard lock(lock_);
        // The fd is registered before its thread starts, so ShutDownMachine can always shut it
        // down and wait for it.
        connections_.insert(fd);
      }
      // Passing i == 0 marks the connection as local.
      std::thread(&MachineHost::Serve, this, fd, i == 0, std::move(peer)).detach();
    }
  }
  ShutDownMachine();
  return 0;
}

// The steps run in order: stop accepting, remove the socket and ready marker, stop the services
// and the bus, then end connections and wait up to 10 s for their threads.
void MachineHost::ShutDownMachine() {
  ::close(unixFd_);
  ::close(tcpFd_);
  std::error_code ec;
  fs::remove(root_ / "run" / "host.sock", ec);
  fs::remove(root_ / "run" / "ready", ec);
  // As Windows reads it: a string of milliseconds.
  DWORD timeout = 20000;
  auto text = ReadString(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Control", u"WaitToKillServiceTimeout");
  if (text) {
    std::string digits = Utf16ToUtf8(*text);
    char* end = nullptr;
    unsigned long value = std::strtoul(digits.c_str(), &end, 10);
    // A text with no leading digits keeps the 20000 ms default. "5000ms" gives 5000, because
    // strtoul stops at the first non-digit.
    if (end != digits.c_str()) timeout = static_cast<DWORD>(value);
  }
  services_.Shutdown(timeout);
  bus_.Stop();
  {
    // The serving threads are detached: the host waits for them to leave
    // before it ends, or they would run on through its destruction and the
    // process's exit handlers.
    std::unique_lock lock(lock_);
    // This uses shutdown rather than close because each serving thread still owns and closes its
    // own fd; shutdown only makes a blocked read return.
    for (int fd : connections_) ::shutdown(fd, SHUT_RDWR);
    connectionsEnded_.wait_for(lock, std::chrono::seconds(10), [this] { return connections_.empty(); });
  }
  fs::remove(root_ / "run" / "host.pid", ec);
}

// Delays a logon from a peer that has kFailedLogonLimit or more failures within the last minute. A
// peer with no record returns at once.
void MachineHost::ThrottleLogon(const std::string& peer) {
  using clock = std::chrono::steady_clock;
  clock::time_point answerAt;
  {
    std::lock_guard lock(logonLock_);
    auto it = logons_.find(peer);
    if (it == logons_.end()) return;
    LogonRecord& record = it->second;
    auto now = clock::now();
    while (!record.failures.empty() && now - record.failures.front() > std::chrono::minutes(1))
      record.failures.pop_front();
    if (record.failures.size() < static_cast<std::size_t>(kFailedLogonLimit)) return;
    // One answer every 2 s, however many connections the peer opens.
    answerAt = std::max(now, record.nextAnswer) + std::chrono::seconds(2);
    record.nextAnswer = answerAt;
  }
  std::this_thread::sleep_until(answerAt);
}

// Only ERROR_LOGON_FAILURE is counted. A success does not clear earlier failures; they age out
// after a minute.
void MachineHost::CountLogon(const std::string& peer, DWORD code) {
  if (code != ERROR_LOGON_FAILURE) return;
  std::lock_guard lock(logonLock_);
  auto now = std::chrono::steady_clock::now();
  LogonRecord& record = logons_[peer];
  record.failures.push_back(now);
  // After this, the record holds at most kFailedLogonLimit timestamps, all from the last minute.
  while (record.failures.size() > static_cast<std::size_t>(kFailedLogonLimit) ||
         now - record.failures.front() > std::chrono::minutes(1))
    record.failures.pop_front();
  // Addresses whose failures are all older than a minute are forgotten.
  for (auto it = logons_.begin(); it != logons_.end();) {
    bool stale = it->second.failures.empty() || now - it->second.failures.back() > std::chrono::minutes(1);
    // A record whose nextAnswer is still ahead is kept even when stale, so a throttled peer's
    // queued slots are not reset.
    it = stale && it->second.nextAnswer < now ? logons_.erase(it) : std::next(it);
  }
}

// Runs on its own thread for one connection until the connection closes. The first frame must be a
// logon; a remote connection may instead send one of the two no-logon queries, which is answered
// once and then the connection ends.
void MachineHost::Serve(int fd, bool local, std::string peer) {
  Session session;
  session.local = local;
  if (local) {
    // Only root and the owner of the machine root may use the local socket.
    ucred peer{};
    socklen_t length = sizeof peer;
    struct stat st{};
    // SO_PEERCRED gives the connecting process's uid, which is accepted only if it is root or the
    // owner of root_.
    session.peerAllowed = ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 &&
                          ::stat(root_.c_str(), &st) == 0 && (peer.uid == 0 || peer.uid == st.st_uid);
  }
  // Each connection gets a fresh nonce, and a machine logon must return its HMAC. A proof made for
  // another connection therefore does not match.
  std::string nonce = hostwire::RandomBytes(hostwire::kNonceSize);
  std::string frame;
  if (hostwire::SendFrame(fd, Writer().Str(name_).Bytes(nonce).data()) &&
      hostwire::ReceiveFrame(fd, frame, hostwire::kMaxFirstFrame)) {
    Reader in(frame);
    auto first = static_cast<Op>(in.U32());
    if (!local && (first == Op::Neighbour || first == Op::AdapterStatus)) {
      hostwire::SendFrame(fd, WithoutLogon(first, in).data());
    } else {
      DWORD code = first == Op::Logon ? CheckLogon(session, in, nonce, peer) : ERROR_INVALID_PARAMETER;
      // The logon frame may hold a password, so its bytes are wiped once they have been checked.
      OPENSSL_cleanse(frame.data(), frame.size());
      // Requests are served only after the success answer was sent. Any other code ends the
      // connection right after its answer.
      if (hostwire::SendFrame(fd, Answer(code).data()) && code == ERROR_SUCCESS) {
        session.loggedOn = true;
        // A logged-on connection belongs to an account that proved itself and
        // may hold handles between requests far apart (a server reuses its
        // connection to a machine for a whole run), so silence no longer ends
        // it; a write that the peer does not take still does.
        if (!local) {
          timeval noLimit{0, 0};
          ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &noLimit, sizeof noLimit);
        }
        hostwire::FrameReader requests(fd);
        while (requests.Next(frame)) {
          Reader request(frame);
          auto op = static_cast<Op>(request.U32());
          Writer answer = Dispatch(session, op, request);
          // This is checked after Dispatch because handlers read fields as they go. A short or
          // garbled request leaves the Reader not ok, and its answer is dropped without being
          // sent.
          if (!request.ok()) break;  // malformed: the connection ends
          if (!hostwire::SendFrame(fd, answer.data())) break;
          // The answer is sent before the shutdown starts, so the requester receives ERROR_SUCCESS
          // first.
          if (op == Op::Shutdown && session.local) RequestShutdown();
        }
      }
    }
  }
  // The session's keys and service handles are released before the fd is deregistered.
  CloseSession(session);
  std::lock_guard lock(lock_);
  connections_.erase(fd);
  // This balances the increment made in Run's accept loop.
  if (!local) --remoteConnections_;
  ::close(fd);
  // Under the lock: once the host sees the last one gone it may end, and
  // this thread touches nothing of it after the lock is let go.
  connectionsEnded_.notify_all();
}

// Returns the Win32 code that is sent to the peer. Local sessions accept only the Local kind from
// an allowed peer. Remote sessions accept Account logons, which set admin for administrator
// accounts, and Machine logons, which always set admin.
DWORD MachineHost::CheckLogon(Session& session, Reader& in, const std::string& nonce, const std::string& peer) {
  auto kind = static_cast<hostwire::LogonKind>(in.U32());
  if (session.local) {
    if (kind != hostwire::LogonKind::Local || !session.peerAllowed) return ERROR_ACCESS_DENIED;
    return ERROR_SUCCESS;
  }
  if (kind == hostwire::LogonKind::Account) {
    std::u16string user = in.Str(), domain = in.Str(), password = in.Str();
    if (!in.ok()) return ERROR_INVALID_PARAMETER;
    MachineConfig config = LoadMachineConfig();
    // In a workgroup, Windows checks "WORKGROUP\\user" against the local
    // accounts; in a domain, the domain's name does. "user@suffix" names the
    // account of the domain whose NetBIOS or DNS name is the suffix.
    bool domainOk = domain.empty() || domain == u"." || SameTextAZ(domain, name_) ||
                    SameTextAZ(domain, config.domainOrWorkgroup);
    std::size_t at = domain.empty() ? user.rfind(u'@') : std::u16string::npos;
    if (at != std::u16string::npos) {
      std::u16string suffix = user.substr(at + 1);
      user.resize(at);
      domainOk = config.inDomain && !suffix.empty() &&
                 (SameTextAZ(suffix, config.domainOrWorkgroup) ||
                  (!config.dnsDomain.empty() && SameTextAZ(suffix, config.dnsDomain)));
    }
    // The throttle delay comes before the check, so a throttled peer waits even when its password
    // is right.
    ThrottleLogon(peer);
    bool admin = false;
    // A bad domain yields ERROR_LOGON_FAILURE, exactly like a wrong password, so CountLogon counts
    // it too.
    DWORD code = domainOk ? CheckMachineAccount(user, password, &admin) : ERROR_LOGON_FAILURE;
    OPENSSL_cleanse(password.data(), password.size() * sizeof(char16_t));
    CountLogon(peer, code);
    session.admin = code == ERROR_SUCCESS && admin;
    return code;
  }
  if (kind == hostwire::LogonKind::Machine) {
    std::u16string caller = in.Str();
    std::string proof = in.Bytes();
    if (!in.ok() || !ValidMachineName(caller)) return ERROR_ACCESS_DENIED;
    // The caller's name is upper-cased, so "ws-01" and "WS-01" both read trusted/WS-01.key.
    std::string key = ReadWhole(root_ / "trusted" / (Utf16ToUtf8(UpperCaseAZ(caller)) + ".key"));
    if (key.empty()) return ERROR_ACCESS_DENIED;
    std::string expected = hostwire::HmacSha256(key, nonce);
    OPENSSL_cleanse(key.data(), key.size());
    // The size check comes first because CRYPTO_memcmp reads expected.size() bytes of both inputs.
    // Its run time does not depend on where the bytes differ.
    if (proof.size() != expected.size() || CRYPTO_memcmp(proof.data(), expected.data(), expected.size()) != 0)
      return ERROR_ACCESS_DENIED;
    session.admin = true;
    return ERROR_SUCCESS;
  }
  return ERROR_INVALID_PARAMETER;
}

void MachineHost::CloseSession(Session& session) {
  for (auto& [number, key] : session.keys) RegCloseKey(key);
  session.keys.clear();
  session.sc.clear();
}

// Ops are grouped by number: 10–29 registry, 30–49 services, 50–69 shares, 70–89 inventory, and 90
// and up local-only host control. ServerInfo is open to any logged-on session; the other groups
// need an admin or a local session.
Writer MachineHost::Dispatch(Session& session, Op op, Reader& in) {
  auto value = static_cast<std::uint32_t>(op);
  if (value >= 90) {
    if (!session.local) return Answer(ERROR_ACCESS_DENIED);
    if (op == Op::SessionChange) return SessionChange(in);
    // Shutdown only answers here; Serve starts the shutdown after this answer has been sent.
    if (op == Op::Shutdown) return Answer(ERROR_SUCCESS);
    if (op == Op::ShutdownNotice) {
      services_.NotifyShutdown();
      return Answer(ERROR_SUCCESS);
    }
    return Answer(ERROR_INVALID_FUNCTION);
  }
  if (op == Op::ServerInfo) return Inventory(session, op, in);
  if (!session.admin && !session.local) return Answer(ERROR_ACCESS_DENIED);
  if (value >= 10 && value < 30) return Registry(session, op, in);
  if (value >= 30 && value < 50) return Services(session, op, in);
  if (value >= 50 && value < 70) return Shares(session, op, in);
  if (value >= 70 && value < 90) return Inventory(session, op, in);
  return Answer(ERROR_INVALID_FUNCTION);
}

// ---------------------------------------------------------------------------
// Registry

Writer MachineHost::Registry(Session& session, Op op, Reader& in) {
  // Predefined root numbers map straight to the HKEY value. Any other number must be in
  // session.keys, or the op answers ERROR_INVALID_HANDLE.
  auto keyOf = [&session](std::uint32_t number, HKEY& key) {
    if (number >= kPredefinedBase) {
      key = reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(number));
      return true;
    }
    auto it = session.keys.find(number);
    if (it == session.keys.end()) return false;
    key = it->second;
    return true;
  };
  // Stores the key under the next session number and answers with that number. The session owns
  // the key until RegCloseKey or the end of the connection.
  auto keep = [&session](HKEY key) {
    std::uint32_t number = session.next++;
    session.keys[number] = key;
    return Answer(ERROR_SUCCESS).U32(number);
  };
  // RegConnect stores no handle. It answers ERROR_BAD_NETPATH while RemoteRegistry is not running
  // and accepts only the HKLM, HKU and HKCR roots; later ops then name the root by its own number.
  if (op == Op::RegConnect) {
    std::uint32_t hive = in.U32();
    if (!services_.IsRunning(u"RemoteRegistry")) return Answer(ERROR_BAD_NETPATH);
    HKEY key = reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(hive));
    if (key != HKEY_LOCAL_MACHINE && key != HKEY_USERS && key != HKEY_CLASSES_ROOT)
      return Answer(ERROR_INVALID_HANDLE);
    return Answer(ERROR_SUCCESS);
  }
  HKEY key = nullptr;
  std::uint32_t number = in.U32();
  if (!in.ok()) return Answer(ERROR_INVALID_PARAMETER);
  if (!keyOf(number, key)) return Answer(ERROR_INVALID_HANDLE);
  switch (op) {
    case Op::RegOpenKey: {
      std::u16string sub = in.Str();
      REGSAM access = in.U32();
      HKEY result;
      if (DWORD e = RegOpenKeyExW(key, sub.c_str(), 0, access, &result)) return Answer(e);
      return keep(result);
    }
    case Op::RegCreateKey: {
      std::u16string sub = in.Str();
      REGSAM access = in.U32();
      DWORD options = in.U32();
      HKEY result;
      DWORD disposition = 0;
      if (DWORD e = RegCreateKeyExW(key, sub.c_str(), 0, nullptr, options, access, nullptr, &result, &disposition))
        return Answer(e);
      return keep(result).U32(disposition);
    }
    case Op::RegCloseKey: {
      // Closing a predefined root does nothing, since roots are never stored in session.keys.
      if (number >= kPredefinedBase) return Answer(ERROR_SUCCESS);
      session.keys.erase(number);
      return Answer(RegCloseKey(key));
    }
    case Op::RegQueryValue: {
      std::u16string name = in.Str();
      // Most values fit the first buffer; a larger one is read again at its size.
      BYTE first[1024];
      // size goes in as the buffer's capacity and comes back as the value's size.
      DWORD type = 0, size = sizeof first;
      DWORD e = RegQueryValueExW(key, name.c_str(), nullptr, &type, first, &size);
      if (!e) return Answer(ERROR_SUCCESS).U32(type).Bytes(std::string_view(reinterpret_cast<char*>(first), size));
      std::string data;
      // This loops because the value can grow between reads, and each ERROR_MORE_DATA reports the
      // new size.
      while (e == ERROR_MORE_DATA) {
        data.assign(size, '\0');
        e = RegQueryValueExW(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size);
      }
      if (e) return Answer(e);
      data.resize(size);
      return Answer(ERROR_SUCCESS).U32(type).Bytes(data);
    }
    case Op::RegSetValue: {
      std::u16string name = in.Str();
      DWORD type = in.U32();
      std::string data = in.Bytes();
      if (!in.ok()) return Answer(ERROR_INVALID_PARAMETER);
      return Answer(RegSetValueExW(key, name.c_str(), 0, type, reinterpret_cast<const BYTE*>(data.data()),
                                   static_cast<DWORD>(data.size())));
    }
    case Op::RegDeleteValue:
      return Answer(RegDeleteValueW(key, in.Str().c_str()));
    case Op::RegDeleteKey:
      return Answer(RegDeleteKeyW(key, in.Str().c_str()));
    case Op::RegEnumKey: {
      DWORD index = in.U32();
      char16_t name[256];
      // The buffer holds 255 characters plus the terminator; length comes back without the
      // terminator.
      DWORD length = 256;
      if (DWORD e = RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr)) return Answer(e);
      return Answer(ERROR_SUCCESS).Str(std::u16string_view(name, length));
    }
    case Op::RegEnumValue: {
      DWORD index = in.U32();
      DWORD maxName = 0, maxData = 0;
      if (DWORD e = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &maxName,
                                     &maxData, nullptr, nullptr))
        return Answer(e);
      // maxName does not count the terminator, so one unit is added. Both buffers are trimmed to
      // what the enumeration wrote.
      std::u16string name(maxName + 1, u'\0');
      std::string data(maxData, '\0');
      DWORD nameLength = maxName + 1, dataLength = maxData, type = 0;
      if (DWORD e = RegEnumValueW(key, index, name.data(), &nameLength, nullptr, &type,
                                  reinterpret_cast<BYTE*>(data.data()), &dataLength))
        return Answer(e);
      name.resize(nameLength);
      data.resize(dataLength);
      return Answer(ERROR_SUCCESS).Str(name).U32(type).Bytes(data);
    }
    case Op::RegQueryInfoKey: {
      DWORD subKeys = 0, maxSubKey = 0, values = 0, maxName = 0, maxData = 0;
      if (DWORD e = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subKeys, &maxSubKey, nullptr, &values, &maxName,
                                     &maxData, nullptr, nullptr))
        return Answer(e);
      return Answer(ERROR_SUCCESS).U32(subKeys).U32(maxSubKey).U32(values).U32(maxName).U32(maxData);
    }
    default:
      return Answer(ERROR_INVALID_FUNCTION);
  }
}

// ---------------------------------------------------------------------------
// Service control manager

Writer MachineHost::Services(Session& session, Op op, Reader& in) {
  // Appends a SERVICE_STATUS to an answer that already holds its code.
  auto status = [](Writer w, const SERVICE_STATUS& s) {
    hostwire::WriteServiceStatus(w, s);
    return w;
  };
  // Service handles share the session's counter with registry keys, so a number is never both a
  // key and a service handle.
  auto keep = [&session](std::shared_ptr<ServiceRuntime> service, DWORD access) {
    std::uint32_t number = session.next++;
    session.sc[number] = Session::ScEntry{std::move(service), access};
    return Answer(ERROR_SUCCESS).U32(number);
  };
  // A manager handle carries only the access the caller asked for, and opening one needs no
  // existing handle.
  if (op == Op::ScOpenManager) return keep(nullptr, in.U32());
  if (op == Op::ScEnumServices) {
    std::vector<std::u16string> names = services_.Names();
    Writer w = Answer(ERROR_SUCCESS);
    w.U32(static_cast<std::uint32_t>(names.size()));
    for (auto& name : names) {
      std::shared_ptr<ServiceRuntime> runtime;
      SERVICE_STATUS s{};
      // A service that cannot be opened is listed with an all-zero status.
      if (services_.Open(name, runtime) == ERROR_SUCCESS) s = services_.Status(runtime);
      // w is moved through the lambda and back, because status takes its Writer by value.
      w = status(std::move(w.Str(name)), s);
    }
    return w;
  }
  std::uint32_t number = in.U32();
  auto it = session.sc.find(number);
  if (!in.ok() || it == session.sc.end()) return Answer(ERROR_INVALID_HANDLE);
  // This is a copy, so when ScCloseHandle erases the map entry, entry still holds its values for
  // the rest of the call.
  Session::ScEntry entry = it->second;
  bool manager = !entry.service;
  switch (op) {
    case Op::ScOpenService: {
      if (!manager) return Answer(ERROR_INVALID_HANDLE);
      std::u16string name = in.Str();
      DWORD access = in.U32();
      std::shared_ptr<ServiceRuntime> runtime;
      if (DWORD e = services_.Open(name, runtime)) return Answer(e);
      return keep(runtime, access);
    }
    case Op::ScCreateService: {
      if (!manager) return Answer(ERROR_INVALID_HANDLE);
      std::u16string name = in.Str(), display = in.Str();
      DWORD access = in.U32(), type = in.U32(), start = in.U32(), errorControl = in.U32();
      std::u16string path = in.Str(), account = in.Str();
      if (!in.ok()) return Answer(ERROR_INVALID_PARAMETER);
      std::shared_ptr<ServiceRuntime> runtime;
      if (DWORD e = services_.Create(name, display, type, start, errorControl, path, account, runtime))
        return Answer(e);
      return keep(runtime, access);
    }
    case Op::ScCloseHandle:
      session.sc.erase(number);
      return Answer(ERROR_SUCCESS);
    default:
      break;
  }
  // From here on only service handles are valid, since every op below needs entry.service.
  if (manager) return Answer(ERROR_INVALID_HANDLE);
  switch (op) {
    case Op::ScStartService: {
      std::uint32_t count = in.U32();
      std::vector<std::u16string> arguments;
      // The count comes from the peer. The loop stops as soon as the Reader fails, so a huge count
      // with no data behind it ends quickly.
      for (std::uint32_t i = 0; i < count && in.ok(); ++i) arguments.push_back(in.Str());
      if (!in.ok()) return Answer(ERROR_INVALID_PARAMETER);
      return Answer(services_.Start(entry.service, arguments));
    }
    case Op::ScControlService: {
      SERVICE_STATUS s{};
      DWORD e = services_.Control(entry.service, in.U32(), s);
      return status(Answer(e), s);
    }
    case Op::ScQueryStatus:
      return status(Answer(ERROR_SUCCESS), services_.Status(entry.service));
    case Op::ScDeleteService:
      return Answer(services_.Delete(entry.service));
    case Op::ScChangeDescription:
      return Answer(services_.SetDescription(entry.service, in.Str()));
    case Op::ScQueryConfig: {
      ServiceManager::Config config;
      if (DWORD e = services_.QueryConfig(entry.service, config)) return Answer(e);
      return Answer(ERROR_SUCCESS)
          .U32(config.type)
          .U32(config.startType)
          .U32(config.errorControl)
          .Str(config.imagePath)
          .Str(config.displayName)
          .Str(config.account);
    }
    default:
      return Answer(ERROR_INVALID_FUNCTION);
  }
}

// ---------------------------------------------------------------------------
// Administrative shares

namespace {

// Opens path relative to dir with RESOLVE_BENEATH, so "..", absolute paths and symlinks that would
// leave dir fail, and magic links are refused. An empty path opens dir itself.
int OpenBeneath(int dir, const std::string& path, std::uint64_t flags, std::uint64_t mode = 0) {
  open_how how{};
  how.flags = flags | O_CLOEXEC;
  how.mode = (flags & O_CREAT) ? mode : 0;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  for (;;) {
    long fd = ::syscall(SYS_openat2, dir, path.empty() ? "." : path.c_str(), &how, sizeof how);
    // openat2 returns EAGAIN when a concurrent rename races its lookup, and the call is simply
    // retried.
    if (fd < 0 && errno == EAGAIN) continue;
    return static_cast<int>(fd);
  }
}

// A share path's failure as Windows answers it: leaving the drive is 5.
DWORD ShareError(int err) {
  if (err == EXDEV || err == ELOOP) return ERROR_ACCESS_DENIED;
  if (err == ETXTBSY) return ERROR_SHARING_VIOLATION;
  if (err == ENOTEMPTY) return ERROR_DIR_NOT_EMPTY;
  return Win32ErrorFromErrno(err);
}

// Turns a share path into one relative to the drive: backslashes become slashes, and leading and
// trailing slashes are removed. "\dir\f.txt\" becomes "dir/f.txt", and "\" becomes "".
std::string Relative(std::u16string_view path) {
  std::string text = Utf16ToUtf8(path);
  std::replace(text.begin(), text.end(), '\\', '/');
  text.erase(0, text.find_first_not_of('/'));
  while (!text.empty() && text.back() == '/') text.pop_back();
  return text;
}

// In these Windows attribute bits, 0x10 marks a directory and 0x20 (archive) any other entry; 0x01
// (read-only) is added when the owner cannot write.
DWORD Attributes(const struct stat& st) {
  DWORD attributes = S_ISDIR(st.st_mode) ? 0x10 : 0x20;
  if (!(st.st_mode & S_IWUSR)) attributes |= 0x01;
  return attributes;
}

}  // namespace

// The share must be "X$" for a letter X whose folder exists under drives/, so "c$" maps to
// drives/C. DriveCloser closes the drive descriptor on every return.
Writer MachineHost::Shares(Session&, Op op, Reader& in) {
  std::u16string share = in.Str();
  if (!in.ok()) return Answer(ERROR_INVALID_PARAMETER);
  char16_t letter = share.size() == 2 && share[1] == u'$' ? UpperCaseAZ(share[0]) : 0;
  if (letter < u'A' || letter > u'Z') return Answer(ERROR_BAD_NET_NAME);
  std::string driveName(1, static_cast<char>(letter));
  int drive = ::open((root_ / "drives" / driveName).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (drive < 0) return Answer(ERROR_BAD_NET_NAME);
  struct DriveCloser {
    int fd;
    ~DriveCloser() { ::close(fd); }
  } closer{drive};
  // ShareCheck ends here, before any path is read.
  if (op == Op::ShareCheck) return Answer(ERROR_SUCCESS);

  std::string path = Relative(in.Str());
  if (!in.ok()) return Answer(ERROR_INVALID_PARAMETER);
  // The parent folder and the last name, for the calls that act on a name.
  auto split = [&path](std::string& parent, std::string& last) {
    std::size_t slash = path.rfind('/');
    parent = slash == std::string::npos ? "" : path.substr(0, slash);
    last = slash == std::string::npos ? path : path.substr(slash + 1);
    // An empty last name, "." or ".." cannot be created, deleted or removed, so these are refused
    // with access denied.
    return !last.empty() && last != "." && last != "..";
  };
  auto withParent = [&](auto&& action) -> Writer {
    std::string parent, last;
    if (!split(parent, last)) return Answer(ERROR_ACCESS_DENIED);
    int dir = OpenBeneath(drive, parent, O_PATH | O_DIRECTORY);
    if (dir < 0) return Answer(errno == ENOENT ? ERROR_PATH_NOT_FOUND : ShareError(errno));
    int rc = action(dir, last);
    // errno is saved before close can change it.
    int err = errno;
    ::close(dir);
    return Answer(rc == 0 ? ERROR_SUCCESS : ShareError(err));
  };

  switch (op) {
    case Op::FileRead: {
      int fd = OpenBeneath(drive, path, O_RDONLY);
      if (fd < 0) return Answer(ShareError(errno));
      struct stat st{};
      std::string data;
      DWORD code = ERROR_SUCCESS;
      if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        code = ERROR_ACCESS_DENIED;
      } else {
        char buffer[65536];
        for (;;) {
          ssize_t n = ::read(fd, buffer, sizeof buffer);
          if (n < 0 && errno == EINTR) continue;
          if (n < 0) code = ShareError(errno);
          if (n <= 0) break;
          data.append(buffer, static_cast<std::size_t>(n));
          // Reading stops with ERROR_NOT_SUPPORTED once the file outgrows one frame minus 64
          // bytes, which are left for the code, mode and length.
          if (data.size() > hostwire::kMaxFrame - 64) {
            code = ERROR_NOT_SUPPORTED;
            break;
          }
        }
      }
      ::close(fd);
      if (code) return Answer(code);
      // The mode is sent without its file-type bits.
      return Answer(ERROR_SUCCESS).U32(st.st_mode & 07777).Bytes(data);
    }
    case Op::FileWrite: {
      DWORD mode = in.U32(), flags = in.U32();
      const bool append = (flags & hostwire::kShareWriteAppend) != 0;
      // Append takes precedence over fail-if-exists. With append, O_CREAT is not set, so the file
      // must already exist.
      const bool failIfExists = !append && (flags & hostwire::kShareWriteFailIfExists) != 0;
      std::string data = in.Bytes();
      if (!in.ok()) return Answer(ERROR_INVALID_PARAMETER);
      std::string parent, last;
      if (!split(parent, last)) return Answer(ERROR_ACCESS_DENIED);
      // Group and other write bits are always cleared, so 0666 becomes 0644.
      mode_t kept = static_cast<mode_t>(mode & 07777 & ~(S_IWGRP | S_IWOTH));
      int fd = OpenBeneath(drive, path, O_WRONLY | (append ? O_APPEND : O_CREAT | O_TRUNC) | (failIfExists ? O_EXCL : 0),
                           kept);
      if (fd < 0) return Answer(errno == EEXIST ? ERROR_FILE_EXISTS : errno == ENOENT ? ERROR_PATH_NOT_FOUND
                                                                                       : ShareError(errno));
      // fchmod sets the mode even when the file already existed, because open applies the mode
      // only when it creates the file, and then under the umask.
      DWORD code = ::fchmod(fd, kept) == 0 ? ERROR_SUCCESS : ShareError(errno);
      std::size_t done = 0;
      while (!code && done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) code = ShareError(errno);
        else done += static_cast<std::size_t>(n);
      }
      // A close failure is reported only when the writes themselves succeeded.
      if (::close(fd) != 0 && !code) code = ShareError(errno);
      return Answer(code);
    }
    case Op::FileCreateDirectory: {
      Writer w = withParent([](int dir, const std::string& last) { return ::mkdirat(dir, last.c_str(), 0755); });
      return w;
    }
    case Op::FileDelete:
      return withParent([](int dir, const std::string& last) {
        struct stat st{};
        // A directory is refused with access denied rather than removed. A symlink is deleted
        // itself, because AT_SYMLINK_NOFOLLOW sees the link rather than its target.
        if (::fstatat(dir, last.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
          errno = EACCES;
          return -1;
        }
        return ::unlinkat(dir, last.c_str(), 0);
      });
    case Op::FileRemoveDirectory:
      return withParent([](int dir, const std::string& last) { return ::unlinkat(dir, last.c_str(), AT_REMOVEDIR); });
    case Op::FileAttributes: {
      int fd = OpenBeneath(drive, path, O_PATH);
      if (fd < 0) return Answer(ShareError(errno));
      struct stat st{};
      int rc = ::fstat(fd, &st);
      ::close(fd);
      if (rc != 0) return Answer(ShareError(errno));
      return Answer(ERROR_SUCCESS).U32(Attributes(st)).U64(static_cast<std::uint64_t>(st.st_size));
    }
    case Op::FileList: {
      int fd = OpenBeneath(drive, path, O_RDONLY | O_DIRECTORY);
      if (fd < 0) return Answer(errno == ENOENT ? ERROR_PATH_NOT_FOUND : ShareError(errno));
      DIR* dir = ::fdopendir(fd);
      if (!dir) {
        ::close(fd);
        return Answer(ShareError(errno));
      }
      struct Entry {
        std::string name;
        DWORD attributes;
        std::uint64_t size, mtime;
      };
      std::vector<Entry> entries;
      while (dirent* e = ::readdir(dir)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        struct stat st{};
        // Entries whose stat fails are skipped. This fstatat follows symlinks, so a link is listed
        // with its target's attributes.
        if (::fstatat(::dirfd(dir), e->d_name, &st, 0) != 0) continue;
        entries.push_back({name, Attributes(st), static_cast<std::uint64_t>(st.st_size),
                           static_cast<std::uint64_t>(st.st_mtime)});
      }
      ::closedir(dir);
      // Names are sorted with ASCII letters folded to upper case, so "b.txt" comes after "A.txt".
      std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return UpperCaseAZ(Utf8ToUtf16(a.name)) < UpperCaseAZ(Utf8ToUtf16(b.name));
      });
      Writer w = Answer(ERROR_SUCCESS);
      w.U32(static_cast<std::uint32_t>(entries.size()));
      for (auto& e : entries) w.Str(Utf8ToUtf16(e.name)).U32(e.attributes).U64(e.size).U64(e.mtime);
      return w;
    }
    default:
      return Answer(ERROR_INVALID_FUNCTION);
  }
}

// ---------------------------------------------------------------------------
// Inventory

Writer MachineHost::Inventory(Session&, Op op, Reader& in) {
  // machine.ini is read again on each call, so changes to PLATFORM take effect without a restart.
  MachineConfig config = LoadMachineConfig();
  auto ini = ReadIniFile((root_ / "machine.ini").string());
  if (op == Op::ServerInfo) {
    DWORD level = in.U32();
    // Only levels 100 and 101 are served, and both return the same fields.
    if (level != 100 && level != 101) return Answer(ERROR_INVALID_LEVEL);
    DWORD platform = ini["HOST"].contains("PLATFORM")
                         ? static_cast<DWORD>(std::strtoul(ini["HOST"]["PLATFORM"].c_str(), nullptr, 10))
                         : 500;
    DWORD type = config.productType == MachineProductType::Workstation ? 0x1003 : 0x9003;
    if (config.productType == MachineProductType::DomainController) type |= 0x8;
    return Answer(ERROR_SUCCESS)
        .U32(platform)
        .Str(config.name)
        .U32(config.majorVersion)
        .U32(config.minorVersion)
        .U32(type)
        .Str(u"");
  }
  if (op == Op::Transports || op == Op::AdapterConfigs) {
    Writer w = Answer(ERROR_SUCCESS);
    w.U32(static_cast<std::uint32_t>(config.adapters.size()));
    // Adapter indexes start at 1, in list order.
    std::uint32_t index = 1;
    for (auto& adapter : config.adapters) {
      std::u16string hex, colons;
      // Separators are dropped and letters upper-cased: "aa-bb-cc-dd-ee-ff" gives "AABBCCDDEEFF"
      // and "AA:BB:CC:DD:EE:FF". A colon goes in before each digit that starts a new pair.
      for (char16_t c : adapter.mac) {
        if (c == u'-' || c == u':') continue;
        hex.push_back(UpperCaseAZ(c));
        if (!colons.empty() && (hex.size() % 2) == 1) colons.push_back(u':');
        colons.push_back(UpperCaseAZ(c));
      }
      if (op == Op::Transports)
        w.Str(adapter.TransportName()).Str(hex);
      else
        w.U32(index).Str(colons).Str(adapter.address).Str(adapter.mask).Str(adapter.guid);
      ++index;
    }
    return w;
  }
  return Answer(ERROR_INVALID_FUNCTION);
}

// What a LAN answers without a logon: ARP (the MAC of the adapter that holds
// an address) and a NetBIOS adapter status (the first adapter's MAC).
Writer MachineHost::WithoutLogon(Op op, Reader& in) {
  constexpr DWORD kBadNetName = 67;
  constexpr DWORD kNetbiosTooMany = 0x22;
  constexpr DWORD kNetbiosTimeout = 5;
  MachineConfig config = LoadMachineConfig();
  // Pairs hex digits into bytes and skips every other character. A trailing lone digit is dropped,
  // so "aa-bb-cc-dd-ee-ff" gives six bytes.
  auto macBytes = [](const std::u16string& text) {
    std::string bytes;
    int high = -1;
    for (char16_t c : text) {
      int digit = c >= u'0' && c <= u'9' ? c - u'0'
                  : c >= u'a' && c <= u'f' ? c - u'a' + 10
                  : c >= u'A' && c <= u'F' ? c - u'A' + 10
                                           : -1;
      if (digit < 0) continue;
      if (high < 0) {
        high = digit;
      } else {
        bytes.push_back(static_cast<char>(high * 16 + digit));
        high = -1;
      }
    }
    return bytes;
  };
  if (op == Op::Neighbour) {
    // The address is compared with the network-order value that inet_pton produces for each
    // adapter.
    std::uint32_t wanted = in.U32();
    if (!in.ok()) return Answer(ERROR_INVALID_PARAMETER);
    for (const MachineAdapter& adapter : config.adapters) {
      in_addr address{};
      if (inet_pton(AF_INET, Utf16ToUtf8(adapter.address).c_str(), &address) != 1 || address.s_addr != wanted)
        continue;
      std::string mac = macBytes(adapter.mac);
      // Adapters whose MAC does not yield exactly 6 bytes are passed over.
      if (mac.size() == 6) return Answer(ERROR_SUCCESS).Bytes(mac);
    }
    return Answer(kBadNetName);
  }
  auto ini = ReadIniFile((root_ / "machine.ini").string());
  auto busy = ini["NETBIOS"].find("BUSYANSWERS");
  // busyAnswered_ counts across all connections. With BUSYANSWERS=2, the first two status queries
  // get the busy code and later ones get the real answer.
  if (busy != ini["NETBIOS"].end() &&
      busyAnswered_.fetch_add(1) < static_cast<long>(std::strtoul(busy->second.c_str(), nullptr, 10)))
    return Answer(kNetbiosTooMany);
  std::string mac = config.adapters.empty() ? std::string() : macBytes(config.adapters.front().mac);
  if (mac.size() != 6) return Answer(kNetbiosTimeout);
  return Answer(ERROR_SUCCESS).Bytes(mac);
}

// Returns the id of the first session whose user name matches, comparing ASCII letters without
// case. Returns nullopt when no session matches or the sessions cannot be listed.
std::optional<DWORD> MachineHost::SessionOf(std::u16string_view user) {
  WTS_SESSION_INFOW* sessions = nullptr;
  DWORD count = 0;
  std::optional<DWORD> found;
  if (!WTSEnumerateSessionsW(WTS_CURRENT_SERVER_HANDLE, 0, 1, &sessions, &count)) return found;
  for (DWORD i = 0; i < count && !found; ++i) {
    LPWSTR name = nullptr;
    DWORD bytes = 0;
    if (WTSQuerySessionInformationW(WTS_CURRENT_SERVER_HANDLE, sessions[i].SessionId, WTSUserName, &name, &bytes)) {
      if (name && *name && SameTextAZ(name, user)) found = sessions[i].SessionId;
      WTSFreeMemory(name);
    }
  }
  WTSFreeMemory(sessions);
  return found;
}

// Logs off every session except the services and listener ones, then logs on each name in the
// comma-separated list. " ann, bob " logs on "ann" and "bob", and empty items are skipped.
void MachineHost::ResetSessions(const std::string& users) {
  WTS_SESSION_INFOW* sessions = nullptr;
  DWORD count = 0;
  if (WTSEnumerateSessionsW(WTS_CURRENT_SERVER_HANDLE, 0, 1, &sessions, &count)) {
    for (DWORD i = 0; i < count; ++i)
      if (sessions[i].SessionId != SERVICES_SESSION_ID && sessions[i].SessionId != LISTENER_SESSION_ID)
        WTSLogoffSession(WTS_CURRENT_SERVER_HANDLE, sessions[i].SessionId, FALSE);
    WTSFreeMemory(sessions);
  }
  std::size_t i = 0;
  while (i < users.size()) {
    std::size_t j = users.find(',', i);
    if (j == std::string::npos) j = users.size();
    std::string user = users.substr(i, j - i);
    user.erase(0, user.find_first_not_of(' '));
    // An item of only spaces is emptied by the first erase. find_last_not_of then returns npos,
    // and npos plus one wraps to 0.
    user.erase(user.find_last_not_of(' ') + 1);
    DWORD id = 0;
    if (!user.empty()) LogonSession(Utf8ToUtf16(user).c_str(), name_.c_str(), &id);
    i = j + 1;
  }
}

// A local-only op that logs a user on or off and reports the session id to the services. The
// lookup and the change run under lock_, so two logons of one user cannot both see it absent.
Writer MachineHost::SessionChange(Reader& in) {
  DWORD event = in.U32();
  std::u16string user = in.Str();
  if (!in.ok() || (event != WTS_SESSION_LOGON && event != WTS_SESSION_LOGOFF)) return Answer(ERROR_INVALID_PARAMETER);
  DWORD id = 0;
  {
    std::lock_guard lock(lock_);
    std::optional<DWORD> existing = SessionOf(user);
    if (event == WTS_SESSION_LOGON) {
      if (existing) return Answer(ERROR_ALREADY_EXISTS);
      if (!LogonSession(user.c_str(), name_.c_str(), &id)) return Answer(GetLastError());
    } else {
      if (!existing) return Answer(ERROR_NO_TOKEN);
      id = *existing;
      if (!WTSLogoffSession(WTS_CURRENT_SERVER_HANDLE, id, FALSE)) return Answer(GetLastError());
    }
  }
  // The services are notified outside the lock, and only after the change succeeded.
  services_.NotifySessionChange(event, id);
  return Answer(ERROR_SUCCESS).U32(id);
}

}  // namespace machinehost

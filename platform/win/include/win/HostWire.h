// The machine host's wire: framed requests and answers between a program and
// the machine host of its own machine (run/host.sock) or of another machine
// (TCP on the machine's loopback address, port AdminPort).
//
// A frame is a 32-bit little-endian length and at most 16 MiB of payload
// (64 KiB for a caller's first frame, read before its logon).
// The host speaks first with a hello frame (its name and a fresh nonce); the
// caller's first frame is its logon; then each request gets one answer, in
// order, each answer starting with a Windows code. A malformed or oversized
// frame closes the connection.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "win/WinTypes.h"

struct SERVICE_STATUS;

namespace hostwire {

constexpr std::size_t kMaxFrame = 16u << 20;
constexpr std::size_t kMaxFirstFrame = 64u << 10;
// Flags of a share file write. A file larger than a frame is written in
// pieces: the first creates or truncates it, the others append.
constexpr std::uint32_t kShareWriteFailIfExists = 1;
constexpr std::uint32_t kShareWriteAppend = 2;
constexpr std::uint16_t kDefaultAdminPort = 44445;
constexpr std::size_t kNonceSize = 32;
// A caller's exchange with another machine's host gives up with WSAETIMEDOUT
// when nothing arrives (or nothing can be sent) for this long; bytes that keep
// coming keep it going however long the whole exchange takes.
constexpr int kIdleTimeoutMs = 60000;
// The limit in force: kIdleTimeoutMs unless a test set another.
int IdleTimeoutMs();
void SetIdleTimeoutForTests(int milliseconds);

// How one connection's exchanges wait: the peer's IPv4 address (network
// byte order; 0 for the local host), whether the idle limit holds, and why
// the last exchange gave up early (WSAETIMEDOUT, ERROR_OPERATION_ABORTED or 0).
struct Waiting {
  std::uint32_t address = 0;
  bool idleLimit = false;
  DWORD gaveUp = 0;
};

// The remote calls of one piece of work on the threads that enter it. While
// entered, an exchange that has waited a short slice with nothing arriving
// gives up with ERROR_OPERATION_ABORTED once `canceled` answers true (an
// answer that comes at once is still taken); and a machine that made one
// exchange give up (a time-out or a cancel) fails the scope's later
// exchanges with it at once, with the same code, instead of making each
// wait again. Entered scopes nest; the innermost holds.
class CallScope {
 public:
  explicit CallScope(std::function<bool()> canceled = nullptr) {
    if (canceled) canceled_ = [test = std::move(canceled)](int) { return test(); };
  }
  // A cancel test that is told how long (ms) the waiting exchange has had
  // nothing, so that it can spare a peer that answers slowly.
  explicit CallScope(std::function<bool(int quietMs)> canceled) : canceled_(std::move(canceled)) {}
  CallScope(const CallScope&) = delete;
  CallScope& operator=(const CallScope&) = delete;

  class Enter {
   public:
    explicit Enter(CallScope& scope);
    ~Enter();
    Enter(const Enter&) = delete;
    Enter& operator=(const Enter&) = delete;

   private:
    CallScope* previous_;
  };

  // Whether an exchange of the scope timed out / was cut by the cancel.
  bool TimedOut() const { return timedOut_; }
  bool Canceled() const { return canceledExchange_; }

  // The scope entered on the calling thread, or null.
  static CallScope* Current();
  // Whether a wait that has had nothing for `quietMs` gives up now.
  bool CancelRequested(int quietMs) const { return canceled_ && canceled_(quietMs); }
  // The code with which `address` gave up in this scope, or 0.
  DWORD GaveUpOn(std::uint32_t address) const;
  void GiveUp(std::uint32_t address, DWORD code);

 private:
  std::function<bool(int)> canceled_;
  std::vector<std::pair<std::uint32_t, DWORD>> gaveUp_;
  bool timedOut_ = false;
  bool canceledExchange_ = false;
};

enum class Op : std::uint32_t {
  Logon = 1,
  // Registry: predefined keys travel as their 32-bit values, host handles as
  // numbers from 1 up.
  RegConnect = 10,
  RegOpenKey,
  RegCreateKey,
  RegCloseKey,
  RegQueryValue,
  RegSetValue,
  RegDeleteValue,
  RegDeleteKey,
  RegEnumKey,
  RegEnumValue,
  RegQueryInfoKey,
  // Service control manager.
  ScOpenManager = 30,
  ScOpenService,
  ScCreateService,
  ScStartService,
  ScControlService,
  ScQueryStatus,
  ScDeleteService,
  ScCloseHandle,
  ScChangeDescription,
  ScQueryConfig,
  ScEnumServices,
  // Administrative shares: a drive letter and a path below it.
  ShareCheck = 50,
  FileRead,
  FileWrite,
  FileCreateDirectory,
  FileDelete,
  FileRemoveDirectory,
  FileList,
  FileAttributes,
  // Inventory.
  ServerInfo = 70,
  Transports,
  AdapterConfigs,
  // First frames in place of the logon: what a LAN tells anyone who asks.
  // Neighbour: an IPv4 address (network byte order) -> the MAC (6 bytes) of
  // the adapter that holds it, or ERROR_BAD_NET_NAME. AdapterStatus: no
  // arguments -> a NetBIOS return code and the first adapter's MAC.
  Neighbour = 80,
  AdapterStatus,
  // Host control: the local socket only.
  SessionChange = 90,
  Shutdown,
  ShutdownNotice,  // control 5 to the services, without shutting down
};

enum class LogonKind : std::uint32_t {
  Local = 0,    // the local socket; the peer's credentials decide
  Account = 1,  // user, domain, password
  Machine = 2,  // caller's name, HMAC-SHA256(machine.key, nonce)
};

// Builds a payload.
class Writer {
 public:
  Writer() = default;
  explicit Writer(Op op) { U32(static_cast<std::uint32_t>(op)); }
  Writer& U32(std::uint32_t value);
  Writer& U64(std::uint64_t value);
  Writer& Str(std::u16string_view text);          // length in units, UTF-16LE
  Writer& Bytes(std::string_view bytes);          // length, bytes
  const std::string& data() const { return data_; }

 private:
  std::string data_;
};

// Reads a payload; any read past the end marks it bad and answers zero or
// empty values.
class Reader {
 public:
  explicit Reader(std::string_view data) : data_(data) {}
  std::uint32_t U32();
  std::uint64_t U64();
  std::u16string Str();
  std::string Bytes();
  bool ok() const { return ok_; }
  bool AtEnd() const { return pos_ == data_.size(); }

 private:
  bool Take(std::size_t count, const char*& at);
  std::string_view data_;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

// A service status: its seven fields in order, each a 32-bit value (in host
// answers and on a service's channel alike).
Writer& WriteServiceStatus(Writer& out, const SERVICE_STATUS& status);
void ReadServiceStatus(Reader& in, SERVICE_STATUS& status);

bool SendFrame(int fd, std::string_view payload);
// False at the end of the stream, on an error, or for a frame that announces
// more than `limit` bytes. The payload grows as its bytes arrive, never by
// the announced size alone.
bool ReceiveFrame(int fd, std::string& payload, std::size_t limit = kMaxFrame);

// The frames of one stream, read with as few reads as the sender's writes
// allow: bytes that arrive past a frame are kept for the next one. The same
// limits as ReceiveFrame.
class FrameReader {
 public:
  // With `waiting`, each read waits as it says (see CallScope); without, it
  // waits as long as the peer keeps the stream open.
  explicit FrameReader(int fd, Waiting* waiting = nullptr) : fd_(fd), waiting_(waiting) {}
  bool Next(std::string& payload, std::size_t limit = kMaxFrame);

 private:
  bool Fill(std::size_t count);
  int fd_;
  Waiting* waiting_;
  // Received and not yet taken: [start_, end_) of a buffer of capacity_ bytes.
  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_ = 0;
  std::size_t start_ = 0;
  std::size_t end_ = 0;
};

// A logged-on connection to a machine host. Calls from several threads take
// turns. A connection to another machine's host holds the idle limit.
class Connection {
 public:
  Connection(int fd, std::u16string machine, bool local);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Sends `request` and receives its answer. Answers the answer's code with
  // `answer` placed after it; a broken connection answers
  // RPC_S_SERVER_UNAVAILABLE (and stays broken). An exchange that gave up
  // answers WSAETIMEDOUT or ERROR_OPERATION_ABORTED and breaks the
  // connection (its answer may still come).
  DWORD Call(const Writer& request, std::string& answer);
  const std::u16string& machine() const { return machine_; }
  bool local() const { return local_; }

 private:
  std::mutex lock_;
  int fd_;
  Waiting waiting_;
  FrameReader answers_{fd_, &waiting_};
  bool broken_ = false;
  std::u16string machine_;
  bool local_;
};

// An account's logon: user, domain ("", "." or a name) and password.
struct Credentials {
  std::u16string user;
  std::u16string domain;
  std::u16string password;
};

// The account of a user name ("user", ".\\user" or "DOMAIN\\user"; null
// gives an empty one) and a password (null: empty).
Credentials AccountOf(LPCWSTR userName, LPCWSTR password);

// Connects to the host of `machine` ("\\NAME", "NAME" or a dotted address;
// null, empty or this machine's name: the local host) and logs on: with the
// calling thread's logon token when it has one, else as this machine. Other
// machines are found through this machine's hosts file. `as` overrides the
// thread's token.
// ERROR_BAD_NETPATH when the name is unknown or nothing answers; the host's
// logon answer otherwise (ERROR_LOGON_FAILURE, ERROR_ACCESS_DENIED);
// WSAETIMEDOUT or ERROR_OPERATION_ABORTED when it took the connection and
// the wait for its hello or logon answer gave up.
DWORD Connect(std::u16string_view machine, std::shared_ptr<Connection>& connection,
              const Credentials* as = nullptr);

// Sends one of the first-frame requests that need no logon to the host that
// listens on `address` (IPv4, network byte order, loopback only) and reads
// its answer. ERROR_BAD_NET_NAME when nothing answers there.
DWORD AskWithoutLogon(std::uint32_t address, const Writer& request, std::string& answer);

// The address of a machine name by this machine's hosts file (or the name
// itself when it is a dotted address); false when unknown.
bool LookupHostsFile(std::string_view name, std::uint32_t& address);

// HMAC-SHA256 of `message` keyed with `key`.
std::string HmacSha256(std::string_view key, std::string_view message);
// `count` random bytes from the kernel.
std::string RandomBytes(std::size_t count);

}  // namespace hostwire

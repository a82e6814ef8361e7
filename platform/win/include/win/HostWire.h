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
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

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
  explicit FrameReader(int fd) : fd_(fd) {}
  bool Next(std::string& payload, std::size_t limit = kMaxFrame);

 private:
  bool Fill(std::size_t count);
  int fd_;
  // Received and not yet taken: [start_, end_) of a buffer of capacity_ bytes.
  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_ = 0;
  std::size_t start_ = 0;
  std::size_t end_ = 0;
};

// A logged-on connection to a machine host. Calls from several threads take
// turns.
class Connection {
 public:
  Connection(int fd, std::u16string machine, bool local) : fd_(fd), machine_(std::move(machine)), local_(local) {}
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Sends `request` and receives its answer. Answers the answer's code with
  // `answer` placed after it; a broken connection answers
  // RPC_S_SERVER_UNAVAILABLE (and stays broken).
  DWORD Call(const Writer& request, std::string& answer);
  const std::u16string& machine() const { return machine_; }
  bool local() const { return local_; }

 private:
  std::mutex lock_;
  int fd_;
  FrameReader answers_{fd_};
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
// logon answer otherwise (ERROR_LOGON_FAILURE, ERROR_ACCESS_DENIED).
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

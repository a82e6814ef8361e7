/*
 * Carries framed request and answer messages between a process and a host service, over a Unix
 * socket for the local machine or TCP to a loopback address for another. Writer and Reader encode
 * little-endian integers and length-prefixed UTF-16 strings and byte strings, and each frame is a
 * 4-byte little-endian length followed by its payload. Connect resolves the machine, reads the
 * host's hello frame (a name and a nonce), then logs on by one of three kinds: local, account, or
 * machine proof by HMAC over the nonce. It returns a Connection whose Call sends one request at a
 * time and strips a 4-byte status code from each answer. Remote waits poll in short slices so the
 * idle timeout and a CallScope's cancel can end them, and an address a scope gave up on fails at
 * once afterwards.
 */
#include "win/HostWire.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>

#include "LogonToken.h"
#include "ShareConnections.h"
#include "win/KnownFolders.h"
#include "win/Machine.h"
#include "win/Services.h"
#include "win/WinError.h"
#include "win/WinStrings.h"

namespace hostwire {

namespace {

// Unsigned integers travel little-endian.
template <typename T>
void PutLittleEndian(std::string& out, T value) {
  // Byte i carries bits 8i to 8i+7, so the uint32 0x01020304 goes out as 04 03 02 01.
  for (std::size_t i = 0; i < sizeof(T); ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Casting through unsigned char first keeps a byte of 0x80 or more from sign-extending into the
// higher bits before the shift.
template <typename T>
T GetLittleEndian(const char* at) {
  T value = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i) value |= static_cast<T>(static_cast<unsigned char>(at[i])) << (8 * i);
  return value;
}

}  // namespace

Writer& Writer::U32(std::uint32_t value) {
  PutLittleEndian(data_, value);
  return *this;
}

Writer& Writer::U64(std::uint64_t value) {
  PutLittleEndian(data_, value);
  return *this;
}

// The length prefix counts UTF-16 code units, not bytes: u"ab" writes 02 00 00 00 61 00 62 00,
// eight bytes in all.
Writer& Writer::Str(std::u16string_view text) {
  U32(static_cast<std::uint32_t>(text.size()));
  for (char16_t c : text) PutLittleEndian(data_, c);
  return *this;
}

// A 32-bit byte count, then the bytes unchanged.
Writer& Writer::Bytes(std::string_view bytes) {
  U32(static_cast<std::uint32_t>(bytes.size()));
  data_.append(bytes);
  return *this;
}

// Once a read fails, ok_ stays false and every later Take fails, so a caller can read a whole
// record and check ok() once. Comparing count against size minus pos_, rather than adding count to
// pos_, keeps a huge count from wrapping.
bool Reader::Take(std::size_t count, const char*& at) {
  if (!ok_ || count > data_.size() - pos_) {
    ok_ = false;
    return false;
  }
  at = data_.data() + pos_;
  pos_ += count;
  return true;
}

// A short buffer yields 0 with ok_ false; that 0 looks like a real zero, so ok() must be checked.
std::uint32_t Reader::U32() {
  const char* at;
  return Take(4, at) ? GetLittleEndian<std::uint32_t>(at) : 0;
}

std::uint64_t Reader::U64() {
  const char* at;
  return Take(8, at) ? GetLittleEndian<std::uint64_t>(at) : 0;
}

std::u16string Reader::Str() {
  std::uint32_t count = U32();
  const char* at;
  // Halving the bytes left before comparing rejects an announced length the data cannot hold
  // without computing count * 2 first: with 5 bytes left, a count of 3 fails because 5 / 2 is 2.
  if (count > (data_.size() - pos_) / 2 || !Take(std::size_t{count} * 2, at)) {
    ok_ = false;
    return {};
  }
  std::u16string text(count, u'\0');
  for (std::uint32_t i = 0; i < count; ++i) text[i] = GetLittleEndian<char16_t>(at + 2 * i);
  return text;
}

std::string Reader::Bytes() {
  std::uint32_t count = U32();
  const char* at;
  // Take has already cleared ok_, so this empty result differs from a real empty string through
  // ok().
  if (!Take(count, at)) return {};
  return std::string(at, count);
}

// The field order is the wire contract with ReadServiceStatus; both must list the seven fields the
// same way.
Writer& WriteServiceStatus(Writer& out, const SERVICE_STATUS& status) {
  return out.U32(status.dwServiceType)
      .U32(status.dwCurrentState)
      .U32(status.dwControlsAccepted)
      .U32(status.dwWin32ExitCode)
      .U32(status.dwServiceSpecificExitCode)
      .U32(status.dwCheckPoint)
      .U32(status.dwWaitHint);
}

// Missing fields read as 0 and leave the reader's ok() false; the struct is filled either way.
void ReadServiceStatus(Reader& in, SERVICE_STATUS& status) {
  status.dwServiceType = in.U32();
  status.dwCurrentState = in.U32();
  status.dwControlsAccepted = in.U32();
  status.dwWin32ExitCode = in.U32();
  status.dwServiceSpecificExitCode = in.U32();
  status.dwCheckPoint = in.U32();
  status.dwWaitHint = in.U32();
}

// --- waiting ---

namespace {

// Atomic because the tests' setter may change it while other threads wait; each slice reads it
// afresh.
std::atomic<int> g_idleTimeoutMs{kIdleTimeoutMs};
// Each thread sees only the innermost scope it entered.
thread_local CallScope* t_scope = nullptr;

// How often a waiting exchange looks at its scope's cancel.
constexpr int kCancelSliceMs = 200;

// Waits until `fd` is ready for `events` (or has an error or hang-up that
// the next read or write reports). False when the wait gave up, with the
// reason in waiting.gaveUp and in the thread's scope.
bool AwaitReady(int fd, short events, Waiting* waiting) {
  // With no Waiting, the read or write itself blocks, with no timeout and no cancel.
  if (!waiting) return true;
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  const auto quiet = [start] {
    return static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
  };
  CallScope* scope = CallScope::Current();
  for (;;) {
    int slice = kCancelSliceMs;
    if (waiting->idleLimit) {
      // Quiet time counts from the start of this wait, not of the exchange: with a 1000 ms limit
      // and 900 ms already quiet, the next poll waits at most 100 ms.
      const long long left = IdleTimeoutMs() - quiet();
      if (left <= 0) {
        waiting->gaveUp = WSAETIMEDOUT;
        break;
      }
      slice = static_cast<int>(std::min<long long>(slice, left));
    }
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, slice);
    // A poll error other than EINTR counts as ready so the following read or write reports it;
    // EINTR loops.
    if (n > 0 || (n < 0 && errno != EINTR)) return true;
    // Cancel is asked only after a slice with no activity, with the quiet time clamped to int.
    if (n == 0 && scope && scope->CancelRequested(static_cast<int>(std::min<long long>(quiet(), INT_MAX)))) {
      waiting->gaveUp = ERROR_OPERATION_ABORTED;
      break;
    }
  }
  // Recording the code on the scope makes later exchanges with this address fail at once with it.
  if (scope) scope->GiveUp(waiting->address, waiting->gaveUp);
  return false;
}

// MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE; on ENOTSOCK the bytes go through write
// instead.
bool WriteAll(int fd, const char* data, std::size_t size, Waiting* waiting = nullptr) {
  // A waiting write never blocks in the call itself: it sends what the
  // socket takes and waits for room in between.
  const int flags = MSG_NOSIGNAL | (waiting ? MSG_DONTWAIT : 0);
  while (size) {
    if (!AwaitReady(fd, POLLOUT, waiting)) return false;
    ssize_t n = ::send(fd, data, size, flags);
    // EAGAIN arises only with MSG_DONTWAIT, and it loops back to wait for room.
    if (n < 0 && (errno == EINTR || (waiting && (errno == EAGAIN || errno == EWOULDBLOCK)))) continue;
    if (n < 0 && errno == ENOTSOCK) n = ::write(fd, data, size);
    // A zero send or any other error fails the whole write; bytes already sent stay sent, which is
    // why Connection marks itself broken.
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// A read of 0 is end of stream and fails the whole read, even partway through a frame.
bool ReadAll(int fd, char* data, std::size_t size, Waiting* waiting = nullptr) {
  while (size) {
    if (!AwaitReady(fd, POLLIN, waiting)) return false;
    ssize_t n = ::read(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool SendFrameWaiting(int fd, std::string_view payload, Waiting* waiting) {
  // An oversized payload is refused before anything is written, so the stream stays on a frame
  // boundary.
  if (payload.size() > kMaxFrame) return false;
  std::string frame;
  frame.reserve(4 + payload.size());
  auto size = static_cast<std::uint32_t>(payload.size());
  // Same layout as Writer::U32: a 4-byte little-endian length before the payload.
  for (int i = 0; i < 4; ++i) frame.push_back(static_cast<char>((size >> (8 * i)) & 0xFF));
  frame.append(payload);
  return WriteAll(fd, frame.data(), frame.size(), waiting);
}

bool ReceiveFrameWaiting(int fd, std::string& payload, std::size_t limit, Waiting* waiting) {
  unsigned char header[4];
  if (!ReadAll(fd, reinterpret_cast<char*>(header), 4, waiting)) return false;
  std::uint32_t size = header[0] | (header[1] << 8) | (header[2] << 16) | (static_cast<std::uint32_t>(header[3]) << 24);
  // The smaller of the caller's limit and kMaxFrame applies.
  if (size > std::min(limit, kMaxFrame)) return false;
  // A peer may announce a large frame and send little of it: room is made
  // one block at a time, as the bytes come.
  constexpr std::size_t kBlock = 64u << 10;
  payload.clear();
  while (payload.size() < size) {
    std::size_t at = payload.size();
    // A frame announced as 150 KiB grows the string to 64, then 128, then 150 KiB, each step only
    // after the block before it has fully arrived.
    payload.resize(at + std::min<std::size_t>(size - at, kBlock));
    if (!ReadAll(fd, payload.data() + at, payload.size() - at, waiting)) return false;
  }
  return true;
}

// The peer's IPv4 address of a TCP connection; 0 for any other.
std::uint32_t PeerAddress(int fd) {
  sockaddr_storage peer{};
  socklen_t length = sizeof peer;
  // Unix-socket and IPv6 peers yield 0, the same address local connections use.
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0 || peer.ss_family != AF_INET) return 0;
  // In network byte order, as sin_addr holds it.
  return reinterpret_cast<sockaddr_in*>(&peer)->sin_addr.s_addr;
}

}  // namespace

int IdleTimeoutMs() { return g_idleTimeoutMs.load(); }
void SetIdleTimeoutForTests(int milliseconds) { g_idleTimeoutMs = milliseconds; }

// Saving the previous scope lets scopes nest; the destructor restores it, so Enter objects must
// end in reverse order on the thread that made them.
CallScope::Enter::Enter(CallScope& scope) : previous_(t_scope) { t_scope = &scope; }
CallScope::Enter::~Enter() { t_scope = previous_; }

CallScope* CallScope::Current() { return t_scope; }

// 0 means this scope has not given up on the address.
DWORD CallScope::GaveUpOn(std::uint32_t address) const {
  for (const auto& [gaveUpAddress, code] : gaveUp_)
    if (gaveUpAddress == address) return code;
  return 0;
}

void CallScope::GiveUp(std::uint32_t address, DWORD code) {
  if (code == WSAETIMEDOUT) timedOut_ = true;
  if (code == ERROR_OPERATION_ABORTED) canceledExchange_ = true;
  // Only the first code per address is kept, while both flags record every kind of give-up seen.
  if (!GaveUpOn(address)) gaveUp_.emplace_back(address, code);
}

bool SendFrame(int fd, std::string_view payload) { return SendFrameWaiting(fd, payload, nullptr); }

bool ReceiveFrame(int fd, std::string& payload, std::size_t limit) {
  return ReceiveFrameWaiting(fd, payload, limit, nullptr);
}

// Bytes from start_ to end_ are unread; they move to the front before more are read, so consumed
// bytes never take buffer room.
bool FrameReader::Fill(std::size_t count) {
  // Room is made at most one block past what has arrived, as in ReceiveFrame;
  // the buffer is kept between frames and not cleared before each read.
  constexpr std::size_t kBlock = 64u << 10, kReadAhead = 16u << 10;
  while (end_ - start_ < count) {
    if (start_) {
      std::memmove(buffer_.get(), buffer_.get() + start_, end_ - start_);
      end_ -= start_;
      start_ = 0;
    }
    // Each read asks for at least kReadAhead, so later small frames may arrive in the same read,
    // and at most kBlock: needing 4 bytes with end_ at 0 reads up to 16 KiB, and needing 200 KiB
    // reads 64 KiB at a time.
    const std::size_t room = std::min(kBlock, std::max(count - end_, kReadAhead));
    if (capacity_ < end_ + room) {
      // The new buffer's bytes are left uninitialized; only the end_ bytes already held are copied
      // across.
      auto larger = std::make_unique_for_overwrite<char[]>(end_ + room);
      if (end_) std::memcpy(larger.get(), buffer_.get(), end_);
      buffer_ = std::move(larger);
      capacity_ = end_ + room;
    }
    ssize_t n;
    do {
      if (!AwaitReady(fd_, POLLIN, waiting_)) return false;
      n = ::read(fd_, buffer_.get() + end_, room);
    } while (n < 0 && errno == EINTR);
    // 0 is end of stream.
    if (n <= 0) return false;
    end_ += static_cast<std::size_t>(n);
  }
  return true;
}

bool FrameReader::Next(std::string& payload, std::size_t limit) {
  if (!Fill(4)) return false;
  const auto* header = reinterpret_cast<const unsigned char*>(buffer_.get() + start_);
  std::uint32_t size = header[0] | (header[1] << 8) | (header[2] << 16) | (static_cast<std::uint32_t>(header[3]) << 24);
  // Fill(4 + size) makes sure the header and the whole payload are buffered from start_.
  if (size > std::min(limit, kMaxFrame) || !Fill(4 + std::size_t{size})) return false;
  payload.assign(buffer_.get() + start_ + 4, size);
  start_ += 4 + std::size_t{size};
  // Resetting when nothing is left lets the next Fill skip the memmove.
  if (start_ == end_) start_ = end_ = 0;
  return true;
}

Connection::Connection(int fd, std::u16string machine, bool local)
    : fd_(fd), machine_(std::move(machine)), local_(local) {
  // Local connections use address 0 and no idle limit, so their waits end only on data, error or
  // cancel.
  waiting_.address = local ? 0 : PeerAddress(fd);
  waiting_.idleLimit = !local;
}

Connection::~Connection() {
  if (fd_ >= 0) ::close(fd_);
}

// The lock keeps one thread's request and answer paired; without it two threads' frames could
// interleave on the socket. An answer is a 4-byte status code followed by the result.
DWORD Connection::Call(const Writer& request, std::string& answer) {
  std::lock_guard lock(lock_);
  if (CallScope* scope = CallScope::Current())
    if (DWORD code = scope->GaveUpOn(waiting_.address)) {
      answer.clear();
      return code;
    }
  // Cleared so a code left from an earlier exchange is not reported for a plain I/O failure.
  waiting_.gaveUp = 0;
  // Once broken, the stream may sit partway through a frame, so every later Call fails without
  // touching the socket. An answer under 4 bytes has no status code.
  if (broken_ || !SendFrameWaiting(fd_, request.data(), &waiting_) || !answers_.Next(answer) || answer.size() < 4) {
    broken_ = true;
    answer.clear();
    // A give-up code takes precedence over RPC_S_SERVER_UNAVAILABLE.
    return waiting_.gaveUp ? waiting_.gaveUp : RPC_S_SERVER_UNAVAILABLE;
  }
  Reader reader(answer);
  DWORD code = reader.U32();
  answer.erase(0, 4);
  return code;
}

Credentials AccountOf(LPCWSTR userName, LPCWSTR password) {
  Credentials account;
  std::u16string user = userName ? userName : u"";
  std::size_t slash = user.find(u'\\');
  if (slash != std::u16string::npos) {
    account.domain = user.substr(0, slash);
    user.erase(0, slash + 1);
  }
  account.user = user;
  account.password = password ? password : u"";
  return account;
}

std::string HmacSha256(std::string_view key, std::string_view message) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // OpenSSL's one-shot HMAC; length receives 32 for SHA-256.
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(message.data()),
       message.size(), digest, &length);
  return std::string(reinterpret_cast<char*>(digest), length);
}

std::string RandomBytes(std::size_t count) {
  std::string bytes(count, '\0');
  std::size_t done = 0;
  while (done < count) {
    // getrandom may return fewer bytes than asked for, so the loop continues from done.
    ssize_t n = getrandom(bytes.data() + done, count - done, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return bytes;
}

bool LookupHostsFile(std::string_view name, std::uint32_t& address) {
  in_addr parsed{};
  std::string text(name);
  // A dotted IPv4 literal is taken as is, without reading the hosts file.
  if (!text.empty() && inet_pton(AF_INET, text.c_str(), &parsed) == 1) {
    address = parsed.s_addr;
    return true;
  }
  std::ifstream in(WinPathToHost(u"C:\\Windows\\System32\\drivers\\etc\\hosts"));
  std::string line;
  while (std::getline(in, line)) {
    // Text after # is a comment; each remaining line is an address followed by its aliases.
    line = line.substr(0, line.find('#'));
    std::istringstream words(line);
    std::string first, alias;
    if (!(words >> first) || inet_pton(AF_INET, first.c_str(), &parsed) != 1) continue;
    while (words >> alias)
      if (SameTextAZ(Utf8ToUtf16(alias), Utf8ToUtf16(text))) {
        address = parsed.s_addr;
        return true;
      }
  }
  return false;
}

namespace {

std::uint16_t AdminPort() {
  auto ini = ReadIniFile((MachineRoot() / "machine.ini").string());
  auto it = ini["HOST"].find("ADMINPORT");
  if (it == ini["HOST"].end()) return kDefaultAdminPort;
  unsigned long port = std::strtoul(it->second.c_str(), nullptr, 10);
  // An unparsable value (strtoul gives 0) or one out of range falls back to kDefaultAdminPort:
  // "70000" gives the default.
  return port > 0 && port < 65536 ? static_cast<std::uint16_t>(port) : kDefaultAdminPort;
}

int ConnectLocal() {
  std::string path = (MachineRoot() / "run" / "host.sock").string();
  sockaddr_un addr{};
  // sun_path must also hold the terminating NUL, hence the >=.
  if (path.size() >= sizeof addr.sun_path) return -1;
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

int ConnectRemote(std::uint32_t address, std::uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = address;
  addr.sin_port = htons(port);
  // Only loopback machines exist on the simulated network.
  if ((ntohl(address) >> 24) != 127) return -1;
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int one = 1;
  // TCP_NODELAY sends small frames at once instead of holding them back; a failure to set it is
  // ignored.
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::string ReadMachineKey() {
  // Reads the whole file as binary; a missing file gives an empty key.
  std::ifstream in(MachineRoot() / "machine.key", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

// Sends one request with no logon: it reads and discards the hello frame, makes a single Call, and
// closes the socket on return.
DWORD AskWithoutLogon(std::uint32_t address, const Writer& request, std::string& answer) {
  constexpr DWORD kBadNetName = 67;
  answer.clear();
  if (CallScope* scope = CallScope::Current())
    if (DWORD code = scope->GaveUpOn(address)) return code;
  int fd = ConnectRemote(address, AdminPort());
  if (fd < 0) return kBadNetName;
  std::string hello;
  // The Connection's destructor closes fd on every return path below.
  Connection connection(fd, u"", false);  // closes the socket
  Waiting waiting{address, true, 0};
  if (!ReceiveFrameWaiting(fd, hello, kMaxFrame, &waiting)) return waiting.gaveUp ? waiting.gaveUp : kBadNetName;
  DWORD code = connection.Call(request, answer);
  // A transport failure is reported as code 67, like a failed connect.
  return code == RPC_S_SERVER_UNAVAILABLE ? kBadNetName : code;
}

DWORD Connect(std::u16string_view machine, std::shared_ptr<Connection>& connection, const Credentials* as) {
  connection.reset();
  if (machine.rfind(u"\\\\", 0) == 0) machine.remove_prefix(2);
  // An empty name, or one this machine answers to, goes to the Unix socket.
  bool local = machine.empty() || IsLocalMachineName(std::u16string(machine).c_str());
  int fd = -1;
  std::uint32_t address = 0;
  if (!local && !LookupHostsFile(Utf16ToUtf8(machine), address)) return ERROR_BAD_NETPATH;
  // A machine that made this scope give up is not waited for again.
  if (CallScope* scope = CallScope::Current())
    if (DWORD code = scope->GaveUpOn(address)) return code;
  fd = local ? ConnectLocal() : ConnectRemote(address, AdminPort());
  if (fd < 0) return ERROR_BAD_NETPATH;

  // A host that took the connection may still never speak.
  std::string hello;
  // Only a remote hello has an idle limit.
  Waiting waiting{address, !local, 0};
  if (!ReceiveFrameWaiting(fd, hello, kMaxFrame, &waiting)) {
    ::close(fd);
    return waiting.gaveUp ? waiting.gaveUp : ERROR_BAD_NETPATH;
  }
  Reader in(hello);
  std::u16string name = in.Str();
  std::string nonce = in.Bytes();
  // The nonce must be exactly kNonceSize; it is the challenge the machine logon signs.
  if (!in.ok() || nonce.size() != kNonceSize) {
    ::close(fd);
    return ERROR_BAD_NETPATH;
  }

  Writer logon(Op::Logon);
  auto token = winlogon::ThreadCredentials();
  // Explicit credentials come first, then the thread's token, then an account remembered from a
  // share connection.
  const Credentials* credentials = as ? as : token.get();
  // A thread without a token reaches a machine with the account of a
  // network connection to it (WNetAddConnection2W), as Windows reuses its
  // session to that server.
  Credentials connected;
  if (!credentials && !local && shares::RememberedAccount(machine, connected)) credentials = &connected;
  if (local) {
    logon.U32(static_cast<std::uint32_t>(LogonKind::Local));
  } else if (credentials) {
    logon.U32(static_cast<std::uint32_t>(LogonKind::Account))
        .Str(credentials->user)
        .Str(credentials->domain)
        .Str(credentials->password);
  } else {
    // A machine logon proves it holds the machine key by an HMAC over the host's nonce, so the key
    // itself never goes on the wire; the local copy is wiped right after.
    std::string key = ReadMachineKey();
    logon.U32(static_cast<std::uint32_t>(LogonKind::Machine))
        .Str(LoadMachineConfig().name)
        .Bytes(HmacSha256(key, nonce));
    OPENSSL_cleanse(key.data(), key.size());
  }
  // The Connection owns fd from here, so if the logon fails, dropping made closes it.
  auto made = std::make_shared<Connection>(fd, name, local);
  std::string answer;
  DWORD code = made->Call(logon, answer);
  // The logon frame carried the password: drop the copy.
  OPENSSL_cleanse(const_cast<char*>(logon.data().data()), logon.data().size());
  // The factor 2 turns char16_t units into bytes.
  if (!connected.password.empty()) OPENSSL_cleanse(connected.password.data(), connected.password.size() * 2);
  // A transport failure during logon is reported as a bad path, as Connect's other connection
  // failures are.
  if (code == RPC_S_SERVER_UNAVAILABLE) return ERROR_BAD_NETPATH;
  if (code != ERROR_SUCCESS) return code;
  connection = std::move(made);
  return ERROR_SUCCESS;
}

}  // namespace hostwire

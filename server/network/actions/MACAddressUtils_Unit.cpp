/*
 * Turns MAC addresses between bytes and text, finds a remote machine's MAC in one of four ways,
 * and sends Wake-on-LAN magic packets. The ARP, NetBIOS, registry and WMI lookups are independent
 * and share the answer convention: 0 with the text in MAC, or an error code. FormatMAC and
 * IsValidMACBytes are the common gate, so every lookup that builds text from bytes rejects
 * all-zero and all-0xFF addresses. The NetBIOS lookup coordinates callers across threads through
 * one process-wide state. Magic packets go out on a datagram socket kept per thread.
 */
#include "MACAddressUtils_Unit.h"

#include <arpa/inet.h>
#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "Exception_Unit.h"
#include "ExternalFuncDefenitions_Unit.h"
#include "IPUtils_Unit.h"
#include "IpHlpAPI.h"
#include "NetAPI.h"
#include "RegistryUtils_Unit.h"
#include "WindowsVersionUtils_Unit.h"
#include "win/Netbios.h"
#include "win/WinError.h"
#include "win/WinSock.h"
#include "win/WinStrings.h"

namespace {

const QString kSubnetText =
    QStringLiteral("Retrieving MAC addresses for the Machines from different subnets is not supported by the ARP method.");
const QString kInterfacesKey = QStringLiteral("SYSTEM\\CurrentControlSet\\services\\Tcpip\\Parameters\\Interfaces");
constexpr DWORD kNetbiosEmptyList = 9;
constexpr DWORD kNetbiosTooMany = 0x22;
constexpr DWORD kNetbiosBusy = 0x34;
constexpr int kAdapterStatusSize = 2382;
// No transport of the machine holds the address.
constexpr DWORD kNoTransportMatched = 55;

// The NetBIOS method's process-wide coordination: adapter lists one at a
// time; a last attempt runs alone once no query is in flight.
struct TNetbiosState {
  // Held only while the adapter list is enumerated, so two callers never enumerate at the same
  // moment.
  std::mutex EnumLock;
  // A non-last attempt takes this lock only briefly, so it waits while a last attempt holds it for
  // its whole query.
  std::mutex ExclusiveLock;
  std::mutex CounterLock;
  std::condition_variable CounterIdle;
  // The number of adapter-status queries running now, read and written under CounterLock.
  int InFlight = 0;
};

// A function-local static, so the state is built on first use and shared by every thread.
TNetbiosState& NetbiosState() {
  static TNetbiosState state;
  return state;
}

int HexDigit(QChar c) {
  const char16_t u = c.unicode();
  if (u >= u'0' && u <= u'9') return u - u'0';
  if (u >= u'a' && u <= u'f') return u - u'a' + 10;
  if (u >= u'A' && u <= u'F') return u - u'A' + 10;
  return -1;
}

// A pair of hexadecimal digits; -1 when it is not one.
int HexPair(const QString& Pair) {
  // Anything other than exactly two characters fails, which covers the short tail of a truncated
  // text.
  if (Pair.size() != 2) return -1;
  int high = HexDigit(Pair[0]), low = HexDigit(Pair[1]);
  return high < 0 || low < 0 ? -1 : high * 16 + low;
}

UCHAR NetbiosCommand(UCHAR Command, UCHAR Lana, const QByteArray& CallName, void* Buffer, WORD Length) {
  NCB ncb{};
  ncb.ncb_command = Command;
  ncb.ncb_lana_num = Lana;
  ncb.ncb_buffer = static_cast<UCHAR*>(Buffer);
  ncb.ncb_length = Length;
  // An empty name leaves the call name zeroed, as the enumerate and reset commands need.
  if (!CallName.isEmpty()) std::memcpy(ncb.ncb_callname, CallName.constData(), NCBNAMSZ);
  return Netbios(&ncb);
}

}  // namespace

bool IsValidMACBytes(const BYTE* Bytes, int Count) {
  long sum = 0;
  for (int i = 0; i < Count; ++i) sum += Bytes[i];
  // Validity is judged by the byte sum: 6 bytes of 0xFF sum to 1530, which equals 6 * 255 and is
  // refused, as is a sum of 0.
  return sum != 0 && sum != static_cast<long>(Count) * 255;
}

QString FormatMAC(const BYTE* Bytes, int Count, const QString& Separator) {
  if (!IsValidMACBytes(Bytes, Count)) throw Exception(QStringLiteral("The MAC address could not be retrived."));
  QStringList parts;
  for (int i = 0; i < Count; ++i) parts << QStringLiteral("%1").arg(Bytes[i], 2, 16, QLatin1Char('0')).toUpper();
  return parts.join(Separator);
}

bool ParseMACText(const QString& Text, TMACBytes& Bytes, const QString& Separator) {
  const int step = 2 + static_cast<int>(Separator.size());
  // With "-" the text must be 17 characters, with pairs read every 3 characters; with an empty
  // separator it is 12 digits read every 2.
  if (Text.size() != 12 + 5 * Separator.size()) return false;
  for (int i = 0; i < 6; ++i) {
    const QString pair = Text.mid(i * step, 2);
    const int value = HexPair(pair);
    if (value < 0) throw Exception(QStringLiteral("'$%1' is not a valid integer value").arg(pair));
    Bytes[static_cast<std::size_t>(i)] = static_cast<BYTE>(value);
  }
  // A well-formed text can still return false if it spells all zeros or all 0xFF.
  return IsValidMACBytes(Bytes.data(), 6);
}

DWORD GetMACViaARP(DWORD Address, const QString& Separator, QString& MAC) {
  // Systems before Vista use SendARP; later ones resolve through the neighbour table on the best
  // interface.
  if (GetWindowsVersion() < wvWinVista) {
    if (!IsInAdapterSubnet(Address, std::nullopt)) throw Exception(kSubnetText);
    BYTE bytes[6] = {};
    ULONG length = sizeof bytes;
    if (DWORD e = IpHlpAPI::SendARP(Address, 0, bytes, &length)) return e;
    // The reported length is clamped to the 6-byte buffer, so a longer answer never reads past it.
    MAC = FormatMAC(bytes, static_cast<int>(std::min<ULONG>(length, sizeof bytes)), Separator);
    return ERROR_SUCCESS;
  }
  MIB_IPNET_ROW2 row{};
  row.Address.Ipv4.sin_family = AF_INET;
  row.Address.Ipv4.sin_addr.s_addr = Address;
  if (DWORD e = IpHlpAPI::GetBestInterface(Address, &row.InterfaceIndex)) return e;
  // The subnet check needs the interface index, so it runs only after GetBestInterface succeeds.
  if (!IsInAdapterSubnet(Address, row.InterfaceIndex)) throw Exception(kSubnetText);
  if (DWORD e = IpHlpAPI::ResolveIpNetEntry2(&row, nullptr)) return e;
  const ULONG length = std::min<ULONG>(row.PhysicalAddressLength, sizeof row.PhysicalAddress);
  MAC = FormatMAC(row.PhysicalAddress, static_cast<int>(length), Separator);
  return ERROR_SUCCESS;
}

DWORD GetMACViaNetBIOS(const QString& Name, int Attempts, const QString&, QString& MAC) {
  if (IsWindows64Bit())
    throw Exception(QStringLiteral(
        "Retrieving MAC addresses by the NetBIOS method is not supported when running on a 64-bit version of Windows."));
  // A count below 1 still makes one attempt, and that attempt is the last.
  if (Attempts < 1) Attempts = 1;
  TNetbiosState& state = NetbiosState();

  LANA_ENUM lanas{};
  {
    std::lock_guard guard(state.EnumLock);
    if (UCHAR e = NetbiosCommand(NCBENUM, 0, {}, &lanas, sizeof lanas)) return e;
  }
  // The call name: ANSI, upper case, at most 15 characters, blank-padded to 16.
  std::string ansi = Utf16ToAnsi(Name.toUpper().toStdU16String());
  QByteArray callName(NCBNAMSZ, ' ');
  std::memcpy(callName.data(), ansi.data(), std::min<std::size_t>(ansi.size(), NCBNAMSZ - 1));

  // With no adapters the loop never runs and this value is what the caller gets.
  DWORD result = kNetbiosEmptyList;
  // Adapters are tried in order and the first one that yields a MAC ends the search.
  for (int l = 0; l < lanas.length && MAC.isEmpty(); ++l) {
    for (int attempt = 1;; ++attempt) {
      const bool last = attempt == Attempts;
      state.ExclusiveLock.lock();
      {
        std::unique_lock counter(state.CounterLock);
        // Only the last attempt waits for the in-flight count to reach zero, so it runs alone.
        // With Attempts = 3, the first two attempts run alongside other callers and the third does
        // not.
        if (last) state.CounterIdle.wait(counter, [&state] { return state.InFlight == 0; });
        ++state.InFlight;
      }
      // A retry releases the exclusive lock at once, so other retries keep flowing until some
      // caller's last attempt.
      if (!last) state.ExclusiveLock.unlock();

      std::vector<BYTE> status(kAdapterStatusSize, 0);
      // The adapter is reset before each status query; a failed reset skips the query and its code
      // becomes the result.
      result = NetbiosCommand(NCBRESET, lanas.lana[l], {}, nullptr, 0);
      if (result == NRC_GOODRET)
        result = NetbiosCommand(NCBASTAT, lanas.lana[l], callName, status.data(), static_cast<WORD>(status.size()));

      {
        std::lock_guard counter(state.CounterLock);
        // Waking one waiter is enough, since only a holder of ExclusiveLock ever waits.
        if (--state.InFlight == 0) state.CounterIdle.notify_one();
      }
      if (last) state.ExclusiveLock.unlock();

      // The adapter status begins with the 6-byte adapter address. Invalid bytes raise here, after
      // every lock has been released.
      if (result == NRC_GOODRET) MAC = FormatMAC(status.data(), 6, QStringLiteral("-"));
      // Only the busy and too-many codes are retried; any other failure moves on to the next
      // adapter.
      if (!MAC.isEmpty() || attempt >= Attempts || (result != kNetbiosBusy && result != kNetbiosTooMany)) break;
    }
  }
  return MAC.isEmpty() ? result : ERROR_SUCCESS;
}

bool InterfaceHasAddress(DWORD Address, const QString& GUID, HKEY InterfacesKey) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(InterfacesKey, GUID.toStdU16String().c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  bool found = false;
  QStringList addresses;
  if (RegReadMultiString(key, QStringLiteral("IPAddress"), addresses) == ERROR_SUCCESS && !addresses.isEmpty() &&
      addresses.first() != QStringLiteral("0.0.0.0")) {
    for (const QString& text : addresses) {
      DWORD value = 0;
      if (StrToIP(text, value) && value == Address) found = true;
    }
  } else {
    QString dhcp;
    DWORD value = 0;
    found = RegReadString(key, QStringLiteral("DhcpIPAddress"), dhcp) == ERROR_SUCCESS && StrToIP(dhcp, value) &&
            value == Address;
  }
  RegCloseKey(key);
  return found;
}

DWORD GetMACViaRegistry(const QString& MachineName, DWORD Address, HKEY RemoteHKLM, const QString& Separator,
                        QString& MAC) {
  BYTE* buffer = nullptr;
  DWORD read = 0, total = 0, resume = 0;
  std::u16string server = MachineName.toStdU16String();
  // The transports are enumerated on the named machine; the buffer it returns is freed on both the
  // normal and the exception path.
  if (DWORD e = NetAPI::NetWkstaTransportEnum(server.data(), 0, &buffer, 0xFFFFFFFF, &read, &total, &resume)) return e;
  DWORD result = kNoTransportMatched;
  HKEY interfaces = nullptr;
  try {
    const auto* transports = reinterpret_cast<const WKSTA_TRANSPORT_INFO_0*>(buffer);
    for (DWORD i = 0; i < read; ++i) {
      const QString address = QString::fromStdU16String(
          transports[i].wkti0_transport_address ? transports[i].wkti0_transport_address : u"");
      const QString name =
          QString::fromStdU16String(transports[i].wkti0_transport_name ? transports[i].wkti0_transport_name : u"");
      TMACBytes bytes{};
      bool isMac = false;
      try {
        // The transport address must be 12 hex digits with no separators. A parse that raises is
        // treated the same as a non-MAC.
        isMac = ParseMACText(address, bytes, QString());
      } catch (const Exception&) {
        isMac = false;  // not twelve hexadecimal digits: no MAC
      }
      if (!isMac) continue;
      // A transport that is not TCP/IP gives its MAC directly, without any address check.
      if (!name.toUpper().contains(QStringLiteral("TCPIP"))) {
        MAC = FormatMAC(bytes.data(), 6, Separator);
        result = ERROR_SUCCESS;
        break;
      }
      const auto open = name.indexOf(QLatin1Char('{'));
      // A TCP/IP transport name must contain a 38-character brace-enclosed GUID; otherwise the
      // transport is skipped.
      if (open < 0 || name.size() <= open + 37 || name[open + 37] != QLatin1Char('}')) continue;
      const QString guid = name.mid(open, 38);
      // The remote interfaces key is opened once, at the first TCP/IP transport, and reused. If
      // opening fails, the search stops with that error.
      if (!interfaces) {
        DWORD e = RegOpenKeyExW(RemoteHKLM, kInterfacesKey.toStdU16String().c_str(), 0, KEY_READ, &interfaces);
        if (e != ERROR_SUCCESS) {
          interfaces = nullptr;
          result = e;
          break;
        }
      }
      if (InterfaceHasAddress(Address, guid, interfaces)) {
        MAC = FormatMAC(bytes.data(), 6, Separator);
        result = ERROR_SUCCESS;
        break;
      }
    }
  } catch (...) {
    if (interfaces) RegCloseKey(interfaces);
    NetAPI::NetApiBufferFree(buffer);
    throw;
  }
  if (interfaces) RegCloseKey(interfaces);
  NetAPI::NetApiBufferFree(buffer);
  return result;
}

DWORD GetMACViaWMI(DWORD Address, SWbemServices* WMIServices, const QString& Separator, QString& MAC) {
  constexpr DWORD kFail = 0x80004005u;
  if (!WMIServices) return kFail;
  try {
    for (const SWbemObject& adapter : WMIServices->ExecQuery(
             u"Select MACAddress, IPAddress from Win32_NetworkAdapterConfiguration where IPEnabled=true")) {
      const WbemValue addresses = adapter.Get(u"IPAddress");
      const auto* list = std::get_if<std::vector<std::u16string>>(&addresses);
      if (!list) continue;
      for (const std::u16string& text : *list) {
        DWORD value = 0;
        if (!StrToIP(QString::fromStdU16String(text), value) || value != Address) continue;
        const WbemValue mac = adapter.Get(u"MACAddress");
        const auto* macText = std::get_if<std::u16string>(&mac);
        // If the adapter's MACAddress is not a string, the match still answers success with an
        // empty text.
        MAC = macText ? QString::fromStdU16String(*macText).replace(QLatin1Char(':'), Separator) : QString();
        return ERROR_SUCCESS;
      }
    }
  } catch (const EWbemException& e) {
    // A WMI failure reports its own code instead of the generic failure.
    return static_cast<DWORD>(e.ErrorCode);
  } catch (...) {
    PassForcedUnwind();
    return kFail;
  }
  return kFail;
}

DWORD SendMagicPacket(const QString& MACText, DWORD Address, WORD Port) {
  QString text = MACText;
  text.remove(QLatin1Char('-'));
  TMACBytes mac{};
  for (int i = 0; i < 6; ++i) {
    const int value = HexPair(text.mid(i * 2, 2));
    // Missing or non-hex pairs become 0. For example, "AA-BB" loses its dash, and pairs three to
    // six read as 0.
    mac[static_cast<std::size_t>(i)] = static_cast<BYTE>(value < 0 ? 0 : value);
  }
  return SendMagicPacketBytes(mac, Address, Port);
}

namespace {

// The datagram socket a thread sends its magic packets on: made at the
// thread's first packet with broadcasts allowed, kept for the packets that
// follow, closed when the thread ends. A child process after a fork makes its
// own (it may live in another network).
class TMagicPacketSocket {
 public:
  TMagicPacketSocket() = default;
  TMagicPacketSocket(const TMagicPacketSocket&) = delete;
  TMagicPacketSocket& operator=(const TMagicPacketSocket&) = delete;
  ~TMagicPacketSocket() { Close(); }

  // 0 and the socket, or the Windows Sockets error of making it.
  DWORD Get(SOCKET& Socket) {
    static std::once_flag Registered;
    // The fork handler is registered once per process and runs in the child, so the child's count
    // differs from the count each socket recorded.
    std::call_once(Registered, [] { ::pthread_atfork(nullptr, nullptr, [] { ++ForkCount; }); });
    // A socket inherited across a fork is closed and rebuilt in the child.
    if (FSocket != INVALID_SOCKET && FForks != ForkCount.load(std::memory_order_relaxed)) Close();
    if (FSocket == INVALID_SOCKET) {
      protoent* udp = WsGetProtoByName("udp");
      if (!udp) return static_cast<DWORD>(WSAGetLastError());
      SOCKET s = WsSocket(AF_INET, SOCK_DGRAM, udp->p_proto);
      if (s == INVALID_SOCKET) return static_cast<DWORD>(WSAGetLastError());
      const int on = 1;
      // Broadcast must be allowed before any send, because Wake-on-LAN targets broadcast
      // addresses. On failure the new socket is closed and not kept.
      if (WsSetSockOpt(s, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&on), sizeof on) == SOCKET_ERROR) {
        const auto error = static_cast<DWORD>(WSAGetLastError());
        WsCloseSocket(s);
        return error;
      }
      FSocket = s;
      FForks = ForkCount.load(std::memory_order_relaxed);
    }
    Socket = FSocket;
    return ERROR_SUCCESS;
  }

 private:
  void Close() {
    if (FSocket != INVALID_SOCKET) WsCloseSocket(FSocket);
    FSocket = INVALID_SOCKET;
  }

  // Forks of this process so far: a child's count differs from its
  // parent's (checked without a system call per packet).
  static inline std::atomic<unsigned> ForkCount{0};

  SOCKET FSocket = INVALID_SOCKET;
  unsigned FForks = 0;
};

}  // namespace

DWORD SendMagicPacketBytes(const TMACBytes& MAC, DWORD Address, WORD Port) {
  char packet[102];
  std::memset(packet, 0xFF, 6);
  // The packet is 6 bytes of 0xFF followed by 16 copies of the MAC: 6 + 16 * 6 = 102 bytes.
  for (int i = 0; i < 16; ++i) std::memcpy(packet + 6 + i * 6, MAC.data(), 6);
  // Each thread gets its own socket, so sends need no lock, and the socket is closed when the
  // thread ends.
  thread_local TMagicPacketSocket Sender;
  SOCKET s = INVALID_SOCKET;
  if (DWORD error = Sender.Get(s)) return error;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(Port);
  to.sin_addr.s_addr = Address;
  if (WsSendTo(s, packet, sizeof packet, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) == SOCKET_ERROR)
    return static_cast<DWORD>(WSAGetLastError());
  return ERROR_SUCCESS;
}

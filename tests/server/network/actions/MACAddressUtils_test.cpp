// MAC address texts, the four retrieval functions against a simulated
// network, and the magic packet as a listener on loopback receives it.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <thread>
#include <vector>

#include "Exception_Unit.h"
#include "MACAddressUtils_Unit.h"
#include "SimNetwork.h"
#include "win/Registry.h"
#include "win/WinError.h"

namespace {

// Gives the IPv4 address in network byte order as inet_pton writes it; text that does not parse
// yields 0, because a starts zeroed and the result is not checked.
DWORD Ip(const std::string& text) {
  in_addr a{};
  inet_pton(AF_INET, text.c_str(), &a);
  return a.s_addr;
}

// Returns the message of the Exception that f throws, or the marker "(nothing raised)" when f
// returns; exceptions of other types pass through.
template <typename F>
QString Raised(F&& f) {
  try {
    f();
  } catch (const Exception& e) {
    return e.GetMessage();
  }
  return QStringLiteral("(nothing raised)");
}

TEST(MACText, FormatAndParse) {
  const BYTE mac[6] = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
  // Bytes become two uppercase hex digits each, joined by the separator; an empty separator gives
  // twelve digits in a row.
  EXPECT_EQ(FormatMAC(mac, 6, QStringLiteral("-")), QStringLiteral("00-1A-2B-3C-4D-5E"));
  EXPECT_EQ(FormatMAC(mac, 6, QString()), QStringLiteral("001A2B3C4D5E"));
  const BYTE zeros[6] = {}, ones[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  // All-zero and all-FF addresses raise instead of being formatted.
  EXPECT_EQ(Raised([&] { FormatMAC(zeros, 6, QStringLiteral("-")); }),
            QStringLiteral("The MAC address could not be retrived."));
  EXPECT_EQ(Raised([&] { FormatMAC(ones, 6, QStringLiteral("-")); }),
            QStringLiteral("The MAC address could not be retrived."));

  struct Case {
    const char* text;
    const char* separator;
    bool valid;
  };
  // With an empty separator only twelve digits parse, so the dashed text fails. A separator of
  // several characters, such as "::", is accepted. All-zero and all-FF texts are refused, as
  // FormatMAC refuses them.
  for (const Case& c : {Case{"00-1A-2B-3C-4D-5E", "-", true}, Case{"001A2B3C4D5E", "", true},
                        Case{"00-1A-2B-3C-4D-5E", "", false},  // wrong length for no separator
                        Case{"00-1A-2B-3C-4D", "-", false}, Case{"00-00-00-00-00-00", "-", false},
                        Case{"FF:FF:FF:FF:FF:FF", ":", false}, Case{"00::1A::2B::3C::4D::5E", "::", true}}) {
    SCOPED_TRACE(c.text);
    TMACBytes bytes{};
    EXPECT_EQ(ParseMACText(QString::fromLatin1(c.text), bytes, QString::fromLatin1(c.separator)), c.valid);
    if (c.valid) {
      // Every valid case ends in 5E, so this checks that the last pair lands in the last byte.
      EXPECT_EQ(bytes[5], 0x5E);
    }
  }
  TMACBytes bytes{};
  // A pair that is not hex raises an Exception instead of returning false.
  EXPECT_NE(Raised([&] { ParseMACText(QStringLiteral("00-1A-2B-3C-4D-XY"), bytes, QStringLiteral("-")); }),
            QStringLiteral("(nothing raised)"));
}

// --- the magic packet ---

class Listener {
 public:
  // Port 0 lets the kernel pick a free loopback port, read back with getsockname so the sender
  // knows where to aim.
  Listener() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at);
    socklen_t length = sizeof at;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&at), &length);
    port_ = ntohs(at.sin_port);
  }
  ~Listener() { ::close(fd_); }
  std::uint16_t port() const { return port_; }
  // Waits up to 2 s for one datagram and returns empty on timeout or error, so a lost packet shows
  // up as a mismatch instead of a hang.
  std::string Receive() {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 2000) != 1) return {};
    char data[512];
    ssize_t n = ::recv(fd_, data, sizeof data, 0);
    return n > 0 ? std::string(data, static_cast<std::size_t>(n)) : std::string();
  }

 private:
  int fd_;
  std::uint16_t port_ = 0;
};

// The expected packet: six 0xFF bytes, then the address sixteen times; for six bytes that is 6 +
// 16 × 6 = 102 bytes.
std::string Packet(const std::string& mac) {
  std::string packet(6, '\xFF');
  for (int i = 0; i < 16; ++i) packet += mac;
  return packet;
}

TEST(MagicPacket, SixFFsThenTheMacSixteenTimes) {
  test::ScopedMachineRoot machine;
  Listener listener;
  // A result of 0 means the send succeeded.
  ASSERT_EQ(SendMagicPacket(QStringLiteral("00-11-22-33-44-55"), Ip("127.0.0.1"), listener.port()), 0u);
  const std::string packet = listener.Receive();
  ASSERT_EQ(packet.size(), 102u);
  EXPECT_EQ(packet, Packet(std::string("\x00\x11\x22\x33\x44\x55", 6)));

  struct Case {
    const char* text;
    std::string bytes;
  };
  // The expectations show lowercase accepted and characters past twelve ignored. "00:11:…" is read
  // in pairs "00", ":1", "1:", "22", ":3", "3:", giving 00 00 00 22 00 00. "0011" fills two bytes
  // and leaves the rest zero.
  for (const Case& c : {Case{"AA-BB-CC-DD-EE-FF", "\xAA\xBB\xCC\xDD\xEE\xFF"},
                        Case{"AABBCCDDEEFF", "\xAA\xBB\xCC\xDD\xEE\xFF"},
                        Case{"aabbccddeeff00", "\xAA\xBB\xCC\xDD\xEE\xFF"},
                        // Other separators stay: the pairs are read as they stand.
                        Case{"00:11:22:33:44:55", std::string("\x00\x00\x00\x22\x00\x00", 6)},
                        Case{"0011", std::string("\x00\x11\0\0\0\0", 6)}}) {
    SCOPED_TRACE(c.text);
    ASSERT_EQ(SendMagicPacket(QString::fromLatin1(c.text), Ip("127.0.0.1"), listener.port()), 0u);
    EXPECT_EQ(listener.Receive(), Packet(c.bytes));
  }
}

TEST(MagicPacket, LimitedBroadcastWithoutAdaptersFails) {
  test::ScopedMachineRoot machine;  // no machine.ini: no adapters
  // With no adapter the limited broadcast is not sent, and the function returns 10051.
  EXPECT_EQ(SendMagicPacket(QStringLiteral("00-11-22-33-44-55"), Ip("255.255.255.255"), 9), 10051u);
}

// --- retrieval on a simulated network ---

class Retrieval : public ::testing::Test {
 protected:
  // PC12's only adapter is all zero. PC13's first adapter holds .113 and its second adapter holds
  // .13. PC14's first adapter uses another transport, PC15's is DHCP, and PC16's holds .116, so no
  // adapter holds .16. PC21 lies off ADMIN's segment.
  static void SetUpTestSuite() {
    net_ = new test::SimNetwork(
        "[machine ADMIN]\naddress = {net}.10\nadapters = 00-1A-2B-3C-4D-10\n"
        "[machine ADMIN32]\naddress = {net}.9\nadapters = 00-1A-2B-3C-4D-09\nbits = 32\n"
        "[machine PC11]\naddress = {net}.11\nadapters = 00-1A-2B-3C-4D-11\n"
        "[machine PC12]\naddress = {net}.12\nadapters = 00-00-00-00-00-00\n"
        "[machine PC13]\naddress = {net}.13\nadapters = 00-1A-2B-3C-4D-31, 00-1A-2B-3C-4D-13\n"
        "adapter1.address = {net}.113\ntrusted = ADMIN\n"
        "[machine PC14]\naddress = {net}.14\nadapters = 00-1A-2B-3C-4D-14\n"
        "adapter1.transport = \\Device\\NwlnkNb\ntrusted = ADMIN\n"
        "[machine PC15]\naddress = {net}.15\nadapters = 00-1A-2B-3C-4D-15\nadapter1.dhcp = 1\ntrusted = ADMIN\n"
        "[machine PC16]\naddress = {net}.16\nadapters = 00-1A-2B-3C-4D-16\nadapter1.address = {net}.116\n"
        "trusted = ADMIN\n"
        "[machine PC21]\naddress = {net}.200\nadapters = 00-1A-2B-3C-4D-21\n");
    // ADMIN's segment is the lower half of the block: PC21 is on another.
    std::ofstream(net_->Root("ADMIN") / "machine.ini", std::ios::app) << "\n[Adapter1]\nMask=255.255.255.128\n";
  }
  static void TearDownTestSuite() {
    delete net_;
    net_ = nullptr;
  }
  static test::SimNetwork* net_;
};
test::SimNetwork* Retrieval::net_ = nullptr;

TEST_F(Retrieval, NeighbourDiscoveryOnTheSubnet) {
  test::OnMachine admin(net_->Root("ADMIN"));
  QString mac;
  ASSERT_EQ(GetMACViaARP(Ip(net_->Address(11)), QStringLiteral("-"), mac), 0u);
  EXPECT_EQ(mac, QStringLiteral("00-1A-2B-3C-4D-11"));
  // .99 is on the segment but answered by no machine, and the function returns 67 without raising.
  EXPECT_EQ(GetMACViaARP(Ip(net_->Address(99)), QStringLiteral("-"), mac), 67u);
  EXPECT_EQ(Raised([&] { GetMACViaARP(Ip(net_->Address(200)), QStringLiteral("-"), mac); }),
            QStringLiteral("Retrieving MAC addresses for the Machines from different subnets is not supported by "
                           "the ARP method."));
  // PC12 answers, but its all-zero address is refused by the formatting.
  EXPECT_EQ(Raised([&] { GetMACViaARP(Ip(net_->Address(12)), QStringLiteral("-"), mac); }),
            QStringLiteral("The MAC address could not be retrived."));
}

TEST_F(Retrieval, NeighbourDiscoveryBeforeVistaAsksSendArp) {
  // A machine root with ADMIN's drives, address and mask that declares Windows 5.1: the separator
  // and the subnet check behave as on ADMIN.
  test::TempFolder folder("xp");
  std::filesystem::copy(net_->Root("ADMIN") / "drives", folder.path() / "drives",
                        std::filesystem::copy_options::recursive);
  std::ofstream(folder.path() / "machine.ini") << "[Machine]\nName=ADMINXP\nWindows=5.1\n[Adapter1]\nMac=00-1A-2B-3C-4D-10\n"
                                               << "Address=" << net_->Address(10) << "\nMask=255.255.255.128\n";
  test::OnMachine admin(folder.path());
  QString mac;
  ASSERT_EQ(GetMACViaARP(Ip(net_->Address(11)), QStringLiteral(":"), mac), 0u);
  EXPECT_EQ(mac, QStringLiteral("00:1A:2B:3C:4D:11"));
  EXPECT_EQ(Raised([&] { GetMACViaARP(Ip(net_->Address(200)), QStringLiteral("-"), mac); }),
            QStringLiteral("Retrieving MAC addresses for the Machines from different subnets is not supported by "
                           "the ARP method."));
}

TEST_F(Retrieval, NetbiosOnlyOnA32BitServer) {
  QString mac;
  {
    test::OnMachine admin(net_->Root("ADMIN"));
    EXPECT_EQ(Raised([&] { GetMACViaNetBIOS(QStringLiteral("PC11"), 1, QStringLiteral("-"), mac); }),
              QStringLiteral("Retrieving MAC addresses by the NetBIOS method is not supported when running on a "
                             "64-bit version of Windows."));
  }
  test::OnMachine admin(net_->Root("ADMIN32"));
  ASSERT_EQ(GetMACViaNetBIOS(QStringLiteral("pc11"), 1, QStringLiteral(":"), mac), 0u);
  // The separator argument is ignored here, and the lowercase name still matches PC11.
  EXPECT_EQ(mac, QStringLiteral("00-1A-2B-3C-4D-11"));  // always "-"
  mac.clear();
  // An unknown name returns 5 and leaves mac untouched.
  EXPECT_EQ(GetMACViaNetBIOS(QStringLiteral("NOSUCHMACHINE"), 3, QStringLiteral("-"), mac), 5u);
  EXPECT_TRUE(mac.isEmpty());
}

TEST_F(Retrieval, RegistryMatchesTheTransportThatHoldsTheAddress) {
  test::OnMachine admin(net_->Root("ADMIN"));
  // Connects to the remote registry only when withRegistry is set, otherwise passing a null key; a
  // failed connect returns -1 so it cannot pass as 0.
  auto viaRegistry = [](const std::string& machine, const std::string& address, bool withRegistry, QString& mac) {
    HKEY remote = nullptr;
    std::u16string name = u"\\\\" + QString::fromStdString(machine).toStdU16String();
    if (withRegistry && RegConnectRegistryW(name.c_str(), HKEY_LOCAL_MACHINE, &remote) != ERROR_SUCCESS)
      return static_cast<DWORD>(-1);
    DWORD e = GetMACViaRegistry(QString::fromStdString(machine), Ip(address), remote, QStringLiteral("-"), mac);
    if (remote) RegCloseKey(remote);
    return e;
  };
  QString mac;
  // The address on the second adapter.
  ASSERT_EQ(viaRegistry("PC13", net_->Address(13), true, mac), 0u);
  EXPECT_EQ(mac, QStringLiteral("00-1A-2B-3C-4D-13"));
  // A transport that is not TCP/IP gives its address without the registry.
  ASSERT_EQ(viaRegistry("PC14", net_->Address(14), false, mac), 0u);
  EXPECT_EQ(mac, QStringLiteral("00-1A-2B-3C-4D-14"));
  // No adapter holds the address.
  EXPECT_EQ(viaRegistry("PC16", net_->Address(16), true, mac), 55u);
  // An unknown machine returns 53.
  EXPECT_EQ(viaRegistry("NOSUCHPC", net_->Address(16), false, mac), 53u);
}

TEST_F(Retrieval, RegistryMatchesADhcpInterfaceByItsLeasedAddress) {
  {
    // A DHCP interface keeps "0.0.0.0" as its static list.
    test::OnMachine target(net_->Root("PC15"));
    HKEY interfaces = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\services\\Tcpip\\Parameters\\Interfaces", 0,
                            KEY_ALL_ACCESS, &interfaces),
              0);
    WCHAR guid[64];
    DWORD length = 64;
    // Index 0: the first interface key, the only adapter PC15 declares.
    ASSERT_EQ(RegEnumKeyExW(interfaces, 0, guid, &length, nullptr, nullptr, nullptr, nullptr), 0);
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(interfaces, guid, 0, KEY_ALL_ACCESS, &key), 0);
    // Nine UTF-16 units, 18 bytes: sizeof counts both the written and the implicit terminator,
    // which close the multi-string.
    const char16_t list[] = u"0.0.0.0\0";
    ASSERT_EQ(RegSetValueExW(key, u"IPAddress", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(list), sizeof list), 0);
    RegCloseKey(key);
    RegCloseKey(interfaces);
  }
  test::OnMachine admin(net_->Root("ADMIN"));
  HKEY remote = nullptr;
  ASSERT_EQ(RegConnectRegistryW(u"\\\\PC15", HKEY_LOCAL_MACHINE, &remote), 0);
  QString mac;
  // The static list no longer matches .15, so success here comes from the leased address.
  EXPECT_EQ(GetMACViaRegistry(QStringLiteral("PC15"), Ip(net_->Address(15)), remote, QStringLiteral("-"), mac), 0u);
  EXPECT_EQ(mac, QStringLiteral("00-1A-2B-3C-4D-15"));
  RegCloseKey(remote);
}

TEST_F(Retrieval, ManagementServiceAdapterThatHoldsTheAddress) {
  test::OnMachine admin(net_->Root("ADMIN"));
  std::shared_ptr<SWbemServices> services = CreateSWbemLocator()->ConnectServer(u"PC13", u"root\\cimv2", u"", u"");
  ASSERT_TRUE(services);
  QString mac;
  ASSERT_EQ(GetMACViaWMI(Ip(net_->Address(13)), services.get(), QStringLiteral("-"), mac), 0u);
  EXPECT_EQ(mac, QStringLiteral("00-1A-2B-3C-4D-13"));
  // The same service reaches the first adapter through .113, with an empty separator.
  ASSERT_EQ(GetMACViaWMI(Ip(net_->Address(113)), services.get(), QStringLiteral(""), mac), 0u);
  EXPECT_EQ(mac, QStringLiteral("001A2B3C4D31"));
  // An address that no adapter holds returns 0x80004005.
  EXPECT_EQ(GetMACViaWMI(Ip(net_->Address(99)), services.get(), QStringLiteral("-"), mac), 0x80004005u);
}

}  // namespace

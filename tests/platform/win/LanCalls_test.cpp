// The LAN calls of the Windows stand-ins on a simulated network: datagrams
// and the limited broadcast, neighbour resolution and NetBIOS adapter
// status, all answered by the machines of the network.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>

#include "SimNetwork.h"
#include "win/NetworkApi.h"
#include "win/Netbios.h"
#include "win/WinError.h"
#include "win/WinSock.h"

namespace {

IPAddr Ip(const std::string& text) {
  in_addr a{};
  inet_pton(AF_INET, text.c_str(), &a);
  return a.s_addr;
}

// A UDP socket bound to address:port (port 0: any); its port.
int Bind(const std::string& address, std::uint16_t& port) {
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  // The port goes out through htons; a port of 0 lets the system choose one.
  at.sin_port = htons(port);
  at.sin_addr.s_addr = Ip(address);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
    ::close(fd);
    return -1;
  }
  // Reads back the bound port so that a caller which passed 0 learns the port the system chose.
  socklen_t length = sizeof at;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &length);
  port = ntohs(at.sin_port);
  return fd;
}

// The datagram waiting on fd, or "" when none arrives soon.
std::string Receive(int fd, int waitMs = 2000) {
  pollfd p{fd, POLLIN, 0};
  // Any poll result other than one ready descriptor, whether timeout or error, gives the empty
  // string, and so does an empty datagram. Longer datagrams are cut at 512 bytes.
  if (::poll(&p, 1, waitMs) != 1) return {};
  char data[512];
  ssize_t n = ::recv(fd, data, sizeof data, 0);
  return n > 0 ? std::string(data, static_cast<std::size_t>(n)) : std::string();
}

// Sends one datagram through the Windows socket calls under test rather than the POSIX ones, so
// their address handling applies. Returns 0 or the WSA error, and closes the socket either way.
int Send(const std::string& address, std::uint16_t port, const std::string& payload) {
  SOCKET s = WsSocket(AF_INET, SOCK_DGRAM, WsGetProtoByName("udp")->p_proto);
  if (s == INVALID_SOCKET) return WSAGetLastError();
  int on = 1;
  // Broadcast destinations are allowed only with SO_BROADCAST on.
  WsSetSockOpt(s, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&on), sizeof on);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = Ip(address);
  int sent = WsSendTo(s, payload.data(), static_cast<int>(payload.size()), 0, reinterpret_cast<sockaddr*>(&to),
                      sizeof to);
  int error = sent == SOCKET_ERROR ? WSAGetLastError() : 0;
  WsCloseSocket(s);
  return error;
}

void AppendIni(const std::filesystem::path& root, const std::string& text) {
  // The leading newline keeps the added section on its own line even if the file lacked a final
  // newline.
  std::ofstream(root / "machine.ini", std::ios::app) << "\n" << text << "\n";
}

class LanCalls : public ::testing::Test {
 protected:
  // One network serves the whole suite, so changes a test makes to its machines carry into the
  // later tests. Each machine's address is written as {net}.N, which the tests reach with
  // Address(N).
  static void SetUpTestSuite() {
    net_ = new test::SimNetwork(
        "[machine ADMIN]\naddress = {net}.10\nadapters = 00-1A-2B-3C-4D-10\n"
        "[machine PC11]\naddress = {net}.11\nadapters = 00-1A-2B-3C-4D-11\n"
        "[machine PC12]\naddress = {net}.12\nadapters = 00-1A-2B-3C-4D-12\n"
        "[machine PC13]\naddress = {net}.13\nadapters = 00-00-00-00-00-00, 00-1A-2B-3C-4D-13\n"
        "adapter1.address = {net}.113\nadapter2.transport = \\Device\\NwlnkNb\ntrusted = ADMIN\n");
  }
  static void TearDownTestSuite() {
    delete net_;
    net_ = nullptr;
  }
  static test::SimNetwork* net_;
};
test::SimNetwork* LanCalls::net_ = nullptr;

TEST_F(LanCalls, LimitedBroadcastReachesTheAdaptersSegmentOnly) {
  test::OnMachine admin(net_->Root("ADMIN"));
  std::uint16_t port = 0;
  // Bound to the segment's broadcast address, this socket sees only datagrams sent to that
  // address, so "wake" arriving shows the limited broadcast went to the segment.
  int segment = Bind(net_->Address(255), port);
  ASSERT_GE(segment, 0);
  ASSERT_EQ(Send("255.255.255.255", port, "wake"), 0);
  EXPECT_EQ(Receive(segment), "wake");
  // Other destinations go as given.
  ASSERT_EQ(Send(net_->Address(255), port, "direct"), 0);
  EXPECT_EQ(Receive(segment), "direct");
  ::close(segment);

  // 0.0.0.0 arrives at 127.0.0.1.
  std::uint16_t localPort = 0;
  int local = Bind("127.0.0.1", localPort);
  ASSERT_EQ(Send("0.0.0.0", localPort, "any"), 0);
  EXPECT_EQ(Receive(local), "any");
  ::close(local);
}

TEST_F(LanCalls, MachineWithoutAdaptersCannotBroadcast) {
  // A fresh machine root with no adapters configured.
  test::ScopedMachineRoot bare;
  EXPECT_EQ(Send("255.255.255.255", 9, "x"), static_cast<int>(WSAENETUNREACH));
  // Protocol names are looked up without regard to case; 17 is the IP protocol number of UDP.
  ASSERT_NE(WsGetProtoByName("UDP"), nullptr);
  EXPECT_EQ(WsGetProtoByName("udp")->p_proto, 17);
  EXPECT_EQ(WsGetProtoByName("no-such-protocol"), nullptr);
}

TEST_F(LanCalls, NeighbourResolutionAsksTheHolderOfTheAddress) {
  test::OnMachine admin(net_->Root("ADMIN"));
  auto resolve = [](const std::string& address, std::string& mac) {
    MIB_IPNET_ROW2 row{};
    row.Address.Ipv4.sin_family = AF_INET;
    row.Address.Ipv4.sin_addr.s_addr = Ip(address);
    DWORD index = 0;
    // The interface is chosen first, and its error ends the lookup before the row is resolved.
    if (DWORD e = GetBestInterface(Ip(address), &index)) return e;
    row.InterfaceIndex = index;
    DWORD e = ResolveIpNetEntry2(&row, nullptr);
    // Copies PhysicalAddressLength bytes whatever the result, so callers should read mac only
    // after a zero answer.
    mac.assign(reinterpret_cast<char*>(row.PhysicalAddress), row.PhysicalAddressLength);
    return e;
  };
  std::string mac;
  ASSERT_EQ(resolve(net_->Address(11), mac), 0u);
  EXPECT_EQ(mac, std::string("\x00\x1A\x2B\x3C\x4D\x11", 6));
  // An address that no adapter holds, one held by an adapter the host does
  // not listen on, and an IPv6 row.
  EXPECT_EQ(resolve(net_->Address(99), mac), 67u);
  EXPECT_EQ(resolve(net_->Address(113), mac), 67u);
  MIB_IPNET_ROW2 v6{};
  v6.Address.si_family = AF_INET6;
  EXPECT_EQ(ResolveIpNetEntry2(&v6, nullptr), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

  BYTE bytes[6] = {};
  // length works both ways: it gives the buffer size going in and the address size coming back.
  ULONG length = 6;
  ASSERT_EQ(SendARP(Ip(net_->Address(12)), 0, bytes, &length), 0u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), length), std::string("\x00\x1A\x2B\x3C\x4D\x12", 6));
}

TEST_F(LanCalls, NeighbourOutsideTheSubnetOrOffIsNotFound) {
  // ADMIN's segment narrowed to the upper half of the block: .11 is outside.
  test::TempFolder folder("lan");
  // Makes a private copy of ADMIN with its own machine.ini, so the shared network's ADMIN stays
  // unchanged.
  std::filesystem::copy(net_->Root("ADMIN") / "drives", folder.path() / "drives",
                        std::filesystem::copy_options::recursive);
  std::ofstream(folder.path() / "machine.ini")
      << "[Machine]\nName=ADMIN\n[Adapter1]\nMac=00-1A-2B-3C-4D-10\nAddress=" << net_->Address(200)
      << "\nMask=255.255.255.128\n";
  test::OnMachine admin(folder.path());
  MIB_IPNET_ROW2 row{};
  row.Address.Ipv4.sin_family = AF_INET;
  row.Address.Ipv4.sin_addr.s_addr = Ip(net_->Address(11));
  row.InterfaceIndex = 1;
  EXPECT_EQ(ResolveIpNetEntry2(&row, nullptr), 67u);

  // A 5.2 server answers 31 where the others answer 67.
  std::ofstream(folder.path() / "machine.ini", std::ios::app) << "[Machine]\nWindows=5.2\nProductType=server\n";
  BYTE bytes[6];
  ULONG length = 6;
  EXPECT_EQ(SendARP(Ip(net_->Address(11)), 0, bytes, &length), 31u);
}

UCHAR AdapterStatus(const std::string& name, std::string& mac) {
  NCB ncb{};
  // Resets lana 0 before the status query, and returns a failed reset's code as is.
  ncb.ncb_command = NCBRESET;
  ncb.ncb_lana_num = 0;
  if (UCHAR e = Netbios(&ncb)) return e;
  ADAPTER_STATUS status{};
  ncb = NCB{};
  ncb.ncb_command = NCBASTAT;
  // The name is padded with spaces to NCBNAMSZ and cut to 15 characters, so the last byte always
  // stays a space.
  std::memset(ncb.ncb_callname, ' ', NCBNAMSZ);
  std::memcpy(ncb.ncb_callname, name.data(), std::min<std::size_t>(name.size(), 15));
  ncb.ncb_buffer = reinterpret_cast<UCHAR*>(&status);
  ncb.ncb_length = sizeof status;
  UCHAR e = Netbios(&ncb);
  // mac is written only on success; on failure it keeps what it held before.
  if (e == NRC_GOODRET) mac.assign(reinterpret_cast<char*>(status.adapter_address), 6);
  return e;
}

TEST_F(LanCalls, NetbiosListsOneLanaPerAdapterAndAsksTheNamedMachine) {
  test::OnMachine admin(net_->Root("PC13"));
  LANA_ENUM lanas{};
  NCB ncb{};
  ncb.ncb_command = NCBENUM;
  ncb.ncb_buffer = reinterpret_cast<UCHAR*>(&lanas);
  ncb.ncb_length = sizeof lanas;
  ASSERT_EQ(Netbios(&ncb), NRC_GOODRET);
  // PC13 has two adapters, hence two lanas; a reset on lana 2, past the last one, answers
  // NRC_BRIDGE.
  ASSERT_EQ(lanas.length, 2);
  EXPECT_EQ(lanas.lana[1], 1);
  ncb = NCB{};
  ncb.ncb_command = NCBRESET;
  ncb.ncb_lana_num = 2;
  EXPECT_EQ(Netbios(&ncb), NRC_BRIDGE);

  std::string mac;
  // The name is matched without regard to case, while an unknown name times out.
  ASSERT_EQ(AdapterStatus("pc11", mac), NRC_GOODRET);
  EXPECT_EQ(mac, std::string("\x00\x1A\x2B\x3C\x4D\x11", 6));
  EXPECT_EQ(AdapterStatus("NOSUCHPC", mac), NRC_CMDTMO);
}

TEST_F(LanCalls, NetbiosBusyAnswersComeFirstThenTheStatus) {
  // The setting stays in PC12's machine.ini for the rest of the suite: the first two status
  // queries answer NRC_TOOMANY and the third returns the status.
  AppendIni(net_->Root("PC12"), "[NetBIOS]\nBusyAnswers = 2");
  test::OnMachine admin(net_->Root("ADMIN"));
  std::string mac;
  EXPECT_EQ(AdapterStatus("PC12", mac), NRC_TOOMANY);
  EXPECT_EQ(AdapterStatus("PC12", mac), NRC_TOOMANY);
  EXPECT_EQ(AdapterStatus("PC12", mac), NRC_GOODRET);
  EXPECT_EQ(mac, std::string("\x00\x1A\x2B\x3C\x4D\x12", 6));
}

TEST_F(LanCalls, TransportsShowTheirNamesAndAddressesPerAdapter) {
  test::OnMachine admin(net_->Root("ADMIN"));
  BYTE* buffer = nullptr;
  DWORD read = 0, total = 0;
  std::u16string server = u"PC13";
  // 0xFFFFFFFF asks for as much as there is; read counts the entries returned, one per adapter of
  // PC13.
  ASSERT_EQ(NetWkstaTransportEnum(server.data(), 0, &buffer, 0xFFFFFFFF, &read, &total, nullptr), 0u);
  ASSERT_EQ(read, 2u);
  auto* t = reinterpret_cast<WKSTA_TRANSPORT_INFO_0*>(buffer);
  // rfind at position 0 checks only that the name begins with this prefix; the rest of it is not
  // fixed here.
  EXPECT_EQ(std::u16string(t[0].wkti0_transport_name).rfind(u"\\Device\\NetBT_Tcpip_{", 0), 0u);
  EXPECT_EQ(std::u16string(t[1].wkti0_transport_name), u"\\Device\\NwlnkNb");
  // The transport address is the second adapter's MAC without separators.
  EXPECT_EQ(std::u16string(t[1].wkti0_transport_address), u"001A2B3C4D13");
  // The call allocates the buffer, and it must be freed with NetApiBufferFree.
  NetApiBufferFree(buffer);
}

// Last: it switches a machine off.
TEST_F(LanCalls, ZzMachineThatIsOffAnswersNothing) {
  // The simulated network's down command switches PC11 off for the rest of the suite; 0 means the
  // command took.
  ASSERT_EQ(net_->Simnet({"down", "PC11"}), 0);
  test::OnMachine admin(net_->Root("ADMIN"));
  BYTE bytes[6];
  ULONG length = 6;
  // The switched-off machine gives the same answers as an address no machine holds: 67 to ARP and
  // a timeout to NetBIOS.
  EXPECT_EQ(SendARP(Ip(net_->Address(11)), 0, bytes, &length), 67u);
  std::string mac;
  EXPECT_EQ(AdapterStatus("PC11", mac), NRC_CMDTMO);
}

}  // namespace

// Windows version classes, IPv4 helpers and name resolution, service start
// and stop with waits, and the browse-list walk, over a simulated network.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "IPUtils_Unit.h"
#include "NetworkScanUtils_Unit.h"
#include "ServiceUtils_Unit.h"
#include "SimNetwork.h"
#include "WindowsVersionUtils_Unit.h"
#include "win/Files.h"
#include "win/Logon.h"
#include "win/Registry.h"
#include "win/WinDns.h"
#include "win/WinError.h"
#include "win/WinStrings.h"

namespace {

// Gives the address in network byte order, as inet_pton writes it; a text it rejects gives 0 from
// the zeroed struct.
DWORD IP(const std::string& text) {
  in_addr a{};
  inet_pton(AF_INET, text.c_str(), &a);
  return a.s_addr;
}

TEST(WindowsVersionUtils, ClassifiesVersions) {
  struct Case {
    DWORD major, minor;
    bool server;
    TWindowsVersion expected;
  } cases[] = {{4, 0, false, wvWinNT4},  {3, 51, true, wvWinNT4},  {5, 0, false, wvWin2000},
               {5, 1, false, wvWinXP},   {5, 2, false, wvWinXP},   {5, 2, true, wvWin2003},
               {6, 0, false, wvWinVista}, {6, 0, true, wvWin2008}, {6, 1, false, wvWin7},
               {6, 1, true, wvWin2008R2}, {6, 2, false, wvWin8},   {6, 2, true, wvWin2012},
               {6, 3, false, wvWin81},   {6, 3, true, wvWin2012R2}, {6, 4, false, wvWinNewer},
               {10, 0, false, wvWinNewer}, {10, 0, true, wvWinNewer}, {2, 0, false, wvUnknown},
               {5, 3, false, wvUnknown}};
  // 4.0 and 3.51 both read as NT4, 5.2 through 6.3 split on the server flag, 6.4 and 10.0 fall
  // into the newest class either way, and 2.0 and 5.3 are unknown.
  for (const Case& c : cases)
    EXPECT_EQ(ClassifyWindowsVersion(c.major, c.minor, c.server), c.expected) << c.major << "." << c.minor;
  // The three single-bit values count as server flags; 0x1003 does not.
  EXPECT_TRUE(IsServerTypeFlags(0x8000));
  EXPECT_TRUE(IsServerTypeFlags(0x10));
  EXPECT_TRUE(IsServerTypeFlags(0x8));
  EXPECT_FALSE(IsServerTypeFlags(0x1003));
}

TEST(IPUtils, ConvertsTextAndComputesAddresses) {
  DWORD address = 0;
  EXPECT_TRUE(StrToIP(QStringLiteral("255.255.255.255"), address));
  EXPECT_EQ(address, 0xFFFFFFFFu);
  EXPECT_TRUE(StrToIP(QStringLiteral("192.168.1.20"), address));
  EXPECT_EQ(address, IP("192.168.1.20"));
  EXPECT_EQ(IPToStr(address), QStringLiteral("192.168.1.20"));
  address = 7;
  // Each failed conversion here leaves address at 7, so a failure writes no partial result.
  EXPECT_FALSE(StrToIP(QStringLiteral("256.1.1.1"), address));
  EXPECT_FALSE(StrToIP(QString(), address));
  EXPECT_FALSE(StrToIPAnsi("host.example", address));
  EXPECT_EQ(address, 7u);
  EXPECT_EQ(GetBroadcastAddress(IP("192.168.1.20"), IP("255.255.255.0")), IP("192.168.1.255"));
  EXPECT_EQ(GetNetworkAddress(IP("192.168.1.20"), IP("255.255.255.0")), IP("192.168.1.0"));
  EXPECT_TRUE(SameIPAddress(IP("10.0.0.1"), IP("10.0.0.1")));
}

// Threads share the texts they read (a wake-up's mask in the action's
// parameters): reading one must not re-allocate it, which is what made two
// threads replace the same string's buffer at once.
TEST(IPUtils, ReadingAnAddressLeavesTheSharedTextAsItWas) {
  static const char16_t kMask[] = u"255.255.255.0";
  // 13 is the text's length without the terminator. fromRawData wraps the static array without
  // copying, so constData below still points into it unless StrToIP made the string copy its data.
  const QString mask = QString::fromRawData(reinterpret_cast<const QChar*>(kMask), 13);
  DWORD address = 0;
  EXPECT_TRUE(StrToIP(mask, address));
  EXPECT_EQ(address, IP("255.255.255.0"));
  EXPECT_EQ(mask.constData(), reinterpret_cast<const QChar*>(kMask));
}

// A DNS server on 127.0.0.1 for the test: PC11 resolves to host .12 of the
// network, PC13 is refused, every other name does not exist.
class DnsResponder {
 public:
  DnsResponder() {
    // addr keeps port 0, so the kernel picks a free loopback port, which getsockname then reads
    // back for the machine description.
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t length = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &length);
    port_ = ntohs(addr.sin_port);
    // The server thread starts last, once fd_ and port_ are set.
    thread_ = std::thread([this] { Serve(); });
  }
  // Serve checks stop_ after each 50 ms poll, so join returns within about one poll, and the
  // socket is closed only after the thread has left it.
  ~DnsResponder() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  int port() const { return port_; }
  int queries() const { return queries_; }
  // Guarded by lock_ because Serve reads the answer on its own thread.
  void SetAnswer(const std::string& address) {
    std::lock_guard lock(lock_);
    answer_ = address;
  }

 private:
  void Serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      // A bounded poll instead of a blocking read lets the loop notice stop_.
      if (::poll(&p, 1, 50) <= 0) continue;
      unsigned char in[512];
      sockaddr_in from{};
      socklen_t fromLength = sizeof from;
      ssize_t n = ::recvfrom(fd_, in, sizeof in, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
      // Shorter datagrams cannot hold the 12-byte header plus a question, so they are dropped and
      // not counted.
      if (n < 17) continue;
      ++queries_;
      std::string name;
      // The question name starts right after the 12-byte header as length-prefixed labels ending
      // in a zero byte; the labels are joined with dots.
      std::size_t at = 12;
      while (at < static_cast<std::size_t>(n) && in[at]) {
        if (!name.empty()) name += '.';
        name.append(reinterpret_cast<char*>(in + at + 1), in[at]);
        at += in[at] + 1;
      }
      // Skips the zero byte and the two-byte type and class, so the reply can echo the header and
      // the question unchanged.
      std::size_t questionEnd = at + 5;
      std::string upper = name;
      for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      // Compared in upper case so names match whatever their case; 0 answers, 5 refuses and 3 says
      // the name does not exist.
      int rcode = upper == "PC11" ? 0 : upper == "PC13" ? 5 : 3;
      std::string out(reinterpret_cast<char*>(in), questionEnd);
      // Marks the copy as a response carrying the chosen code. The question count stays as
      // received, the answer count is 1 only on success, and the remaining counts are cleared.
      out[2] = static_cast<char>(0x81);
      out[3] = static_cast<char>(0x80 | rcode);
      out[6] = 0;
      out[7] = rcode == 0 ? 1 : 0;
      out[8] = out[9] = out[10] = out[11] = 0;
      if (rcode == 0) {
        const unsigned char record[] = {0xC0, 0x0C, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4};
        out.append(reinterpret_cast<const char*>(record), sizeof record);
        std::lock_guard lock(lock_);
        // IP gives network byte order, the order in which the four address bytes go on the wire.
        DWORD a = IP(answer_);
        out.append(reinterpret_cast<const char*>(&a), 4);
      }
      ::sendto(fd_, out.data(), out.size(), 0, reinterpret_cast<sockaddr*>(&from), fromLength);
    }
  }
  std::mutex lock_;
  std::string answer_ = "0.0.0.0";
  int fd_ = -1;
  int port_ = 0;
  std::atomic<int> queries_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// ADMIN calls; PC11, PC12, PC13 answer; PC15 runs another platform; PC16 is off.
const char* const kNetwork = R"(
[machine ADMIN]
address = {net}.10
accounts = admin:Secret1:admin
dns = 127.0.0.1:{dns}

[machine PC11]
address = {net}.11
windows = 6.1 workstation
bits = 32
accounts = admin:Secret1:admin
adapters = 00-1A-2B-3C-4D-11/255.255.255.0

[machine PC12]
address = {net}.12
windows = 10.0 server
domain = CORP
accounts = admin:Secret1:admin

[machine PC13]
address = {net}.13
domain = CORP
accounts = admin:Secret1:admin

[machine PC15]
address = {net}.15
platform = 300
accounts = admin:Secret1:admin

[machine PC16]
address = {net}.16
domain = CORP
accounts = admin:Secret1:admin
)";

class OnNetwork : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string description = kNetwork;
    dns_ = new DnsResponder;
    // The responder starts first so that its port can replace {dns}, the 5-character placeholder,
    // before the network is built from the text.
    description.replace(description.find("{dns}"), 5, std::to_string(dns_->port()));
    net_ = new test::SimNetwork(description);
    // PC11 is answered with PC12's address, so getting .12 for PC11 shows that the answer came
    // from DNS.
    dns_->SetAnswer(net_->Address(12));
    // PC16 stays down for the whole suite.
    net_->Simnet({"down", "PC16"});
  }
  static void TearDownTestSuite() {
    delete net_;
    net_ = nullptr;
    delete dns_;
    dns_ = nullptr;
  }

  // Runs as a program on ADMIN logged on as its administrator.
  struct AsAdmin {
    explicit AsAdmin(const char* machine = "ADMIN") : on(net_->Root(machine)) {
      // A new-credentials logon plus impersonation makes the remote calls that follow use the
      // admin account; the destructor reverts before it closes the token.
      LogonUserW(u"admin", u".", u"Secret1", LOGON32_LOGON_NEW_CREDENTIALS, LOGON32_PROVIDER_WINNT50, &token);
      ImpersonateLoggedOnUser(token);
    }
    ~AsAdmin() {
      RevertToSelf();
      CloseHandle(token);
    }
    test::OnMachine on;
    HANDLE token = nullptr;
  };

  static test::SimNetwork* net_;
  static DnsResponder* dns_;
};
test::SimNetwork* OnNetwork::net_ = nullptr;
DnsResponder* OnNetwork::dns_ = nullptr;

TEST_F(OnNetwork, RemoteWindowsVersion) {
  AsAdmin admin;
  TWindowsVersion version = wvWin7;
  EXPECT_EQ(GetRemoteWindowsVersion(QStringLiteral("\\\\PC12"), version), 0u);
  EXPECT_EQ(version, wvWinNewer);
  EXPECT_EQ(GetRemoteWindowsVersion(QStringLiteral("PC11"), version), 0u);
  EXPECT_EQ(version, wvWin7);
  // PC15 answers and the call succeeds, yet its other platform classifies as unknown.
  EXPECT_EQ(GetRemoteWindowsVersion(QStringLiteral("PC15"), version), 0u);
  EXPECT_EQ(version, wvUnknown);
  version = wvWin7;
  // An unreachable machine fails with ERROR_BAD_NETPATH and resets version to unknown from the
  // Win7 set just before.
  EXPECT_EQ(GetRemoteWindowsVersion(QStringLiteral("PC16"), version), ERROR_BAD_NETPATH);
  EXPECT_EQ(version, wvUnknown);
  EXPECT_EQ(GetWindowsVersion(), wvWinNewer);
}

TEST_F(OnNetwork, ResolvesThroughDnsThenTheHostsFile) {
  DnsResponder& responder = *dns_;
  int before = responder.queries();
  test::OnMachine on(net_->Root("ADMIN"));
  DWORD address = 0;
  // A numeric address is converted directly; the unchanged query count shows that no DNS request
  // was made.
  EXPECT_EQ(ResolveHost(QStringLiteral("1.2.3.4"), address), 0u);
  EXPECT_EQ(address, IP("1.2.3.4"));
  EXPECT_EQ(responder.queries(), before);
  // The DNS answer beats the hosts file.
  EXPECT_EQ(ResolveHost(QStringLiteral("PC11"), address), 0u);
  EXPECT_EQ(address, IP(net_->Address(12)));
  EXPECT_EQ(responder.queries(), before + 1);
  // Refused: the hosts file answers.
  EXPECT_EQ(ResolveHost(QStringLiteral("PC13"), address), 0u);
  EXPECT_EQ(address, IP(net_->Address(13)));
  EXPECT_EQ(ResolveHost(QStringLiteral("nowhere"), address), WSAHOST_NOT_FOUND);
  EXPECT_EQ(GetHostByNameIPv4("pc13", address), 0u);
  EXPECT_EQ(address, IP(net_->Address(13)));
  EXPECT_EQ(GetHostByNameIPv4("nowhere", address), WSAHOST_NOT_FOUND);
  // DnsResolveIPv4 asks DNS alone, so the DNS name error comes through instead of the
  // host-not-found code.
  EXPECT_EQ(DnsResolveIPv4("nowhere", address), static_cast<DWORD>(DNS_ERROR_RCODE_NAME_ERROR));
  // A machine without a server configured.
  test::OnMachine pc11(net_->Root("PC11"));
  // PC11's description has no dns line, so it has no server to ask.
  EXPECT_EQ(DnsResolveIPv4("PC11", address), static_cast<DWORD>(DNS_ERROR_NO_DNS_SERVERS));
}

TEST_F(OnNetwork, LocalSubnetFollowsTheAdapters) {
  test::OnMachine on(net_->Root("PC11"));
  EXPECT_TRUE(IsLocalSubnetAddress(IP(net_->Address(12))));
  std::string block = net_->Address(0);
  std::size_t second = block.find('.', 4);
  std::size_t third = block.find('.', second + 1);
  int b = std::stoi(block.substr(second + 1, third - second - 1));
  std::string otherSubnet = block.substr(0, second + 1) + std::to_string((b + 1) % 256) + ".5";
  EXPECT_FALSE(IsLocalSubnetAddress(IP(otherSubnet)));
  EXPECT_TRUE(IsInAdapterSubnet(IP(net_->Address(200)), std::nullopt));
  // Passing 2 instead of no value makes the same address fail the check.
  EXPECT_FALSE(IsInAdapterSubnet(IP(net_->Address(200)), 2));
}

TEST_F(OnNetwork, WalksTheBrowseList) {
  test::OnMachine on(net_->Root("ADMIN"));
  using Found = std::vector<std::pair<std::u16string, DWORD>>;
  Found top;
  auto collect = [](const NETRESOURCEW& r, void*, void* context) {
    // Each found entry is recorded with its display type; the middle argument goes unused.
    static_cast<Found*>(context)->emplace_back(r.lpRemoteName, r.dwDisplayType);
  };
  ASSERT_EQ(EnumerateNetResources(nullptr, nullptr, collect, &top), 0u);
  EXPECT_EQ(top, (Found{{u"CORP", 1}, {u"WORKGROUP", 1}}));
  std::u16string corp = u"CORP";
  NETRESOURCEW container;
  container.dwDisplayType = RESOURCEDISPLAYTYPE_DOMAIN;
  container.lpRemoteName = corp.data();
  Found machines;
  ASSERT_EQ(EnumerateNetResources(&container, nullptr, collect, &machines), 0u);
  // Only CORP's reachable members come back: PC16 is down, and PC11 has no domain line.
  EXPECT_EQ(machines, (Found{{u"\\\\PC12", 2}, {u"\\\\PC13", 2}}));
}

TEST_F(OnNetwork, StartsAndStopsServicesWithBoundedWaits) {
  AsAdmin admin;
  // The dummy service program is placed on PC11 through its C$ share, so the services below can
  // start it.
  ASSERT_TRUE(CreateDirectoryW(u"\\\\PC11\\C$\\Program Files\\Dummy", nullptr));
  ASSERT_TRUE(CopyFileW(Utf8ToUtf16(DUMMY_SERVICE_PATH).c_str(), u"\\\\PC11\\C$\\Program Files\\Dummy\\Dummy.exe",
                        FALSE));
  SC_HANDLE manager = OpenSCManagerW(u"PC11", nullptr, SC_MANAGER_ALL_ACCESS);
  ASSERT_NE(manager, nullptr);
  auto create = [manager](const char16_t* name, const char16_t* path) {
    SC_HANDLE s = CreateServiceW(manager, name, nullptr, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                                 SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, path, nullptr, nullptr, nullptr, nullptr,
                                 nullptr);
    EXPECT_NE(s, nullptr) << GetLastError();
    return s;
  };
  // The three services run the same program and differ only in the argument after its path.
  SC_HANDLE plain = create(u"DuskPlain", u"\"C:\\Program Files\\Dummy\\Dummy.exe\"");
  SC_HANDLE stuck = create(u"DuskStuck", u"\"C:\\Program Files\\Dummy\\Dummy.exe\" stuck");
  SC_HANDLE progress = create(u"DuskProgress", u"\"C:\\Program Files\\Dummy\\Dummy.exe\" progress");

  // Stopping a service that is already stopped and starting one that is already running both count
  // as success.
  EXPECT_EQ(StopServiceAndWait(plain, true), 0u);  // stopped already
  EXPECT_EQ(StartServiceAndWait(plain, true), 0u);
  EXPECT_EQ(StartServiceAndWait(plain, true), 0u);  // running already
  EXPECT_EQ(SetServiceDescription(plain, QStringLiteral("Plain dummy")), 0u);
  EXPECT_EQ(StopServiceAndWait(plain, true), 0u);

  // The two slow cases side by side.
  DWORD stuckResult = 0, progressResult = 1;
  // The two results start with values their expectations reject, so a result that was never
  // written cannot pass.
  std::thread slow([&] { stuckResult = StartServiceAndWait(stuck, true); });
  progressResult = StartServiceAndWait(progress, true);
  slow.join();
  EXPECT_EQ(stuckResult, ERROR_SERVICE_CANNOT_ACCEPT_CTRL);
  EXPECT_EQ(progressResult, 0u);

  // The stuck one never accepts a stop; the host kills it when the machine
  // goes down, after the kill time-out, which Windows reads as a string.
  HKEY hklm = nullptr, control = nullptr;
  ASSERT_EQ(RegConnectRegistryW(u"PC11", HKEY_LOCAL_MACHINE, &hklm), 0);
  ASSERT_EQ(RegOpenKeyExW(hklm, u"SYSTEM\\CurrentControlSet\\Control", 0, KEY_ALL_ACCESS, &control), 0);
  // sizeof counts the terminator, so the value is written as 8 bytes: three UTF-16 digits and a
  // NUL.
  const char16_t timeout[] = u"500";
  EXPECT_EQ(RegSetValueExW(control, u"WaitToKillServiceTimeout", 0, REG_SZ, reinterpret_cast<const BYTE*>(timeout),
                           sizeof timeout),
            0);
  RegCloseKey(control);
  RegCloseKey(hklm);
  // Each service is marked for deletion before its handle closes, and the manager handle goes
  // last.
  for (SC_HANDLE s : {plain, stuck, progress}) {
    DeleteService(s);
    CloseServiceHandle(s);
  }
  CloseServiceHandle(manager);
}

}  // namespace

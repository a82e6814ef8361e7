// The remote connection: account-name forms, alternate credentials on both
// Windows generations, the remote registry with its service start, the
// management namespace, and the result block of an agent record.
#include <gtest/gtest.h>

#include <fstream>

#include "AltCredentialsUtils_Unit.h"
#include "RemoteTestSupport.h"
#include "TRemoteConnection_Unit.h"
#include "TWendralController_Unit.h"
#include "win/Registry.h"
#include "win/Services.h"
#include "win/WbemScripting.h"
#include "win/WinError.h"

namespace {

test::SimNetwork* gNet = nullptr;

class RemoteConnectionTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { gNet = new test::SimNetwork(test::kRemoteNetwork); }
  static void TearDownTestSuite() {
    delete gNet;
    gNet = nullptr;
  }
  void SetUp() override { on.emplace(gNet->Root("ADMIN")); }
  void TearDown() override { on.reset(); }

  std::optional<test::OnMachine> on;
};

// Sets ADMIN's Windows version for the scope.
class AdminWindows {
 public:
  explicit AdminWindows(const std::string& version) : file(gNet->Root("ADMIN") / "machine.ini") {
    old = test::ReadFile(file);
    std::string text = old;
    std::size_t at = text.find("Windows=");
    text.replace(at, text.find('\n', at) - at, "Windows=" + version);
    test::WriteFile(file, text);
  }
  ~AdminWindows() { test::WriteFile(file, old); }

 private:
  std::filesystem::path file;
  std::string old;
};

TEST(ParseAccountName, SplitsEveryForm) {
  struct Case {
    QString text;
    bool split;
    QString domain, user;
  } cases[] = {
      {"DOM\\user", true, "DOM", "user"},       {"DOM/user", true, "DOM", "user"},
      {".\\admin", true, "[MACHINE]", "admin"}, {"user@dom.test", true, "dom.test", "user"},
      {"a\\b@c", true, "c", "a\\b"},            {"admin", false, "", ""},
  };
  for (const Case& c : cases) {
    QString domain, user;
    EXPECT_EQ(ParseAccountName(c.text, domain, user), c.split) << c.text.toStdString();
    if (c.split) {
      EXPECT_EQ(domain, c.domain) << c.text.toStdString();
      EXPECT_EQ(user, c.user) << c.text.toStdString();
    }
  }
}

// The result block comes from the target: nothing past its size is read.
TEST(ResultObj, AsStringsReadsNothingPastTheData) {
  auto make = [](std::u16string units, int extraByte = -1) {
    QByteArray bytes(reinterpret_cast<const char*>(units.data()), static_cast<int>(units.size() * 2));
    if (extraByte >= 0) bytes.append(static_cast<char>(extraByte));
    TResultObj result(REG_MULTI_SZ, static_cast<DWORD>(bytes.size()));
    result.Data = bytes;
    return result;
  };
  struct Case {
    std::u16string units;
    int extraByte;
    QStringList expected;
  } cases[] = {
      {std::u16string(u"a=1\0b=2\0\0", 9), -1, {"a=1", "b=2"}},
      {std::u16string(u"a=1\0b=2", 7), -1, {"a=1", "b=2"}},  // no final NUL
      {std::u16string(u"ab", 2), 'x', {"ab"}},                // an odd last byte
      {std::u16string(u"a", 1), -1, {}},                      // fewer than 4 bytes
      {std::u16string(), 'x', {}},                            // one byte
  };
  for (const Case& c : cases) {
    QStringList list;
    make(c.units, c.extraByte).AsStrings(list);
    EXPECT_EQ(list, c.expected) << list.join('|').toStdString();
  }
  // A size larger than the data held is not trusted either.
  TResultObj lying(REG_MULTI_SZ, 4000);
  lying.Data = QByteArray(reinterpret_cast<const char*>(u"a\0b\0"), 8);
  QStringList list;
  lying.AsStrings(list);
  EXPECT_EQ(list, QStringList({"a", "b"}));

  TResultObj text(REG_SZ, 4);
  try {
    text.AsStrings(list);
    FAIL() << "no failure";
  } catch (const Exception& e) {
    EXPECT_EQ(e.GetMessage(), "Invalid result format request.");
  }
}

struct ConnectCase {
  const char* machine;
  QString user, password;
  DWORD expected;
  bool is64;
};

TEST_F(RemoteConnectionTest, ConnectsWithTheRightIdentity) {
  const ConnectCase cases[] = {
      {"PC11", "", "", 0, false},                           // the server's own account, trusted
      {"PC12", "", "", ERROR_ACCESS_DENIED, false},         // not trusted
      {"PC12", "PC12\\admin", "Pc12Pw", 0, true},
      {"PC12", "PC12\\admin", "wrong", ERROR_ACCESS_DENIED, false},
      {"PC12", "admin@corp.test", "Pc12Pw", 0, true},       // the domain's DNS name
      {"PC12", "admin@CORP", "Pc12Pw", 0, true},            // its NetBIOS name
      {"PC12", "admin@other.test", "Pc12Pw", ERROR_ACCESS_DENIED, false},
      {"PC11", "WORKGROUP\\admin", "Pc11Pw", 0, false},     // a workgroup's name
      {"PC12", "admin", "Pc12Pw", static_cast<DWORD>(E_FAIL), false},
  };
  for (const ConnectCase& c : cases) {
    test::TTestMachine machine(c.machine);
    machine.UserName = c.user;
    machine.Password = c.password;
    TRemoteConnection connection(&machine);
    EXPECT_EQ(connection.Connect(), c.expected) << c.machine << " " << c.user.toStdString();
    EXPECT_EQ(connection.UsesAlternateCredentials(), !c.user.isEmpty());
    if (c.expected == 0) {
      EXPECT_NE(connection.GetRegistryKey(), nullptr);
      EXPECT_EQ(connection.Is64Bit(), c.is64) << c.machine;
      EXPECT_EQ(connection.OpenServiceManager(), 0u);
      SC_HANDLE first = connection.GetServiceManager();
      EXPECT_EQ(connection.OpenServiceManager(), 0u);
      EXPECT_EQ(connection.GetServiceManager(), first);
    }
    connection.Disconnect();
    connection.Disconnect();  // twice: nothing left to release
    // No identity outlives its connection: PC12 refuses this thread again.
    HKEY key = nullptr;
    EXPECT_EQ(RegConnectRegistryW(u"PC12", HKEY_LOCAL_MACHINE, &key), ERROR_ACCESS_DENIED) << c.user.toStdString();
  }
}

TEST_F(RemoteConnectionTest, StartsAStoppedRemoteRegistry) {
  test::TTestMachine machine("PC13");
  TRemoteConnection connection(&machine);
  ASSERT_EQ(connection.Connect(), 0u);
  SC_HANDLE service = OpenServiceW(connection.GetServiceManager(), u"RemoteRegistry", SERVICE_QUERY_STATUS);
  ASSERT_NE(service, nullptr);
  SERVICE_STATUS status{};
  EXPECT_TRUE(QueryServiceStatus(service, &status));
  EXPECT_EQ(status.dwCurrentState, SERVICE_RUNNING);
  CloseServiceHandle(service);
  EXPECT_EQ(StartRemoteRegistryService(connection.GetServiceManager()), 1056u);
}

TEST_F(RemoteConnectionTest, ManagementNamespace) {
  test::TTestMachine admin("ADMIN");
  ASSERT_EQ(admin.ResolveIPAddress(), 0u);
  admin.UserName = "ADMIN\\admin";
  admin.Password = "AdminPw1";
  {
    TRemoteConnection local(&admin);
    // Credentials are left out for the machine itself, which would refuse them.
    ASSERT_EQ(local.Connect(), 0u);
    EXPECT_TRUE(local.IsLocalMachine());
    EXPECT_EQ(local.ConnectWMI(), 0u);
    EXPECT_NE(local.GetWMIServices(), nullptr);
  }

  test::TTestMachine pc12("PC12");
  ASSERT_EQ(pc12.ResolveIPAddress(), 0u);
  pc12.UserName = "PC12\\admin";
  pc12.Password = "wrong";
  TRemoteConnection wrong(&pc12);
  EXPECT_EQ(wrong.Connect(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(wrong.IsLocalMachine());
  EXPECT_EQ(wrong.ConnectWMI(), 0x80070005u);
  pc12.Password = "Pc12Pw";
  TRemoteConnection right(&pc12);
  ASSERT_EQ(right.Connect(), 0u);
  ASSERT_EQ(right.ConnectWMI(), 0u);
  auto rows = right.GetWMIServices()->ExecQuery(
      u"Select MACAddress, IPAddress from Win32_NetworkAdapterConfiguration where IPEnabled=true");
  EXPECT_TRUE(rows.empty());  // PC12 has no adapter in the description
  right.Disconnect();

  auto locator = CreateSWbemLocator();
  auto code = [&](std::u16string_view server, std::u16string_view space, std::u16string_view user) {
    try {
      locator->ConnectServer(server, space, user, u"AdminPw1");
      return S_OK;
    } catch (const EWbemException& e) {
      return e.ErrorCode;
    }
  };
  EXPECT_EQ(static_cast<DWORD>(code(u"ADMIN", u"root\\cimv2", u"admin")), 0x80041064u);
  EXPECT_EQ(static_cast<DWORD>(code(u"PC11", u"root\\default", u"")), 0x8004100Eu);
  EXPECT_EQ(code(u"PC11", u"root\\cimv2", u""), S_OK);
  EXPECT_EQ(static_cast<DWORD>(code(u"PC99", u"root\\cimv2", u"")), 0x800706BAu);
}

// Windows 2000 and older: a network connection to the target carries the
// account, and every later call to that name uses it until it is dropped.
TEST_F(RemoteConnectionTest, OldWindowsConnectsThroughANetworkConnection) {
  AdminWindows old("5.0");
  test::TTestMachine machine("PC12");
  machine.UserName = "PC12\\admin";
  machine.Password = "wrong";
  {
    TRemoteConnection connection(&machine);
    EXPECT_EQ(connection.Connect(), ERROR_LOGON_FAILURE);
  }
  machine.Password = "Pc12Pw";
  {
    TRemoteConnection connection(&machine);
    ASSERT_EQ(connection.Connect(), 0u);
    EXPECT_EQ(connection.OpenServiceManager(), 0u);
    // Another call to that name from a thread without a token logs on with it.
    SC_HANDLE manager = OpenSCManagerW(u"PC12", nullptr, SC_MANAGER_CONNECT);
    EXPECT_NE(manager, nullptr) << GetLastError();
    if (manager) CloseServiceHandle(manager);
  }
  HKEY key = nullptr;
  EXPECT_EQ(RegConnectRegistryW(u"PC12", HKEY_LOCAL_MACHINE, &key), ERROR_ACCESS_DENIED);
}

}  // namespace

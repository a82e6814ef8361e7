// Clients of the running service on ADMIN's bus: what the manager objects
// show to introspection, and which accounts the access rule admits (fake
// clients run under other accounts, which needs root).
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <sys/stat.h>
#include <unistd.h>

#include "FakeClientProcess.h"
#include "ServerTestSupport.h"

using namespace servertest;
using fakeclient::TFakeClientProcess;

namespace {

QCoreApplication* App() {
  static int argc = 1;
  static char name[] = "server_clients_test";
  static char* argv[] = {name, nullptr};
  static auto* app = new QCoreApplication(argc, argv);
  return app;
}

class ServiceClients : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    InstallFiles(net);
    manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    ASSERT_NE(manager, nullptr) << GetLastError();
    service = CreateServerService(manager);
    ASSERT_NE(service, nullptr) << GetLastError();
    ASSERT_TRUE(StartServiceW(service, 0, nullptr)) << GetLastError();
    ASSERT_TRUE(WaitFor([&] { return StatusOf(service).dwCurrentState == SERVICE_RUNNING; }));
  }
  void TearDown() override {
    clients.clear();
    if (service) {
      SERVICE_STATUS status{};
      ControlService(service, SERVICE_CONTROL_STOP, &status);
      WaitFor([&] { return StatusOf(service).dwCurrentState == SERVICE_STOPPED; });
      DeleteService(service);
      CloseServiceHandle(service);
    }
    if (manager) CloseServiceHandle(manager);
  }

  // A fake client; Account, when given, for --as.
  TFakeClientProcess& Client(const std::string& Account = {}) {
    std::vector<std::string> args;
    if (!Account.empty()) args = {"--as", Account};
    clients.push_back(std::make_unique<TFakeClientProcess>(
        FAKE_CLIENT, net.folder() / ("client" + std::to_string(clients.size() + 1) + ".out"), args));
    EXPECT_TRUE(clients.back()->Started());
    return *clients.back();
  }

  test::SimNetwork net{kNetwork};
  test::OnMachine on{net.Root("ADMIN")};
  SC_HANDLE manager = nullptr;
  SC_HANDLE service = nullptr;
  std::vector<std::unique_ptr<TFakeClientProcess>> clients;
};

TEST_F(ServiceClients, AManagerPathShowsItsInterfacesToIntrospection) {
  TFakeClientProcess& client = Client();
  client.Send("connect\nget GetDBManager\ninterfaces GetDBManager\ninterfaces GetTrayNotificator\n");
  ASSERT_TRUE(client.WaitFor("interfaces GetTrayNotificator")) << client.Output();
  EXPECT_EQ(client.Lines("interfaces "),
            (std::vector<std::string>{
                "interfaces GetDBManager com.quorlin.Dusklane.ISrvDataBaseManager com.quorlin.Dusklane.ICallbacksAcceptor",
                "interfaces GetTrayNotificator com.quorlin.Dusklane.ISrvTrayNotificator "
                "com.quorlin.Dusklane.ICallbacksAcceptor"}));
}

// Root and members of the admin group (here root's group, the group of the
// account that runs the service) are admitted; another account is refused
// before anything runs, so the next connection gets the next id.
TEST_F(ServiceClients, OnlyRootAndTheAdminGroupAreAdmitted) {
  if (::getuid() != 0) GTEST_SKIP() << "running fake clients under other accounts needs root";
  // Every account may reach the bus socket.
  for (auto folder = net.Root("ADMIN") / "run"; folder != folder.root_path(); folder = folder.parent_path()) {
    struct stat info {};
    if (::stat(folder.c_str(), &info) == 0) ::chmod(folder.c_str(), (info.st_mode & 07777) | 0711);
    if (folder == std::filesystem::temp_directory_path()) break;
  }
  struct Case {
    const char* account;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"", {"reply get_Version 0x00000000 1", "reply OpenConnection 0x00000000 1", "connection 1"}},
      {"65534:65534,0", {"reply get_Version 0x00000000 1", "reply OpenConnection 0x00000000 2", "connection 2"}},
      {"65534:65534",
       {"reply get_Version 0x80070005 Access is denied.", "reply OpenConnection 0x80070005 Access is denied."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.account);
    TFakeClientProcess& client = Client(c.account);
    client.Send("connect\n");
    EXPECT_TRUE(client.WaitFor("reply OpenConnection")) << client.Output();
    std::vector<std::string> lines;
    for (const auto& line : client.Lines("")) lines.push_back(line);
    EXPECT_EQ(lines, c.lines) << client.Output();
  }
  TFakeClientProcess& first = *clients.front();
  first.Send("open\n");
  EXPECT_TRUE(first.WaitFor("connection 3")) << first.Output();
}

}  // namespace

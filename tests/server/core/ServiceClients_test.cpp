// Clients of the running service on ADMIN's bus: what the manager objects
// show to introspection, and which accounts the access rule admits (fake
// clients run under other accounts, which needs root).
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>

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

  // Lets every account reach ADMIN's bus socket.
  void OpenBusFolders() {
    for (auto folder = net.Root("ADMIN") / "run"; folder != folder.root_path(); folder = folder.parent_path()) {
      struct stat info {};
      if (::stat(folder.c_str(), &info) == 0) ::chmod(folder.c_str(), (info.st_mode & 07777) | 0711);
      if (folder == std::filesystem::temp_directory_path()) break;
    }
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
  OpenBusFolders();
  struct Case {
    const char* account;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"", {"reply get_Version 0x00000000 1", "connection 1", "reply OpenConnection 0x00000000 1"}},
      {"65534:65534,0", {"reply get_Version 0x00000000 1", "connection 2", "reply OpenConnection 0x00000000 2"}},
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

// A program's exit code and what it wrote (standard output and error), run
// under the account Uid (with no other group) unless that is -1.
struct Ran {
  int code = -1;
  std::string output;
};
Ran RunAs(int Uid, const std::vector<std::string>& Args) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return {};
  std::vector<char*> argv;
  for (const auto& a : Args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[1], 1);
    ::dup2(fds[1], 2);
    if (Uid >= 0 && (::setgroups(0, nullptr) != 0 || ::setgid(Uid) != 0 || ::setuid(Uid) != 0)) ::_exit(126);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  Ran ran;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) ran.output.append(buffer, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) ran.code = WEXITSTATUS(status);
  return ran;
}

// The standard bus tool walks the service's object tree on ADMIN's bus,
// down to the running object through the paths between; an account the
// access rule refuses learns no more of the tree than the bus itself shows
// (the nodes above the service's root).
TEST_F(ServiceClients, TheStandardBusToolWalksTheObjectTree) {
  const std::string address = "--address=unix:path=" + (net.Root("ADMIN") / "run" / "com-bus.sock").string();
  std::string name = std::string("com.quorlin.Dusklane.CLSID_") + (kClsidKey + 1);
  name.pop_back();
  std::replace(name.begin(), name.end(), '-', '_');

  // Objects handed to a client are its own: the tool, another caller, is
  // shown none of them.
  TFakeClientProcess& client = Client();
  client.Send("connect\nget GetDBManager\ninterfaces GetDBManager\n");
  ASSERT_TRUE(client.WaitFor("interfaces GetDBManager")) << client.Output();

  const Ran tree = RunAs(-1, {"/usr/bin/busctl", address, "--list", "tree", name});
  EXPECT_EQ(tree.code, 0) << tree.output;
  EXPECT_EQ(tree.output,
            "/\n/com\n/com/quorlin\n/com/quorlin/Dusklane\n/com/quorlin/Dusklane/ActiveObject\n");
  const Ran node = RunAs(-1, {"/usr/bin/busctl", address, "introspect", "--xml-interface", name, "/com/quorlin/Dusklane"});
  EXPECT_EQ(node.code, 0) << node.output;
  EXPECT_NE(node.output.find("<node name=\"ActiveObject\"/>"), std::string::npos) << node.output;
  // A path below the root that leads nowhere is still no object.
  const Ran none = RunAs(-1, {"/usr/bin/busctl", address, "introspect", name, "/com/quorlin/Dusklane/Objects"});
  EXPECT_NE(none.code, 0);
  EXPECT_NE(none.output.find("No such object"), std::string::npos) << none.output;

  if (::getuid() != 0) GTEST_SKIP() << "running the tool under another account needs root";
  OpenBusFolders();
  const Ran refused = RunAs(65534, {"/usr/bin/busctl", address, "--list", "tree", name});
  EXPECT_NE(refused.code, 0);
  EXPECT_EQ(refused.output.find("ActiveObject"), std::string::npos) << refused.output;
  EXPECT_NE(refused.output.find("Access is denied."), std::string::npos) << refused.output;
  const Ran refusedNode =
      RunAs(65534, {"/usr/bin/busctl", address, "introspect", "--xml-interface", name, "/com/quorlin/Dusklane"});
  EXPECT_NE(refusedNode.code, 0);
  EXPECT_EQ(refusedNode.output.find("<node"), std::string::npos) << refusedNode.output;
}

}  // namespace

// Neighbor Discovery of a real neighbour: two network namespaces that this
// test creates, joined by a veth pair. The addresses exist only inside them.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Exception_Unit.h"
#include "MACAddressUtils_Unit.h"
#include "TestFolders.h"

extern char** environ;

namespace {

// Returns the first of three fixed paths that is executable, or an empty string when none is,
// which the test turns into a skip.
std::string IpTool() {
  for (const char* path : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip"})
    if (::access(path, X_OK) == 0) return path;
  return {};
}

// Runs the command synchronously and reports success only for a normal exit with status 0; a spawn
// failure also gives false. The argv pointers come from args, which outlives the child's start.
bool Run(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  // posix_spawn does not search PATH, so args[0] must be a full path such as IpTool's.
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Converts dotted text to the network-order address; text that does not parse leaves the zeroed
// value, 0.
DWORD Ip(const char* text) {
  in_addr a{};
  inet_pton(AF_INET, text, &a);
  return a.s_addr;
}

// In a fresh namespace: the far end's namespace, a veth pair between them,
// then the lookups. The child's exit code: 0 passed, 2 skipped, 1 failed
// (with a message on `report`).
int InNamespaces(const std::string& ip, int report, const std::filesystem::path& machine) {
  auto say = [report](const std::string& text) { (void)!::write(report, text.data(), text.size()); };
  if (::unshare(CLONE_NEWNET) != 0) {
    say("cannot make a network namespace: " + std::string(std::strerror(errno)));
    return 2;
  }
  // ready carries two bytes from the far end: the first says it has its own namespace, the second
  // is 'y' or 'n' for its veth1 setup. go tells the far end that veth1 has been moved into its
  // namespace.
  int go[2], ready[2];
  if (::pipe(go) != 0 || ::pipe(ready) != 0) return 1;
  pid_t far = ::fork();
  if (far == 0) {
    char byte;
    if (::unshare(CLONE_NEWNET) != 0) _exit(1);
    (void)!::write(ready[1], "n", 1);
    if (::read(go[0], &byte, 1) != 1) _exit(1);
    bool ok = Run({ip, "link", "set", "veth1", "address", "02:00:00:00:00:21"}) &&
              Run({ip, "addr", "add", "10.250.0.2/24", "dev", "veth1"}) && Run({ip, "link", "set", "veth1", "up"});
    (void)!::write(ready[1], ok ? "y" : "n", 1);
    ::pause();
    _exit(0);
  }
  char byte;
  // Only after this byte is the far end in its own namespace; "netns <pid>" any earlier would
  // leave veth1 in this namespace.
  if (::read(ready[0], &byte, 1) != 1) return 1;
  bool ok = Run({ip, "link", "add", "veth0", "type", "veth", "peer", "name", "veth1", "netns", std::to_string(far)}) &&
            Run({ip, "addr", "add", "10.250.0.1/24", "dev", "veth0"}) && Run({ip, "link", "set", "veth0", "up"});
  (void)!::write(go[1], "g", 1);
  // Both sides must have succeeded.
  ok = ::read(ready[0], &byte, 1) == 1 && byte == 'y' && ok;
  int result = 1;
  if (!ok) {
    say("could not set up the veth pair");
  } else {
    ::setenv("DUSKLANE_MACHINE_ROOT", machine.c_str(), 1);
    QString mac;
    DWORD e = 0;
    try {
      e = GetMACViaARP(Ip("10.250.0.2"), QStringLiteral("-"), mac);
      if (e != 0 || mac != QStringLiteral("02-00-00-00-00-21")) {
        say("far end: " + std::to_string(e) + " " + mac.toStdString());
      } else {
        e = GetMACViaARP(Ip("10.250.0.3"), QStringLiteral("-"), mac);
        if (e != 67) say("nobody's address: " + std::to_string(e));
        else result = 0;
      }
    } catch (const Exception& x) {
      say("raised: " + x.GetMessage().toStdString());
    }
  }
  ::kill(far, SIGKILL);
  ::waitpid(far, nullptr, 0);
  return result;
}

// Everything runs in a forked child, so the namespace change never touches the gtest process.
TEST(NeighbourNamespaces, FarEndOfAVethPairAndAnAddressNobodyHolds) {
  const std::string ip = IpTool();
  if (ip.empty()) GTEST_SKIP() << "no ip tool to make the veth pair";
  test::TempFolder folder("netns");
  // The local machine's adapter is described with veth0's address and mask, on the same /24 as
  // both lookups.
  std::ofstream(folder.path() / "machine.ini")
      << "[Machine]\nName=ADMIN\nWindows=10.0\n[Adapter1]\nMac=02-00-00-00-00-20\nAddress=10.250.0.1\n"
         "Mask=255.255.255.0\n";
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  pid_t child = ::fork();
  if (child == 0) {
    ::close(report[0]);
    _exit(InNamespaces(ip, report[1], folder.path()));
  }
  ::close(report[1]);
  int status = 0;
  ::waitpid(child, &status, 0);
  std::string message;
  char buffer[256];
  for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;) message.append(buffer, static_cast<std::size_t>(n));
  ::close(report[0]);
  ASSERT_TRUE(WIFEXITED(status)) << message;
  // Exit code 2 means the namespaces could not be made.
  if (WEXITSTATUS(status) == 2) GTEST_SKIP() << message;
  EXPECT_EQ(WEXITSTATUS(status), 0) << message;
}

}  // namespace

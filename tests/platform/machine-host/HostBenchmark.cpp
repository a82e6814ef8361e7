// Benchmark, not run by the tests: brings up 200 machines and prints the
// seconds until all are ready, then runs remote registry round trips from
// 25 threads (the default "HyperThreadsCount"), each on its own machine, and
// beside them the bare loopback exchange of a request and an answer of the
// same sizes (one write and one read on each side, against a server process
// with a thread per connection), and the hosts' own round trips of a request
// they refuse at once (the wire and the host's loop without the registry, to
// show where the time goes). The three alternate in blocks of 200 ms for 10
// seconds each; round trips per second of each and the ratio of the remote
// registry to the bare exchange are printed with its goal, and the program
// ends with 0 only when it holds.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "SimNetwork.h"
#include "win/HostWire.h"
#include "win/Logon.h"
#include "win/Registry.h"
#include "win/WinError.h"
#include "win/WinStrings.h"

namespace {

constexpr int kMachines = 200, kThreads = 25, kSeconds = 10;
constexpr auto kBlock = std::chrono::milliseconds(200);
constexpr char16_t kValueName[] = u"ProgramFilesDir";
constexpr char16_t kValue[] = u"C:\\Program Files";
// An operation number that no host serves: answered at once with an error.
constexpr auto kRefusedOp = static_cast<hostwire::Op>(9);

// The frames a remote query of kValueName sends and receives, header included.
const std::size_t kRequestSize =
    4 + hostwire::Writer(hostwire::Op::RegQueryValue).U32(0).Str(kValueName).data().size();
const std::size_t kAnswerSize = 4 + 12 + sizeof kValue;

bool Exactly(int fd, char* data, std::size_t size, bool write) {
  while (size) {
    ssize_t n = write ? ::send(fd, data, size, MSG_NOSIGNAL) : ::recv(fd, data, size, 0);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// The bare server: answers each request on its connection's own thread.
[[noreturn]] void Serve(int listener) {
  for (;;) {
    int fd = ::accept(listener, nullptr, nullptr);
    if (fd < 0) ::_exit(0);
    std::thread([fd] {
      int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      std::vector<char> request(kRequestSize), answer(kAnswerSize, 'a');
      while (Exactly(fd, request.data(), request.size(), false) && Exactly(fd, answer.data(), answer.size(), true)) {
      }
      ::close(fd);
    }).detach();
  }
}

// Starts the bare server in a child process (before any thread exists here)
// on a loopback port; 0 when that fails.
std::uint16_t StartBareServer(pid_t& child) {
  int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof addr;
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener, kThreads) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &length) != 0)
    return 0;
  child = ::fork();
  if (child < 0) return 0;
  if (child == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    Serve(listener);
  }
  ::close(listener);
  return ntohs(addr.sin_port);
}

int ConnectBare(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

int main() {
  pid_t bareServer = -1;
  const std::uint16_t barePort = StartBareServer(bareServer);
  if (!barePort) {
    std::fprintf(stderr, "the bare server did not start\n");
    return 1;
  }
  std::string description = "[machine ADMIN]\naddress = {net}.250\n";
  for (int i = 1; i <= kMachines; ++i)
    description += "[machine M" + std::to_string(i) + "]\naddress = {net}." + std::to_string(i) +
                   "\naccounts = admin:Secret1:admin\n";
  test::SimNetwork net(description, false);
  auto start = std::chrono::steady_clock::now();
  std::string output;
  if (net.Simnet({"up"}, &output) != 0) {
    std::fprintf(stderr, "%s\n", output.c_str());
    return 1;
  }
  double upSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%d machines ready in %.2f s\n", kMachines, upSeconds);
  std::fflush(stdout);

  test::OnMachine on(net.Root("ADMIN"));
  // 0: remote registry, 1: bare exchange, 2: the host's own round trip, 3:
  // stop. Each thread counts what it finished in the phase it started it in.
  std::atomic<int> phase{0};
  std::atomic<long> trips[3] = {0, 0, 0};
  std::atomic<int> ready{0}, failed{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      HANDLE token = nullptr;
      LogonUserW(u"admin", u".", u"Secret1", LOGON32_LOGON_NEW_CREDENTIALS, LOGON32_PROVIDER_WINNT50, &token);
      ImpersonateLoggedOnUser(token);
      std::u16string machine = Utf8ToUtf16("M" + std::to_string(t + 1));
      HKEY hklm = nullptr, key = nullptr;
      const int bare = ConnectBare(barePort);
      std::shared_ptr<hostwire::Connection> wire;
      if (bare < 0 || hostwire::Connect(machine, wire) ||
          RegConnectRegistryW(machine.c_str(), HKEY_LOCAL_MACHINE, &hklm) ||
          RegOpenKeyExW(hklm, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion", 0, KEY_READ, &key)) {
        std::fprintf(stderr, "thread %d could not connect\n", t);
        ++failed;
        ++ready;
        return;
      }
      ++ready;
      std::vector<char> request(kRequestSize, 'r'), answer(kAnswerSize);
      long mine[3] = {0, 0, 0};
      std::string refused;
      for (int now; (now = phase.load(std::memory_order_relaxed)) != 3;) {
        if (now == 2) {
          if (wire->Call(hostwire::Writer(kRefusedOp).U32(0).Str(kValueName), refused) != ERROR_INVALID_FUNCTION) {
            ++failed;
            break;
          }
        } else if (now == 0) {
          BYTE data[512];
          DWORD size = sizeof data, type = 0;
          if (RegQueryValueExW(key, kValueName, nullptr, &type, data, &size) != ERROR_SUCCESS) {
            ++failed;
            break;
          }
        } else if (!Exactly(bare, request.data(), request.size(), true) ||
                   !Exactly(bare, answer.data(), answer.size(), false)) {
          ++failed;
          break;
        }
        ++mine[now];
      }
      trips[0] += mine[0];
      trips[1] += mine[1];
      trips[2] += mine[2];
      ::close(bare);
      RegCloseKey(key);
      RegCloseKey(hklm);
      RevertToSelf();
      CloseHandle(token);
    });
  while (ready < kThreads) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::chrono::duration<double> spent[3] = {};
  for (int block = 0; block < 3 * kSeconds * 1000 / kBlock.count() && !failed; ++block) {
    phase = block % 3;
    auto begin = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(kBlock);
    spent[block % 3] += std::chrono::steady_clock::now() - begin;
  }
  phase = 3;
  for (auto& t : threads) t.join();
  ::kill(bareServer, SIGKILL);
  ::waitpid(bareServer, nullptr, 0);
  constexpr double kGoal = 0.67;
  const double remote = trips[0] / spent[0].count(), bare = trips[1] / spent[1].count(),
               refusedTrips = trips[2] / spent[2].count();
  std::printf("RegQueryValueExW round trips: %.0f per second (%d threads)\n", remote, kThreads);
  std::printf("bare loopback request/answer: %.0f per second (%d threads)\n", bare, kThreads);
  std::printf("host round trips of a refused request: %.0f per second (%.2f x the bare exchange)\n", refusedTrips,
              refusedTrips / bare);
  std::printf("remote registry / bare exchange: %.2f (goal at least %.2f)\n", remote / bare, kGoal);
  auto downStart = std::chrono::steady_clock::now();
  net.Simnet({"down"});
  std::printf("all down in %.2f s\n",
              std::chrono::duration<double>(std::chrono::steady_clock::now() - downStart).count());
  if (failed) std::fprintf(stderr, "%d threads failed\n", failed.load());
  return !failed && remote / bare >= kGoal ? 0 : 1;
}

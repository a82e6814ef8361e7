// netops-bench install  [--machines N] [--hyper-threads M]
// netops-bench wol      [--packets P] [--machines N]
// netops-bench shutdown [--machines N] [--hyper-threads M] [--warm-up-threads W]
//
// install: brings up N simulated targets that trust ADMIN, installs the
// agent (its files without debug information, as the build stages them) on
// all of them through one master command (the install run), then runs the
// same master again, which finds every agent current (the check run), and a
// one-machine check run. Goal: a peak resident size under 200 MB for the
// whole program.
//
// wol: sends P magic packets to a loopback listener, in blocks of 500 that
// alternate with blocks sent the plain way (a socket made, set up and closed
// for each packet, the baseline), then runs a run-now Wake On LAN with the
// default methods over N machines whose addresses and directed broadcast are
// listened on. Goal: every packet received and, from 10,000 packets on, at
// most 10 us per packet (100 ms for 10,000).
//
// shutdown: installs the built agent folder (agent, shutdown module, helper)
// on N + 1 targets without user sessions (the warm-up, W at once, by default
// M), runs a Shutdown without countdown on the one outside the N (the
// chain), then on all N; the power calls land in each machine's recording
// stand-in. The peak resident
// size is that of the two Shutdown runs. The figure is the run's time over
// the ideal, ceil(N / M) chains one after another; the goal, at the default
// cap of 25, is 1.2 at most.
// Each chain's command record is logged: when it was written and each look
// at it, in ms from the run's start. Up to 1000 machines, over several /24
// blocks.
//
// Each prints its figures and the masters' log lines and exits 0 only when
// every machine succeeded.
#include <QCoreApplication>
#include <QUuid>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <malloc.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "ActionsTestSupport.h"
#include "MACAddressUtils_Unit.h"
#include "AgentFolder.h"
#include "SimNetwork.h"
#include "TBaseMachineCommand_Unit.h"
#include "TShutdownCommandFactory_Unit.h"
#include "TWendralController_Unit.h"
#include "win/Services.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

template <typename F>
bool WaitUntil(F&& Condition, int Milliseconds) {
  auto end = Clock::now() + std::chrono::milliseconds(Milliseconds);
  while (!Condition()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

class TInstallChain : public TBaseServiceCommand {
 public:
  explicit TInstallChain(IRemoteMachine* Machine) : TBaseServiceCommand(Machine) {
    AddCommand(new TInstallShutdownSRVCommand(ConnectionProvider), rcAfterSuccess);
  }
};

class TInstallMaster : public TNetworkMachinesBaseMasterCommand {
 public:
  TInstallMaster() : TNetworkMachinesBaseMasterCommand(QStringLiteral("Install")) {}
  TAbstractCommand* CreateMachineCommand(IRemoteMachine* Machine) override { return new TInstallChain(Machine); }
};

// The managers of one run: the master command is made by Make once the
// preferences are set, run under the operations manager until it is idle.
struct TRun {
  double Ms = 0;
  QStringList Rows;
  int Failures = 0;  // rows below the master that are not successes
};

template <typename Make>
TRun Run(int Threads, Make&& MakeMaster, const std::function<void(test::ServerScope&)>& Prepare = {}) {
  test::ServerScope server;
  server.operations->SetLimitedMaxThreads(Threads);
  if (Prepare) Prepare(server);
  CreateShutdownCommandFactory();
  TAbstractCommand* master = MakeMaster();
  TRun run;
  auto start = Clock::now();
  server.operations->ExecuteOperation(master, false);
  // The master logs its row first, then its children's, then ends.
  WaitUntil([&] {
    QCoreApplication::processEvents();
    std::lock_guard guard(test::TRecordingLog::Lock);
    return !test::TRecordingLog::Entries.isEmpty() && !server.operations->IsBusy();
  }, 3600000);
  run.Ms = MsSince(start);
  run.Rows = test::TRecordingLog::Take();
  for (const QString& row : run.Rows)
    if (row.section(QLatin1Char('|'), 1, 1) != QStringLiteral("-1") && row.section(QLatin1Char('|'), 2, 2) != QStringLiteral("0"))
      ++run.Failures;
  FreeShutdownCommandFactory();
  return run;
}

void Print(const TRun& run) {
  for (const QString& row : run.Rows) std::printf("%s\n", row.toUtf8().constData());
}

// The machines of a bench, PC1000 onwards, as the inventory gives them.
struct TMachines {
  explicit TMachines(int Count) {
    for (int i = 0; i < Count; ++i) {
      Owned.push_back(std::make_unique<test::TTestMachine>(QStringLiteral("PC%1").arg(1000 + i), Mac(i)));
      List.push_back(Owned.back().get());
    }
  }
  static QString Mac(int i) { return QStringLiteral("02-00-00-00-%1-%2").arg(i / 256, 2, 16, QLatin1Char('0')).arg(i % 256, 2, 16, QLatin1Char('0')).toUpper(); }
  std::string Name(int i) const { return Owned[static_cast<std::size_t>(i)]->Name.toStdString(); }
  std::vector<std::unique_ptr<test::TTestMachine>> Owned;
  std::vector<IRemoteMachine*> List;
};

// ADMIN at .1, the machines from .2 on, all in one /24.
std::string Description(int Count, const std::string& Extra) {
  std::string description = "[machine ADMIN]\naddress = {net}.1\nadapters = 02-00-00-00-FF-01\n";
  for (int i = 0; i < Count; ++i)
    description += "\n[machine PC" + std::to_string(1000 + i) + "]\naddress = {net}." + std::to_string(2 + i) +
                   "\nadapters = " + TMachines::Mac(i).toStdString() + "\n" + Extra;
  return description;
}

// UDP sockets on one port at several loopback addresses, counted by a
// thread of their own.
class TListeners {
 public:
  explicit TListeners(const std::vector<std::string>& Addresses) {
    for (const std::string& address : Addresses) {
      int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      int size = 64 << 20;
      if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
      sockaddr_in at{};
      at.sin_family = AF_INET;
      at.sin_port = htons(Port);
      inet_pton(AF_INET, address.c_str(), &at.sin_addr);
      if (::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) throw std::runtime_error("bind " + address);
      socklen_t length = sizeof at;
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &length);
      Port = ntohs(at.sin_port);
      Fds.push_back({fd, POLLIN, 0});
    }
    Reader = std::thread([this] {
      char data[512];
      while (!Stop) {
        if (::poll(Fds.data(), Fds.size(), 50) <= 0) continue;
        for (pollfd& p : Fds)
          while (p.revents & POLLIN) {
            ssize_t n = ::recv(p.fd, data, sizeof data, 0);
            if (n < 0) break;
            if (n == 102) ++Received;
          }
      }
    });
  }
  ~TListeners() {
    Stop = true;
    Reader.join();
    for (pollfd& p : Fds) ::close(p.fd);
  }
  // The count once nothing more has come for a while.
  int Settled(int QuietMs = 500) {
    int last = -1;
    while (last != Received) {
      last = Received;
      std::this_thread::sleep_for(std::chrono::milliseconds(QuietMs));
    }
    return last;
  }
  std::uint16_t Port = 0;
  std::atomic<int> Received{0};

 private:
  std::vector<pollfd> Fds;
  std::atomic<bool> Stop{false};
  std::thread Reader;
};

// Stopped agents let the machines go down at once.
void StopAgents(const test::SimNetwork& Net, const std::vector<std::string>& Names) {
  for (const std::string& name : Names) {
    test::OnMachine target(Net.Root(name));
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    SC_HANDLE service = manager ? OpenServiceW(manager, u"QuorlinDusklane5", SERVICE_ALL_ACCESS) : nullptr;
    SERVICE_STATUS status{};
    if (service) ControlService(service, SERVICE_CONTROL_STOP, &status);
    if (service) CloseServiceHandle(service);
    if (manager) CloseServiceHandle(manager);
  }
}

// The baseline of the magic packets: one packet the plain way, a socket
// made, set up for broadcasts and closed for it. 0 or errno.
int PlainMagicPacket(DWORD Address, std::uint16_t Port) {
  char packet[102];
  std::memset(packet, 0xFF, 6);
  for (int i = 0; i < 16; ++i) std::memcpy(packet + 6 + i * 6, "\x00\x11\x22\x33\x44\x55", 6);
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
  if (fd < 0) return errno;
  const int on = 1;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(Port);
  to.sin_addr.s_addr = Address;
  int error = 0;
  if (::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0 ||
      ::sendto(fd, packet, sizeof packet, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) < 0)
    error = errno;
  ::close(fd);
  return error;
}

std::vector<IRemoteMachine*> Slice(const std::vector<IRemoteMachine*>& List, std::size_t From, std::size_t To) {
  return std::vector<IRemoteMachine*>(List.begin() + static_cast<std::ptrdiff_t>(From),
                                      List.begin() + static_cast<std::ptrdiff_t>(To));
}

TAbstractCommand* InstallMaster(const std::vector<IRemoteMachine*>& Machines) {
  auto* master = new TInstallMaster;
  master->SetMachines(Machines);
  return master;
}

double PeakRssMB();

int Install(int Machines, int Threads) {
  test::SimNetwork net(Description(Machines, "trusted = ADMIN\n"));
  test::TempFolder server("netops-bench");
  test::StageAgentFolders(server.path(), WENDRAL_EXE, WENDRAL_DLL, TEST_MODULE);
  TWendralController::SetLocalProgramFolder(QString::fromStdString(server.path().string()));
  test::OnMachine admin(net.Root("ADMIN"));
  TMachines machines(Machines);
  TRun install = Run(Threads, [&] { return InstallMaster(machines.List); });
  TRun check = Run(Threads, [&] { return InstallMaster(machines.List); });
  TRun chain = Run(Threads, [&] { return InstallMaster(Slice(machines.List, 0, 1)); });
  double ideal = std::ceil(static_cast<double>(Machines) / Threads) * chain.Ms;
  std::uintmax_t staged = 0;
  for (const auto& file : fs::recursive_directory_iterator(server.path() / "Wendral" / "x64"))
    if (file.is_regular_file()) staged += file.file_size();
  const double peak = PeakRssMB();
  constexpr double kPeakGoalMB = 200;
  // The address sanitizer's shadow memory, red zones and quarantine make the
  // resident size of its builds say nothing about the program's own.
#ifdef __SANITIZE_ADDRESS__
  constexpr bool kPeakJudged = false;
#else
  constexpr bool kPeakJudged = true;
#endif
  const bool peakMet = !kPeakJudged || peak < kPeakGoalMB;
  std::printf("install run ms\t%.0f\ncheck run ms\t%.0f\nchain ms (1 machine)\t%.0f\nideal ms\t%.0f\nratio\t%.2f\n",
              install.Ms, check.Ms, chain.Ms, ideal, check.Ms / ideal);
  std::printf("agent files per machine MB\t%.1f\npeak rss MB\t%.0f (goal < %.0f: %s)\n", staged / 1048576.0, peak,
              kPeakGoalMB, !kPeakJudged ? "not judged under the address sanitizer" : peakMet ? "met" : "NOT MET");
  for (const TRun* run : {&install, &check, &chain}) Print(*run);
  std::vector<std::string> names;
  for (int i = 0; i < Machines; ++i) names.push_back(machines.Name(i));
  StopAgents(net, names);
  return install.Failures + check.Failures + chain.Failures == 0 && peakMet ? 0 : 1;
}

int WakeOnLan(int Packets, int Machines) {
  test::SimNetwork net(Description(Machines, ""), false);
  test::OnMachine admin(net.Root("ADMIN"));
  DWORD adminAddress = 0;
  {
    in_addr a{};
    inet_pton(AF_INET, net.Address(1).c_str(), &a);
    adminAddress = a.s_addr;
  }

  // Magic packets one after another to one listener, in blocks that
  // alternate with blocks of the baseline, so that other load on the
  // computer weighs on both alike.
  int sendFailures = 0;
  double ms = 0, baselineMs = 0;
  int received = 0;
  {
    TListeners listener({net.Address(1)});
    const QString mac = QStringLiteral("00-11-22-33-44-55");
    constexpr int kBlock = 500;
    for (int sent = 0; sent < Packets; sent += kBlock) {
      const int block = std::min(kBlock, Packets - sent);
      auto start = Clock::now();
      for (int i = 0; i < block; ++i)
        if (PlainMagicPacket(adminAddress, listener.Port) != 0) ++sendFailures;
      baselineMs += MsSince(start);
      start = Clock::now();
      for (int i = 0; i < block; ++i)
        if (SendMagicPacket(mac, adminAddress, listener.Port) != 0) ++sendFailures;
      ms += MsSince(start);
    }
    received = listener.Settled(200);
  }
  const double goalMs = Packets / 100.0;  // 10 us per packet
  const bool judged = Packets >= 10000;
  const bool fastEnough = !judged || ms < goalMs;
  std::printf("packets\t%d (and as many for the baseline)\nreceived\t%d of %d\n", Packets, received, 2 * Packets);
  std::printf("elapsed ms\t%.1f\nbaseline ms (a socket per packet)\t%.1f\nratio to the baseline\t%.2f\n", ms,
              baselineMs, ms / baselineMs);
  if (judged)
    std::printf("goal\t< %.0f ms: %s\n", goalMs, fastEnough ? "met" : "NOT MET");
  else
    std::printf("goal\t< %.1f ms, judged from 10,000 packets on\n", goalMs);

  // A run-now Wake On LAN: the subnet broadcast lands on the segment's
  // directed broadcast, the unicast on the machine, the directed broadcast
  // on the segment's again.
  std::vector<std::string> addresses{net.Address(255)};
  for (int i = 0; i < Machines; ++i) addresses.push_back(net.Address(2 + i));
  TListeners listeners(addresses);
  TMachines machines(Machines);
  TRun wol = Run(
      25,
      [&] {
        TShutdownParams record;
        TBaseActionMasterCommand* master = ShutdownCommandProvider()->CreateMasterCommand(
            QStringLiteral("Wake On LAN"), atWakeOnLAN, TActionParamsSource(static_cast<const TBaseTaskParams*>(&record)),
            QUuid::createUuid().toString());
        master->SetMachines(machines.List, true);
        return master;
      },
      [&](test::ServerScope& server) { server.SetInteger("WOL Configuration", "UDPPort", listeners.Port); });
  int datagrams = listeners.Settled();
  std::printf("datagrams received\t%d\nelapsed ms\t%.0f\n", datagrams, wol.Ms);
  Print(wol);
  return sendFailures == 0 && received == 2 * Packets && fastEnough && datagrams == 3 * Machines && wol.Failures == 0
             ? 0
             : 1;
}

// The peak resident size of this process in MB since the last reset, from
// the kernel's high-water mark.
double PeakRssMB() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024.0;
}

// Gives back what the warm-up left in the allocator and restarts the
// high-water mark, so that the peak is the measured run's. (The install
// copies each agent file through one buffer of its size; large buffers are
// kept mapped on their own so that they go back when freed.)
void ResetPeakRss() {
  malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5\n";
}

std::size_t ExitWindowsCalls(const fs::path& Root) {
  std::ifstream in(Root / "power.log");
  std::size_t n = 0;
  for (std::string line; std::getline(in, line);) n += line.find("\tExitWindowsEx\t") != std::string::npos ? 1 : 0;
  return n;
}

// ADMIN and the machines, 250 hosts per /24 block: ADMIN at {net}.1, the
// machines from {net}.2 on, then {net+1}.1 and so on.
std::string BlocksDescription(int Count, const std::string& Extra) {
  auto address = [](int host) {  // host 0 is ADMIN
    const int block = host / 250;
    return (block == 0 ? std::string("{net}") : "{net+" + std::to_string(block) + "}") + "." +
           std::to_string(host % 250 + 1);
  };
  std::string description = "[machine ADMIN]\naddress = " + address(0) + "\nadapters = 02-00-00-00-FF-01\n";
  for (int i = 0; i < Count; ++i)
    description += "\n[machine PC" + std::to_string(1000 + i) + "]\naddress = " + address(i + 1) +
                   "\nadapters = " + TMachines::Mac(i).toStdString() + "\n" + Extra;
  return description;
}

// What the chains of a run did with their command records, in ms from the
// run's start: per machine, each record's writing and the looks at it.
struct TRecordLog {
  struct TRecord {
    double WrittenMs = 0;
    std::vector<std::pair<double, bool>> Looks;  // at, found
  };
  static inline std::mutex Lock;
  static inline Clock::time_point Start;
  static inline std::map<QString, std::vector<TRecord>> Chains;

  static void Begin() {
    std::lock_guard guard(Lock);
    Chains.clear();
    Start = Clock::now();
  }
  static void Observe(const QString& Machine, int Look, std::int64_t, bool Found) {
    std::lock_guard guard(Lock);
    std::vector<TRecord>& records = Chains[Machine];
    const double at = MsSince(Start);
    if (Look == 0 || records.empty()) records.push_back({at, {}});
    if (Look > 0) records.back().Looks.emplace_back(at, Found);
  }
  // One line per chain, then how many chains needed how many looks in all.
  static void Print(const char* Run) {
    std::lock_guard guard(Lock);
    std::map<std::size_t, int> byLooks;
    for (const auto& [machine, records] : Chains) {
      std::string line;
      std::size_t looks = 0;
      for (const TRecord& record : records) {
        line += "; record written " + std::to_string(std::lround(record.WrittenMs)) + ", looks at";
        for (const auto& [at, found] : record.Looks) line += " " + std::to_string(std::lround(at)) + (found ? " (found)" : "");
        looks += record.Looks.size();
      }
      std::printf("%s chain %s%s\n", Run, machine.toUtf8().constData(), line.c_str());
      ++byLooks[looks];
    }
    for (const auto& [looks, count] : byLooks) std::printf("%s chains with %zu looks\t%d\n", Run, looks, count);
  }
};

int Shutdown(int Machines, int Threads, int WarmUpThreads) {
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  // The machines of the run, then the one of the single chain.
  test::SimNetwork net(BlocksDescription(Machines + 1, "trusted = ADMIN\n"));
  TWendralController::SetLocalProgramFolder(QStringLiteral(SERVER_FOLDER));
  test::OnMachine admin(net.Root("ADMIN"));
  TMachines machines(Machines + 1);
  std::vector<std::string> names;
  for (int i = 0; i <= Machines; ++i) names.push_back(machines.Name(i));

  TRun warmUp = Run(WarmUpThreads, [&] { return InstallMaster(machines.List); });
  if (warmUp.Failures) {
    Print(warmUp);
    StopAgents(net, names);
    return 1;
  }
  const double warmUpPeak = PeakRssMB();
  ResetPeakRss();
  auto shutdown = [&](std::vector<IRemoteMachine*> List) {
    return [List] {
      TShutdownParams record;  // no countdown, no dialog
      TBaseActionMasterCommand* master = ShutdownCommandProvider()->CreateMasterCommand(
          QStringLiteral("Shutdown"), atShutdown, TActionParamsSource(static_cast<const TBaseTaskParams*>(&record)),
          QUuid::createUuid().toString());
      master->SetMachines(List, true);
      return master;
    };
  };
  TWendralController::SetRecordLookObserver(&TRecordLog::Observe);
  TRecordLog::Begin();
  TRun chain = Run(Threads, shutdown(Slice(machines.List, static_cast<std::size_t>(Machines), machines.List.size())));
  TRecordLog::Print("chain run");
  TRecordLog::Begin();
  TRun all = Run(Threads, shutdown(Slice(machines.List, 0, static_cast<std::size_t>(Machines))));
  TRecordLog::Print("shutdown run");
  TWendralController::SetRecordLookObserver(nullptr);

  // The module calls the power stand-in after its grace.
  auto calls = [&] {
    std::size_t n = 0;
    for (int i = 0; i < Machines; ++i) n += ExitWindowsCalls(net.Root(names[static_cast<std::size_t>(i)])) ? 1 : 0;
    return n;
  };
  WaitUntil([&] { return calls() == static_cast<std::size_t>(Machines); }, 120000);
  std::size_t powered = calls();
  const double peak = PeakRssMB();

  double ideal = std::ceil(static_cast<double>(Machines) / Threads) * chain.Ms;
  const double ratio = all.Ms / ideal;
  // The goal is set for the default cap; smaller caps (the smoke run) print the ratio only.
  constexpr double kGoalRatio = 1.2;
  const bool goalRun = Threads == 25;
  const bool goalMet = !goalRun || ratio <= kGoalRatio;
  std::printf("chain ms (1 machine)\t%.0f\nelapsed ms\t%.0f\nideal ms\t%.0f\nratio\t%.2f\n", chain.Ms, all.Ms, ideal,
              ratio);
  if (goalRun)
    std::printf("goal: ratio <= %.1f: %s\n", kGoalRatio, goalMet ? "met" : "missed");
  else
    std::printf("goal: ratio <= %.1f at 25 hyper threads: not this run\n", kGoalRatio);
  std::printf("%s\n", all.Rows.isEmpty() ? "(no master row)" : all.Rows.first().section(QLatin1Char('|'), 4).toUtf8().constData());
  std::printf("power.log ExitWindowsEx: %zu\npeak rss MB\t%.0f\nwarm-up peak rss MB\t%.0f\n", powered, peak,
              warmUpPeak);
  Print(chain);
  Print(all);
  StopAgents(net, names);
  const bool everyRow = all.Rows.size() == static_cast<qsizetype>(Machines) + 1;
  return chain.Failures == 0 && all.Failures == 0 && everyRow && powered == static_cast<std::size_t>(Machines) &&
                 goalMet
             ? 0
             : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string what = argc >= 2 ? argv[1] : "";
  if (what != "install" && what != "wol" && what != "shutdown") {
    std::fprintf(stderr,
                 "usage: netops-bench install [--machines N] [--hyper-threads M]\n"
                 "       netops-bench wol [--packets P] [--machines N]\n"
                 "       netops-bench shutdown [--machines N] [--hyper-threads M] [--warm-up-threads W]\n");
    return 2;
  }
  int machines = 200, threads = 25, packets = 10000, warmUpThreads = 0;
  for (int i = 2; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--machines") == 0) machines = std::max(1, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--hyper-threads") == 0) threads = std::max(1, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--packets") == 0) packets = std::max(1, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--warm-up-threads") == 0) warmUpThreads = std::max(1, std::atoi(argv[i + 1]));
  }
  // One /24 for ADMIN and the machines; shutdown spreads its own over several.
  if (machines > (what == "shutdown" ? 1000 : 250)) {
    std::fprintf(stderr, "at most %d machines\n", what == "shutdown" ? 1000 : 250);
    return 2;
  }
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);  // the session helper of the shutdown run
  if (what == "install") return Install(machines, threads);
  if (what == "wol") return WakeOnLan(packets, machines);
  return Shutdown(machines, threads, warmUpThreads > 0 ? warmUpThreads : threads);
}

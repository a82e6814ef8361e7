// tarnhub-bench: how fast Tarnhub starts and stops as a service of a
// simulated machine, and how many requests the server synchroniser serves.
// Built with the tests, run by hand (not by CTest).
#include <QCoreApplication>
#include <QEventLoop>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "ServerTestSupport.h"
#include "TServerSynchronizer_Unit.h"

using namespace servertest;
using Clock = std::chrono::steady_clock;

namespace {

// Converts a duration to fractional milliseconds, so 1500 microseconds gives 1.5 rather than a
// truncated 1.
double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Takes the vector by value, so sorting leaves the caller's samples alone; for an even count it
// returns the upper middle value, e.g. {4, 1, 3, 2} sorts to {1, 2, 3, 4} and gives v[2] = 3, and
// an empty vector gives 0.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Installs the server as a service on the simulated machine ADMIN and times five start and stop
// cycles, each from the request until the status poll sees the target state.
void ServiceCycles() {
  test::SimNetwork net{kNetwork};
  test::OnMachine on{net.Root("ADMIN")};
  InstallFiles(net);
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  SC_HANDLE service = CreateServerService(manager);
  std::vector<double> starts, stops;
  for (int i = 0; i < 5; ++i) {
    auto t0 = Clock::now();
    StartServiceW(service, 0, nullptr);
    WaitFor([&] { return StatusOf(service).dwCurrentState == SERVICE_RUNNING; }, 60000);
    starts.push_back(Ms(Clock::now() - t0));
    SERVICE_STATUS status{};
    t0 = Clock::now();
    ControlService(service, SERVICE_CONTROL_STOP, &status);
    WaitFor([&] { return StatusOf(service).dwCurrentState == SERVICE_STOPPED; }, 60000);
    stops.push_back(Ms(Clock::now() - t0));
  }
  std::printf("sc start to RUNNING: median %.1f ms over 5 cycles (wait hint 5000 ms)\n", Median(starts));
  std::printf("sc stop to STOPPED:  median %.1f ms over 5 cycles (wait hint 5000 ms)\n", Median(stops));
  DeleteService(service);
  CloseServiceHandle(service);
  CloseServiceHandle(manager);
}

// Each of the submitter threads sends an empty request again and again while the main thread pumps
// the Qt event loop, which is where queued requests get served.
void Synchroniser(int submitters, int seconds) {
  TServerSynchronizer synchronizer;
  std::atomic<bool> stop{false};
  std::vector<std::vector<double>> waits(submitters);
  std::vector<std::thread> threads;
  const auto end = Clock::now() + std::chrono::seconds(seconds);
  for (int i = 0; i < submitters; ++i)
    threads.emplace_back([&, i] {
      while (!stop) {
        const auto t0 = Clock::now();
        synchronizer.Synchronize([](void*) -> DWORD { return 0; }, nullptr);
        // Only waits that end by the deadline count, so the rate covers the measured seconds
        // alone, e.g. 3000 counted waits over 3 seconds print 1000 requests/s.
        if (Clock::now() <= end) waits[i].push_back(Ms(Clock::now() - t0));
      }
    });
  while (Clock::now() < end) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  // A thread sees the flag only after its current Synchronize call returns, so requests already
  // queued must still be served.
  stop = true;
  // Serve what is still queued so every submitter returns.
  const auto drainEnd = Clock::now() + std::chrono::milliseconds(2000);
  // Pumps for at least 2 seconds and then until nothing is pending, so the joins below do not wait
  // on a thread still blocked in Synchronize.
  while (Clock::now() < drainEnd || synchronizer.PendingCount() > 0)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  for (auto& t : threads) t.join();
  std::vector<double> all;
  for (auto& w : waits) all.insert(all.end(), w.begin(), w.end());
  std::printf("synchroniser, %2d submitters: %.1f requests/s, wait median %.1f ms, max %.1f ms\n", submitters,
              static_cast<double>(all.size()) / seconds, Median(all),
              all.empty() ? 0 : *std::max_element(all.begin(), all.end()));
}

}  // namespace

// The application object lives for the whole run, since both benchmarks pump its event loop.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ServiceCycles();
  Synchroniser(1, 3);
  Synchroniser(25, 3);
  return 0;
}

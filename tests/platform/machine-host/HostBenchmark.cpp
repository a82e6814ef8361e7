// Benchmark, not run by the tests: brings up 200 machines and prints the
// seconds until all are ready, then runs remote registry round trips from
// 25 threads (the default "HyperThreadsCount"), each on its own machine, for
// 10 seconds and prints round trips per second.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "SimNetwork.h"
#include "win/Logon.h"
#include "win/Registry.h"
#include "win/WinStrings.h"

int main() {
  constexpr int kMachines = 200, kThreads = 25, kSeconds = 10;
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
  std::atomic<long> trips{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      HANDLE token = nullptr;
      LogonUserW(u"admin", u".", u"Secret1", LOGON32_LOGON_NEW_CREDENTIALS, LOGON32_PROVIDER_WINNT50, &token);
      ImpersonateLoggedOnUser(token);
      std::u16string machine = Utf8ToUtf16("M" + std::to_string(t + 1));
      HKEY hklm = nullptr, key = nullptr;
      if (RegConnectRegistryW(machine.c_str(), HKEY_LOCAL_MACHINE, &hklm) ||
          RegOpenKeyExW(hklm, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion", 0, KEY_READ, &key)) {
        std::fprintf(stderr, "thread %d could not connect\n", t);
        return;
      }
      long mine = 0;
      while (!stop) {
        BYTE data[512];
        DWORD size = sizeof data, type = 0;
        if (RegQueryValueExW(key, u"ProgramFilesDir", nullptr, &type, data, &size) == 0) ++mine;
      }
      trips += mine;
      RegCloseKey(key);
      RegCloseKey(hklm);
      RevertToSelf();
      CloseHandle(token);
    });
  std::this_thread::sleep_for(std::chrono::seconds(kSeconds));
  stop = true;
  for (auto& t : threads) t.join();
  std::printf("RegQueryValueExW round trips: %.0f per second (%d threads)\n",
              static_cast<double>(trips) / kSeconds, kThreads);
  auto downStart = std::chrono::steady_clock::now();
  net.Simnet({"down"});
  std::printf("all down in %.2f s\n",
              std::chrono::duration<double>(std::chrono::steady_clock::now() - downStart).count());
  return 0;
}

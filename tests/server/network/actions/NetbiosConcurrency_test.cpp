// The NetBIOS method from many threads at once against machines that first
// answer "too many commands": the retries and the exclusive last attempts
// all end, and every machine's MAC is found.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>
#include <vector>

#include "MACAddressUtils_Unit.h"
#include "SimNetwork.h"

namespace {

constexpr int kMachines = 25;

std::string Description() {
  std::string text = "[machine ADMIN]\naddress = {net}.10\nadapters = 00-1A-2B-3C-4D-10\nbits = 32\n";
  for (int i = 0; i < kMachines; ++i) {
    char mac[32];
    std::snprintf(mac, sizeof mac, "00-1A-2B-3C-5D-%02X", 30 + i);
    text += "[machine PC" + std::to_string(30 + i) + "]\naddress = {net}." + std::to_string(30 + i) +
            "\nadapters = " + mac + "\n";
  }
  return text;
}

TEST(NetbiosConcurrency, BusyMachinesAreRetriedAndTheLastAttemptsRunAlone) {
  test::SimNetwork net(Description());
  for (int i = 0; i < kMachines; ++i)
    std::ofstream(net.Root("PC" + std::to_string(30 + i)) / "machine.ini", std::ios::app)
        << "\n[NetBIOS]\nBusyAnswers = 1\n";
  test::OnMachine admin(net.Root("ADMIN"));

  std::vector<QString> found(kMachines);
  std::vector<DWORD> codes(kMachines, 1);
  std::vector<std::thread> threads;
  for (int i = 0; i < kMachines; ++i)
    threads.emplace_back([&, i] {
      codes[i] = GetMACViaNetBIOS(QStringLiteral("PC%1").arg(30 + i), 2, QStringLiteral("-"), found[i]);
    });
  for (auto& t : threads) t.join();
  for (int i = 0; i < kMachines; ++i) {
    EXPECT_EQ(codes[i], 0u) << i;
    EXPECT_EQ(found[i], QStringLiteral("00-1A-2B-3C-5D-%1").arg(30 + i, 2, 16, QLatin1Char('0')).toUpper()) << i;
  }

  // One attempt only: a busy answer is the result.
  std::ofstream(net.Root("PC30") / "machine.ini", std::ios::app) << "\n[NetBIOS]\nBusyAnswers = 3\n";
  QString mac;
  EXPECT_EQ(GetMACViaNetBIOS(QStringLiteral("PC30"), 1, QStringLiteral("-"), mac), 0x22u);
  EXPECT_TRUE(mac.isEmpty());
}

}  // namespace

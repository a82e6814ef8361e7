// client-probe run for a case: its lines on standard input, its automation
// channel and what the cases read of its state and of the server's files.
#pragma once

#include <gtest/gtest.h>

#include <QJsonObject>
#include <QString>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "AdminService.h"
#include "FakeClientProcess.h"
#include "UiDriveClient.h"

namespace probe {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using test::Eventually;
using test::Json;

// One client-probe on the program folder, its channel in Automation.
class TProbe {
 public:
  TProbe(const fs::path& Probe, const fs::path& ProgramFolder, const fs::path& Automation,
         const std::string& OutputName = "probe.out")
      : FDir(Automation.string()) {
    ::setenv("DUSKLANE_UI_AUTOMATION", FDir.c_str(), 1);
    FProcess = std::make_unique<fakeclient::TFakeClientProcess>(Probe.string(), Automation / OutputName,
                                                                std::vector<std::string>{ProgramFolder.string()});
    ::unsetenv("DUSKLANE_UI_AUTOMATION");
  }
  ~TProbe() { FProcess->Finish(); }
  TProbe(const TProbe&) = delete;
  TProbe& operator=(const TProbe&) = delete;

  fakeclient::TFakeClientProcess& Process() { return *FProcess; }
  bool Ready() { return FProcess->WaitFor("ready", 1, 60000); }
  // A line for its standard input.
  void Line(const std::string& Text) { FProcess->Send(Text + "\n"); }
  std::string Output() const { return FProcess->Output(); }

  const std::string& Folder() {
    if (FFolder.empty())
      Eventually([&] { return !(FFolder = uidrive::FindFolder(FDir, FProcess->Pid(), "")).empty(); });
    return FFolder;
  }
  // A line for the automation channel; its answer.
  std::string Send(const std::string& Line) { return uidrive::Send(Folder(), Line).value_or("no answer"); }
  bool Wait(const std::string& Selector, const std::vector<std::string>& Conditions = {}, QJsonObject* Match = nullptr,
            bool Gone = false) {
    uidrive::Query query;
    if (!uidrive::ParseQuery(Selector, Conditions, query)) return false;
    return uidrive::Wait(Folder(), query, 30s, Gone, Match);
  }
  // The widget as the state lists it (empty when there is none).
  QJsonObject Widget(const std::string& Selector) {
    QJsonObject match;
    Wait(Selector, {}, &match);
    return match;
  }
  QString Text(const std::string& Selector) { return Widget(Selector)[QStringLiteral("text")].toString(); }
  QJsonObject State() { return uidrive::ReadState(Folder()).value_or(QJsonObject()); }
  int ServerState() {
    return State()[QStringLiteral("client")]
        .toObject()[QStringLiteral("server")]
        .toObject()[QStringLiteral("state")]
        .toInt(-1);
  }
  bool WaitServerState(int Wanted) {
    return Eventually([&] { return ServerState() == Wanted; });
  }
  // Sends "connect"; true once the server's state tells it connected.
  bool Connect() {
    Line("connect");
    return WaitServerState(2);
  }
  // Until the host window has had Count notices of completed connections.
  bool WaitNotices(int Count) {
    return Eventually([&] {
      return State()[QStringLiteral("client")].toObject()[QStringLiteral("connectedNotices")].toInt() == Count;
    });
  }

 private:
  std::string FDir;
  std::string FFolder;
  std::unique_ptr<fakeclient::TFakeClientProcess> FProcess;
};

// Starts a probe in Probe; with Connected, connects it to the server too.
inline ::testing::AssertionResult StartProbe(std::unique_ptr<TProbe>& Probe, const fs::path& Program,
                                             const fs::path& ProgramFolder, const fs::path& Automation,
                                             bool Connected = true) {
  Probe = std::make_unique<TProbe>(Program, ProgramFolder, Automation);
  if (!Probe->Ready()) return ::testing::AssertionFailure() << "the probe is not ready:\n" << Probe->Output();
  if (Connected && !Probe->Connect())
    return ::testing::AssertionFailure() << "the probe did not connect:\n" << Probe->Output();
  return ::testing::AssertionSuccess();
}

// The server's settings file on a machine's drive C, as text (UTF-16LE on
// disk, with or without its byte-order mark).
inline QString ServerSettings(const fs::path& MachineRoot) {
  std::ifstream in(MachineRoot / "drives" / "C" / "ProgramData" / "Quorlin" / "Dusklane" / "v5" /
                       "ServerAppRegistry.xml",
                   std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE)
    bytes.erase(0, 2);
  return QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.data()), qsizetype(bytes.size() / 2));
}

}  // namespace probe

// Tarnhub.exe as the service of a simulated ADMIN for end-to-end cases:
// waiting for a condition, starting and stopping the service, and a fixture
// whose network and program folder serve a whole suite.
#pragma once

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "Eventually.h"
#include "ProgramFolder.h"
#include "SimNetwork.h"

namespace test {

inline const char kService[] = "QuorlinDusklaneControlServer5";

inline std::string Json(const QJsonObject& Object) { return QJsonDocument(Object).toJson().toStdString(); }

// "start" or "stop" of the control server's service on ADMIN, waited for.
inline bool ControlService(const SimNetwork& Net, const std::string& Verb,
                           std::chrono::milliseconds Timeout = std::chrono::seconds(30)) {
  Net.Simnet({"sc", "ADMIN", Verb, kService});
  const std::string want = Verb == "start" ? "RUNNING" : "STOPPED";
  return Eventually(
      [&] {
        std::string output;
        Net.Simnet({"sc", "ADMIN", "query", kService}, &output);
        return output.find(want) != std::string::npos;
      },
      Timeout);
}

// One network for the whole suite, with the program folder laid out on
// ADMIN and the server installed as its service; stopped at the end. The
// cases run as programs of ADMIN.
template <const char* Network>
class TAdminServiceSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    net = new SimNetwork(Network);
    folder = LayOutProgramFolder(*net, "ADMIN", {.Service = true, .Without = {}});
  }
  static void TearDownTestSuite() {
    Service("stop");
    delete net;
    net = nullptr;
  }

  static bool Service(const std::string& Verb) { return ControlService(*net, Verb); }

  static inline SimNetwork* net = nullptr;
  static inline std::filesystem::path folder;
  OnMachine on{net->Root("ADMIN")};
};

}  // namespace test

// What the action tests share: a control-server-like application with its
// preferences, threads and operations managers, a log that keeps its
// entries, machines of the inventory as the actions see them, and the
// fixture of the remote actions on a simulated network with the agent.
#pragma once

#include <QCoreApplication>
#include <QStringList>

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include "IPUtils_Unit.h"
#include "TBaseApplication_Unit.h"
#include "TOperationsManager_Unit.h"
#include "TPreferencesManager_Unit.h"
#include "TProgressManager_Unit.h"
#include "TSendWOLAction_Unit.h"
#include "TTestRunnableExecuter.h"
#include "TThreadsManager_Unit.h"
#include "TXMLAppRegistryManager_Unit.h"
#include "win/WinError.h"

#if defined(SIMNET_PATH) && defined(WENDRAL_EXE) && defined(WENDRAL_DLL) && defined(TEST_MODULE)
#include <gtest/gtest.h>

#include "AgentFolder.h"
#include "SimNetwork.h"
#include "TShutdownCommandFactory_Unit.h"
#include "TWendralController_Unit.h"
#endif

namespace test {

class TRecordingLog : public TBaseLogManager {
 public:
  int Log(const QString& Operation, const QString& Message, TCmdResultCode Kind, int ParentID) override {
    std::lock_guard guard(Lock);
    Entries.append(QStringLiteral("%1|%2|%3|%4|%5")
                       .arg(Entries.size() + 1)
                       .arg(ParentID)
                       .arg(static_cast<int>(Kind))
                       .arg(Operation, Message));
    return static_cast<int>(Entries.size());
  }
  static QStringList Take() {
    std::lock_guard guard(Lock);
    QStringList taken = Entries;
    Entries.clear();
    return taken;
  }
  static inline std::mutex Lock;
  static inline QStringList Entries;
};

class TTestServerApplication : public TBaseApplication {
 protected:
  std::unique_ptr<TAbstractAppRegistryManager> CreateRegistryManager() override {
    return std::make_unique<TXMLAppRegistryManager>(Settings.get(),
                                                    CommonDataFolder + QStringLiteral("\\ServerAppRegistry.xml"));
  }
};

// The managers of a server run, made and freed by the scope.
class ServerScope {
 public:
  ServerScope() {
    static int argc = 1;
    static char name[] = "actions_test";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    TRecordingLog::Take();
    RegisterLogManagerClass<TRecordingLog>();
    RegisterRunnableExecuterClass<TTestRunnableExecuter>();
    CreateApplication<TTestServerApplication>()->Initialize();
    TThreadsManager::CreateThreadsManager();
    prefs = TPreferencesManager::CreateInstance();
    operations = TOperationsManager::CreateInstance();
  }
  ~ServerScope() {
    TOperationsManager::DestroyInstance();
    TProgressManager::FreeProgressManager();
    TPreferencesManager::DestroyInstance();
    TThreadsManager::FreeThreadsManager();
    FreeApplication();
  }
  void SetInteger(const char* group, const char* name, int value) {
    prefs->GetParameter(QString::fromLatin1(group), QString::fromLatin1(name))->SetAsInteger(value);
  }
  TPreferencesManager* prefs;
  TOperationsManager* operations;
};

// A machine of the inventory: resolved through the current machine's hosts
// file, with a stored MAC address.
class TTestMachine : public IRemoteMachine, public IMachineMACAddress {
 public:
  TTestMachine(QString Name, QString MAC) : Name(std::move(Name)), MAC(std::move(MAC)) {}
  int GetEntryType() override { return netEntryMachine; }
  QString GetName() override { return Name; }
  QString GetActualNetName() override { return Name; }
  QString GetDisplayName() override {
    return Address == UnknownIPAddress ? Name : QStringLiteral("%1 (%2)").arg(Name, IPToStr(static_cast<DWORD>(Address)));
  }
  DWORD ResolveIPAddress() override {
    DWORD resolved = 0;
    DWORD e = ResolveHost(Name, resolved);
    if (e == 0) Address = static_cast<std::int32_t>(resolved);
    return e;
  }
  std::int32_t GetIPAddress() override { return Address; }
  bool FindAlternateCredentials(QString&, QString&) override { return false; }
  QString GetMACAddress() override {
    std::lock_guard guard(Lock);
    return MAC;
  }
  void SetMACAddress(const QString& Value) override {
    std::lock_guard guard(Lock);
    MAC = Value;
  }

  QString Name;
  std::mutex Lock;
  QString MAC;
  std::int32_t Address = UnknownIPAddress;
};

#if defined(SIMNET_PATH) && defined(WENDRAL_EXE) && defined(WENDRAL_DLL) && defined(TEST_MODULE)
// Remote actions on a simulated network (for test programs that define the
// simnet, agent and test module paths): the network, made once per suite,
// whose machines PC11, PC12 and PC13 take the agent with its test module (a
// scripted stand-in under the shutdown module's id) from a folder beside
// this process, or the agent folder given; and per test the managers of a
// server run on ADMIN with the shutdown command factory, without ping.
class RemoteActionsTest : public ::testing::Test {
 protected:
  static void StartNetwork(const char* Description, const char* AgentFolder = nullptr) {
    Net = new SimNetwork(Description);
    if (AgentFolder) {
      TWendralController::SetLocalProgramFolder(QString::fromUtf8(AgentFolder));
      return;
    }
    ServerFolder = new TempFolder("server");
    StageAgentFolders(ServerFolder->path(), WENDRAL_EXE, WENDRAL_DLL, TEST_MODULE);
    TWendralController::SetLocalProgramFolder(QString::fromStdString(ServerFolder->path().string()));
    for (const char* machine : {"PC11", "PC12", "PC13"}) {
      std::filesystem::create_directories(Net->Root(machine) / "test-modules");
      WriteFile(Net->Root(machine) / "test-modules" / "CorvaneModule.script",
                "id={109A6AC9-15BD-4669-91DF-6861EE47F8C3} version=1");
    }
  }
  static void TearDownTestSuite() {
    delete Net;
    Net = nullptr;
    delete ServerFolder;
    ServerFolder = nullptr;
  }
  void SetUp() override {
    on.emplace(Net->Root("ADMIN"));
    server.emplace();
    server->prefs->SetBooleanPreference(QStringLiteral("Remote Connection"), QStringLiteral("EnablePing"), false);
    CreateShutdownCommandFactory();
  }
  void TearDown() override {
    FreeShutdownCommandFactory();
    server.reset();
    on.reset();
  }

  static inline SimNetwork* Net = nullptr;
  static inline TempFolder* ServerFolder = nullptr;
  std::optional<OnMachine> on;
  std::optional<ServerScope> server;
};
#endif

}  // namespace test

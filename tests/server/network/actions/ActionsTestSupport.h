// What the action tests share: a control-server-like application with its
// preferences, threads and operations managers, a log that keeps its
// entries, and machines of the inventory as the actions see them.
#pragma once

#include <QCoreApplication>
#include <QStringList>

#include <memory>
#include <mutex>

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

}  // namespace test

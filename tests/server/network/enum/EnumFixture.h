// The directories and the network of the enumeration tests: one slapd per
// domain (CORP, the forest root, and its child CHILD; a copy of CORP that
// wants authentication over TLS), and a simulated network whose machine
// ADMIN, a member of CORP, runs the inventory.
#pragma once

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "SimNetwork.h"
#include "TBaseApplication_Unit.h"
#include "TNetworkManager_Unit.h"
#include "TPreferencesManager_Unit.h"
#include "TServerDatabaseManager_Unit.h"
#include "TThreadsManager_Unit.h"
#include "TXMLAppRegistryManager_Unit.h"
#include "TestCorpDirectory.h"
#include "TestDirectoryServer.h"
#include "TestFolders.h"

namespace enum_test {

// The servers, started once for a test binary.
struct TDirectories {
  test::DirectoryServer Corp{kCorp, CorpEntries(), CorpRootDse()};
  test::DirectoryServer Child{"DC=child,DC=corp,DC=test", ChildEntries(), ChildRootDse()};
  test::DirectoryServer CorpAuthc{kCorp, CorpEntries(), CorpRootDse(), true, true};
};

// The network: ADMIN in CORP (this process is its server), PC1 and PC2 of
// WORKGROUP; all up, for the browse list.
inline std::string NetworkDescription(const TDirectories& D) {
  return "[domain CORP]\ndns = corp.test\nldap = 127.0.0.1:" + std::to_string(D.Corp.port()) +
         "\n\n[domain CHILD]\ndns = child.corp.test\nldap = 127.0.0.1:" + std::to_string(D.Child.port()) +
         "\n\n[machine ADMIN]\naddress = {net}.10\ndomain = CORP\n"
         "\n[machine PC1]\naddress = {net}.11\nworkgroup = WORKGROUP\n"
         "\n[machine PC2]\naddress = {net}.12\nworkgroup = WORKGROUP\n";
}

// Starts the directories and the network Describe gives for them; Prepare
// runs before the network's machines come up. Stop undoes it.
inline void StartDirectoryNetwork(TDirectories*& Directories, test::SimNetwork*& Network,
                                  std::string (*Describe)(const TDirectories&),
                                  const std::function<void(test::SimNetwork&)>& Prepare = {}) {
  Directories = new TDirectories();
  Network = new test::SimNetwork(Describe(*Directories), false);
  if (Prepare) Prepare(*Network);
  std::string output;
  if (Network->Simnet({"up"}, &output) != 0) throw std::runtime_error("simnet up: " + output);
}
inline void StopDirectoryNetwork(TDirectories*& Directories, test::SimNetwork*& Network) {
  delete Network;
  Network = nullptr;
  delete Directories;
  Directories = nullptr;
}

class TEnumTestApplication : public TBaseApplication {
 protected:
  std::unique_ptr<TAbstractAppRegistryManager> CreateRegistryManager() override {
    return std::make_unique<TXMLAppRegistryManager>(Settings.get(),
                                                    CommonDataFolder + QStringLiteral("\\ServerAppRegistry.xml"));
  }
};

// Keeps every log entry as "kind|operation|message".
class TEnumRecordingLog : public TBaseLogManager {
 public:
  int Log(const QString& Operation, const QString& Message, TCmdResultCode Kind, int) override {
    Entries.append(QStringLiteral("%1|%2|%3").arg(static_cast<int>(Kind)).arg(Operation, Message));
    return static_cast<int>(Entries.size());
  }
  static inline QStringList Entries;
};

// The directories and the network for the whole test binary; each test gets
// a fresh data database, application, preferences and inventory on ADMIN.
class EnumerationTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int Argc = 1;
    static char Name[] = "enum_test";
    static char* Argv[] = {Name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(Argc, Argv);
    StartDirectoryNetwork(Directories, Network, NetworkDescription);
  }
  static void TearDownTestSuite() { StopDirectoryNetwork(Directories, Network); }

  void SetUp() override {
    if (const char* old = ::getenv("DUSKLANE_MACHINE_ROOT")) OldRoot = old;
    ::setenv("DUSKLANE_MACHINE_ROOT", Admin().c_str(), 1);
    OriginalIni = test::ReadFile(Admin() / "machine.ini");
    TEnumRecordingLog::Entries.clear();
    RegisterLogManagerClass<TEnumRecordingLog>();
    SetPreferencesManagerClass(nullptr);
    CreateApplication<TEnumTestApplication>()->Initialize();
    Preferences = TPreferencesManager::CreateInstance();
    RegisterServerDatabaseManager();
    Databases = static_cast<TServerDatabaseManager*>(CreateDatabaseManager());
    Threads = TThreadsManager::CreateThreadsManager();
    Databases->OpenDataDatabase(QStringLiteral("Default"), QString::fromStdString(Data.path().string()), false);
    Manager = CreateNetworkManager();
    db::TDBDatabase& Db = Databases->GetDataDatabase()->Database();
    Manager->LoadModels(Db.DatabaseName(), Db.SessionName(), nullptr);
  }

  void TearDown() override {
    SetCredentialsRequesterSource(nullptr);
    FreeNetworkManager();
    if (Databases->GetDataDatabase()->IsOpen()) Databases->CloseDataDatabase();
    TThreadsManager::FreeThreadsManager();
    FreeDatabaseManager();
    TPreferencesManager::DestroyInstance();
    FreeApplication();
    test::WriteFile(Admin() / "machine.ini", OriginalIni);
    if (OldRoot.empty()) ::unsetenv("DUSKLANE_MACHINE_ROOT");
    else ::setenv("DUSKLANE_MACHINE_ROOT", OldRoot.c_str(), 1);
  }

  static std::filesystem::path Admin() { return Network->Root("ADMIN"); }

  void SetEnumeration(int Type, bool Hierarchy = true, bool Structure = true) {
    Preferences->GetParameter("Enumeration Type", "EnumType")->SetAsInteger(Type);
    Preferences->GetParameter("Enumeration Type", "RespectDomainHierarchy")->SetAsBoolean(Hierarchy);
    Preferences->GetParameter("Enumeration Type", "RespectDomainStructure")->SetAsBoolean(Structure);
  }

  // CORP served by the copy that wants authentication over TLS; ADMIN
  // trusts the test CA.
  void UseAuthenticatingCorp() {
    std::string ini = OriginalIni;
    const std::string from = "127.0.0.1:" + std::to_string(Directories->Corp.port());
    ini.replace(ini.find(from), from.size(), "127.0.0.1:" + std::to_string(Directories->CorpAuthc.port()));
    test::WriteFile(Admin() / "machine.ini", ini);
    test::WriteFile(Admin() / "certs" / "roots.pem", Directories->CorpAuthc.CaCertificate());
  }

  // The path of an entry below the network root, names joined by "/".
  static std::string PathOf(TAbstractNetEntry* Entry) {
    std::string Path;
    for (TAbstractNetEntry* E = Entry; E && E->GetEntryType() != netNetwork; E = E->GetParentEntry())
      Path = E->GetName().toStdString() + (Path.empty() ? "" : "/" + Path);
    return Path;
  }

  static inline TDirectories* Directories = nullptr;
  static inline test::SimNetwork* Network = nullptr;
  std::string OldRoot, OriginalIni;
  test::TempFolder Data{"dusklane-enum"};
  TPreferencesManager* Preferences = nullptr;
  TServerDatabaseManager* Databases = nullptr;
  TThreadsManager* Threads = nullptr;
  TNetworkManager* Manager = nullptr;
};

}  // namespace enum_test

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
#include "TestDirectoryServer.h"
#include "TestFolders.h"

namespace enum_test {

inline std::string Base64(const std::string& bytes) {
  static const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                 static_cast<unsigned char>(bytes[i + 2]);
    for (int s = 18; s >= 0; s -= 6) out += table[(v >> s) & 63];
  }
  if (i < bytes.size()) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += table[(v >> 18) & 63];
    out += table[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? table[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// 16 GUID bytes unique to id (its two low bytes first); 0 gives 00 11 22 .. FF.
inline std::string GuidBytes(int id) {
  std::string b(16, '\0');
  for (int i = 0; i < 16; ++i) b[i] = static_cast<char>(id == 0 ? i * 0x11 : (i < 2 ? (id >> (8 * i)) & 0xFF : i));
  return b;
}
inline std::string GuidLine(int first) { return "objectGUID:: " + Base64(GuidBytes(first)) + "\n"; }

inline std::string Computer(const std::string& name, const std::string& parent, int uac, int guid) {
  std::string lower = name;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return "dn: CN=" + name + "," + parent + "\nobjectClass: computer\ncn: " + name +
         "\nuserAccountControl: " + std::to_string(uac) + "\ndNSHostName: " + lower + ".corp.test\n" +
         GuidLine(guid) + "\n";
}

inline std::string Unit(const std::string& rdn, const std::string& parent, int guid) {
  const std::string value = rdn.substr(3);
  if (rdn.rfind("OU=", 0) == 0)
    return "dn: " + rdn + "," + parent + "\nobjectClass: organizationalUnit\nobjectClass: guidHolder\nou: " + value +
           "\n" + GuidLine(guid) + "\n";
  return "dn: " + rdn + "," + parent + "\nobjectClass: container\ncn: " + value + "\n" + GuidLine(guid) + "\n";
}

inline const char* kCorp = "DC=corp,DC=test";
inline const char* kPartitions = "CN=Partitions,CN=Configuration,DC=corp,DC=test";

inline std::string CrossRef(const std::string& name, int flags, const std::string& nc, const std::string& parent) {
  std::string e = "dn: CN=" + name + "," + kPartitions + "\nobjectClass: crossRef\ncn: " + name +
                  "\nsystemFlags: " + std::to_string(flags) + "\nnETBIOSName: " + name + "\nnCName: " + nc + "\n";
  if (!parent.empty()) e += "trustParent: " + parent + "\n";
  return e + "\n";
}

// CORP: the forest's partitions, OU Sales with PC21 and the disabled PC22,
// Sales/Laptops with PC23, an OU without computers, CN=Computers with PC24
// and ADMIN,
// OU Bulk with 250 computers, and the account admin / secret.
inline std::string CorpEntries() {
  const std::string corp = kCorp, sales = "OU=Sales," + corp;
  std::string l = "dn: " + corp + "\nobjectClass: domain\nobjectClass: guidHolder\ndc: corp\n" + GuidLine(0) + "\n";
  l += Unit("CN=Configuration", corp, 0x40) + Unit("CN=Partitions", "CN=Configuration," + corp, 0x41);
  const std::string corpRef = std::string("CN=CORP,") + kPartitions;
  l += CrossRef("CORP", 3, corp, "") + CrossRef("CHILD", 3, "DC=child," + corp, corpRef) +
       CrossRef("LOST", 3, "DC=lost,DC=test", std::string("CN=GONE,") + kPartitions) +
       CrossRef("NOTDOMAIN", 1, "CN=Schema,CN=Configuration," + corp, "");
  l += Unit("OU=Sales", corp, 0x50) + Computer("PC21", sales, 4096, 0x21) + Computer("PC22", sales, 4098, 0x22);
  l += Unit("OU=Laptops", sales, 0x51) + Computer("PC23", "OU=Laptops," + sales, 4096, 0x23);
  l += Unit("OU=Empty", corp, 0x52);
  l += Unit("CN=Computers", corp, 0x53) + Computer("PC24", "CN=Computers," + corp, 4096, 0x24) +
       Computer("ADMIN", "CN=Computers," + corp, 4096, 0x25);
  l += Unit("OU=Bulk", corp, 0x54);
  for (int i = 1; i <= 250; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "BULK%03d", i);
    l += Computer(name, "OU=Bulk," + corp, 4096, 0x1000 + i);
  }
  l += Unit("CN=Users", corp, 0x55) +
       "dn: CN=admin,CN=Users," + corp + "\nobjectClass: inetOrgPerson\ncn: admin\nsn: admin\nuserPassword: secret\n\n";
  return l;
}

inline std::string CorpRootDse() {
  return "dnsHostName: dc1.corp.test\ndefaultNamingContext: DC=corp,DC=test\n"
         "rootDomainNamingContext: DC=corp,DC=test\n"
         "configurationNamingContext: CN=Configuration,DC=corp,DC=test\n";
}

inline std::string ChildEntries() {
  const std::string child = "DC=child,DC=corp,DC=test";
  return "dn: " + child + "\nobjectClass: domain\nobjectClass: guidHolder\ndc: child\n" + GuidLine(0x31) + "\n" +
         Computer("PC31", child, 4096, 0x32);
}

inline std::string ChildRootDse() {
  return "dnsHostName: dc1.child.corp.test\ndefaultNamingContext: DC=child,DC=corp,DC=test\n"
         "rootDomainNamingContext: DC=corp,DC=test\n"
         "configurationNamingContext: CN=Configuration,DC=corp,DC=test\n";
}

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

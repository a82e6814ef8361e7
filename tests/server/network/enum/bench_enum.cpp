// bench_enum: a directory of 20,000 computers in 200 nested OUs (each OU
// holds 100 computers and the next OU), enumerated flat and in its structure,
// each walk into a fresh data database. Prints, per walk, the computers
// entered, the LDAP pages requested, the time and the peak resident size.
// Exits non-zero unless the flat search asked for 200 pages of at most 100
// rows and every container check read one row.
//
//   bench_enum [--ous N] [--per-ou M]
#include <QCoreApplication>
#include <QElapsedTimer>

#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "TBaseApplication_Unit.h"
#include "TNetworkManager_Unit.h"
#include "TNetworkScanner_Unit.h"
#include "TPreferencesManager_Unit.h"
#include "TServerDatabaseManager_Unit.h"
#include "TThreadsManager_Unit.h"
#include "TXMLAppRegistryManager_Unit.h"
#include "TestDirectoryServer.h"
#include "TestFolders.h"

namespace {

// Application object whose registry manager reads and writes ServerAppRegistry.xml under
// CommonDataFolder; the rest of TBaseApplication is used as it is.
class TBenchApplication : public TBaseApplication {
 protected:
  std::unique_ptr<TAbstractAppRegistryManager> CreateRegistryManager() override {
    return std::make_unique<TXMLAppRegistryManager>(Settings.get(),
                                                    CommonDataFolder + QStringLiteral("\\ServerAppRegistry.xml"));
  }
};

// Every log call goes to stderr, which keeps stdout for the result lines; each call returns 0 as
// its ID.
class TQuietLog : public TBaseLogManager {
 public:
  int Log(const QString& Operation, const QString& Message, TCmdResultCode, int) override {
    std::fprintf(stderr, "log: %s: %s\n", Operation.toUtf8().constData(), Message.toUtf8().constData());
    return 0;
  }
};

// The base64 form of an OU's 16 GUID bytes: its number, then zeros.
std::string GuidOf(int Number) {
  static const char* Table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  unsigned char Bytes[18] = {static_cast<unsigned char>(Number >> 8), static_cast<unsigned char>(Number), 0x42};
  std::string Out;
  // The 18 bytes are read as six 3-byte groups, each giving four 6-bit indexes into the base64
  // alphabet, most significant first, so 24 characters come out. Number 300 puts 0x01 and 0x2C in
  // the first two bytes; only the low 16 bits of Number are kept.
  for (int i = 0; i < 18; i += 3) {
    const unsigned V = (Bytes[i] << 16) | (Bytes[i + 1] << 8) | Bytes[i + 2];
    for (int s = 18; s >= 0; s -= 6) Out += Table[(V >> s) & 63];
  }
  // A 16-byte value encodes to 22 characters plus "==" padding, so the last two of the 24
  // characters produced are dropped.
  return Out.substr(0, 22) + "==";
}

// Builds LDIF text: the domain, then OU1 under the domain and each later OU under the one before,
// so OU n's DN holds n OU components. Every OU gets PerOU computer entries, and computer names run
// on across OUs: with PerOU 100, OU2 holds C101 to C200.
std::string Entries(int OUs, int PerOU) {
  std::string Ldif = "dn: DC=big,DC=test\nobjectClass: domain\ndc: big\n\n";
  std::string Parent = "DC=big,DC=test";
  int Serial = 0;
  for (int u = 1; u <= OUs; ++u) {
    const std::string OU = "OU=OU" + std::to_string(u) + "," + Parent;
    Ldif += "dn: " + OU + "\nobjectClass: organizationalUnit\nobjectClass: guidHolder\nou: OU" + std::to_string(u) +
            "\nobjectGUID:: " + GuidOf(u) + "\n\n";
    for (int c = 1; c <= PerOU; ++c) {
      const std::string Name = "C" + std::to_string(++Serial);
      Ldif += "dn: CN=" + Name + "," + OU + "\nobjectClass: computer\ncn: " + Name +
              "\nuserAccountControl: 4096\ndNSHostName: " + Name + ".big.test\n\n";
    }
    // Moving Parent down nests the next OU inside this one instead of beside it.
    Parent = OU;
  }
  return Ldif;
}

// Peak resident size of the whole process so far, not of one walk; ru_maxrss is in kilobytes on
// Linux, so dividing by 1024 gives MB.
long PeakResidentMB() {
  rusage Usage{};
  getrusage(RUSAGE_SELF, &Usage);
  return Usage.ru_maxrss / 1024;
}

// One walk's results; Result stays E_FAIL unless the enumeration call assigns it.
struct TWalk {
  int Computers = 0;
  DirectorySearchStatistics Stats;
  qint64 Ms = 0;
  HRESULT Result = E_FAIL;
};

TWalk Walk(bool Structured, TServerDatabaseManager* Databases) {
  // Set first, before the data database and network manager are made for this walk.
  TPreferencesManager::GetInstance()
      ->GetParameter(QStringLiteral("Enumeration Type"), QStringLiteral("RespectDomainStructure"))
      ->SetAsBoolean(Structured);
  // A new temporary folder per walk, so the structured walk starts from an empty data database and
  // does not find the flat walk's entries.
  test::TempFolder Data("dusklane-bench-enum");
  Databases->OpenDataDatabase(QStringLiteral("Default"), QString::fromStdString(Data.path().string()), false);
  TNetworkManager* Manager = CreateNetworkManager();
  db::TDBDatabase& Db = Databases->GetDataDatabase()->Database();
  Manager->LoadModels(Db.DatabaseName(), Db.SessionName(), nullptr);
  // The domain group under the network root, with the DNS name that machine.ini maps to the test
  // directory server.
  TAbstractNetEntry* Group = Manager->AddEntry(QStringLiteral("BIG"), Manager->GetNetworkRootEntry(), false, false,
                                               netGroup, QStringLiteral("big.test"), QString());
  // Cleared just before the timed call, so the statistics cover only this enumeration.
  ResetDirectorySearchStatistics();
  TWalk W;
  QElapsedTimer Timer;
  Timer.start();
  W.Result = TNetworkScanner::EnumerateGroupViaAD(Group, TNetworkScanner::NextEnumerationStamp());
  W.Ms = Timer.elapsed();
  W.Stats = GetDirectorySearchStatistics();
  TEntriesNetworkModel* Model = Manager->GetEntriesModel();
  // Counted under the model lock; only netMachine nodes count, so the group and any OU entries are
  // left out.
  Model->Lock();
  for (int i = 0; i < Model->GetNodeCount(); ++i)
    if (static_cast<TAbstractNetEntry*>(Model->GetNode(i))->GetEntryType() == netMachine) ++W.Computers;
  Model->Unlock();
  // The network manager is freed before the data database it loaded from is closed.
  FreeNetworkManager();
  Databases->CloseDataDatabase();
  return W;
}

}  // namespace

int main(int argc, char** argv) {
  int OUs = 200, PerOU = 100;
  // Options are read in name-value pairs; an unknown name is skipped with its value, and a last
  // name without a value is ignored. atoi yields 0 for non-numeric text, which the check below
  // rejects.
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--ous")) OUs = std::atoi(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--per-ou")) PerOU = std::atoi(argv[i + 1]);
  }
  if (OUs < 1 || PerOU < 1) {
    std::fprintf(stderr, "usage: bench_enum [--ous N] [--per-ou M]\n");
    return 2;
  }
  QCoreApplication App(argc, argv);
  test::ScopedMachineRoot Root;
  std::fprintf(stderr, "loading %d computers in %d nested OUs...\n", OUs * PerOU, OUs);
  test::DirectoryServer Server("DC=big,DC=test", Entries(OUs, PerOU), "defaultNamingContext: DC=big,DC=test\n");
  test::WriteFile(Root / "machine.ini", "[Machine]\nName=ADMIN\nDomain=BIG\n[Domains]\nBIG = big.test 127.0.0.1:" +
                                            std::to_string(Server.port()) + "\n");

  RegisterLogManagerClass<TQuietLog>();
  CreateApplication<TBenchApplication>()->Initialize();
  TPreferencesManager::CreateInstance();
  TPreferencesManager::GetInstance()
      ->GetParameter(QStringLiteral("Enumeration Type"), QStringLiteral("EnumType"))
      ->SetAsInteger(0);
  RegisterServerDatabaseManager();
  auto* Databases = static_cast<TServerDatabaseManager*>(CreateDatabaseManager());
  TThreadsManager::CreateThreadsManager();

  // Flat first, then structured; each walk opens and closes its own data database, so no entries
  // carry over.
  const TWalk Flat = Walk(false, Databases);
  const TWalk Structured = Walk(true, Databases);

  // Torn down in the reverse order of creation.
  TThreadsManager::FreeThreadsManager();
  FreeDatabaseManager();
  TPreferencesManager::DestroyInstance();
  FreeApplication();

  auto Print = [](const char* Name, const TWalk& W) {
    std::printf("%-10s computers %6d  pages %4llu  searches %4llu  rows %6llu  most rows/page %3llu  "
                "most rows/search %5llu  %6lld ms  peak %ld MB  result 0x%08X\n",
                Name, W.Computers, W.Stats.pages, W.Stats.searches, W.Stats.rows, W.Stats.mostRowsOfOnePage,
                W.Stats.mostRowsOfOneSearch, static_cast<long long>(W.Ms), PeakResidentMB(),
                static_cast<unsigned>(W.Result));
  };
  Print("flat", Flat);
  Print("structured", Structured);

  const int Total = OUs * PerOU;
  // Ceiling division: 20,000 computers give (20000 + 99) / 100 = 200 pages, and 20,050 would give
  // 201.
  const unsigned long long FlatPages = (static_cast<unsigned long long>(Total) + 99) / 100;
  bool Ok = true;
  auto Check = [&Ok](bool Holds, const char* What) {
    if (!Holds) {
      std::printf("FAILED: %s\n", What);
      Ok = false;
    }
  };
  Check(Flat.Result == S_OK && Structured.Result == S_OK, "both walks succeed");
  Check(Flat.Computers == Total && Structured.Computers == Total, "every computer is entered by both walks");
  Check(Flat.Stats.pages == FlatPages, "the flat search asks for one page per 100 computers");
  Check(Flat.Stats.mostRowsOfOnePage <= 100, "no page holds more than 100 rows");
  // With 200 OUs the structured walk must make exactly 200 searches returning 200 rows in all,
  // never more than one row per search.
  Check(Structured.Stats.searches == static_cast<unsigned long long>(OUs) &&
            Structured.Stats.rows == Structured.Stats.searches && Structured.Stats.mostRowsOfOneSearch == 1,
        "each container check reads one row");
  std::printf("%s\n", Ok ? "OK" : "NOT MET");
  // Exit 0 only when every check holds, 1 otherwise; bad options already returned 2.
  return Ok ? 0 : 1;
}

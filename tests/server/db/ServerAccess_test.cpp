// The access rule for COM callers of the control server: the elevation of
// the caller's token first, then the Administrators list of the system's
// access-control object; below Windows Vista the list alone.
#include "TServerAccessConrol_Unit.h"

#include "ComLib_Unit.h"
#include "SecurityUtils_Unit.h"
#include "TestFolders.h"
#include "com/ComBus.h"
#include "com/ComRuntime.h"
#include "win/Registry.h"
#include "win/ThreadToken.h"
#include "win/WinError.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Every process of these tests: the machine's COM admin group is "nogroup"
// (65534), whose member is "nobody"; "daemon" (1) is no member.
class AccessEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    static int Argc = 1;
    static char Name[] = "server_access_test";
    static char* Argv[] = {Name, nullptr};
    static QCoreApplication App(Argc, Argv);
    Root = std::make_unique<test::ScopedMachineRoot>();
    test::WriteFile(*Root / "machine.ini", "[COM]\nAdminGroup=nogroup\n");
  }
  void TearDown() override { Root.reset(); }
  static inline std::unique_ptr<test::ScopedMachineRoot> Root;
};
const auto* const Environment = ::testing::AddGlobalTestEnvironment(new AccessEnvironment);

struct Sid {
  PSID Value = nullptr;
  ~Sid() {
    if (Value) FreeSid(Value);
  }
};

// A trustee naming one account as COM names callers.
struct UserTrustee {
  explicit UserTrustee(DWORD Uid) {
    SID_IDENTIFIER_AUTHORITY Unix{{0, 0, 0, 0, 0, 22}};
    EXPECT_TRUE(AllocateAndInitializeSid(&Unix, 2, 1, Uid, 0, 0, 0, 0, 0, 0, &Owned.Value));
    Trustee.TrusteeForm = TRUSTEE_IS_SID;
    Trustee.TrusteeType = TRUSTEE_IS_USER;
    Trustee.ptstrName = static_cast<LPWSTR>(Owned.Value);
  }
  Sid Owned;
  TRUSTEE_W Trustee;
};

// Whether List admits Uid; -1 when the call fails.
int Admits(IAccessControl* List, DWORD Uid) {
  UserTrustee Caller(Uid);
  BOOL Allowed = TRUE;
  if (FAILED(List->IsAccessAllowed(&Caller.Trustee, nullptr, COM_RIGHTS_EXECUTE, &Allowed))) return -1;
  return Allowed ? 1 : 0;
}

HRESULT SetOneEntry(IAccessControl* List, int WellKnownIndex, DWORD Flags) {
  Sid Group;
  EXPECT_TRUE(CreateWellKnownSID(WellKnownIndex, Group.Value));
  ACTRL_ACCESS_ENTRYW Entry;
  Entry.Trustee.TrusteeForm = TRUSTEE_IS_SID;
  Entry.Trustee.TrusteeType = TRUSTEE_IS_GROUP;
  Entry.Trustee.ptstrName = static_cast<LPWSTR>(Group.Value);
  Entry.fAccessFlags = Flags;
  Entry.Access = COM_RIGHTS_EXECUTE;
  ACTRL_ACCESS_ENTRY_LISTW Entries{1, &Entry};
  ACTRL_PROPERTY_ENTRYW Property{nullptr, &Entries, 0};
  ACTRL_ACCESSW Access{1, &Property};
  return List->GrantAccessRights(&Access);
}

TEST(SystemAccessControl, AdministratorsListAdmitsRootAndTheAdminGroupOnly) {
  ComPtr<IAccessControl> Inner;
  ASSERT_EQ(CreateAdminAccessControl(Inner), S_OK);
  ASSERT_TRUE(Inner);
  EXPECT_EQ(Admits(Inner.Get(), 0), 1);
  EXPECT_EQ(Admits(Inner.Get(), 65534), 1);
  EXPECT_EQ(Admits(Inner.Get(), 1), 0);
  // Only a trustee that names an account is ever admitted.
  TRUSTEE_W ByName;
  ByName.TrusteeForm = TRUSTEE_IS_NAME;
  ByName.ptstrName = const_cast<LPWSTR>(u"root");
  BOOL Allowed = TRUE;
  EXPECT_EQ(Inner->IsAccessAllowed(&ByName, nullptr, COM_RIGHTS_EXECUTE, &Allowed), S_OK);
  EXPECT_FALSE(Allowed);
}

TEST(SystemAccessControl, ListsOfOtherGroupsAdmitNobody) {
  struct Case {
    int Group;  // CreateWellKnownSID index
    DWORD Flags;
    int Root, Member, Other;
  };
  // Everyone (0) and Users (2) name nobody here; a denied Administrators
  // entry refuses its members even after an allowed one.
  const Case Cases[] = {{0, ACTRL_ACCESS_ALLOWED, 0, 0, 0}, {2, ACTRL_ACCESS_ALLOWED, 0, 0, 0},
                        {1, ACTRL_ACCESS_DENIED, 0, 0, 0}};
  for (const Case& C : Cases) {
    ComPtr<IAccessControl> List;
    ASSERT_EQ(CreateAdminAccessControl(List), S_OK);
    ACTRL_ACCESSW Empty;
    ASSERT_EQ(List->SetAccessRights(&Empty), S_OK);
    if (C.Flags == ACTRL_ACCESS_DENIED) {
      ASSERT_EQ(SetOneEntry(List.Get(), 1, ACTRL_ACCESS_ALLOWED), S_OK);
    }
    ASSERT_EQ(SetOneEntry(List.Get(), C.Group, C.Flags), S_OK);
    EXPECT_EQ(Admits(List.Get(), 0), C.Root) << C.Group;
    EXPECT_EQ(Admits(List.Get(), 65534), C.Member) << C.Group;
    EXPECT_EQ(Admits(List.Get(), 1), C.Other) << C.Group;
  }
}

TEST(ServerAccessControl, OutsideACallNobodyIsAdmitted) {
  TServerAccessConrol Control;
  ASSERT_EQ(Control.PrepareAccessControl(), S_OK);
  UserTrustee Caller(0);
  BOOL Allowed = TRUE;
  EXPECT_EQ(Control.IsAccessAllowed(&Caller.Trustee, nullptr, COM_RIGHTS_EXECUTE, &Allowed), E_UNEXPECTED);
  HANDLE Token = nullptr;
  EXPECT_FALSE(OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &Token));
  EXPECT_EQ(GetLastError(), ERROR_NO_TOKEN);
  EXPECT_EQ(ServerSecurityObject(Control, wvWin7), static_cast<IAccessControl*>(&Control));
  EXPECT_EQ(ServerSecurityObject(Control, wvWin2003), Control.GetInnerAccessControl());
}

// A server with the rule and one client per caller account.
class ServerAccess : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::getuid() != 0) GTEST_SKIP() << "running callers under other accounts needs root";
    ::chmod(Root.path().c_str(), 0755);
  }

  void Configure(const std::string& Machine, const DWORD* EnableLUA) {
    test::WriteFile(Root / "machine.ini", "[COM]\nAdminGroup=nogroup\n" + Machine);
    ::setenv("DUSKLANE_MACHINE_ROOT", Root.path().c_str(), 1);
    if (EnableLUA) {
      HKEY Key = nullptr;
      ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System",
                                0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &Key, nullptr),
                ERROR_SUCCESS);
      ASSERT_EQ(RegSetValueExW(Key, u"EnableLUA", 0, REG_DWORD, reinterpret_cast<const BYTE*>(EnableLUA),
                               sizeof *EnableLUA),
                ERROR_SUCCESS);
      RegCloseKey(Key);
    }
    ::setenv("DUSKLANE_MACHINE_ROOT", AccessEnvironment::Root->path().c_str(), 1);
  }

  QProcessEnvironment Env() const {
    auto Env = QProcessEnvironment::systemEnvironment();
    Env.insert(QStringLiteral("DUSKLANE_MACHINE_ROOT"), QString::fromStdString(Root.path().string()));
    return Env;
  }

  // Each caller's answer ("version 0x<hr> <value>") and the uids whose
  // calls ran on the server, in order.
  std::pair<QStringList, QStringList> Run(bool EmptyList, const QStringList& Callers) {
    ComBus Bus;
    QString Error;
    EXPECT_TRUE(Bus.Start(Root.path(), &Error)) << Error.toStdString();
    ::chmod((Root.path() / "run").c_str(), 0755);
    QProcess Server;
    Server.setProcessEnvironment(Env());
    Server.start(QStringLiteral(ACCESS_TEST_SERVER),
                 EmptyList ? QStringList{QStringLiteral("--empty-list")} : QStringList{});
    QString Registered;
    QElapsedTimer Timer;
    Timer.start();
    while (Registered.isEmpty() && Server.state() != QProcess::NotRunning && Timer.elapsed() < 20000) {
      Server.waitForReadyRead(100);
      while (Server.canReadLine()) {
        const QString Line = QString::fromUtf8(Server.readLine()).trimmed();
        if (Line.startsWith(QStringLiteral("registered "))) Registered = Line;
      }
    }
    EXPECT_EQ(Registered, QStringLiteral("registered 0x00000000"));
    QStringList Answers;
    for (const QString& Caller : Callers) {
      QProcess Client;
      Client.setProcessEnvironment(Env());
      Client.start(QStringLiteral(ACCESS_TEST_CLIENT),
                   Caller.isEmpty() ? QStringList{} : QStringList{QStringLiteral("--as"), Caller});
      Client.waitForFinished(30000);
      Answers << QString::fromUtf8(Client.readAllStandardOutput()).trimmed();
    }
    Server.waitForReadyRead(200);
    QStringList Ran;
    for (const QString& Line : QString::fromUtf8(Server.readAll()).split(QLatin1Char('\n')))
      if (Line.startsWith(QStringLiteral("ran "))) Ran << Line.mid(4).trimmed();
    Server.kill();
    Server.waitForFinished();
    return {Answers, Ran};
  }

  test::TempFolder Root{"dusklane-access"};
};

const QString Admitted = QStringLiteral("version 0x00000000 1");
const QString Refused = QStringLiteral("version 0x80070005 0");

TEST_F(ServerAccess, ElevationFirstThenTheAdministratorsList) {
  const DWORD Off = 0;
  struct Case {
    const char* Name;
    std::string Machine;
    const DWORD* EnableLUA;
    bool EmptyList;
    QStringList Answers;  // root, nobody (admin group), daemon
  };
  const std::vector<Case> Cases = {
      // With user-account control on, root (full) and the admin group
      // (limited) pass by their elevation, whatever the list says.
      {"control on", "", nullptr, false, {Admitted, Admitted, Refused}},
      {"control on, empty list", "", nullptr, true, {Admitted, Admitted, Refused}},
      // Off, every token is of the default type: the list decides.
      {"control off", "", &Off, false, {Admitted, Admitted, Refused}},
      {"control off, empty list", "", &Off, true, {Refused, Refused, Refused}},
      // Below Windows Vista the list alone is installed.
      {"Windows XP", "[Machine]\nWindows=5.1\n", nullptr, false, {Admitted, Admitted, Refused}},
      {"Windows XP, empty list", "[Machine]\nWindows=5.1\n", nullptr, true, {Refused, Refused, Refused}},
  };
  for (const Case& C : Cases) {
    Configure(C.Machine, C.EnableLUA);
    auto [Answers, Ran] = Run(C.EmptyList, {QString(), QStringLiteral("65534:65534"), QStringLiteral("1:1")});
    EXPECT_EQ(Answers, C.Answers) << C.Name;
    // A refused call never ran.
    QStringList Expected;
    const QStringList Uids{QStringLiteral("0"), QStringLiteral("65534"), QStringLiteral("1")};
    for (int i = 0; i < 3; ++i)
      if (C.Answers[i] == Admitted) Expected << Uids[i];
    EXPECT_EQ(Ran, Expected) << C.Name;
  }
}

}  // namespace

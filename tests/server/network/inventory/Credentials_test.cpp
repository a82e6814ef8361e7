// Which stored credentials apply to a target and how the user name is
// qualified; asking clients, and storing what they answer.
#include "InventoryFixture.h"

#include "TOperationsManager_Unit.h"

using namespace inventory_test;

namespace {

TEST_F(InventoryTest, StoredCredentialsAreFoundUpTheTreeAndQualified) {
  Load();
  BuildTree();
  struct Case {
    TAbstractNetEntry** Owner;
    const char* User;
    TAbstractNetEntry** Target;
    const char* Expected;  // null: none found
  };
  // Each case stores a pair on Owner and looks it up from Target. Under CORP a bare name is
  // qualified with the DNS name. Under WORKGROUP it gets the group prefix. ".\" names the target
  // machine, except when the target is CORP itself. An explicit domain is kept. A pair found on
  // Root is still qualified by the target's own group.
  const std::vector<Case> Cases = {
      {&Corp, "admin", reinterpret_cast<TAbstractNetEntry**>(&PC12), "admin@corp.test"},
      {&Workgroup, "admin", reinterpret_cast<TAbstractNetEntry**>(&PC11), "WORKGROUP\\admin"},
      {&Corp, ".\\admin", reinterpret_cast<TAbstractNetEntry**>(&PC12), "PC12\\admin"},
      {&Corp, ".\\admin", &Corp, "admin@corp.test"},
      {&Corp, "OTHER\\bob", reinterpret_cast<TAbstractNetEntry**>(&PC12), "OTHER\\bob"},
      {reinterpret_cast<TAbstractNetEntry**>(&PC12), "admin", reinterpret_cast<TAbstractNetEntry**>(&PC12), "PC12\\admin"},
      {&Root, "admin", reinterpret_cast<TAbstractNetEntry**>(&PC12), "admin@corp.test"},
  };
  for (const Case& C : Cases) {
    (*C.Owner)->SetCredentials(C.User, "pw");
    QString User, Password;
    // The lookup walks up from the target until it finds an entry with credentials.
    ASSERT_TRUE(FindAlternateCredentials(*C.Target, User, Password)) << C.User;
    EXPECT_EQ(User, C.Expected);
    EXPECT_EQ(Password, "pw");
    (*C.Owner)->ClearCredentials();
  }

  // Session credentials win over stored ones and are never written.
  PC12->SetCredentials("admin", "pw");
  PC12->SetSessionCredentials("s", "spw");
  QString User, Password;
  ASSERT_TRUE(FindAlternateCredentials(PC12, User, Password));
  EXPECT_EQ(User, "PC12\\s");
  EXPECT_EQ(Password, "spw");
  // The session pair was used, but only the stored user name is in the row.
  EXPECT_EQ(Value(QStringLiteral("SELECT user_name FROM network_entries WHERE id=%1").arg(PC12->GetID())), "admin");
  PC12->ClearCredentials();

  // With every pair cleared, neither a machine, an OU nor the root finds any.
  for (TAbstractNetEntry* Target : {static_cast<TAbstractNetEntry*>(PC11), Sales, Root})
    EXPECT_FALSE(FindAlternateCredentials(Target, User, Password)) << Target->GetName().toStdString();
}

// A requester that answers as scripted, one answer per asked client.
class TScriptedRequester : public TInterface, public ICredentialsRequester {
 public:
  // Every call records the name it was asked about and answers admin/pw with Save set.
  TINTERFACE_IMPLEMENTS(ICredentialsRequester)
  bool AskCredentials(const QString& EntryName, QString& UserName, bool& Save, QString& Password) override {
    Asked.append(EntryName);
    UserName = "admin";
    Password = "pw";
    Save = true;
    return true;
  }
  QStringList Asked;
};

TEST_F(InventoryTest, AskedCredentialsAreQualifiedAndSavedByACommand) {
  Load();
  BuildTree();
  QString Qualified, User, Password;
  // A null source, or one that returns false, gives no requester, so the ask fails.
  SetCredentialsRequesterSource(nullptr);
  EXPECT_FALSE(AskAlternateCredentials(Corp, Qualified, User, Password));
  SetCredentialsRequesterSource([](ComPtr<ICredentialsRequester>&) { return false; });
  EXPECT_FALSE(AskAlternateCredentials(Corp, Qualified, User, Password));

  TScriptedRequester Requester;
  SetCredentialsRequesterSource([&](ComPtr<ICredentialsRequester>& Out) {
    Out = &Requester;
    return true;
  });
  ASSERT_TRUE(AskAlternateCredentials(Corp, Qualified, User, Password));
  // The source is reset so that later tests do not reach the local requester.
  SetCredentialsRequesterSource(nullptr);
  // The requester is asked once, with CORP's DNS name.
  EXPECT_EQ(Requester.Asked, QStringList{"corp.test"});
  EXPECT_EQ(Qualified, "admin@corp.test");
  EXPECT_EQ(User, "admin");
  EXPECT_EQ(Password, "pw");

  // The save runs as "Change Credentials", which finds the entry by its id.
  TSetCredentialsCommand Save(Corp->GetID(), "admin", "pw");
  // This is the command the bus test waits for after a client asks for a save.
  EXPECT_EQ(Save.Name, "Change Credentials");
  Save.Execute();
  EXPECT_TRUE(Save.GetResult()->IsSuccess());
  // The stored password is the scrambled form under the default key.
  EXPECT_EQ(Rows(QStringLiteral("SELECT user_name, password FROM network_entries WHERE id=%1").arg(Corp->GetID())),
            (std::vector<std::vector<std::string>>{{"admin", ScrambleNetEntryPassword("pw", NetEntryPasswordKeyDefault).toStdString()}}));
}

TEST_F(InventoryTest, ACredentialsCommandWhoseEntryIsGoneDoesNothing) {
  Load();
  BuildTree();
  const int PC11ID = PC11->GetID();
  // The command holds only the id, so it can outlive the entry.
  TSetCredentialsCommand Late(PC11ID, "admin", "pw");
  Manager->DeleteEntry(Workgroup->FindLink(lvMachineTree));  // frees PC11
  ASSERT_EQ(Manager->FindEntryByID(PC11ID), nullptr);
  // Deleting the last link frees PC11 at this tick, before the command runs.
  Tick();  // the entry is freed
  Late.Execute();
  EXPECT_TRUE(Late.GetResult()->IsSuccess());
  // The command still reports success but writes no user name anywhere.
  EXPECT_EQ(Value("SELECT COUNT(*) FROM network_entries WHERE user_name IS NOT NULL"), "0");
}

}  // namespace

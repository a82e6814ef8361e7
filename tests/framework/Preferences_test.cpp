// Preference parameters, groups, the preferences manager and the group
// transfer, run in-process over a control-server-like application object.
#include <gtest/gtest.h>

#include <QStringList>

#include <filesystem>
#include <memory>

#include "CryptUtils_Unit.h"
#include "TBaseApplication_Unit.h"
#include "TEncryptedPrefParameter_Unit.h"
#include "TOleSerializationStream_Unit.h"
#include "TPrefGroupAppLogConfiguration_Unit.h"
#include "TPrefGroupBalloonNotifications_Unit.h"
#include "TPrefGroupEnumerationType_Unit.h"
#include "TPrefGroupMACRetrievingMethods_Unit.h"
#include "TPrefGroupMailboxConfiguration_Unit.h"
#include "TPrefGroupsOLESerializer_Unit.h"
#include "TPreferencesManager_Unit.h"
#include "TXMLAppRegistryManager_Unit.h"
#include "PayloadBytes.h"
#include "TestFolders.h"

namespace fs = std::filesystem;

namespace {

using test::Int32;
using test::WideString;

// Decodes what() as UTF-8 so it compares with the QString messages the tests expect.
QString Message(const std::exception& e) { return QString::fromUtf8(e.what()); }

// Runs f and returns the message of any std::exception it throws. If nothing is thrown, it returns
// "(nothing raised)", so a missing throw shows up as a readable mismatch. Exceptions not derived
// from std::exception propagate.
template <typename F>
QString RaisedMessage(F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return Message(e);
  }
  return QStringLiteral("(nothing raised)");
}

// Reads the stream's whole contents through SaveToVariant, so tests can compare the bytes with the
// PayloadBytes helpers.
QByteArray Bytes(const TOleSerializationStream& stream) {
  QVariant value;
  stream.SaveToVariant(value);
  return value.toByteArray();
}

class TRecordingLog : public TBaseLogManager {
 public:
  // Formats each entry as "kind|parent|operation|message". For example, Kind 1 with ParentID -1
  // gives "1|-1|Load Preferences|...". It returns the entry count as the new entry's id.
  int Log(const QString& Operation, const QString& Message, TCmdResultCode Kind, int ParentID) override {
    Entries.append(QStringLiteral("%1|%2|%3|%4").arg(static_cast<int>(Kind)).arg(ParentID).arg(Operation, Message));
    return static_cast<int>(Entries.size());
  }
  // Static so that entries survive FreeApplication and can be checked afterwards. SetUp clears it
  // before each fixture test.
  static inline QStringList Entries;
};

class TTestApplication : public TBaseApplication {
 protected:
  // Keeps the registry in ServerAppRegistry.xml inside CommonDataFolder, which under the scoped
  // machine root is the file SettingsFile points at.
  std::unique_ptr<TAbstractAppRegistryManager> CreateRegistryManager() override {
    return std::make_unique<TXMLAppRegistryManager>(Settings.get(),
                                                    CommonDataFolder + QStringLiteral("\\ServerAppRegistry.xml"));
  }
};

class TRecordingListener : public IPreferencesListener {
 public:
  void PreferencesChanged(TBasePreferenceGroup* Group) override { Heard.append(Group->GetName()); }
  QStringList Heard;
};

// Has a virtual destructor, so it is polymorphic, yet does not derive from IPreferencesListener.
// It is used to hit AddListener's refusal.
class TNotAListener {
 public:
  virtual ~TNotAListener() = default;
};

// A group of another layout version, to drive upgrades and the client's
// float parameters.
class TVersionedGroup : public TBasePreferenceGroup {
 public:
  // The defaults are LastCheck 1.5 and Flag false. A failed upgrade must leave these values in
  // place.
  TVersionedGroup() {
    AddFloatParameter(QStringLiteral("LastCheck"), 1.5);
    AddBooleanParameter(QStringLiteral("Flag"), false);
  }
  QString GetName() const override { return QStringLiteral("Versioned"); }
  // A stored version lower than 2 sends the group through UpgradeSettings before its values are
  // read.
  std::int32_t GetVersion() const override { return 2; }
  // Version 1 kept the time as text.
  bool UpgradeSettings(TAppRegistryKey* Key, std::int32_t StoredVersion) override {
    // Records which version the manager passed in. A stored key with no Version value is expected
    // to arrive as 1.
    UpgradedFrom = StoredVersion;
    QString text;
    // Rewrites LastCheck as a float only when it can be read as a string. For example, the text
    // "2.5" becomes 2.5.
    if (Key->ReadString(QStringLiteral("LastCheck"), text) == rrrRead) Key->WriteFloat(QStringLiteral("LastCheck"), text.toDouble());
    // Tests flip UpgradeSucceeds to make the manager take its failure path.
    return UpgradeSucceeds;
  }
  // These are static and persist across tests, so each test that uses the group sets
  // UpgradeSucceeds before Start.
  static inline bool UpgradeSucceeds = true;
  static inline int UpgradedFrom = 0;
};

class TManagerWithOwnGroup : public TPreferencesManager {
 public:
  // Appends the extra group after the base groups, so it is created, and saved, last.
  void CreateGroups(std::vector<std::unique_ptr<TBasePreferenceGroup>>& List) override {
    TPreferencesManager::CreateGroups(List);
    List.push_back(std::make_unique<TVersionedGroup>());
  }
};

class PreferencesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TRecordingLog::Entries.clear();
    // Clears any class registered by an earlier test, so Start builds the standard manager with
    // its twelve groups unless the test registers its own.
    SetPreferencesManagerClass(nullptr);
  }
  void TearDown() override { Stop(); }

  // The log class must be registered before the application is created so its log goes to
  // TRecordingLog. The application is initialized before the manager, and the manager loads the
  // stored groups as it is created; the upgrade test's log entry appears during Start.
  void Start() {
    RegisterLogManagerClass<TRecordingLog>();
    CreateApplication<TTestApplication>()->Initialize();
    prefs = TPreferencesManager::CreateInstance();
  }
  void Stop() {
    // Tears down in reverse order of Start: the manager goes before the application it reads
    // through.
    TPreferencesManager::DestroyInstance();
    FreeApplication();
    prefs = nullptr;
  }
  // A fresh manager rereads the file, which shows what was really persisted rather than what is
  // held in memory.
  void Restart() {
    Stop();
    Start();
  }

  fs::path SettingsFile() const { return machine / "drives/C/ProgramData/Quorlin/Dusklane/v5/ServerAppRegistry.xml"; }

  // The settings file as a tree, or a tree written to it.
  std::unique_ptr<TApplicationRegistry> ReadSettings() const {
    // Loads the file into a separate tree through its own XML manager, so assertions see the disk
    // contents and not the running manager's state.
    auto tree = std::make_unique<TApplicationRegistry>();
    TXMLAppRegistryManager(tree.get(), QString::fromStdString(SettingsFile().string())).Load();
    return tree;
  }
  void WriteSettings(const std::function<void(TApplicationRegistry&)>& fill) const {
    fs::create_directories(SettingsFile().parent_path());
    TApplicationRegistry tree;
    fill(tree);
    // Save returns 0 on success. The ASSERT only returns from this helper, so the calling test
    // continues.
    ASSERT_EQ(TXMLAppRegistryManager(&tree, QString::fromStdString(SettingsFile().string())).Save(), 0u);
  }

  test::ScopedMachineRoot machine;
  TPreferencesManager* prefs = nullptr;
};

}  // namespace

// --- scramble and hex codes ---------------------------------------------

TEST(CryptUtilsTest, StoredPasswordsAreTheScrambledTextAsHexCodes) {
  const struct {
    QString key, plain, stored;
  } cases[] = {
      {MailboxPasswordKeyDefault, QStringLiteral("secret"), QStringLiteral("00491D3476F6FF5B64F80F80")},
      {MailboxPasswordKeyDefault, QStringLiteral("Admin!2023"), QStringLiteral("0090664BB6029E2CC1A762A1D9340E76DA9338E8")},
      {QStringLiteral("{00000000-0000-0000-0000-000000000000}"), QStringLiteral("secret"),
       QStringLiteral("00E3005C00280000000B201D")},
  };
  for (const auto& c : cases) {
    // The empty third argument is the default value. The key is what scrambles the text.
    TEncryptedPrefParameter parameter(QStringLiteral("AuthPassword"), c.key, QString());
    parameter.SetAsString(c.plain);
    QVariant stored;
    // GetValue yields the stored form, which is the hex codes and not the plain text.
    parameter.GetValue(stored);
    EXPECT_EQ(stored.toString(), c.stored) << c.plain.toStdString();

    // Back from the stored form, including a scrambled U+0000 on the way.
    TEncryptedPrefParameter reader(QStringLiteral("AuthPassword"), c.key, QString());
    // SetValue takes the stored form, and GetCurrent then holds the unscrambled plain text.
    reader.SetValue(c.stored);
    EXPECT_EQ(reader.GetCurrent().AsString(), c.plain);
  }
}

TEST(CryptUtilsTest, HexCodesThatAreNotHexGiveTheEmptyText) {
  // Any group of characters that is not hex makes the whole result empty, even after valid groups.
  EXPECT_EQ(HexCodesToStr(QStringLiteral("ZZZZ")), QString());
  EXPECT_EQ(HexCodesToStr(QStringLiteral("00410042ZZZZ")), QString());
  // Each four hex digits give one UTF-16 unit. In "0041004", "0041" becomes 'A' and the three
  // leftover digits are dropped. Lowercase digits are accepted too.
  EXPECT_EQ(HexCodesToStr(QStringLiteral("0041004")), QStringLiteral("A"));  // a short tail is ignored
  EXPECT_EQ(HexCodesToStr(QStringLiteral("20ac")), QString(QChar(0x20AC)));

  TEncryptedPrefParameter parameter(QStringLiteral("AuthPassword"), MailboxPasswordKeyDefault, QString());
  // Unreadable or empty stored text reads back as empty, and an empty current value is stored back
  // as empty.
  parameter.SetValue(QStringLiteral("ZZZZ"));
  EXPECT_EQ(parameter.GetCurrent().AsString(), QString());
  parameter.SetValue(QString());
  EXPECT_EQ(parameter.GetCurrent().AsString(), QString());
  QVariant stored;
  parameter.GetValue(stored);
  EXPECT_EQ(stored.toString(), QString());
}

TEST(CryptUtilsTest, ScrambleIsSymmetricAndLeavesEmptyTextOrKeyAlone) {
  const QString text = QStringLiteral("p\u00E4ss w\u20ACrd");
  const QString scrambled = ScrambleStringCopy(text, MailboxPasswordKeyDefault);
  EXPECT_NE(scrambled, text);
  // Scrambling twice with the same key returns the original text. An empty key or empty text
  // passes through unchanged.
  EXPECT_EQ(ScrambleStringCopy(scrambled, MailboxPasswordKeyDefault), text);
  EXPECT_EQ(ScrambleStringCopy(text, QString()), text);
  EXPECT_EQ(ScrambleStringCopy(QString(), MailboxPasswordKeyDefault), QString());
  // Outside the ANSI code page a character does not survive.
  EXPECT_EQ(ScrambleStringCopy(ScrambleStringCopy(QStringLiteral("\u4E2Dx"), QStringLiteral("k")), QStringLiteral("k")),
            QStringLiteral("?x"));
}

// --- parameters and groups ----------------------------------------------

TEST(PrefParameterTest, ModifiedMeansDifferentFromTheSavedValue) {
  TPrefParameter port(QStringLiteral("Port"), 25, pvtInteger);
  // IsModified compares the current value with the last saved one. Setting back the saved 25 does
  // not count as a change, and MarkSaved makes the current value the new baseline.
  EXPECT_FALSE(port.IsModified());
  port.SetAsInteger(25);
  EXPECT_FALSE(port.IsModified());
  port.SetAsInteger(587);
  EXPECT_TRUE(port.IsModified());
  port.MarkSaved();
  EXPECT_FALSE(port.IsModified());
  EXPECT_EQ(port.GetDefault().AsInteger(), 25);

  TPrefParameter name(QStringLiteral("Name"), QString(), pvtString);
  name.SetAsString(QStringLiteral("a"));
  name.MarkSaved();
  // String comparison is case-sensitive, so changing "a" to "A" counts as a modification.
  name.SetAsString(QStringLiteral("A"));
  EXPECT_TRUE(name.IsModified());
}

TEST(PrefParameterTest, AValueOfTheWrongKindIsRefusedAndChangesNothing) {
  TPrefParameter port(QStringLiteral("Port"), 25, pvtInteger);
  // A setter or getter of the wrong kind throws. The value stays 25 and the parameter stays
  // unmodified.
  EXPECT_EQ(RaisedMessage([&] { port.SetAsString(QStringLiteral("587")); }),
            QStringLiteral("The requested paramater is invalid."));
  EXPECT_EQ(RaisedMessage([&] { (void)port.GetCurrent().AsBoolean(); }),
            QStringLiteral("The requested paramater is invalid."));
  EXPECT_EQ(port.GetCurrent().AsInteger(), 25);
  EXPECT_FALSE(port.IsModified());
}

TEST(PreferenceGroupTest, ParametersAreFoundWithoutRegardToCase) {
  TPrefGroupMailboxConfiguration group;
  // Lookup ignores case and returns the parameter under its declared name. An unknown name throws.
  EXPECT_EQ(group.GetParameter(QStringLiteral("pORT"))->GetName(), QStringLiteral("Port"));
  EXPECT_EQ(RaisedMessage([&] { group.GetParameter(QStringLiteral("Nope")); }),
            QStringLiteral("The 'Nope' paramater was not found."));
}

TEST(PreferenceGroupTest, ListenersHearAtOnceOnlyWhenAsked) {
  TPrefGroupBalloonNotifications group;
  TRecordingListener now, later;
  // True notifies the new listener at once; false waits for the next NotifyListeners.
  group.AddListener(&now, true);
  group.AddListener(&later, false);
  EXPECT_EQ(now.Heard, QStringList{QStringLiteral("Balloon Notifications")});
  EXPECT_TRUE(later.Heard.isEmpty());
  group.NotifyListeners();
  EXPECT_EQ(now.Heard.size(), 2);
  EXPECT_EQ(later.Heard.size(), 1);
  // A removed listener hears nothing more, while the others still do.
  group.RemoveListener(&now);
  group.NotifyListeners();
  EXPECT_EQ(now.Heard.size(), 2);
  EXPECT_EQ(later.Heard.size(), 2);

  TNotAListener stranger;
  EXPECT_EQ(RaisedMessage([&] { group.AddListener(&stranger, false); }),
            QStringLiteral("Object does not support IPreferencesListener interface"));
}

TEST(PreferenceGroupTest, TheEnabledHandlerRunsOnChangesOnly) {
  TPrefGroupBalloonNotifications group;
  int calls = 0;
  // The handler receives the group itself as sender.
  group.OnEnabledChanged = [&](TBasePreferenceGroup* sender) {
    EXPECT_EQ(sender, &group);
    ++calls;
  };
  // The group starts enabled, so setting true calls nothing. The handler runs on the first change
  // to false only, giving one call in all.
  group.SetEnabled(true);
  EXPECT_EQ(calls, 0);
  group.SetEnabled(false);
  group.SetEnabled(false);
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(group.GetEnabled());
}

// --- the manager ---------------------------------------------------------

TEST_F(PreferencesTest, AFreshMachineHasEveryGroupAtItsDefaultsAndWritesNothing) {
  Start();
  QStringList names;
  // GetGroups returns the groups in creation order, which is also the order of the probe's show
  // output.
  for (const TBasePreferenceGroup* group : prefs->GetGroups()) names.append(group->GetName());
  EXPECT_EQ(names, (QStringList{"Enumeration Type", "Remote Connection", "Hyper Threading", "MAC Retrieving Methods",
                                "WOL Configuration", "WOL Power Peaks", "Mailbox Configuration", "Email Notifications",
                                "Balloon Notifications", "Task Execution Confirmations", "Application Database",
                                "Application Log Configuration"}));
  EXPECT_EQ(prefs->GetIntegerPreference("Enumeration Type", "EnumType"), 2);
  EXPECT_EQ(prefs->GetStringPreference("Application Database", "DataDBPath"),
            QStringLiteral("C:\\ProgramData\\Quorlin\\Dusklane\\v5\\Data\\Default"));

  TRecordingListener listener;
  prefs->AddListener(QStringLiteral("Hyper Threading"), &listener, false);
  // Loading with no stored file notifies no listener, writes no file and logs nothing.
  prefs->LoadGroups(prefs->GetGroups());
  EXPECT_TRUE(listener.Heard.isEmpty());
  prefs->RemoveListener(QStringLiteral("Hyper Threading"), &listener);
  EXPECT_FALSE(fs::exists(SettingsFile()));
  EXPECT_TRUE(TRecordingLog::Entries.isEmpty());
}

TEST_F(PreferencesTest, AJoinedComputerEnumeratesActiveDirectoryOnly) {
  // A Domain in machine.ini makes the default EnumType 0 instead of 2. A stored value still wins
  // after a restart.
  test::WriteFile(machine / "machine.ini", "[Machine]\nName=PC1\nDomain=CORP\n");
  Start();
  EXPECT_EQ(prefs->GetIntegerPreference("Enumeration Type", "EnumType"), 0);
  // A stored value overrides the default.
  prefs->GetParameter("Enumeration Type", "EnumType")->SetAsInteger(1);
  prefs->SaveGroup(prefs->GetGroup("Enumeration Type"));
  Restart();
  EXPECT_EQ(prefs->GetIntegerPreference("Enumeration Type", "EnumType"), 1);
}

TEST_F(PreferencesTest, SavingWritesTheVersionAndTheChangedParameterOnly) {
  Start();
  TRecordingListener listener;
  prefs->AddListener(QStringLiteral("Mailbox Configuration"), &listener, false);
  prefs->GetParameter("Mailbox Configuration", "Port")->SetAsInteger(587);
  // SaveGroups notifies only the groups it actually wrote.
  prefs->SaveGroups(prefs->GetGroups());
  EXPECT_EQ(listener.Heard, QStringList{QStringLiteral("Mailbox Configuration")});

  auto tree = ReadSettings();
  const TAppRegistryKey* preferences = tree->FindKey(QStringLiteral("Preferences"));
  ASSERT_NE(preferences, nullptr);
  // Only the changed group gets a key, holding just two values: Version 1 and Port 587.
  ASSERT_EQ(tree->GetSubKeys(preferences).size(), 1);
  const TAppRegistryKey* mailbox = tree->FindKey(QStringLiteral("Preferences\\Mailbox Configuration"));
  ASSERT_NE(mailbox, nullptr);
  ASSERT_EQ(mailbox->GetValueCount(), 2);
  std::int32_t version = 0, port = 0;
  EXPECT_EQ(mailbox->ReadInteger(QStringLiteral("Version"), version), rrrRead);
  EXPECT_EQ(version, 1);
  EXPECT_EQ(mailbox->ReadInteger(QStringLiteral("Port"), port), rrrRead);
  EXPECT_EQ(port, 587);

  // Nothing changed: nothing written, nobody told.
  const std::string before = test::ReadFile(SettingsFile());
  // With nothing modified, a second save leaves the file bytes unchanged and notifies no one.
  prefs->SaveGroups(prefs->GetGroups());
  EXPECT_EQ(listener.Heard.size(), 1);
  EXPECT_EQ(test::ReadFile(SettingsFile()), before);
  prefs->RemoveListener(QStringLiteral("Mailbox Configuration"), &listener);

  // A later load tells the listeners of stored groups only.
  Restart();
  TRecordingListener second;
  for (TBasePreferenceGroup* group : prefs->GetGroups()) group->AddListener(&second, false);
  // Loading notifies only groups that have a stored key. The loaded values become the saved
  // baseline, so the group reads as unmodified.
  prefs->LoadGroups(prefs->GetGroups());
  EXPECT_EQ(second.Heard, QStringList{QStringLiteral("Mailbox Configuration")});
  EXPECT_EQ(prefs->GetIntegerPreference("Mailbox Configuration", "Port"), 587);
  EXPECT_FALSE(prefs->GetGroup("Mailbox Configuration")->IsModified());
  for (TBasePreferenceGroup* group : prefs->GetGroups()) group->RemoveListener(&second);
}

TEST_F(PreferencesTest, SaveWritesEveryChangedGroupInCreationOrder) {
  Start();
  TRecordingListener listener;
  for (TBasePreferenceGroup* group : prefs->GetGroups()) group->AddListener(&listener, false);
  prefs->GetParameter("WOL Power Peaks", "PeakDelay")->SetAsInteger(250);
  prefs->GetParameter("Remote Connection", "PingTimeout")->SetAsInteger(900);
  // Save writes and notifies in group creation order, not in change order. PeakDelay was changed
  // first, yet Remote Connection is heard first.
  prefs->Save();
  EXPECT_EQ(listener.Heard, (QStringList{"Remote Connection", "WOL Power Peaks"}));
  for (TBasePreferenceGroup* group : prefs->GetGroups()) group->RemoveListener(&listener);

  Restart();
  EXPECT_EQ(prefs->GetIntegerPreference("Remote Connection", "PingTimeout"), 900);
  EXPECT_EQ(prefs->GetIntegerPreference("WOL Power Peaks", "PeakDelay"), 250);
}

TEST_F(PreferencesTest, AStoredValueOfAnotherKindIsIgnored) {
  WriteSettings([](TApplicationRegistry& tree) {
    // Port stored as a String does not match its Integer kind and is skipped, keeping the default
    // of 25. EmailFormat stored as Integer is taken.
    tree.WriteString(QStringLiteral("Preferences\\Mailbox Configuration"), QStringLiteral("Port"), QStringLiteral("587"));
    tree.WriteInteger(QStringLiteral("Preferences\\Mailbox Configuration"), QStringLiteral("EmailFormat"), 1);
  });
  Start();
  EXPECT_EQ(prefs->GetIntegerPreference("Mailbox Configuration", "Port"), 25);
  EXPECT_EQ(prefs->GetIntegerPreference("Mailbox Configuration", "EmailFormat"), 1);
  // Group lookup, unlike parameter lookup, is case-sensitive.
  EXPECT_EQ(RaisedMessage([&] { prefs->GetGroup(QStringLiteral("mailbox configuration")); }),
            QStringLiteral("'mailbox configuration' preferences group was not found."));
}

TEST_F(PreferencesTest, ThePasswordIsStoredScrambledWithTheConfiguredKey) {
  WriteSettings([](TApplicationRegistry& tree) {
    tree.WriteString(QStringLiteral("Security"), QStringLiteral("MailboxPasswordKey"),
                     QStringLiteral("{00000000-0000-0000-0000-000000000000}"));
  });
  Start();
  // SetStringPreference saves at once; the file is read right after without calling Save.
  prefs->SetStringPreference("Mailbox Configuration", "AuthPassword", QStringLiteral("secret"));
  QString stored;
  EXPECT_EQ(ReadSettings()->ReadString(QStringLiteral("Preferences\\Mailbox Configuration"),
                                       QStringLiteral("AuthPassword"), stored),
            rrrRead);
  EXPECT_EQ(stored, QStringLiteral("00E3005C00280000000B201D"));
  Restart();
  EXPECT_EQ(prefs->GetStringPreference("Mailbox Configuration", "AuthPassword"), QStringLiteral("secret"));
  // The key is read, never written.
  QString key;
  // Checks that the key is still only the seeded value after saving and restarting.
  ReadSettings()->ReadString(QStringLiteral("Security"), QStringLiteral("MailboxPasswordKey"), key);
  EXPECT_EQ(key, QStringLiteral("{00000000-0000-0000-0000-000000000000}"));
}

TEST_F(PreferencesTest, AProgramsOwnManagerAddsGroupsWithFloatsAndUpgrades) {
  // SetUp clears this registration again before the next test.
  RegisterPreferencesManagerClass<TManagerWithOwnGroup>();
  TVersionedGroup::UpgradeSucceeds = true;
  WriteSettings([](TApplicationRegistry& tree) {
    tree.WriteBoolean(QStringLiteral("Preferences\\Versioned"), QStringLiteral("Flag"), true);
    tree.WriteString(QStringLiteral("Preferences\\Versioned"), QStringLiteral("LastCheck"), QStringLiteral("2.5"));
  });
  // The stored key has no Version, so the group is upgraded from 1, its values are read, and it is
  // saved straight away. The file then holds LastCheck as a float.
  Start();
  // No stored version counts as 1: upgraded in place, read, and saved at once.
  EXPECT_EQ(TVersionedGroup::UpgradedFrom, 1);
  EXPECT_TRUE(prefs->GetBooleanPreference("Versioned", "Flag"));
  EXPECT_DOUBLE_EQ(prefs->GetFloatPreference("Versioned", "LastCheck"), 2.5);
  double stored = 0;
  ASSERT_NE(ReadSettings()->FindKey(QStringLiteral("Preferences\\Versioned")), nullptr);
  EXPECT_EQ(ReadSettings()->FindKey(QStringLiteral("Preferences\\Versioned"))->ReadFloat(QStringLiteral("LastCheck"), stored), rrrRead);
  EXPECT_DOUBLE_EQ(stored, 2.5);

  // Each Set*Preference call saves immediately, so the restart reads back 46000.25 and false.
  prefs->SetFloatPreference("Versioned", "LastCheck", 46000.25);
  prefs->SetBooleanPreference("Versioned", "Flag", false);
  Restart();
  EXPECT_DOUBLE_EQ(prefs->GetFloatPreference("Versioned", "LastCheck"), 46000.25);
  EXPECT_FALSE(prefs->GetBooleanPreference("Versioned", "Flag"));
  EXPECT_TRUE(TRecordingLog::Entries.isEmpty());
}

TEST_F(PreferencesTest, AFailedUpgradeKeepsTheDefaultsAndWarns) {
  RegisterPreferencesManagerClass<TManagerWithOwnGroup>();
  // The stored Version of 1 is below the group's 2, which forces the upgrade, and the upgrade is
  // set to fail.
  TVersionedGroup::UpgradeSucceeds = false;
  WriteSettings([](TApplicationRegistry& tree) {
    tree.WriteInteger(QStringLiteral("Preferences\\Versioned"), QStringLiteral("Version"), 1);
    tree.WriteBoolean(QStringLiteral("Preferences\\Versioned"), QStringLiteral("Flag"), true);
  });
  Start();
  // The upgrade failed, so Flag keeps its default of false despite the stored true. A single Kind
  // 1 entry is logged instead of an exception.
  EXPECT_FALSE(prefs->GetBooleanPreference("Versioned", "Flag"));
  EXPECT_EQ(TRecordingLog::Entries,
            QStringList{QStringLiteral("1|-1|Load Preferences|An error occurred while loading the application "
                                       "preferences. The 'Versioned' preference group could not be upgraded. The "
                                       "corresponding settings have been reset to their defaults.")});
}

TEST_F(PreferencesTest, AFailedSaveIsLoggedNotRaised) {
  Start();
  // A folder already sits at the file's path, so the save fails. The failure is logged as Kind 2
  // with an error code, and nothing is thrown.
  fs::create_directories(SettingsFile());  // the file cannot replace a folder
  prefs->SetStringPreference("Mailbox Configuration", "MailServer", QStringLiteral("smtp.x.test"));
  ASSERT_EQ(TRecordingLog::Entries.size(), 1);
  EXPECT_TRUE(TRecordingLog::Entries[0].startsWith(
      QStringLiteral("2|-1|Save Preferences|An error occurred while saving the application preferences. ")));
  EXPECT_TRUE(TRecordingLog::Entries[0].contains(QStringLiteral("Error Code: 0x")));
}

// --- transfer ------------------------------------------------------------

TEST_F(PreferencesTest, AGroupCrossesAsNameCountAndTypedValues) {
  Start();
  TOleSerializationStream stream;
  TPrefGroupsOLESerializer::SerializeGroups({prefs->GetGroup("WOL Power Peaks")}, stream);
  // Each WideString takes 4 bytes plus 2 per character. That gives 34 + 4 + 22 + 4 + 34 + 4 = 102
  // bytes.
  const QByteArray expected = WideString("WOL Power Peaks") + Int32(2) + WideString("PeakDelay") + Int32(0) +
                              WideString("MachinesInGroup") + Int32(10);
  EXPECT_EQ(expected.size(), 102);
  EXPECT_EQ(Bytes(stream), expected);

  // The password crosses in plain text.
  prefs->GetParameter("Mailbox Configuration", "AuthPassword")->SetAsString(QStringLiteral("secret"));
  // Clear empties the stream, so the second payload is compared on its own.
  stream.Clear();
  TPrefGroupsOLESerializer::SerializeGroups({prefs->GetGroup("Mailbox Configuration")}, stream);
  EXPECT_TRUE(Bytes(stream).contains(WideString("AuthPassword") + WideString("secret")));
}

TEST_F(PreferencesTest, APayloadOfTwoGroupsBecomesCurrentValuesUnsaved) {
  Start();
  prefs->GetParameter("Balloon Notifications", "ShowOnManualStart")->SetAsBoolean(true);
  prefs->GetParameter("Mailbox Configuration", "AuthPassword")->SetAsString(QStringLiteral("secret"));
  prefs->GetParameter("Mailbox Configuration", "MailServer")->SetAsString(QStringLiteral("smtp.x.test"));
  TOleSerializationStream stream;
  TPrefGroupsOLESerializer::SerializeGroups(
      {prefs->GetGroup("Balloon Notifications"), prefs->GetGroup("Mailbox Configuration")}, stream);
  // The restart discards the unsaved values. Only the serialized stream still carries them.
  Restart();

  stream.SetPosition(0);
  TPreferenceGroupList groups;
  // Deserializing applies the values to the live manager's groups and lists them in payload order.
  // They are marked modified and nothing is written until SaveGroups.
  TPrefGroupsOLESerializer::DeserializeGroups(stream, groups);
  ASSERT_EQ(groups.size(), 2);
  EXPECT_EQ(groups[0]->GetName(), QStringLiteral("Balloon Notifications"));
  EXPECT_EQ(groups[1]->GetName(), QStringLiteral("Mailbox Configuration"));
  EXPECT_TRUE(prefs->GetBooleanPreference("Balloon Notifications", "ShowOnManualStart"));
  EXPECT_EQ(prefs->GetStringPreference("Mailbox Configuration", "AuthPassword"), QStringLiteral("secret"));
  EXPECT_TRUE(groups[1]->IsModified());
  EXPECT_FALSE(fs::exists(SettingsFile()));

  prefs->SaveGroups(groups);
  QString stored;
  ReadSettings()->ReadString(QStringLiteral("Preferences\\Mailbox Configuration"), QStringLiteral("AuthPassword"), stored);
  // Saving the imported password stores the scrambled hex made with the default key.
  EXPECT_EQ(stored, QStringLiteral("00491D3476F6FF5B64F80F80"));
}

TEST_F(PreferencesTest, AFailedPayloadChangesNothing) {
  Start();
  const QByteArray good = WideString("Balloon Notifications") + Int32(1) + WideString("ShowOnManualStart") + '\x01';
  // PingTimeout's value is missing entirely; the case below adds only 2 of its 4 bytes.
  const QByteArray goodThenMore = good + WideString("Remote Connection") + Int32(2) + WideString("PingTimeout");
  const struct {
    QByteArray payload;
    QString message;
  } cases[] = {
      {good + WideString("Balloon Notification") + Int32(0),
       QStringLiteral("'Balloon Notification' preferences group was not found.")},
      {good + WideString("Remote Connection") + Int32(1) + WideString("Timeout") + Int32(5),
       QStringLiteral("The 'Timeout' paramater was not found.")},
      {goodThenMore + QByteArray("\x01\x00", 2), QStringLiteral("Stream read error")},
      {good.left(good.size() - 1), QStringLiteral("Stream read error")},
  };
  for (const auto& c : cases) {
    TOleSerializationStream stream;
    stream.LoadFromVariant(c.payload);
    TPreferenceGroupList groups;
    EXPECT_EQ(RaisedMessage([&] { TPrefGroupsOLESerializer::DeserializeGroups(stream, groups); }), c.message);
    // Every case fails after the valid Balloon group. No group is returned, that group's value
    // stays false, and no group is left modified.
    EXPECT_TRUE(groups.isEmpty());
    EXPECT_FALSE(prefs->GetBooleanPreference("Balloon Notifications", "ShowOnManualStart"));
    for (const TBasePreferenceGroup* group : prefs->GetGroups()) EXPECT_FALSE(group->IsModified()) << group->GetName().toStdString();
  }
}

// --- shortcuts -----------------------------------------------------------

TEST_F(PreferencesTest, DomainFlagsCountOnlyWhenActiveDirectoryIsUsed) {
  Start();
  const struct {
    int type;
    bool flag, respected;
  } cases[] = {{0, true, true}, {2, true, true}, {1, true, false}, {0, false, false}, {2, false, false}};
  for (const auto& c : cases) {
    prefs->GetParameter("Enumeration Type", "EnumType")->SetAsInteger(c.type);
    prefs->GetParameter("Enumeration Type", "RespectDomainHierarchy")->SetAsBoolean(c.flag);
    prefs->GetParameter("Enumeration Type", "RespectDomainStructure")->SetAsBoolean(c.flag);
    EXPECT_EQ(GetEnumerationType(), c.type);
    EXPECT_EQ(IsDomainHierarchyRespected(), c.respected) << c.type << c.flag;
    EXPECT_EQ(IsDomainStructureRespected(), c.respected) << c.type << c.flag;
  }
}

TEST_F(PreferencesTest, BalloonFlagsAndMACMethods) {
  Start();
  // With the defaults, the flags are 2 for true and 3 for false. After the two changes below, they
  // become 3 and 1.
  EXPECT_EQ(GetBalloonNotificationFlags(true), 2);
  EXPECT_EQ(GetBalloonNotificationFlags(false), 3);
  prefs->GetParameter("Balloon Notifications", "ShowOnManualStart")->SetAsBoolean(true);
  prefs->GetParameter("Balloon Notifications", "ShowOnScheduledFinish")->SetAsBoolean(false);
  EXPECT_EQ(GetBalloonNotificationFlags(true), 3);
  EXPECT_EQ(GetBalloonNotificationFlags(false), 1);

  EXPECT_TRUE(IsAnyMACRetrievingMethodEnabled());
  for (const char* name : {"ScanViaARP", "ScanViaNetBIOS", "ScanViaWinAPI"})
    prefs->GetParameter("MAC Retrieving Methods", name)->SetAsBoolean(false);
  // The check stays true while any one of the four methods is on; only turning off ScanViaWMI as
  // well makes it false.
  EXPECT_TRUE(IsAnyMACRetrievingMethodEnabled());
  prefs->GetParameter("MAC Retrieving Methods", "ScanViaWMI")->SetAsBoolean(false);
  EXPECT_FALSE(IsAnyMACRetrievingMethodEnabled());

  // Indexes 1 and 4 of the option names shown for AutoRemoveEvents.
  EXPECT_EQ(QString::fromUtf16(AutoRemoveEventsNames[1]), QStringLiteral("Clear Log Events Older than a Week"));
  EXPECT_EQ(QString::fromUtf16(AutoRemoveEventsNames[4]), QStringLiteral("Clear Log"));
}

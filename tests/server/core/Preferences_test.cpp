// The preferences object: every group out, changed groups back in, nothing
// changed by a payload that fails.
#include <QFile>
#include <QProcess>

#include "OperationsTestSupport.h"
#include "TPrefGroupsOLESerializer_Unit.h"
#include "TSrvPreferencesManager_Unit.h"

using namespace operations_test;

namespace {

// Records each group's name in call order, so a test can compare Told with exactly the groups a
// SetValues call reported as changed, repeats included.
class TCountingListener : public IPreferencesListener {
 public:
  void PreferencesChanged(TBasePreferenceGroup* Group) override { Told.append(Group->GetName()); }
  QStringList Told;
};

class PreferencesObject : public OperationsTest {
 protected:
  void SetUp() override {
    OperationsTest::SetUp();
    ASSERT_EQ(Server->GetPreferencesManager(&Object), S_OK);
    // The stored values are the current ones.
    Prefs->SaveGroups(Prefs->GetGroups());
    // The listener is attached only after the save above, and each test clears Told before the
    // call it checks anyway.
    for (TBasePreferenceGroup* Group : Prefs->GetGroups()) Group->AddListener(&Listener, false);
  }
  void TearDown() override {
    // Each group is detached from the listener before the fixture holding it goes away, so no
    // group keeps a pointer to it past the test.
    for (TBasePreferenceGroup* Group : Prefs->GetGroups()) Group->RemoveListener(&Listener);
    Object.Reset();
    OperationsTest::TearDown();
  }

  // EXPECT rather than ASSERT, so a failed GetValues still returns an empty variant and the
  // calling test goes on.
  QVariant Values() {
    QVariant Data;
    EXPECT_EQ(Object->GetValues(&Data), S_OK);
    return Data;
  }
  // The payload of the named groups as they are now.
  QVariant Payload(const QStringList& Groups) {
    // Groups are listed in the order the names are given, and the serializer writes them in that
    // list order.
    TPreferenceGroupList List;
    for (const QString& Name : Groups) List.append(Prefs->GetGroup(Name));
    TOleSerializationStream Stream;
    TPrefGroupsOLESerializer::SerializeGroups(List, Stream);
    QVariant Data;
    Stream.SaveToVariant(Data);
    return Data;
  }
  // Walks Machine.path() recursively and returns the contents of the first ServerAppRegistry.xml
  // it meets; if none exists it records a failure and returns an empty string.
  std::string SettingsFile() {
    for (const auto& Item : std::filesystem::recursive_directory_iterator(Machine.path()))
      if (Item.path().filename() == "ServerAppRegistry.xml") return test::ReadFile(Item.path());
    ADD_FAILURE() << "no settings file in " << Machine.path();
    return {};
  }

  ComPtr<ISrvPreferencesManager> Object;
  TCountingListener Listener;
};

TEST_F(PreferencesObject, ValuesAreTheTransferPayloadOfAllGroups) {
  // A non-default, saved value, so a match below with the probe's export is not just two sets of
  // defaults agreeing.
  Prefs->GetParameter("Enumeration Type", "EnumType")->SetAsInteger(1);
  Prefs->SaveGroup(Prefs->GetGroup("Enumeration Type"));
  const QByteArray Ours = Values().toByteArray();
  const QString File = QString::fromStdString((Data.path() / "export.bin").string());
  QProcess Probe;
  Probe.start(QStringLiteral(FRAMEWORK_PROBE), {"prefs", "export", File});
  // 20000 ms limit for the probe process; its output is shown if it exits non-zero.
  ASSERT_TRUE(Probe.waitForFinished(20000));
  ASSERT_EQ(Probe.exitCode(), 0) << Probe.readAll().toStdString();
  QFile Exported(File);
  ASSERT_TRUE(Exported.open(QIODevice::ReadOnly));
  EXPECT_EQ(Ours, Exported.readAll());

  TOleSerializationStream Stream;
  Stream.LoadFromVariant(Values());
  TPreferenceGroupList Groups;
  TPrefGroupsOLESerializer::DeserializeGroups(Stream, Groups);
  // The payload holds all 12 groups, from "Enumeration Type" first to "Application Log
  // Configuration" last.
  ASSERT_EQ(Groups.size(), 12);
  EXPECT_EQ(Groups.first()->GetName(), "Enumeration Type");
  EXPECT_EQ(Groups.last()->GetName(), "Application Log Configuration");
}

TEST_F(PreferencesObject, TheUnchangedPayloadTellsNobody) {
  Listener.Told.clear();
  // Every group in the payload equals the current one, so no listener call is expected.
  ASSERT_EQ(Object->SetValues(Values()), S_OK);
  EXPECT_EQ(Listener.Told, QStringList());
}

TEST_F(PreferencesObject, OneGroupIsSavedAlone) {
  Prefs->GetParameter("Balloon Notifications", "ShowOnManualStart")->SetAsBoolean(true);
  Prefs->GetParameter("Enumeration Type", "EnumType")->SetAsInteger(2);
  // Captured while both values are changed, but only Balloon Notifications goes in, so EnumType's
  // 2 never reaches SetValues and it stays at 0 afterwards.
  const QVariant Data = Payload({"Balloon Notifications"});
  // Back to the stored values; only the payload carries the change.
  Prefs->GetParameter("Balloon Notifications", "ShowOnManualStart")->SetAsBoolean(false);
  Prefs->GetParameter("Enumeration Type", "EnumType")->SetAsInteger(0);
  Listener.Told.clear();
  ASSERT_EQ(Object->SetValues(Data), S_OK);
  EXPECT_EQ(Listener.Told, QStringList{"Balloon Notifications"});
  EXPECT_TRUE(Prefs->GetBooleanPreference("Balloon Notifications", "ShowOnManualStart"));
  EXPECT_EQ(Prefs->GetIntegerPreference("Enumeration Type", "EnumType"), 0);
}

TEST_F(PreferencesObject, AnUnknownNameChangesNothing) {
  Prefs->GetParameter("Balloon Notifications", "ShowOnManualStart")->SetAsBoolean(true);
  // Good carries ShowOnManualStart as true, while the live value is reset to false next; any
  // partial apply would show as true.
  const QByteArray Good = Payload({"Enumeration Type", "Balloon Notifications"}).toByteArray();
  Prefs->GetParameter("Balloon Notifications", "ShowOnManualStart")->SetAsBoolean(false);
  const std::string Before = SettingsFile();

  // A text as the stream writes it.
  auto Encoded = [](const QString& Text) {
    // Encodes a lone string exactly as the stream does, framing included, so the search in Replace
    // matches the name as it sits in the payload.
    TOleSerializationStream Stream;
    Stream.WriteWideString(Text);
    QVariant Data;
    Stream.SaveToVariant(Data);
    return Data.toByteArray();
  };
  auto Replace = [&](const QString& From, const QString& To) {
    QByteArray Bytes = Good;
    // QByteArray::replace changes every occurrence of the encoded From in the copy; Good itself is
    // untouched.
    return QVariant(Bytes.replace(Encoded(From), Encoded(To)));
  };
  const struct {
    QVariant data;
    const char* message;
  } cases[] = {
      {Replace("Balloon Notifications", "Balloon Notification"), "'Balloon Notification' preferences group was not found."},
      {Replace("ShowOnManualStart", "X"), "The 'X' paramater was not found."},
      {QVariant(Good.left(Good.size() - 3)), "Stream read error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    Listener.Told.clear();
    // SetValues must throw; reaching ADD_FAILURE means the bad payload was accepted.
    try {
      Object->SetValues(c.data);
      ADD_FAILURE() << "accepted";
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
    EXPECT_EQ(Listener.Told, QStringList());
    EXPECT_FALSE(Prefs->GetBooleanPreference("Balloon Notifications", "ShowOnManualStart"));
  }
  // The stored settings are byte-for-byte the same after all three rejected payloads.
  EXPECT_EQ(SettingsFile(), Before);
}

}  // namespace

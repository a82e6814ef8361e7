// Preference payloads as a client sends them to the control server, read
// against the server's own groups. A payload may be refused with an
// exception; a refused one changes no value.
#include <QStringList>

#include "FuzzPayload.h"
#include "TBaseApplication_Unit.h"
#include "TOleSerializationStream_Unit.h"
#include "TPrefGroupsOLESerializer_Unit.h"
#include "TPreferencesManager_Unit.h"
#include "TXMLAppRegistryManager_Unit.h"
#include "TestFolders.h"

namespace {

class TQuietLog : public TBaseLogManager {
 public:
  int Log(const QString&, const QString&, TCmdResultCode, int) override { return 0; }
};

class TFuzzApplication : public TBaseApplication {
 protected:
  std::unique_ptr<TAbstractAppRegistryManager> CreateRegistryManager() override {
    return std::make_unique<TXMLAppRegistryManager>(Settings.get(),
                                                    CommonDataFolder + QStringLiteral("\\ServerAppRegistry.xml"));
  }
};

// Every group's values as the payload that carries them.
QByteArray AllValues(TPreferencesManager& prefs) {
  TOleSerializationStream stream;
  TPrefGroupsOLESerializer::SerializeGroups(prefs.GetGroups(), stream);
  QVariant value;
  stream.SaveToVariant(value);
  return value.toByteArray();
}

TPreferencesManager& Preferences() {
  static TPreferencesManager* prefs = [] {
    // The machine root lives as long as the process.
    static test::ScopedMachineRoot machine;
    RegisterLogManagerClass<TQuietLog>();
    CreateApplication<TFuzzApplication>()->Initialize();
    return TPreferencesManager::CreateInstance();
  }();
  return *prefs;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TPreferencesManager& prefs = Preferences();
  const QByteArray before = AllValues(prefs);
  TOleSerializationStream stream;
  stream.LoadFromVariant(fuzz::Payload(data, size));
  TPreferenceGroupList groups;
  try {
    TPrefGroupsOLESerializer::DeserializeGroups(stream, groups);
  } catch (const std::exception&) {
    FUZZ_CHECK(groups.isEmpty());
    FUZZ_CHECK(AllValues(prefs) == before);
    return 0;
  }
  // What was accepted goes back to the values of before, so that every
  // input starts from the same state.
  TOleSerializationStream restore;
  restore.LoadFromVariant(QVariant(before));
  TPreferenceGroupList all;
  TPrefGroupsOLESerializer::DeserializeGroups(restore, all);
  FUZZ_CHECK(AllValues(prefs) == before);
  return 0;
}

/*
 * Owns the preference groups and moves them between memory and the settings tree under the
 * Preferences key. CreateInstance builds the singleton, from a registered factory if one is set,
 * then creates and loads the groups; GetInstance returns null before that and after
 * DestroyInstance. Loading applies stored values over defaults and upgrades older group versions.
 * Saving writes only modified parameters, flushes the storage and notifies each saved group's
 * listeners. Load and save failures are logged rather than raised, while lookups and typed reads
 * raise EPreferencesError.
 */
#include "TPreferencesManager_Unit.h"

#include <exception>

#include "StringUtils_Unit.h"
#include "TApplicationRegistry_Unit.h"
#include "TBaseApplication_Unit.h"
#include "com/ComErrors.h"
#include "TPrefGroupAppLogConfiguration_Unit.h"
#include "TPrefGroupApplicationDatabase_Unit.h"
#include "TPrefGroupBalloonNotifications_Unit.h"
#include "TPrefGroupEMailNotifications_Unit.h"
#include "TPrefGroupEnumerationType_Unit.h"
#include "TPrefGroupHyperThreading_Unit.h"
#include "TPrefGroupMACRetrievingMethods_Unit.h"
#include "TPrefGroupMailboxConfiguration_Unit.h"
#include "TPrefGroupRemoteConnection_Unit.h"
#include "TPrefGroupTaskExecutionConfirmations_Unit.h"
#include "TPrefGroupWOLConfiguration_Unit.h"
#include "TPrefGroupWOLPowerPeaks_Unit.h"
#include "TXMLAppRegistryManager_Unit.h"
#include "com/OleVariant.h"

const QString PreferencesKeyName = QStringLiteral("Preferences");

namespace {

// Factory set by SetPreferencesManagerClass; when null, the base manager is built.
TPreferencesManagerClass g_managerClass = nullptr;
std::unique_ptr<TPreferencesManager> g_instance;

const QString kLoadOperation = QStringLiteral("Load Preferences");
const QString kSaveOperation = QStringLiteral("Save Preferences");

// For example, the group "WOL Configuration" lives at Preferences\WOL Configuration.
QString GroupKeyPath(const TBasePreferenceGroup* Group) {
  return PreferencesKeyName + QLatin1Char('\\') + Group->GetName();
}

[[noreturn]] void RaiseTypeNotSupported() { throw EPreferencesError(QStringLiteral("Parameter type not supported.")); }

// A failed save of the settings file, with its code.
class EStorageError : public std::runtime_error {
 public:
  // The message is the system text for the code returned by the storage save.
  explicit EStorageError(std::uint32_t Code) : std::runtime_error(SysErrorText(Code).toStdString()) {}
};

}  // namespace

void SetPreferencesManagerClass(TPreferencesManagerClass Class) { g_managerClass = Class; }

// Settings and Storage are taken from the application only when one exists; ReadGroup, LoadGroups
// and SaveGroups check them before use.
TPreferencesManager::TPreferencesManager() {
  if (TBaseApplication* app = Application()) {
    Settings = app->Settings.get();
    Storage = app->RegistryManager.get();
  }
}

TPreferencesManager::~TPreferencesManager() = default;

TPreferencesManager* TPreferencesManager::CreateInstance() {
  // A repeated call destroys the earlier instance, together with the groups it owned.
  g_instance = g_managerClass ? g_managerClass() : std::make_unique<TPreferencesManager>();
  // Groups are created and loaded only after the object is fully constructed.
  g_instance->AfterConstruction();
  return g_instance.get();
}

void TPreferencesManager::DestroyInstance() { g_instance.reset(); }

TPreferencesManager* TPreferencesManager::GetInstance() { return g_instance.get(); }

void TPreferencesManager::AfterConstruction() {
  CreateGroups(Groups);
  LoadGroups(GetGroups());
}

// This order is the order of GetGroups, and so of loading, saving and serialization of all groups.
void TPreferencesManager::CreateGroups(std::vector<std::unique_ptr<TBasePreferenceGroup>>& List) {
  List.push_back(std::make_unique<TPrefGroupEnumerationType>());
  List.push_back(std::make_unique<TPrefGroupRemoteConnection>());
  List.push_back(std::make_unique<TPrefGroupHyperThreading>());
  List.push_back(std::make_unique<TPrefGroupMACRetrievingMethods>());
  List.push_back(std::make_unique<TPrefGroupWOLConfiguration>());
  List.push_back(std::make_unique<TPrefGroupWOLPowerPeaks>());
  List.push_back(std::make_unique<TPrefGroupMailboxConfiguration>());
  List.push_back(std::make_unique<TPrefGroupEMailNotifications>());
  List.push_back(std::make_unique<TPrefGroupBalloonNotifications>());
  List.push_back(std::make_unique<TPrefGroupTaskExecutionConfirmations>());
  List.push_back(std::make_unique<TPrefGroupApplicationDatabase>());
  List.push_back(std::make_unique<TPrefGroupAppLogConfiguration>());
}

// Names compare exactly, case included; returns null when none matches.
TBasePreferenceGroup* TPreferencesManager::FindGroup(const QString& Name) const {
  for (const auto& group : Groups)
    if (group->GetName() == Name) return group.get();
  return nullptr;
}

TBasePreferenceGroup* TPreferencesManager::GetGroup(const QString& Name) const {
  if (TBasePreferenceGroup* group = FindGroup(Name)) return group;
  throw EPreferencesError(QStringLiteral("'%1' preferences group was not found.").arg(Name));
}

TPreferenceGroupList TPreferencesManager::GetGroups() const {
  TPreferenceGroupList list;
  for (const auto& group : Groups) list.append(group.get());
  return list;
}

TPrefParameter* TPreferencesManager::GetParameter(const QString& GroupName, const QString& ParameterName) const {
  return GetGroup(GroupName)->GetParameter(ParameterName);
}

const TPrefValue& TPreferencesManager::GetValue(const QString& GroupName, const QString& ParameterName) const {
  return GetParameter(GroupName, ParameterName)->GetCurrent();
}

void TPreferencesManager::SaveGroup(TBasePreferenceGroup* Group) { SaveGroups({Group}); }

void TPreferencesManager::Save() { SaveGroups(GetGroups()); }

// Returns false when the settings or the group's key are missing, or when an upgrade fails; the
// group then keeps its current values. NeedsSaving is only ever set to true, and only after a
// successful upgrade.
bool TPreferencesManager::ReadGroup(TBasePreferenceGroup* Group, bool& NeedsSaving) {
  TAppRegistryKey* key = Settings ? Settings->FindKey(GroupKeyPath(Group)) : nullptr;
  if (!key) return false;
  std::int32_t version = 1;
  // A missing or unreadable Version value counts as 1.
  if (key->ReadInteger(QStringLiteral("Version"), version) != rrrRead) version = 1;
  // Only older keys are upgraded; a newer version number is read without change.
  if (version < Group->GetVersion()) {
    if (!Group->UpgradeSettings(key, version)) {
      LogFailure(true,
                 QStringLiteral("The '%1' preference group could not be upgraded. The corresponding settings have "
                                "been reset to their defaults.")
                     .arg(Group->GetName()),
                 true);
      return false;
    }
    NeedsSaving = true;
  }
  for (int i = 0; i < Group->GetParameterCount(); ++i) {
    TPrefParameter* parameter = Group->GetParameterByIndex(i);
    // The cast relies on TPrefValueType and the registry value types sharing one numbering up to
    // rvtBoolean.
    const auto kind = static_cast<TRegistryValueType>(parameter->GetValueType());
    if (kind > rvtBoolean) RaiseTypeNotSupported();
    TAbstractRegistryValue* value = nullptr;
    // Only a value read with the parameter's kind is applied; otherwise the parameter keeps its
    // current value.
    if (key->FindTypedValue(parameter->GetName(), kind, value) == rrrRead)
      parameter->SetValue(static_cast<TBaseVariantRegistryValue*>(value)->GetAsVariant());
  }
  return true;
}

void TPreferencesManager::WriteGroup(TBasePreferenceGroup* Group) {
  TAppRegistryKey* key = Settings->OpenKey(GroupKeyPath(Group));
  // Version is written every time, but unmodified parameters are skipped, so their stored values
  // stay as they were.
  key->WriteInteger(QStringLiteral("Version"), Group->GetVersion());
  for (int i = 0; i < Group->GetParameterCount(); ++i) {
    TPrefParameter* parameter = Group->GetParameterByIndex(i);
    if (!parameter->IsModified()) continue;
    QVariant value;
    parameter->GetValue(value);
    const QString& name = parameter->GetName();
    switch (parameter->GetValueType()) {
      case pvtInteger: key->WriteInteger(name, value.toInt()); break;
      case pvtInt64: key->WriteInt64(name, value.toLongLong()); break;
      case pvtString: key->WriteString(name, value.toString()); break;
      // GetValue is virtual and may yield an OleDate or a plain double; both are written as the
      // number.
      case pvtFloat:
        key->WriteFloat(name, value.typeId() == qMetaTypeId<OleDate>() ? value.value<OleDate>().Value
                                                                          : value.toDouble());
        break;
      case pvtBoolean: key->WriteBoolean(name, value.toBool()); break;
      default: RaiseTypeNotSupported();
    }
  }
}

// Each group read successfully is marked saved, so only later edits count as modified, and its
// listeners are told. The storage is flushed once, and only when some group was upgraded. An
// exception stops the loop, leaving the remaining groups at their defaults, and is logged as a
// loading error.
void TPreferencesManager::LoadGroups(const TPreferenceGroupList& Groups) {
  try {
    bool anyNeedsSaving = false;
    for (TBasePreferenceGroup* group : Groups) {
      bool needsSaving = false;
      if (ReadGroup(group, needsSaving)) {
        group->MarkSaved();
        group->NotifyListeners();
      }
      anyNeedsSaving = anyNeedsSaving || needsSaving;
    }
    if (anyNeedsSaving && Storage) {
      if (const std::uint32_t code = Storage->Save()) throw EStorageError(code);
    }
  } catch (const std::exception& e) {
    LogFailure(true, QString::fromUtf8(e.what()), false);
  }
}

// Unmodified groups are skipped, but the storage is flushed on every call. An exception stops the
// loop; groups already handled stay marked saved even if the final flush then fails.
void TPreferencesManager::SaveGroups(const TPreferenceGroupList& Groups) {
  try {
    if (!Settings) throw EPreferencesError(QStringLiteral("The application settings are not available."));
    for (TBasePreferenceGroup* group : Groups) {
      if (!group->IsModified()) continue;
      WriteGroup(group);
      group->MarkSaved();
      group->NotifyListeners();
    }
    if (Storage) {
      if (const std::uint32_t code = Storage->Save()) throw EStorageError(code);
    }
  } catch (const std::exception& e) {
    LogFailure(false, QString::fromUtf8(e.what()), false);
  }
}

// Without a log manager the failure is dropped. A warning is logged only for a failed upgrade;
// every other failure is logged as an error.
void TPreferencesManager::LogFailure(bool Loading, const QString& Message, bool Warning) {
  TBaseLogManager* log = LogManager();
  if (!log) return;
  const QString text = QStringLiteral("An error occurred while %1 the application preferences. %2")
                           .arg(Loading ? QStringLiteral("loading") : QStringLiteral("saving"),
                                EnsureTrailingDot(Message));
  const QString& operation = Loading ? kLoadOperation : kSaveOperation;
  if (Warning) log->LogWarning(operation, text, -1);
  else log->LogError(operation, text, -1);
}

// Each typed getter raises for an unknown group or parameter, or when the parameter's kind
// differs.
std::int32_t TPreferencesManager::GetIntegerPreference(const QString& Group, const QString& Parameter) const {
  return GetValue(Group, Parameter).AsInteger();
}

QString TPreferencesManager::GetStringPreference(const QString& Group, const QString& Parameter) const {
  return GetValue(Group, Parameter).AsString();
}

bool TPreferencesManager::GetBooleanPreference(const QString& Group, const QString& Parameter) const {
  return GetValue(Group, Parameter).AsBoolean();
}

double TPreferencesManager::GetFloatPreference(const QString& Group, const QString& Parameter) const {
  return GetValue(Group, Parameter).AsFloat();
}

void TPreferencesManager::SetStringPreference(const QString& Group, const QString& Parameter, const QString& Value) {
  // Text the settings file cannot hold is refused with E_INVALIDARG before anything changes.
  if (!IsXmlText(Value)) throw EOleSysError(QString(), E_INVALIDARG);
  TBasePreferenceGroup* group = GetGroup(Group);
  group->GetParameter(Parameter)->SetAsString(Value);
  // Each setter saves the whole group at once; a failed save is logged, not raised to the caller.
  SaveGroup(group);
}

void TPreferencesManager::SetBooleanPreference(const QString& Group, const QString& Parameter, bool Value) {
  TBasePreferenceGroup* group = GetGroup(Group);
  group->GetParameter(Parameter)->SetAsBoolean(Value);
  SaveGroup(group);
}

void TPreferencesManager::SetFloatPreference(const QString& Group, const QString& Parameter, double Value) {
  TBasePreferenceGroup* group = GetGroup(Group);
  group->GetParameter(Parameter)->SetAsFloat(Value);
  SaveGroup(group);
}

/*
 * Carries the preference groups between the clients' serialized payload and the preferences
 * manager. SetValues decodes a payload into groups, checking a changed database folder against the
 * caller, and then saves the groups. GetValues serializes the manager's current groups back into a
 * payload.
 */
#include "TSrvPreferencesManager_Unit.h"

#include "Exception_Unit.h"
#include "TCallThreadScope_Unit.h"
#include "TOleSerializationStream_Unit.h"
#include "TPrefGroupsOLESerializer_Unit.h"
#include "TPreferencesManager_Unit.h"
#include "TServerDatabaseManager_Unit.h"
#include "com/ComArguments.h"

namespace {

TPreferencesManager& Preferences() {
  TPreferencesManager* Manager = TPreferencesManager::GetInstance();
  if (!Manager) throw Exception(QStringLiteral("The preferences manager does not exist."));
  return *Manager;
}

}  // namespace

TSrvPreferencesManager::TSrvPreferencesManager(ITypeLib* TypeLib)
    : TAutoIntfObjectWithCallbacks(TypeLib, ISrvPreferencesManager::Iid) {}

HRESULT TSrvPreferencesManager::SetValues(const QVariant& AData) {
  CheckStreamArgument(AData);
  TCallThreadScope Scope;
  TOleSerializationStream Stream;
  Stream.LoadFromVariant(AData);
  TPreferenceGroupList Groups;
  // A database folder a client changes is one of this machine, as for the
  // database object's open methods.
  TPrefGroupsOLESerializer::DeserializeGroups(
      Stream, Groups, [](const TBasePreferenceGroup& Group, const TPrefParameter& Parameter, const QVariant& Value) {
        // Only a string value of the Application Database group that differs from the parameter's
        // current value is checked, so a payload that resends the unchanged folder passes without
        // the check.
        if (Group.GetName() == QLatin1String("Application Database") && Parameter.GetValueType() == pvtString &&
            Value.toString() != Parameter.GetCurrent().AsString())
          CheckCallerDatabaseFolder(Value.toString());
      });
  // Saving comes after the whole decode, so a failure raised while decoding or checking leaves the
  // stored preferences unchanged.
  Preferences().SaveGroups(Groups);
  return S_OK;
}

HRESULT TSrvPreferencesManager::GetValues(QVariant* AData) {
  if (!AData) return E_POINTER;
  *AData = QVariant();
  TCallThreadScope Scope;
  TOleSerializationStream Stream;
  TPrefGroupsOLESerializer::SerializeGroups(Preferences().GetGroups(), Stream);
  Stream.SaveToVariant(*AData);
  return S_OK;
}

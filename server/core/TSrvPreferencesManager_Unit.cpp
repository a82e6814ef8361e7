#include "TSrvPreferencesManager_Unit.h"

#include "Exception_Unit.h"
#include "TCallThreadScope_Unit.h"
#include "TOleSerializationStream_Unit.h"
#include "TPrefGroupsOLESerializer_Unit.h"
#include "TPreferencesManager_Unit.h"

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
  TCallThreadScope Scope;
  TOleSerializationStream Stream;
  Stream.LoadFromVariant(AData);
  TPreferenceGroupList Groups;
  TPrefGroupsOLESerializer::DeserializeGroups(Stream, Groups);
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

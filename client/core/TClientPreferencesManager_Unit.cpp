/*
 * Extends the preferences manager with the server's groups. CreateGroups puts them after the
 * client's groups, disables them and adds Notifier as their listener. They are never read from or
 * written to local storage, and their values come from the server through LoadServerGroups.
 * SaveGroups brackets the save with Notifier's update calls, and queues a server restart with
 * reconnect when the system database path changed. ServerStateChanged enables the server groups
 * only while the controller is connected, and does so on the main thread.
 */
#include "TClientPreferencesManager_Unit.h"

#include <QCoreApplication>
#include <QThread>

#include "ClientPrefGroups_Unit.h"
#include "ServerControlCommands_Unit.h"
#include "TClientManagers_Unit.h"
#include "TDusklaneApplication_Unit.h"
#include "TOleSerializationStream_Unit.h"
#include "TOperationsManager_Unit.h"
#include "TPrefGroupsOLESerializer_Unit.h"

namespace {

const QString kDatabaseGroup = QStringLiteral("Application Database");

}  // namespace

TClientPreferencesManager::TClientPreferencesManager()
    : Notifier(std::make_unique<TServerPrefChangeNotifier>()), MainThreadContext(std::make_unique<QObject>()) {
  // Queued calls run on the application's thread. Without a QCoreApplication, the object stays on
  // the thread that built the manager.
  if (QCoreApplication* app = QCoreApplication::instance()) MainThreadContext->moveToThread(app->thread());
}

TClientPreferencesManager::~TClientPreferencesManager() {
  // The list owns the groups. Only Notifier's registration with them is undone here.
  for (TBasePreferenceGroup* group : ServerGroups) group->RemoveListener(Notifier.get());
}

void TClientPreferencesManager::CreateGroups(std::vector<std::unique_ptr<TBasePreferenceGroup>>& List) {
  CreateClientPreferenceGroups(List);
  // Every group the base adds after this index is a server group.
  const std::size_t first = List.size();
  TPreferencesManager::CreateGroups(List);
  for (std::size_t i = first; i < List.size(); ++i) {
    TBasePreferenceGroup* group = List[i].get();
    group->SetEnabled(false);
    ServerGroups.append(group);
    group->AddListener(Notifier.get(), false);
  }
}

bool TClientPreferencesManager::IsServerGroup(const TBasePreferenceGroup* Group) const {
  return ServerGroups.contains(const_cast<TBasePreferenceGroup*>(Group));
}

void TClientPreferencesManager::WriteGroup(TBasePreferenceGroup* Group) {
  if (!IsServerGroup(Group)) TPreferencesManager::WriteGroup(Group);
}

// A server group is never read locally: the answer is false, and NeedsSaving is left as it was.
bool TClientPreferencesManager::ReadGroup(TBasePreferenceGroup* Group, bool& NeedsSaving) {
  if (IsServerGroup(Group)) return false;
  return TPreferencesManager::ReadGroup(Group, NeedsSaving);
}

void TClientPreferencesManager::SaveGroups(const TPreferenceGroupList& Groups) {
  // Noted before the save marks the value saved.
  TBasePreferenceGroup* database = GetGroup(kDatabaseGroup);
  // Checked before the save, because the save clears the modified flag. A missing database group
  // is not in Groups, so the parameter is never read.
  const bool databaseMoved =
      Groups.contains(database) && database->GetParameter(QStringLiteral("SystemDBPath"))->IsModified();
  Notifier->BeginUpdate();
  try {
    TPreferencesManager::SaveGroups(Groups);
  } catch (...) {
    // Keeps BeginUpdate and EndUpdate paired when the save throws. After a failed save, no restart
    // is queued.
    Notifier->EndUpdate();
    throw;
  }
  Notifier->EndUpdate();
  // Queued without waiting: the server opens its database at the new place.
  if (databaseMoved) TOperationsManager::Instance()->ExecuteOperation(new TServerRestartWithReconnectCommand, false);
}

void TClientPreferencesManager::LoadServerGroups() {
  TDusklaneApplication* app = DusklaneApplication();
  // Without an application object, the failure is the same not-connected error as a missing
  // server.
  if (!app) throw EOleSysError(QStringLiteral("Get Server Interface failed"), CLIENT_E_NOTCONNECTED);
  ComPtr<ISrvPreferencesManager> preferences;
  OleCheck(app->GetServerInterface()->GetPreferencesManager(&preferences));
  QVariant data;
  OleCheck(preferences->GetValues(&data));
  TOleSerializationStream stream;
  stream.LoadFromVariant(data);
  TPreferenceGroupList read;
  TPrefGroupsOLESerializer::DeserializeGroups(stream, read);
  // Marked saved, so values that came from the server do not count as changes.
  for (TBasePreferenceGroup* group : read) group->MarkSaved();
}

void TClientPreferencesManager::ServerStateChanged(BYTE) {
  // The state byte is ignored; the controller's current state decides, and the groups are enabled
  // only at SERVER_STATE_CONNECTED.
  auto follow = [this] {
    TDusklaneApplication* app = DusklaneApplication();
    SetServerGroupsEnabled(app && app->Controller && app->Controller->GetState() == SERVER_STATE_CONNECTED);
  };
  // The groups are enabled or disabled only on the main thread. Other threads queue the work
  // without waiting.
  if (QThread::currentThread() == MainThreadContext->thread())
    follow();
  else
    QMetaObject::invokeMethod(MainThreadContext.get(), follow, Qt::QueuedConnection);
}

void TClientPreferencesManager::SetServerGroupsEnabled(bool Enabled) {
  for (TBasePreferenceGroup* group : ServerGroups) group->SetEnabled(Enabled);
}

TClientPreferencesManager* ClientPreferencesManager() {
  return dynamic_cast<TClientPreferencesManager*>(TPreferencesManager::GetInstance());
}

// The class is registered before the factory that creates it through
// TPreferencesManager::CreateInstance.
void RegisterClientPreferencesManager() {
  RegisterPreferencesManagerClass<TClientPreferencesManager>();
  RegisterClientManagerFactory(
      cmkPreferences, {[] { TPreferencesManager::CreateInstance(); }, [] { TPreferencesManager::DestroyInstance(); }});
}

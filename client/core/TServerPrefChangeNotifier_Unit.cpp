/*
 * Batches changed preference groups and sends them to the server. Between BeginUpdate and
 * EndUpdate, PreferencesChanged only records each group once; outside an update, each change is
 * sent at once. SendChanges serializes the groups into an OLE stream, stores the stream in a
 * variant and hands it to the server's preferences manager.
 */
#include "TServerPrefChangeNotifier_Unit.h"

#include <exception>

#include "TBaseApplication_Unit.h"
#include "TDusklaneApplication_Unit.h"
#include "TOleSerializationStream_Unit.h"
#include "TPrefGroupsOLESerializer_Unit.h"

void TServerPrefChangeNotifier::EndUpdate() {
  // The guard's destructor clears Updating, so the flag is reset even when SendChanges throws.
  struct TEnd {
    bool& Flag;
    ~TEnd() { Flag = false; }
  } end{Updating};
  SendChanges();
}

void TServerPrefChangeNotifier::PreferencesChanged(TBasePreferenceGroup* Group) {
  if (!ChangedGroups.contains(Group)) ChangedGroups.append(Group);
  if (!Updating) SendChanges();
}

void TServerPrefChangeNotifier::SendChanges() {
  if (ChangedGroups.isEmpty()) return;
  // The list is copied and then cleared before sending, so a failed call or a missing connection
  // drops these groups instead of keeping them for a later send.
  const TPreferenceGroupList groups = ChangedGroups;
  ChangedGroups.clear();
  TDusklaneApplication* app = DusklaneApplication();
  if (app && app->Controller && app->Controller->IsConnected()) {
    try {
      TOleSerializationStream stream;
      TPrefGroupsOLESerializer::SerializeGroups(groups, stream);
      QVariant data;
      stream.SaveToVariant(data);
      ComPtr<ISrvPreferencesManager> preferences;
      OleCheck(app->GetServerInterface()->GetPreferencesManager(&preferences));
      OleCheck(preferences->SetValues(data));
    } catch (...) {
      app->HandleServerCallError(QStringLiteral("Set Preference Values"), std::current_exception());
    }
    return;
  }
  if (TBaseLogManager* log = LogManager())
    log->LogError(QStringLiteral("Save Preferences"),
                  QStringLiteral("Application Preferences could not be saved, because the connection to the %1 "
                                 "server was interrupted.")
                      .arg(QStringLiteral("Dusklane")));
}

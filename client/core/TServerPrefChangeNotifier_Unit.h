// Collects the server's preference groups that a save changed and sends
// them to the control server in one call.
#pragma once

#include "TBasePreferenceGroup_Unit.h"
#include "TInterface_Unit.h"
#include "TPreferencesManager_Unit.h"

class TServerPrefChangeNotifier : public TInterface, public IPreferencesListener {
 public:
  void BeginUpdate() { Updating = true; }
  // Sends what was collected, then ends the update (also when sending raised).
  void EndUpdate();
  // Notes Group once; outside an update it is sent at once.
  void PreferencesChanged(TBasePreferenceGroup* Group) override;
  // Connected: SetValues with the collected groups (a failure goes to the
  // application's report of failed server calls). Not connected: the
  // "Save Preferences" error entry. Either way the list is emptied.
  void SendChanges();

 private:
  bool Updating = false;
  TPreferenceGroupList ChangedGroups;
};

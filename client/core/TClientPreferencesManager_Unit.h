// The client's preferences manager: its own groups in the client's settings
// file, and the control server's groups, which are loaded from the server
// when the client connects, sent back when a save changes them, and
// enabled only while the client is connected.
#pragma once

#include <QObject>

#include <memory>

#include "TCOMOstrik_Unit.h"
#include "TPreferencesManager_Unit.h"
#include "TServerPrefChangeNotifier_Unit.h"

class TClientPreferencesManager : public TPreferencesManager, public IServerStateListener {
 public:
  TINTERFACE_IMPLEMENTS(IServerStateListener)

  TClientPreferencesManager();
  ~TClientPreferencesManager() override;

  // The client's eleven groups, then the server's twelve, disabled.
  void CreateGroups(std::vector<std::unique_ptr<TBasePreferenceGroup>>& List) override;
  // Server groups are never written to or read from the settings file.
  void WriteGroup(TBasePreferenceGroup* Group) override;
  bool ReadGroup(TBasePreferenceGroup* Group, bool& NeedsSaving) override;
  // Writes the client's changed groups, sends the server's changed groups
  // in one call, and restarts the server when its database folder changed.
  void SaveGroups(const TPreferenceGroupList& Groups) override;

  // The server's values of its groups, marked saved; listeners are not
  // told. Raises what the call or the payload raised.
  void LoadServerGroups();
  // Any thread: the server groups follow the controller's state on the
  // main thread.
  void ServerStateChanged(BYTE State) override;
  void SetServerGroupsEnabled(bool Enabled);

  bool IsServerGroup(const TBasePreferenceGroup* Group) const;
  const TPreferenceGroupList& GetServerGroups() const { return ServerGroups; }

 private:
  TPreferenceGroupList ServerGroups;
  std::unique_ptr<TServerPrefChangeNotifier> Notifier;
  // Lives on the main thread; state changes from other threads are queued
  // to it and dropped once the manager is gone.
  std::unique_ptr<QObject> MainThreadContext;
};

// The process's preferences manager when it is the client's; else none.
TClientPreferencesManager* ClientPreferencesManager();

// Registers the manager as the client's preferences manager and its
// factory among the client's managers.
void RegisterClientPreferencesManager();

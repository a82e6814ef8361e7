// The payload in which preference groups travel between the client and the
// control server: per group its name, its parameter count and every
// parameter as name and value (by the parameter's kind, no tag), groups back
// to back until the end of the stream.
#pragma once

#include <QVariant>

#include <functional>

#include "TPreferencesManager_Unit.h"

class TOleSerializationStream;

class TPrefGroupsOLESerializer {
 public:
  // Every parameter's current value; an encrypted one as plain text.
  static void SerializeGroups(const TPreferenceGroupList& Groups, TOleSerializationStream& Stream);
  // Reads the whole payload before anything changes: an unknown group or
  // parameter, or a payload cut short, raises and leaves every value as it
  // was. Then sets the values read as current values (unsaved) and appends
  // each group named to List once. Groups are looked up in the preferences
  // manager.
  // Check, when given, sees every value read, before anything changes, and
  // raises to refuse the payload.
  using TValueCheck =
      std::function<void(const TBasePreferenceGroup& Group, const TPrefParameter& Parameter, const QVariant& Value)>;
  static void DeserializeGroups(TOleSerializationStream& Stream, TPreferenceGroupList& List,
                                const TValueCheck& Check = {});
};

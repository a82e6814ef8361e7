// The client's own preference groups: the table the client's preferences
// manager makes them from, and the manager they are read through.
#pragma once

#include <memory>
#include <vector>

#include "TPreferencesManager_Unit.h"

// Appends the eleven client groups, in their fixed order.
void CreateClientPreferenceGroups(std::vector<std::unique_ptr<TBasePreferenceGroup>>& List);

// The process's preferences manager; raises "'%s' preferences group was
// not found." for GroupName when there is none yet.
TPreferencesManager& PreferencesFor(const QString& GroupName);

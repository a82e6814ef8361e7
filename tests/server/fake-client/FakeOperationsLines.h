// What the fake client adds for the preferences object and the progress
// visualizer:
//   prefs-set GROUP PARAMETER VALUE  SetValues with that one group, its other
//                                    parameters at their defaults
//   and, after every UpdatePrMonitors callback, one line per record:
//   "progress added ID PARENT PERCENT CAPTION TEXT" | "progress modified ID
//   PERCENT TEXT" | "progress removed ID".
#pragma once

#include <QStringList>
#include <QVariant>

// The transfer payload of the group; raises for an unknown group or parameter.
QVariant PreferenceGroupPayload(const QString& Group, const QString& Parameter, const QString& Value);
QStringList ProgressLines(const QVariant& Added, const QVariant& Modified, const QVariant& Removed);

// What the fake client adds for the preferences object and the progress
// visualizer:
//   prefs-set GROUP PARAMETER VALUE [PARAMETER VALUE]...
//                                    SetValues with that one group, its other
//                                    parameters at their defaults
//   and, after every UpdatePrMonitors callback, one line per record:
//   "progress added ID PARENT PERCENT CAPTION TEXT" | "progress modified ID
//   PERCENT TEXT" | "progress removed ID".
#pragma once

#include <QList>
#include <QStringList>
#include <QVariant>

#include <utility>

// The transfer payload of the group; raises for an unknown group or parameter.
QVariant PreferenceGroupPayload(const QString& Group, const QString& Parameter, const QString& Value);
// The same with several parameters of the group set.
QVariant PreferenceGroupPayload(const QString& Group, const QList<std::pair<QString, QString>>& Values);
QStringList ProgressLines(const QVariant& Added, const QVariant& Modified, const QVariant& Removed);

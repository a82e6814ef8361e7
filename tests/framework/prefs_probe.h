// The preferences, task-record and e-mail commands of framework-probe.
#pragma once

#include <QString>
#include <QStringList>

bool IsPreferencesProbeCommand(const QString& command);
// args: the command and its arguments. 0 on success, 1 on failure, 2 for a
// usage error.
int RunPreferencesProbe(const QStringList& args);

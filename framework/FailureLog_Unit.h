// Failures that a catch block handles by going on: the log hears of them.
#pragma once

#include <QString>

// Writes the failure being handled to the application log as an error of
// Operation, its message in place of %1 in Message. For a catch block that
// goes on after a failure nobody else hears of; the log may wait, so not on
// a thread that can be ended by force. A log that fails itself is left at
// that.
void LogCaughtFailure(const QString& Operation, const QString& Message);

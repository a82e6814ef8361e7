// The diagnostic window's database actions, each on an executer thread of
// its own and not waited for (not through the operations manager).
#pragma once

#include <QString>

void RunOpenSystemDatabase(const QString& Path);
void RunCloseSystemDatabase();
// Closes the data database, then opens Name in Path.
void RunReopenDataDatabase(const QString& Name, const QString& Path);
void RunCloseDataDatabase();

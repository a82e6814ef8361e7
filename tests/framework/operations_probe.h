// The framework-probe cases of runnables, commands, progress, the refresh
// timer and the operations manager.
#pragma once

#include <QString>

bool IsOperationsCase(const QString& Name);
// argv[1] names the case; answers the program's exit code.
int RunOperationsCase(int argc, char** argv);

/*
 * Hands the diagnostic window's database actions to background runners: system database steps go
 * to RunSystemStep as runnables, data database steps go to the threads manager as commands.
 */
#include "TControlServerUIActions_Unit.h"

#include "TSrvDBCommands_Unit.h"
#include "TThreadsManager_Unit.h"

void RunOpenSystemDatabase(const QString& Path) {
  RunSystemStep(std::make_unique<TSrvOpenSystemDBRunnable>(Path, false), false);
}

void RunCloseSystemDatabase() { RunSystemStep(std::make_unique<TSrvCloseSystemDBRunnable>(), false); }

// Name and path go into one reopen command, so the close and the open run as a single step.
void RunReopenDataDatabase(const QString& Name, const QString& Path) {
  TThreadsManager::Instance()->Execute(new TSrvReopenDBCommand(Name, false, Path), false);
}

void RunCloseDataDatabase() { TThreadsManager::Instance()->Execute(new TSrvCloseDBCommand, false); }

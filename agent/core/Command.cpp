/*
 * Binds an executable and an environment that the command then owns and deletes, forwards Check to
 * the executable, and on Release finalizes the environment before the executable.
 */
#include "core/Command.h"

Command::Command(std::unique_ptr<Executable> executable, std::unique_ptr<ExecutionEnvironment> environment,
                 Module* module)
    : executable(executable.release()), environment(environment.release()), module(module) {
  SetClassName("Command");
}

Command::~Command() {
  delete executable;
  delete environment;
}

DWORD Command::Check() { return executable->Initialize(this); }

void Command::Release() {
  environment->Finalize(nullptr);
  executable->Finalize(this);
}

void FreeCommand(Command* command) {
  if (!command) return;
  // When the executable accepts the deferral, deletion waits for its worker; otherwise the command
  // is deleted at once.
  if (command->executable && command->executable->DeferUntilWorkerEnds([command] { delete command; })) return;
  delete command;
}

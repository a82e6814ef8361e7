// A command: an executable bound to its execution environment and module.
#pragma once

#include <memory>

#include "core/ExecutionEnvironment.h"
#include "core/Executable.h"
#include "values/Initializable.h"

class Module;

// Initialize is Check, Finalize is Release.
class Command : public Initializable<void> {
 public:
  Command(std::unique_ptr<Executable> executable, std::unique_ptr<ExecutionEnvironment> environment, Module* module);
  ~Command() override;

  DWORD Initialize(void*) override { return Check(); }
  DWORD Finalize(void*) override {
    Release();
    return ERROR_SUCCESS;
  }

  // Prepares the executable for this command: 0 or a message code.
  virtual DWORD Check();
  // Finalizes the environment, then the executable.
  virtual void Release();

  Executable* executable;            // owned
  ExecutionEnvironment* environment;  // owned
  Module* module;                    // not owned
};

// Frees a command. When its executable's worker thread still runs (it was
// terminated but has not returned yet), the command is freed when that
// thread ends.
void FreeCommand(Command* command);

struct CommandDeleter {
  void operator()(Command* command) const { FreeCommand(command); }
};
using CommandPtr = std::unique_ptr<Command, CommandDeleter>;

// Told when a command handed to the dispatcher has ended.
class ICommandDoneCallback {
 public:
  virtual ~ICommandDoneCallback() = default;
  virtual void CommandDone(Command* command) = 0;
};

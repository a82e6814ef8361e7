// The dispatcher's records of the threads it watches, and the predicates
// that select them.
#pragma once

#include <string>

#include "core/Command.h"
#include "core/CommandDescriptor.h"
#include "core/ThreadGates.h"
#include "values/ServiceObject.h"
#include "win/Handles.h"

class ExecutionInfo : public ServiceObject {
 public:
  // Keeps its own duplicate of the thread handle (none without a handle).
  ExecutionInfo(std::u16string moduleId, HANDLE thread);
  ~ExecutionInfo() override;
  ExecutionInfo(const ExecutionInfo&) = delete;
  ExecutionInfo& operator=(const ExecutionInfo&) = delete;

  const std::u16string ModuleId;
  HANDLE Thread = nullptr;
};

// A command's worker thread.
class CommandExecutionInfo : public ExecutionInfo {
 public:
  CommandExecutionInfo(std::u16string moduleId, HANDLE thread, CommandPtr command, ICommandDoneCallback* done,
                       LONGLONG startTime)
      : ExecutionInfo(std::move(moduleId), thread), Command(std::move(command)), DoneCallback(done),
        StartTime(startTime) {
    SetClassName("CommandExecutionInfo");
  }

  CommandPtr Command;  // owned; released and freed when the command is finished
  ICommandDoneCallback* DoneCallback;  // not owned
  LONGLONG StartTime;                  // milliseconds since 1970, from whole seconds
};

// A thread a module created.
class ModuleThreadExecutionInfo : public ExecutionInfo {
 public:
  // gate, when given, is released with the record.
  ModuleThreadExecutionInfo(std::u16string moduleId, HANDLE thread, const CommandDescriptor& descriptor,
                            ThreadGate gate = 0)
      : ExecutionInfo(std::move(moduleId), thread), Descriptor(descriptor), gate_(gate) {
    SetClassName("ModuleThreadExecutionInfo");
  }
  ~ModuleThreadExecutionInfo() override {
    if (given_) CloseHandle(given_);
    if (gate_) ReleaseThreadGate(gate_);
  }

  // The handle the module was given for the thread: a module keeps its own
  // handle table, so the agent closes this one when the thread has ended.
  void TakeGivenHandle(HANDLE given) { given_ = given; }

  CommandDescriptor Descriptor;

 private:
  ThreadGate gate_;
  HANDLE given_ = nullptr;
};

class ExecutionInfoMatch : public ServiceObject {
 public:
  ExecutionInfoMatch() : ServiceObject("ExecutionInfoMatch") {}
  virtual bool Matches(const ExecutionInfo& info) const = 0;
};

// The record of exactly this command.
class ExactCommandMatch : public ExecutionInfoMatch {
 public:
  explicit ExactCommandMatch(const Command* command) : command_(command) {}
  bool Matches(const ExecutionInfo& info) const override;

 private:
  const Command* command_;
};

// Every record (command or module thread) of the module.
class AnyModuleInfoMatch : public ExecutionInfoMatch {
 public:
  explicit AnyModuleInfoMatch(std::u16string moduleId) : moduleId_(std::move(moduleId)) {}
  bool Matches(const ExecutionInfo& info) const override { return info.ModuleId == moduleId_; }

 protected:
  std::u16string moduleId_;
};

// Commands of the module for the descriptor's control code.
class CommandCodeMatch : public AnyModuleInfoMatch {
 public:
  CommandCodeMatch(std::u16string moduleId, const CommandDescriptor& descriptor)
      : AnyModuleInfoMatch(std::move(moduleId)), code_(descriptor.Code) {}
  bool Matches(const ExecutionInfo& info) const override;

 private:
  DWORD code_;
};

// The command whose executable has the context id.
class ContextIDMatch : public ExecutionInfoMatch {
 public:
  explicit ContextIDMatch(ULONGLONG context) : context_(context) {}
  bool Matches(const ExecutionInfo& info) const override;

 private:
  ULONGLONG context_;
};

/*
 * Each record holds its own duplicate of the thread handle, and the command predicates first
 * require a CommandExecutionInfo, so module-thread records never match them.
 */
#include "core/ExecutionInfo.h"

ExecutionInfo::ExecutionInfo(std::u16string moduleId, HANDLE thread)
    : ServiceObject("ExecutionInfo"), ModuleId(std::move(moduleId)) {
  // The duplicate is closed by the destructor regardless of the caller's handle; if duplication
  // fails, Thread stays null.
  if (thread)
    DuplicateHandle(GetCurrentProcess(), thread, GetCurrentProcess(), &Thread, 0, FALSE, DUPLICATE_SAME_ACCESS);
}

ExecutionInfo::~ExecutionInfo() {
  if (Thread) CloseHandle(Thread);
}

bool ExactCommandMatch::Matches(const ExecutionInfo& info) const {
  auto* command = dynamic_cast<const CommandExecutionInfo*>(&info);
  return command && command->Command.get() == command_;
}

bool CommandCodeMatch::Matches(const ExecutionInfo& info) const {
  auto* command = dynamic_cast<const CommandExecutionInfo*>(&info);
  // A record without a command never matches.
  return command && command->ModuleId == moduleId_ && command->Command &&
         command->Command->environment->ControlCode() == code_;
}

bool ContextIDMatch::Matches(const ExecutionInfo& info) const {
  auto* command = dynamic_cast<const CommandExecutionInfo*>(&info);
  return command && command->Command && command->Command->executable->ContextId() == context_;
}

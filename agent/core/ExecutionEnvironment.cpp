/*
 * A base environment that holds a command's parameters and modules, tracks progress promises under
 * a lock, and passes them up the parent chain. It turns a finished result into event-log records
 * through its logger. Module results go through LogModuleResult, which picks the text source and
 * an event id by severity, text and parameters. Group results are not logged, and other results go
 * through LogServiceResult. WriteResult and WriteProgress do nothing here.
 */
#include "core/ExecutionEnvironment.h"

#include "core/AgentStrings.h"
#include "core/Clock.h"
#include "core/Module.h"

ExecutionEnvironment::ExecutionEnvironment(const CommandDescriptor& descriptor, ExecutionEnvironment* parent,
                                           Module* module)
    : Descriptor(descriptor), parent_(parent), logger_(std::make_unique<EventLogLogger>()) {
  SetClassName("ExecutionEnvironment");
  if (module) Modules.push_back(module);
}

std::unique_ptr<ExecutionEnvironment> ExecutionEnvironment::CreateChild(Module* module) {
  // The child gets a copy of this descriptor, so it has the same control code.
  return std::make_unique<ExecutionEnvironment>(Descriptor, this, module);
}

DWORD ExecutionEnvironment::WriteResult(const ServiceResult&) { return ERROR_SUCCESS; }

DWORD ExecutionEnvironment::WriteProgress() { return ERROR_SUCCESS; }

DWORD ExecutionEnvironment::ReportProgress(DWORD waitHint) {
  // Recursive because WriteProgress runs under this lock, so an override can still call
  // Checkpoint, WaitHint or LastReport on the same environment.
  std::lock_guard lock(progressLock_);
  const LONGLONG now = CurrentTimeMs();
  DWORD result = ERROR_SUCCESS;
  // Renews only when the new deadline lies later than the promised one. Last report at 1000 with
  // hint 5000 promises 6000; at 2000, hint 3000 (5000) is ignored, while hint 5000 (7000) renews.
  // The sums are unsigned 64-bit.
  if (static_cast<ULONGLONG>(now) + waitHint > static_cast<ULONGLONG>(lastReport_) + waitHint_) {
    ++checkpoint_;
    waitHint_ = waitHint;
    lastReport_ = now;
    result = WriteProgress();
    // The parent applies its own deadline check to the same hint, and is entered while this
    // environment's lock is held.
    if (parent_) parent_->ReportProgress(waitHint);
  }
  return result;
}

const std::vector<std::u16string>& ExecutionEnvironment::RootParameters() const {
  const ExecutionEnvironment* root = this;
  while (root->parent_) root = root->parent_;
  return root->Parameters;
}

DWORD ExecutionEnvironment::Checkpoint() const {
  std::lock_guard lock(progressLock_);
  return checkpoint_;
}

DWORD ExecutionEnvironment::WaitHint() const {
  std::lock_guard lock(progressLock_);
  return waitHint_;
}

LONGLONG ExecutionEnvironment::LastReport() const {
  std::lock_guard lock(progressLock_);
  return lastReport_;
}

void ExecutionEnvironment::LogResult(const ServiceResult& result) {
  switch (result.Origin) {
    case ORIGIN_GROUP: return;  // each child has logged its own
    case ORIGIN_MODULE: LogModuleResult(result); return;
    default: break;
  }
  const DWORD code = ControlCode();
  // For start or stop of modules, only results other than success are logged, under the modules
  // category.
  if (code == CONTROL_START_MODULES || code == CONTROL_STOP_MODULES) {
    if (result.Severity != SEVERITY_SUCCESS) LogServiceResult(EVENT_CATEGORY_MODULES, result);
  } else {
    LogServiceResult(EVENT_CATEGORY_COMMANDS, result);
  }
}

void ExecutionEnvironment::LogServiceResult(WORD category, const ServiceResult& result) {
  // Plain success with code 0 writes nothing, and neither does a result whose text formats empty.
  if (result.Severity == SEVERITY_SUCCESS && result.Code == 0) return;
  const std::u16string text = result.FormatText(AgentStrings());
  if (text.empty()) return;
  switch (result.Severity) {
    case SEVERITY_SUCCESS:
      logger_->Log(EVENTLOG_INFORMATION_TYPE, category, EVENT_COMMAND_INFORMATION, "s", {text});
      break;
    case SEVERITY_WARNING:
      // "sx" gives the text and the code in hex.
      logger_->Log(EVENTLOG_WARNING_TYPE, category, EVENT_SERVICE_RESULT_WARNING, "sx", {text, result.Code});
      break;
    case SEVERITY_ERROR:
    case SEVERITY_FATAL:
      logger_->Log(EVENTLOG_ERROR_TYPE, category, EVENT_SERVICE_RESULT_ERROR, "sx", {text, result.Code});
      break;
    default: break;
  }
}

void ExecutionEnvironment::LogModuleResult(const ServiceResult& result) {
  if (result.Severity == SEVERITY_SUCCESS && result.Code == 0) return;
  // Only the first module is named. Without one, the name is empty and agent strings format the
  // text.
  Module* module = Modules.empty() ? nullptr : Modules.front();
  const std::u16string name = module ? module->Name() : std::u16string();
  // Agent-defined codes use the agent's strings even when a module is present.
  const TextSource strings = IsAgentMessageCode(result.Code) || !module ? AgentStrings() : module->Strings();
  const std::u16string text = result.FormatText(strings);
  const WORD category = EVENT_CATEGORY_COMMANDS;
  const DWORD code = result.Code;
  const DWORD control = ControlCode();
  std::u16string parameters;
  // Each parameter is prefixed with CRLF, so {"a","b"} gives "\r\na\r\nb".
  for (const auto& p : Parameters) parameters += u"\r\n" + p;
  switch (result.Severity) {
    case SEVERITY_SUCCESS:
      // A success with a nonzero code is logged only when it has text.
      if (code != 0 && !text.empty())
        logger_->Log(EVENTLOG_INFORMATION_TYPE, category, EVENT_COMMAND_INFORMATION, "s", {text});
      break;
    case SEVERITY_WARNING:
      if (!text.empty())
        logger_->Log(EVENTLOG_WARNING_TYPE, category, EVENT_MODULE_RESULT_WARNING, "ssx", {name, text, code});
      else
        logger_->Log(EVENTLOG_WARNING_TYPE, category, EVENT_MODULE_RESULT_WARNING_NO_TEXT, "sx", {name, code});
      break;
    case SEVERITY_ERROR:
    case SEVERITY_FATAL:
      // Errors pick one of four ids by parameters present and text present; the control code goes
      // in as decimal.
      if (!Parameters.empty()) {
        if (!text.empty())
          logger_->Log(EVENTLOG_ERROR_TYPE, category, EVENT_MODULE_RESULT_ERROR_PARAMETERS, "ssxds",
                       {name, text, code, control, parameters});
        else
          logger_->Log(EVENTLOG_ERROR_TYPE, category, EVENT_MODULE_RESULT_ERROR_NO_TEXT_PARAMETERS, "sxds",
                       {name, code, control, parameters});
      } else {
        if (!text.empty())
          logger_->Log(EVENTLOG_ERROR_TYPE, category, EVENT_MODULE_RESULT_ERROR, "ssxd", {name, text, code, control});
        else
          logger_->Log(EVENTLOG_ERROR_TYPE, category, EVENT_MODULE_RESULT_ERROR_NO_TEXT, "sxd", {name, code, control});
      }
      break;
    default: break;
  }
}

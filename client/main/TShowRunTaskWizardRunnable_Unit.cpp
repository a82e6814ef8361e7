/*
 * Makes a fresh edit buffer for one action type and shows the run-now wizard over it on a worker
 * thread. On completion, it passes the buffer's action, machines, email options and matching
 * parameter record to a runnable that executes the action remotely.
 */
#include "TShowRunTaskWizardRunnable_Unit.h"

#include "TExecuteRemoteActionRunnable_Unit.h"
#include "TShutdownTaskEditInfo_Unit.h"
#include "TThreadsManager_Unit.h"
#include "TUserShutdownWizardController_Unit.h"

namespace {

// The buffer is made with IsNew true, which, per the buffer's contract, makes every page save on
// finish and the wizard offer the machine selection.
std::unique_ptr<TShutdownTaskEditInfo> NewEditInfo(TActionType ActionType) {
  auto info = std::make_unique<TShutdownTaskEditInfo>(true);
  info->ActionType = ActionType;
  return info;
}

}  // namespace

QString RunTaskWizardCaption(TActionType ActionType) {
  // An action type that is not valid gives an empty name, so the caption becomes " Wizard" with a
  // leading space.
  const QString name = IsValidActionType(ActionType) ? QString::fromUtf16(ActionTypeNames[ActionType]) : QString();
  return QStringLiteral("%1 Wizard").arg(name);
}

TShowRunTaskWizardRunnable::TShowRunTaskWizardRunnable(TActionType ActionType)
    : TShowRunTaskWizardRunnable(NewEditInfo(ActionType)) {}

// The base is made first, so the controller takes the buffer before it
// moves into EditInfo.
TShowRunTaskWizardRunnable::TShowRunTaskWizardRunnable(std::unique_ptr<TShutdownTaskEditInfo> Info)
    : TShowWizardRunnable(RunTaskWizardCaption(Info->ActionType),
                          std::make_unique<TUserShutdownWizardController>(Info.get())),
      EditInfo(std::move(Info)) {}

TShowRunTaskWizardRunnable::~TShowRunTaskWizardRunnable() = default;

const TBaseTaskParams* RunNowActionParams(const TShutdownTaskEditInfo& Info) {
  // The kind of record the server reads for the action.
  const std::unique_ptr<TBaseTaskParams> kind = CreateTaskParams(Info.ActionType);
  // The params object of the action's kind serves only to classify the action and is destroyed on
  // return. The pointer returned is into Info, so it stays valid only as long as the buffer does.
  if (dynamic_cast<const TShutdownParams*>(kind.get())) return &Info.ShutdownParams;
  if (dynamic_cast<const TSendMessageParams*>(kind.get())) return &Info.SendMessageParams;
  return nullptr;
}

void TShowRunTaskWizardRunnable::WizardCompleted(TWizardForm* Form) {
  TShowWizardRunnable::WizardCompleted(Form);
  TThreadsManager::Instance()->Execute(
      new TExecuteRemoteActionRunnable(static_cast<std::uint8_t>(EditInfo->ActionType), EditInfo->Machines,
                                       EditInfo->EmailParams, RunNowActionParams(*EditInfo)),
      false);
}

void ShowRunTaskWizard(TActionType ActionType) {
  TThreadsManager::Instance()->Execute(new TShowRunTaskWizardRunnable(ActionType), false);
}

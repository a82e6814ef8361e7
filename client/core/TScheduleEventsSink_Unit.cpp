/*
 * Implements the schedule sink's two server callbacks and one server query. The reminder callback
 * forwards the switch to the manager. The run-now callback shows a modal Yes/No box and writes the
 * answer back as 1 or 0. Both callbacks turn any exception into an HRESULT through
 * SafeCallException, so nothing is thrown back into the server's call. GetServerEvents is
 * different: it raises its failures to its caller.
 */
#include "TScheduleEventsSink_Unit.h"

#include "MessageBox_Form.h"
#include "TClientScheduleManager_Unit.h"
#include "com/ComErrors.h"

HRESULT TScheduleEventsSink::OnReminderChanged(LONG AEventSrvID, LONG AActive) {
  try {
    // Any nonzero AActive counts as on, so 2 becomes true just as 1 does.
    FManager->SetTaskReminder(AEventSrvID, AActive != 0);
    return S_OK;
  } catch (...) {
    return SafeCallException(std::current_exception());
  }
}

QString TScheduleEventsSink::RunPassedTaskQuestion(const QString& TaskName) {
  return QStringLiteral(
             "The start time you have specified for '%1' is in the past. This fact leads to the immediate task "
             "execution that might be unexpected.\n\r\n\rAre you sure you want to run the task now?")
      .arg(TaskName);
}

HRESULT TScheduleEventsSink::AskUserPermissionsToRun(const QString& ATaskName, LONG* isAllowed) {
  try {
    // The pointer is checked before the box is shown, so the administrator is never asked when the
    // answer has nowhere to go.
    if (!isAllowed) return E_POINTER;
    // The box shows the name as plain text, whatever it holds.
    const TModalResult Answer = TMessageBoxForm::ShowMessageBox(
        RunPassedTaskQuestion(ATaskName), QStringLiteral("Confirm Execution"), 2, {mbYes, mbNo},
        QStringLiteral("SCHEDULER_RunNow_32"));
    *isAllowed = Answer == mrYes ? 1 : 0;
    return S_OK;
  } catch (...) {
    return SafeCallException(std::current_exception());
  }
}

QVariant TScheduleEventsSink::GetServerEvents() {
  ComPtr<IUnknown> Server;
  // The server object is looked up again on each call; OleCheck raises when the sink has no server
  // interface or the object lacks ISrvScheduleManager.
  OleCheck(GetServerInterface(Server));
  ComPtr<ISrvScheduleManager> Schedule;
  OleCheck(Server->QueryInterface(ISrvScheduleManager::Iid, reinterpret_cast<void**>(&Schedule)));
  QVariant Data;
  SafeCallCheck(Schedule->GetServerEvents(&Data));
  return Data;
}

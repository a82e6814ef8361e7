// The client's recurrence dialog of a task ("Edit Task Recurrence"): the
// scheduler's recurrence dialog under the client's header, with the task's
// start time only. Installed as the class of every recurrence dialog, so
// ShowRecurrenceEditor (widgets/SchedulerRecurrenceEditor.h) shows it:
//   TModalResult ShowRecurrenceEditor(TcxSchedulerEvent& Event, bool HasExceptions, bool& Modified,
//                                     QWidget* Parent = nullptr);
#pragma once

#include "widgets/SchedulerRecurrenceEditor.h"

class TDialogDecorator;

class TScheduleRecurrenceEditorForm : public TSchedulerRecurrenceEditor {
  Q_OBJECT

 public:
  TScheduleRecurrenceEditorForm(TcxSchedulerEvent& Event, bool HasExceptions, QWidget* Parent = nullptr);

  TDialogDecorator* DialogDecorator() const { return FDecorator; }

 protected:
  // The client's message box: Yes or No, No by default.
  bool ConfirmExceptionsLoss() override;
  void showEvent(QShowEvent* Event) override;

 private:
  TDialogDecorator* FDecorator;
};

// Makes the form the class of every recurrence dialog. The unit does it
// when it loads (every program that links client_main holds it); the
// client's start-up calls it again, in case a test put another class in.
void InstallScheduleRecurrenceEditor();

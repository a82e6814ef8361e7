/*
 * Builds a panel of two radio button sets, each under its own description label: one for tasks
 * missed while the application was not running, and one for tasks created in or moved to the past.
 * The choices are stored as integers. RunPassedTasks takes 0 for skip and 1 for run, and
 * RunTasksCreatedInThePasts takes 0 for ask, 1 for skip and 2 for run. Load and SaveValues must
 * keep this numbering the same.
 */
#include "TPrefGroupTaskExecutionConfirmationsUI_Frame.h"

#include <QButtonGroup>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

#include <initializer_list>

#include "PrefGroupControls_Unit.h"
#include "TBaseApplication_Unit.h"
#include "TBasePreferenceGroup_Unit.h"

void TPrefGroupTaskExecutionConfirmationsUIFrame::InitControls() {
  lblSkipedTaskExecutionDescription = CreateTextLabel(pnlGroupData, "lblSkipedTaskExecutionDescription");
  lblSkipedTaskExecutionDescription->setText(QStringLiteral(
      "Choose the method of handling the Tasks which should have been executed when the application was not running:"));
  rbPastTaskSkip = CreateRadioButton(pnlGroupData, "rbPastTaskSkip", QStringLiteral("Skip task execution"));
  rbPastTaskRun = CreateRadioButton(pnlGroupData, "rbPastTaskRun", QStringLiteral("Run task"));
  lblCreatedInThePastTaskExecutionDescription =
      CreateTextLabel(pnlGroupData, "lblCreatedInThePastTaskExecutionDescription");
  lblCreatedInThePastTaskExecutionDescription->setText(
      QStringLiteral("Choose the method of handling the Tasks created in the past or moved to the past:"));
  // The second set's buttons are created in the order of their stored numbers, 0 to 2.
  rbCreatedInThePastAsk = CreateRadioButton(pnlGroupData, "rbCreatedInThePastAsk", QStringLiteral("Ask me what to do"));
  rbCreatedInThePastSkip =
      CreateRadioButton(pnlGroupData, "rbCreatedInThePastSkip", QStringLiteral("Skip task execution"));
  rbCreatedInThePastRun = CreateRadioButton(pnlGroupData, "rbCreatedInThePastRun", QStringLiteral("Run task"));
  // Two sets of buttons on one panel.
  for (const auto& set :
       {std::initializer_list<QRadioButton*>{rbPastTaskSkip, rbPastTaskRun},
        std::initializer_list<QRadioButton*>{rbCreatedInThePastAsk, rbCreatedInThePastSkip, rbCreatedInThePastRun}}) {
    // A QButtonGroup is exclusive by default, so each set keeps at most one button checked without
    // clearing the other set. The frame owns both groups.
    auto* buttons = new QButtonGroup(this);
    for (QRadioButton* button : set) buttons->addButton(button);
  }
  auto* column = new QVBoxLayout(pnlGroupData);
  column->setContentsMargins(0, 0, 0, 0);
  // Labels and buttons are stacked in this order, so each label sits directly above its set.
  for (QWidget* control :
       std::initializer_list<QWidget*>{lblSkipedTaskExecutionDescription, rbPastTaskSkip, rbPastTaskRun,
                                       lblCreatedInThePastTaskExecutionDescription, rbCreatedInThePastAsk,
                                       rbCreatedInThePastSkip, rbCreatedInThePastRun})
    column->addWidget(control);
}

void TPrefGroupTaskExecutionConfirmationsUIFrame::GetGroupCaption(QString& Text) {
  Text = QStringLiteral("Tasks Execution");
}

void TPrefGroupTaskExecutionConfirmationsUIFrame::GetGroupDescription(QString& Text) {
  // ShortTitle fills the %1 placeholder.
  Text = QStringLiteral(
             "Each scheduled Task starts automatically at its scheduled time. It may also be executed later if %1 was "
             "not running at the scheduled Task execution time, and/or the Task was created to have taken place in the "
             "past or was moved to the past.")
             .arg(ShortTitle);
}

void TPrefGroupTaskExecutionConfirmationsUIFrame::GetGroupImage(QString& ResName) {
  ResName = QStringLiteral("SCHEDULER_TaskOptions_32");
}

void TPrefGroupTaskExecutionConfirmationsUIFrame::Load(bool Defaults) {
  // A value without a button leaves the buttons as they are.
  switch (PrefValue(Group(), QStringLiteral("RunPassedTasks"), Defaults).AsInteger()) {
    case 0:
      rbPastTaskSkip->setChecked(true);
      break;
    case 1:
      rbPastTaskRun->setChecked(true);
      break;
    default:
      break;
  }
  switch (PrefValue(Group(), QStringLiteral("RunTasksCreatedInThePasts"), Defaults).AsInteger()) {
    case 0:
      rbCreatedInThePastAsk->setChecked(true);
      break;
    case 1:
      rbCreatedInThePastSkip->setChecked(true);
      break;
    case 2:
      rbCreatedInThePastRun->setChecked(true);
      break;
    default:
      break;
  }
}

void TPrefGroupTaskExecutionConfirmationsUIFrame::SaveValues() {
  // Anything but skip is saved as 1. So if no button in this set is checked, as can happen when a
  // stored value matched no case on the first load, the save writes 1.
  SetPrefInteger(Group(), QStringLiteral("RunPassedTasks"), rbPastTaskSkip->isChecked() ? 0 : 1);
  // The chain falls through to 2 whenever neither ask nor skip is checked, including when none of
  // the three is.
  SetPrefInteger(Group(), QStringLiteral("RunTasksCreatedInThePasts"),
                 rbCreatedInThePastAsk->isChecked()    ? 0
                 : rbCreatedInThePastSkip->isChecked() ? 1
                                                       : 2);
}

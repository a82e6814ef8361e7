/*
 * Builds the task execution page: two description labels, each followed by its own set of radio
 * buttons, all stacked in one column. The first set, skip or run, decides what happens to missed
 * tasks and is bound to "RunPassedTasks". The second set, ask, skip or run, decides what happens
 * to tasks created in or moved to the past and is bound to "RunTasksCreatedInThePasts". No control
 * enables another, so the frame has no UpdateControls override.
 */
#include "TPrefGroupTaskExecutionConfirmationsUI_Frame.h"

#include <QButtonGroup>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

#include <initializer_list>

#include "PrefGroupControls_Unit.h"
#include "TBaseApplication_Unit.h"

// The %1 in the description is replaced by ShortTitle when the frame is constructed.
TPrefGroupTaskExecutionConfirmationsUIFrame::TPrefGroupTaskExecutionConfirmationsUIFrame(QWidget* Parent)
    : TBasePreferenceGroupUIFrame(
          Parent,
          {.Caption = QStringLiteral("Tasks Execution"),
           .Description =
               QStringLiteral("Each scheduled Task starts automatically at its scheduled time. It may also be executed "
                              "later if %1 was not running at the scheduled Task execution time, and/or the Task was "
                              "created to have taken place in the past or was moved to the past.")
                   .arg(ShortTitle),
           .ImageName = QStringLiteral("SCHEDULER_TaskOptions_32")}) {}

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
  rbCreatedInThePastAsk = CreateRadioButton(pnlGroupData, "rbCreatedInThePastAsk", QStringLiteral("Ask me what to do"));
  rbCreatedInThePastSkip =
      CreateRadioButton(pnlGroupData, "rbCreatedInThePastSkip", QStringLiteral("Skip task execution"));
  rbCreatedInThePastRun = CreateRadioButton(pnlGroupData, "rbCreatedInThePastRun", QStringLiteral("Run task"));
  // Two sets of buttons on one panel.
  for (const auto& set :
       {std::initializer_list<QRadioButton*>{rbPastTaskSkip, rbPastTaskRun},
        std::initializer_list<QRadioButton*>{rbCreatedInThePastAsk, rbCreatedInThePastSkip, rbCreatedInThePastRun}}) {
    // All five buttons are created on pnlGroupData, so without a QButtonGroup for each set,
    // checking one button would uncheck the choice in the other set. The groups take the frame,
    // not the panel, as their parent.
    auto* buttons = new QButtonGroup(this);
    for (QRadioButton* button : set) buttons->addButton(button);
  }
  auto* column = new QVBoxLayout(pnlGroupData);
  column->setContentsMargins(0, 0, 0, 0);
  // Adding the widgets in this order puts each label directly above its own set of buttons.
  for (QWidget* control :
       std::initializer_list<QWidget*>{lblSkipedTaskExecutionDescription, rbPastTaskSkip, rbPastTaskRun,
                                       lblCreatedInThePastTaskExecutionDescription, rbCreatedInThePastAsk,
                                       rbCreatedInThePastSkip, rbCreatedInThePastRun})
    column->addWidget(control);
  BindParameter("RunPassedTasks", {rbPastTaskSkip, rbPastTaskRun});
  BindParameter("RunTasksCreatedInThePasts", {rbCreatedInThePastAsk, rbCreatedInThePastSkip, rbCreatedInThePastRun});
}

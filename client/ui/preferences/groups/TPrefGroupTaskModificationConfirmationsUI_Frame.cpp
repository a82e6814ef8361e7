/*
 * Builds the occurrence-change page: two radio buttons, ask me or change only the occurrence,
 * stacked in a column with no margins and bound to "ReccurrenceModification". They are the only
 * radio buttons created on pnlGroupData, so no QButtonGroup is created for them.
 */
#include "TPrefGroupTaskModificationConfirmationsUI_Frame.h"

#include <QRadioButton>
#include <QVBoxLayout>

#include "PrefGroupControls_Unit.h"

TPrefGroupTaskModificationConfirmationsUIFrame::TPrefGroupTaskModificationConfirmationsUIFrame(QWidget* Parent)
    : TBasePreferenceGroupUIFrame(
          Parent,
          {.Caption = QStringLiteral("Occurrence Change"),
           .Description = QStringLiteral("During quick edit of a recurrent task (e.g. dropping Machines on the task), "
                                         "it should be defined if changes should refer to the occurrence only or the "
                                         "whole series. Specify how the application should handle such situations."),
           .ImageName = QStringLiteral("SCHEDULER_RecurrencePreferences_32")}) {}

void TPrefGroupTaskModificationConfirmationsUIFrame::InitControls() {
  rbOccurrenceChangeAsk = CreateRadioButton(pnlGroupData, "rbOccurrenceChangeAsk", QStringLiteral("Ask me what to do"));
  rbOccurrenceChangeChangeOccurr =
      CreateRadioButton(pnlGroupData, "rbOccurrenceChangeChangeOccurr", QStringLiteral("Change occurrence"));
  auto* column = new QVBoxLayout(pnlGroupData);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(rbOccurrenceChangeAsk);
  column->addWidget(rbOccurrenceChangeChangeOccurr);
  // The binding finds the parameter by this exact string, spelled as it stands here. The buttons
  // are listed with ask first and change occurrence second.
  BindParameter("ReccurrenceModification", {rbOccurrenceChangeAsk, rbOccurrenceChangeChangeOccurr});
}

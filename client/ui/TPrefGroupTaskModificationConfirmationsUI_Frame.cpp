/*
 * Shows and stores one integer preference of its group, "ReccurrenceModification", as two radio
 * buttons. InitControls builds them inside pnlGroupData and the getters fill the group header.
 * Load and SaveValues turn the stored value into the checked button and back, so both must use the
 * same key and the same 0/1 meaning.
 */
#include "TPrefGroupTaskModificationConfirmationsUI_Frame.h"

#include <QRadioButton>
#include <QVBoxLayout>

#include "PrefGroupControls_Unit.h"
#include "TBasePreferenceGroup_Unit.h"

void TPrefGroupTaskModificationConfirmationsUIFrame::InitControls() {
  rbOccurrenceChangeAsk = CreateRadioButton(pnlGroupData, "rbOccurrenceChangeAsk", QStringLiteral("Ask me what to do"));
  rbOccurrenceChangeChangeOccurr =
      CreateRadioButton(pnlGroupData, "rbOccurrenceChangeChangeOccurr", QStringLiteral("Change occurrence"));
  // Zero margins put the buttons flush with the panel's edges.
  auto* column = new QVBoxLayout(pnlGroupData);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(rbOccurrenceChangeAsk);
  column->addWidget(rbOccurrenceChangeChangeOccurr);
}

void TPrefGroupTaskModificationConfirmationsUIFrame::GetGroupCaption(QString& Text) {
  Text = QStringLiteral("Occurrence Change");
}

void TPrefGroupTaskModificationConfirmationsUIFrame::GetGroupDescription(QString& Text) {
  Text = QStringLiteral(
      "During quick edit of a recurrent task (e.g. dropping Machines on the task), it should be defined if changes "
      "should refer to the occurrence only or the whole series. Specify how the application should handle such "
      "situations.");
}

void TPrefGroupTaskModificationConfirmationsUIFrame::GetGroupImage(QString& ResName) {
  ResName = QStringLiteral("SCHEDULER_RecurrencePreferences_32");
}

void TPrefGroupTaskModificationConfirmationsUIFrame::Load(bool Defaults) {
  // 0 checks Ask and 1 checks Change occurrence. Checking one unchecks the other, because Qt radio
  // buttons that share a parent are auto-exclusive. Any other value leaves both buttons as they
  // were.
  switch (PrefValue(Group(), QStringLiteral("ReccurrenceModification"), Defaults).AsInteger()) {
    case 0:
      rbOccurrenceChangeAsk->setChecked(true);
      break;
    case 1:
      rbOccurrenceChangeChangeOccurr->setChecked(true);
      break;
    default:
      break;
  }
}

void TPrefGroupTaskModificationConfirmationsUIFrame::SaveValues() {
  // Stores 0 only when Ask is checked. Any other state, including neither button checked, stores
  // 1.
  SetPrefInteger(Group(), QStringLiteral("ReccurrenceModification"), rbOccurrenceChangeAsk->isChecked() ? 0 : 1);
}

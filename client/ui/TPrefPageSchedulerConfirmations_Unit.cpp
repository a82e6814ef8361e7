/*
 * Describes the "Confirmations" preferences page. It lists the task execution group before the
 * task modification group and maps each name to TPrefGroupTaskExecutionConfirmationsUIFrame or
 * TPrefGroupTaskModificationConfirmationsUIFrame. It also builds a description that names the
 * application.
 */
#include "TPrefPageSchedulerConfirmations_Unit.h"

#include "TBaseApplication_Unit.h"
#include "TPrefGroupTaskExecutionConfirmationsUI_Frame.h"
#include "TPrefGroupTaskModificationConfirmationsUI_Frame.h"

void TPrefPageSchedulerConfirmations::GetGroupNames(QStringList& List) {
  List.append(QStringLiteral("Task Execution Confirmations"));
  List.append(QStringLiteral("Task Modification Confirmations"));
}

TGroupUIFrameClass TPrefPageSchedulerConfirmations::GetGroupUIFrameClass(const QString& GroupName) {
  // Names are compared exactly and with case against GetGroupNames. "Task Modification
  // Confirmations" yields the modification frame, and any unlisted name returns nullptr.
  if (GroupName == QLatin1String("Task Execution Confirmations"))
    return GroupUIFrameClass<TPrefGroupTaskExecutionConfirmationsUIFrame>();
  if (GroupName == QLatin1String("Task Modification Confirmations"))
    return GroupUIFrameClass<TPrefGroupTaskModificationConfirmationsUIFrame>();
  return nullptr;
}

void TPrefPageSchedulerConfirmations::GetPageCaption(QString& Text) { Text = QStringLiteral("Confirmations"); }

void TPrefPageSchedulerConfirmations::GetPageDescription(QString& Text) {
  Text = QStringLiteral(
             "In some cases, the user's decision may be required for %1 to perform further steps, so that the user "
             "could get an anticipated result. Configure if the application should ask for a user confirmation or go "
             "by the settings predefined be the user.")
             .arg(ShortTitle);
}

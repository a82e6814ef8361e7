/*
 * Builds the Confirmations page in category 1, the same index the scheduler configuration page
 * passes. It gives a caption, a description whose %1 takes the application's short title, and two
 * group frames made through PageGroup, task execution confirmations before task modification
 * confirmations.
 */
#include "TPrefPageSchedulerConfirmations_Unit.h"

#include "TBaseApplication_Unit.h"
#include "TPrefGroupTaskExecutionConfirmationsUI_Frame.h"
#include "TPrefGroupTaskModificationConfirmationsUI_Frame.h"

TPrefPageSchedulerConfirmations::TPrefPageSchedulerConfirmations(QWidget* Parent)
    : TBasePreferencePageFrame(
          Parent,
          {.CategoryIndex = 1,
           .Caption = QStringLiteral("Confirmations"),
           .Description =
               QStringLiteral("In some cases, the user's decision may be required for %1 to perform further steps, so "
                              "that the user could get an anticipated result. Configure if the application should ask "
                              "for a user confirmation or go by the settings predefined be the user.")
                   .arg(ShortTitle),
           .Groups = {PageGroup<TPrefGroupTaskExecutionConfirmationsUIFrame>("Task Execution Confirmations"),
                      PageGroup<TPrefGroupTaskModificationConfirmationsUIFrame>("Task Modification Confirmations")}}) {}

/*
 * Builds the Scheduler Configuration page by passing the base page frame category index 1, a
 * caption, a description whose %1 takes the application's short title, and one group frame for the
 * scheduling area's presentation.
 */
#include "TPrefPageSchedulerConfiguration_Unit.h"

#include "TBaseApplication_Unit.h"
#include "TPrefGroupSchedulingAreaPresentationUI_Frame.h"

TPrefPageSchedulerConfiguration::TPrefPageSchedulerConfiguration(QWidget* Parent)
    : TBasePreferencePageFrame(
          Parent,
          {.CategoryIndex = 1,
           .Caption = QStringLiteral("Scheduler Configuration"),
           .Description = QStringLiteral("The Scheduling feature of %1 allows running tasks automatically on selected "
                                         "dates, and the Scheduling area is used for scheduled Tasks management.")
                              .arg(ShortTitle),
           .Groups = {PageGroup<TPrefGroupSchedulingAreaPresentationUIFrame>("Scheduling Area Presentation")}}) {}

/*
 * Defines the tasks and schedule page "Calendar Options" purely through its definition; the base
 * page builds it and moves its values.
 */
#include "TPrefPageCalendarOptions_Unit.h"

#include "TPrefGroupCalendarWorkWeekUI_Frame.h"
#include "TPrefGroupDateNavigatorPresentationUI_Frame.h"

// Category 1 places the page under tasks and schedule. The work week frame sits above the date
// navigator frame, and each name is matched exactly when its frame class is picked.
TPrefPageCalendarOptions::TPrefPageCalendarOptions(QWidget* Parent)
    : TBasePreferencePageFrame(
          Parent, {.CategoryIndex = 1,
                   .Caption = QStringLiteral("Calendar Options"),
                   .Description = QStringLiteral(
                       "The Calendar can be configured to use the custom working hours and work week options as well "
                       "as the specific week numbering rule. The Date Navigator is displayed on the right of the "
                       "Scheduling area and can be used for navigation within the Calendar."),
                   .Groups = {PageGroup<TPrefGroupCalendarWorkWeekUIFrame>("Calendar Work Week"),
                              PageGroup<TPrefGroupDateNavigatorPresentationUIFrame>("Date Navigator Presentation")}}) {}

/*
 * Defines the miscellaneous page "Application Log" purely through its definition; the base page
 * builds it and moves its values.
 */
#include "TPrefPageApplicationLog_Unit.h"

#include "TPrefGroupAppLogConfigurationUI_Frame.h"
#include "TPrefGroupAppLogPresentationUI_Frame.h"

// The configuration frame sits above the presentation frame. The names must match exactly the
// names by which the preferences manager is asked for its groups.
TPrefPageApplicationLog::TPrefPageApplicationLog(QWidget* Parent)
    : TBasePreferencePageFrame(
          Parent, {.CategoryIndex = 2,
                   .Caption = QStringLiteral("Application Log"),
                   .Description = QStringLiteral(
                       "Application Log is designed to store information on the events taking place while the "
                       "application is running. Most of them are messages sent by the tasks and tasks results."),
                   .Groups = {PageGroup<TPrefGroupAppLogConfigurationUIFrame>("Application Log Configuration"),
                              PageGroup<TPrefGroupAppLogPresentationUIFrame>("Application Log Presentation")}}) {}

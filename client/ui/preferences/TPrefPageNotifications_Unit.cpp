/*
 * Builds the Notifications preferences page. It hands the base page frame category index 0, a
 * caption, and a description whose %1 takes the application's short title. It also passes two
 * group frames made through PageGroup with their captions, the e-mail group before the balloon
 * group.
 */
#include "TPrefPageNotifications_Unit.h"

#include "TBaseApplication_Unit.h"
#include "TPrefGroupBalloonNotificationsUI_Frame.h"
#include "TPrefGroupEMailNotificationsUI_Frame.h"

TPrefPageNotifications::TPrefPageNotifications(QWidget* Parent)
    : TBasePreferencePageFrame(
          Parent,
          {.CategoryIndex = 0,
           .Caption = QStringLiteral("Notifications"),
           .Description = QStringLiteral("%1 can send notification e-mails and show balloons tips in System Tray "
                                         "regarding the tasks execution to let you know when specific events occur. "
                                         "Configure the application behavior in respect to such notifications")
                              .arg(ShortTitle),
           .Groups = {PageGroup<TPrefGroupEMailNotificationsUIFrame>("Email Notifications"),
                      PageGroup<TPrefGroupBalloonNotificationsUIFrame>("Balloon Notifications")}}) {}
